#!/bin/sh
# Builds the libFuzzer targets of native/fuzz (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer), replays every kept regression input of
# native/fuzz/regressions, then fuzzes each target for a bounded time starting
# from its seed corpus in native/fuzz/corpus.
#
#   FUZZ_SECONDS   seconds of fuzzing per target (default 10)
#   FUZZ_TARGETS   targets to run, e.g. "cluster grid" (default: all)
#   FUZZ_JOBS      targets fuzzed at the same time (default 1)
#   FUZZ_SEED      libFuzzer's random seed (default: a new one each run)
#
# A longer run, e.g. ten minutes per target, four at a time:
#   FUZZ_SECONDS=600 FUZZ_JOBS=4 sh scripts/fuzz.sh
# Inputs that crash, hang or trip a sanitizer land in build/fuzz-artifacts/;
# keep each as native/fuzz/regressions/<target>-<what-it-shows> once fixed.
# The targets write the counter file of the random starts, so they run in a
# scratch directory of their own: pass them absolute paths.
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build"
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
FUZZ_JOBS=${FUZZ_JOBS:-1}
JOBS=$(nproc 2>/dev/null || echo 2)
mkdir -p "$BUILD"

# Temporary files of the tools go to a folder under build/, removed on exit.
# The targets themselves make their scratch directory as
# /tmp/orvane-fuzz-XXXXXX and leave it there; those made since this run
# began are removed on exit too, except one that a process still works in
# (a target of a run started alongside this one).
SCRATCH=$(mktemp -d "$BUILD/fuzz-tmp.XXXXXX")
TMPDIR=$SCRATCH
export TMPDIR
STARTED="$SCRATCH/started"
: >"$STARTED"
clean_scratch() {
  set +e
  busy=$(for p in /proc/[0-9]*; do readlink "$p/cwd" 2>/dev/null; done)
  find /tmp -maxdepth 1 -type d -name 'orvane-fuzz-*' -newer "$STARTED" 2>/dev/null |
    while read -r d; do
      echo "$busy" | grep -qxF "$d" || rm -rf "$d"
    done
  rm -rf "$SCRATCH"
}
trap clean_scratch EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found (sh scripts/setup.sh test installs it)" >&2
  exit 1
fi

CXX=clang++ CC=clang cmake -S native -B "$BUILD/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_FUZZ=ON -DORVANE_SANITIZE=ON -DORVANE_WERROR=OFF >"$BUILD/fuzz-configure.log" 2>&1 ||
  { cat "$BUILD/fuzz-configure.log"; exit 1; }

all=$(cd native/fuzz && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')
targets=${FUZZ_TARGETS:-$all}
for t in $targets; do
  cmake --build "$BUILD/fuzz" --target "fuzz_$t" -j"$JOBS" >"$BUILD/fuzz-build-$t.log" 2>&1 ||
    { cat "$BUILD/fuzz-build-$t.log"; exit 1; }
done

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
OPTS="-timeout=20 -rss_limit_mb=2048 -max_len=1024"
SEED_OPT=${FUZZ_SEED:+-seed=$FUZZ_SEED}

# Regression inputs first: each must now run cleanly.
failed=0
for t in $targets; do
  for f in native/fuzz/regressions/"$t"-*; do
    [ -f "$f" ] || continue
    if ! "$BUILD/fuzz/fuzz_$t" $OPTS "$ROOT/$f" >"$BUILD/fuzz-replay.log" 2>&1; then
      echo "fuzz: regression input $f fails again:"
      tail -40 "$BUILD/fuzz-replay.log"
      failed=1
    fi
  done
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: regression inputs replayed cleanly"

# Then a bounded run per target, from a copy of its seed corpus (the
# inputs found during the run stay in build/, not in the tree).
run_one() {
  t=$1
  work="$BUILD/fuzz-corpus/$t"
  art="$BUILD/fuzz-artifacts/$t"
  mkdir -p "$work" "$art"
  if [ -d "native/fuzz/corpus/$t" ]; then cp native/fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true; fi
  if "$BUILD/fuzz/fuzz_$t" $OPTS $SEED_OPT -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
      -artifact_prefix="$art/" "$work" >"$BUILD/fuzz-$t.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$BUILD/fuzz-$t.log")
    echo "fuzz: $t: ${runs:-?} inputs in ${FUZZ_SECONDS}s, no fault"
  else
    echo "fuzz: $t FAILED; the input is in $art/"
    grep -E "ERROR|SUMMARY|runtime error|fuzz check" "$BUILD/fuzz-$t.log" | head -20
    tail -60 "$BUILD/fuzz-$t.log"
    return 1
  fi
}

status=0
if [ "$FUZZ_JOBS" -le 1 ]; then
  for t in $targets; do run_one "$t" || status=1; done
else
  pids="" running=0
  for t in $targets; do
    run_one "$t" >"$BUILD/fuzz-summary-$t.txt" 2>&1 &
    pids="$pids $!"
    running=$((running + 1))
    if [ "$running" -ge "$FUZZ_JOBS" ]; then
      for p in $pids; do wait "$p" || status=1; done
      pids="" running=0
    fi
  done
  for p in $pids; do wait "$p" || status=1; done
  for t in $targets; do cat "$BUILD/fuzz-summary-$t.txt"; done
fi
exit $status
