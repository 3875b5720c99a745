#!/bin/sh
# Runs the R test suite under valgrind's memcheck (R -d valgrind) and
# summarises what it found: invalid reads and writes, invalid frees, uses of
# uninitialised values and definitely lost blocks, split into those whose
# stack passes through this package's shared library and all others (R's
# own, the system libraries').  Exits non-zero when any comes from ours.
#
#   VALGRIND_TESTS   test files to run, e.g. "test-orvane.R test-euclid.R"
#                    (default: every file of tests/testthat)
#
# Takes several minutes; it is not part of scripts/test.sh.
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build"
OUT="$BUILD/valgrind"
rm -rf "$OUT" && mkdir -p "$OUT" "$BUILD/rlib-valgrind"

command -v valgrind >/dev/null 2>&1 || { echo "valgrind: not installed (sh scripts/setup.sh test installs it)" >&2; exit 1; }

R CMD INSTALL --no-multiarch --library="$BUILD/rlib-valgrind" . >"$OUT/install.log" 2>&1 ||
  { cat "$OUT/install.log"; exit 1; }

files=""
for f in ${VALGRIND_TESTS:-$(cd tests/testthat && ls test-*.R)}; do files="$files \"$f\""; done
files=$(echo "$files" | sed 's/^ //; s/ /, /g')

cat >"$OUT/run.R" <<EOF
library(testthat)
library(orvane)
setwd("$ROOT/tests/testthat")
source("helper-orvane.R")
for (f in c($files)) {
  cat("== ", f, "\n", sep = "")
  test_file(f, reporter = "summary")
}
EOF

echo "valgrind: running the R tests under memcheck (log in $OUT)"
start=$(date +%s)
R_LIBS="$BUILD/rlib-valgrind" R --vanilla --quiet \
  -d "valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --track-origins=yes \
      --num-callers=30 --log-file=$OUT/memcheck.%p.log" \
  -f "$OUT/run.R" >"$OUT/tests.log" 2>&1 || true
end=$(date +%s)
echo "valgrind: tests finished in $((end - start)) s; their output is in $OUT/tests.log"
grep -E "^\[ FAIL|Failed|FAIL [1-9]" "$OUT/tests.log" | head -5 || true

# One block per error: its first line names the kind, it ends at an empty
# line; a block is ours when a frame lies in the package's orvane.so.
awk '
  { sub(/^==[0-9]+== ?/, "") }
  /^(Invalid read|Invalid write)/            { kind = $1 " " $2; block = "" }
  /^(Invalid free|Mismatched free)/          { kind = "Invalid free"; block = "" }
  /^Conditional jump or move depends on uninitialised/ { kind = "Uninitialised value"; block = "" }
  /^Use of uninitialised value/              { kind = "Uninitialised value"; block = "" }
  /^Syscall param .* uninitialised/          { kind = "Uninitialised value"; block = "" }
  /^Source and destination overlap/          { kind = "Overlapping copy"; block = "" }
  /bytes in [0-9,]+ blocks are definitely lost/ { kind = "Definitely lost"; block = "" }
  kind != "" { block = block "\n" $0 }
  kind != "" && /^$/ {
    if (block ~ /orvane\.so/) { ours[kind]++; if (shown[kind]++ < 3) example = example "\n--" block }
    else others[kind]++
    kind = ""
  }
  END {
    split("Invalid read|Invalid write|Invalid free|Uninitialised value|Overlapping copy|Definitely lost", kinds, "|")
    printf "%-22s %8s %8s\n", "memcheck finding", "ours", "others"
    for (i = 1; i <= 6; i++) { printf "%-22s %8d %8d\n", kinds[i], ours[kinds[i]], others[kinds[i]]; total += ours[kinds[i]] }
    if (total > 0) { print "\nExamples from our code:" example; exit 1 }
  }' "$OUT"/memcheck.*.log >"$OUT/summary.txt" && status=0 || status=1
cat "$OUT/summary.txt"
grep -h "ERROR SUMMARY" "$OUT"/memcheck.*.log | sed 's/^==[0-9]*== /valgrind: /' | sort | uniq -c
exit $status
