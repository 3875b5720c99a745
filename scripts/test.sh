#!/bin/sh
# Runs every test: the native suite, the same suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, a short fuzzing pass, the R tests against
# the installed package, and R CMD build + R CMD check.  Installs what they
# need first (sh scripts/setup.sh test).
#
# One line is printed per suite as it passes; the full output of each is kept
# in build/logs/ (native.log, native-san.log, fuzz.log, readme.log,
# r-tests.log, check.log).  When a suite fails, the end of its log is printed and the
# script exits non-zero.  The last line counts what passed and failed: each
# native test once (the sanitized run is the same tests again) and each R
# expectation once, and the README check as one.
#
# It runs where HOME is unset (env -i, cron): the tools then get a HOME of
# their own under build/ (pandoc, which builds the vignette, needs one).
#
#   FUZZ_SECONDS   seconds of fuzzing per target (default 10)
#   FUZZ_SEED      libFuzzer's seed (default 1, so that the pass is repeatable)
set -e
# A UTF-8 locale that every Debian 12 has, whatever the caller's session says.
LC_ALL=C.UTF-8
LANG=C.UTF-8
export LC_ALL LANG
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build"
LOGS="$BUILD/logs"
JOBS=$(nproc 2>/dev/null || echo 2)
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
FUZZ_SEED=${FUZZ_SEED:-1}
mkdir -p "$LOGS"
if [ -z "${HOME:-}" ]; then
  HOME="$BUILD/home"
  mkdir -p "$HOME"
  export HOME
fi

passed=0
sh scripts/setup.sh test || { echo "test: setup FAILED (full log: build/logs/setup.log)"; echo "0 passed, 1 failed"; exit 1; }

# Ends the run after a failed suite: the end of its log, where the whole log
# is, and the count line (what passed before, and the suite's failures).
fail() {
  name=$1 log=$2 failed=${3:-1}
  echo "test: $name FAILED; the last 200 lines of ${log#"$ROOT"/}:"
  tail -n 200 "$log"
  echo "test: $name FAILED (full log: ${log#"$ROOT"/})"
  echo "$passed passed, $failed failed"
  exit 1
}

# The number of tests of a ctest run: "... tests failed out of N".
ctest_total() { sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1; }
ctest_failed() { sed -n 's/.* \([0-9]*\) tests failed out of .*/\1/p' "$1" | tail -n 1; }

seconds() { echo $(($(date +%s) - $1)); }

native_suite() {
  cmake -S native -B "$1" "$2" "$3" &&
    cmake --build "$1" -j"$JOBS" &&
    (cd "$1" && ctest --output-on-failure -j"$JOBS")
}

# Native tests.
t0=$(date +%s)
log="$LOGS/native.log"
native_suite "$BUILD/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=OFF >"$log" 2>&1 &&
  grep -q "100% tests passed" "$log" || {
    nf=$(ctest_failed "$log")
    [ -z "$nf" ] || passed=$(($(ctest_total "$log") - nf))
    fail "native tests" "$log" "$nf"
  }
native=$(ctest_total "$log")
passed=$native
echo "test: native: $native tests passed ($(seconds "$t0") s)"

# The same tests under the sanitizers.
t0=$(date +%s)
log="$LOGS/native-san.log"
(ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
 export ASAN_OPTIONS UBSAN_OPTIONS
 native_suite "$BUILD/native-san" -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON) >"$log" 2>&1 &&
  grep -q "100% tests passed" "$log" || {
    sf=$(ctest_failed "$log")
    passed=$((native - ${sf:-0}))
    fail "native tests under ASan+UBSan" "$log" "$sf"
  }
san=$(ctest_total "$log")
if [ "$san" = "$native" ]; then
  echo "test: native under ASan+UBSan: the same $san tests passed ($(seconds "$t0") s)"
else
  echo "test: native under ASan+UBSan: $san tests passed ($(seconds "$t0") s)"
fi

# A short fuzzing pass; scripts/fuzz.sh alone takes a new seed each run.
t0=$(date +%s)
log="$LOGS/fuzz.log"
FUZZ_SECONDS=$FUZZ_SECONDS FUZZ_SEED=$FUZZ_SEED sh scripts/fuzz.sh >"$log" 2>&1 || fail "fuzz" "$log"
targets=$(grep -c '^fuzz: .*, no fault$' "$log" || true)
echo "test: fuzz: $targets targets x $FUZZ_SECONDS s without a fault, regression inputs replayed ($(seconds "$t0") s)"

# R tests, against the package installed into build/rlib.
t0=$(date +%s)
log="$LOGS/r-tests.log"
mkdir -p "$BUILD/rlib"
# --preclean: objects left in src/ by an earlier build of a working tree
# would be linked although the headers they were built from have changed
R CMD INSTALL --preclean --no-multiarch --library="$BUILD/rlib" . >"$LOGS/r-install.log" 2>&1 ||
  fail "R CMD INSTALL" "$LOGS/r-install.log"

# README.md against a fresh render of README.Rmd with the package just
# installed.
t0=$(date +%s)
log="$LOGS/readme.log"
sh scripts/render_readme.sh --check "$BUILD/rlib" >"$log" 2>&1 || fail "README.md" "$log"
passed=$((passed + 1))
echo "test: README.md: the same as a fresh render of README.Rmd ($(seconds "$t0") s)"

t0=$(date +%s)
log="$LOGS/r-tests.log"
rm -f "$BUILD/r-count"
NOT_CRAN=true ORVANE_R_COUNT="$BUILD/r-count" R_LIBS="$BUILD/rlib" Rscript -e '
  library(testthat); library(orvane)
  res <- as.data.frame(test_dir("tests/testthat", reporter = "summary", stop_on_failure = FALSE))
  counts <- c(passed = sum(res$passed), failed = sum(res$failed) + sum(res$error),
              skipped = sum(res$skipped), files = length(unique(res$file)))
  writeLines(paste(counts, collapse = " "), Sys.getenv("ORVANE_R_COUNT"))
  cat(sprintf("R tests: %d expectations passed, %d failed or errors, %d skipped, in %d files\n",
              counts[["passed"]], counts[["failed"]], counts[["skipped"]], counts[["files"]]))
  if (counts[["failed"]] > 0) quit(status = 1)' >"$log" 2>&1 || {
  rfailed=1
  if [ -f "$BUILD/r-count" ]; then
    read -r rpassed rfailed _ <"$BUILD/r-count"
    passed=$((passed + rpassed))
  fi
  fail "R tests" "$log" "$rfailed"
}
read -r rpassed _ rskipped rfiles <"$BUILD/r-count"
passed=$((passed + rpassed))
skipped=""
[ "$rskipped" -eq 0 ] || skipped=", $rskipped skipped"
echo "test: R: $rpassed expectations passed in $rfiles files$skipped ($(seconds "$t0") s)"

# A fit over the workers of an MPI cluster (snow and Rmpi under mpirun on
# this machine), when mpirun and both packages are there.  CI runs as root,
# which Open MPI refuses unless told.
mpi=""
RMPISNOW=$(R_LIBS="$BUILD/rlib" Rscript -e 'if (requireNamespace("Rmpi", quietly = TRUE)) cat(system.file("RMPISNOW", package = "snow"))' 2>/dev/null || true)
if command -v mpirun >/dev/null 2>&1 && [ -n "$RMPISNOW" ]; then
  t0=$(date +%s)
  log="$LOGS/mpi.log"
  R_LIBS="$BUILD/rlib" OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 \
    timeout 900 mpirun --oversubscribe -np 4 sh "$RMPISNOW" <scripts/mpi_shards.R >"$log" 2>&1 || fail "MPI shards" "$log"
  mpi_passed=$(sed -n 's/^mpi shards: \([0-9]*\) passed, 0 failed$/\1/p' "$log")
  [ -n "$mpi_passed" ] || fail "MPI shards" "$log"
  passed=$((passed + mpi_passed))
  mpi=", MPI: $mpi_passed checks"
  echo "test: MPI: a fit over 3 MPI workers, $mpi_passed checks passed ($(seconds "$t0") s)"
else
  echo "test: MPI: skipped (mpirun, snow or Rmpi is not installed)"
fi

# R CMD build and R CMD check --as-cran, without the checks that need the
# network.  R CMD build copies the whole directory it is given to the
# temporary folder before it drops what .Rbuildignore names, so it builds
# from a copy of the sources without build/ (the builds, logs and check
# directories, hundreds of megabytes) and .git.  It builds the vignette too
# (knitr, rmarkdown and pandoc come with the test profile), so that the
# check finds its output in inst/doc.
t0=$(date +%s)
log="$LOGS/check.log"
rm -rf "$BUILD/check" && mkdir -p "$BUILD/check/src/orvane"
{ tar -cf - --exclude=./build --exclude=./.git . | tar -xf - -C "$BUILD/check/src/orvane"; } 2>"$LOGS/build.log" ||
  fail "copying the sources for R CMD build" "$LOGS/build.log"
(cd "$BUILD/check" && R CMD build src/orvane) >"$LOGS/build.log" 2>&1 ||
  fail "R CMD build" "$LOGS/build.log"
tarball=$(ls "$BUILD/check"/orvane_*.tar.gz)
(cd "$BUILD/check" && NOT_CRAN=true _R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false \
   R CMD check --as-cran --no-manual "$tarball") >"$log" 2>&1 || true
status=$(sed -n 's/^Status: //p' "$log")
case "$status" in
  ""|*ERROR*|*WARNING*) fail "R CMD check" "$log" ;;
esac
notes=$(sed -n 's/^\* \(checking .*\) \.\.\. NOTE$/\1/p' "$log" | paste -s -d ';' - | sed 's/;/; /g')
echo "test: R CMD check: $status${notes:+ ($notes)} ($(seconds "$t0") s)"

# Native tests once each, R expectations once each, the README check once.
echo "test: all passed: native: $native tests (also passed under ASan+UBSan)," \
  "R: $rpassed expectations in $rfiles files, fuzz: $targets targets x $FUZZ_SECONDS s," \
  "README.md: current$mpi, R CMD check: $status"
echo "$passed passed, 0 failed"
