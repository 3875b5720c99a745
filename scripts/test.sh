#!/bin/sh
# Runs every test: the native suite, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the R tests against the installed package,
# a short fuzzing pass, and R CMD build + R CMD check.
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build"
JOBS=$(nproc 2>/dev/null || echo 2)
sh scripts/setup.sh

echo "== native tests"
cmake -S native -B "$BUILD/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD/native" -j"$JOBS"
(cd "$BUILD/native" && ctest --output-on-failure -j"$JOBS") | tee "$BUILD/ctest.log"
grep -q "100% tests passed" "$BUILD/ctest.log"

echo "== native tests under ASan + UBSan"
cmake -S native -B "$BUILD/native-san" -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON >/dev/null
cmake --build "$BUILD/native-san" -j"$JOBS"
(cd "$BUILD/native-san" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$JOBS") | tee "$BUILD/ctest-san.log"
grep -q "100% tests passed" "$BUILD/ctest-san.log"

if [ -x scripts/fuzz.sh ]; then
  echo "== short fuzzing pass"
  # A fixed seed keeps this pass repeatable; scripts/fuzz.sh alone explores
  # with a new seed each run.
  FUZZ_SECONDS=${FUZZ_SECONDS:-10} FUZZ_SEED=${FUZZ_SEED:-1} sh scripts/fuzz.sh
fi

echo "== R tests"
mkdir -p "$BUILD/rlib"
R CMD INSTALL --no-multiarch --library="$BUILD/rlib" . >"$BUILD/install.log" 2>&1 || { cat "$BUILD/install.log"; exit 1; }
NOT_CRAN=true ORVANE_R_COUNT="$BUILD/r-count" R_LIBS="$BUILD/rlib" Rscript -e 'library(testthat); library(orvane);
  res <- as.data.frame(test_dir("tests/testthat", reporter = "summary", stop_on_failure = TRUE))
  cat(sprintf("R tests: %d expectations passed in %d tests\n", sum(res$nb) - sum(res$failed), nrow(res)))
  writeLines(as.character(sum(res$nb) - sum(res$failed)), Sys.getenv("ORVANE_R_COUNT"))'

echo "== R CMD build and check"
rm -rf "$BUILD/check" && mkdir -p "$BUILD/check"
(cd "$BUILD/check" && R CMD build --no-build-vignettes "$ROOT" >build.log 2>&1 || { cat build.log; exit 1; })
tarball=$(ls "$BUILD/check"/orvane_*.tar.gz)
# --as-cran without the checks that need the network.
(cd "$BUILD/check" && NOT_CRAN=true _R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false \
   R CMD check --as-cran --no-manual "$tarball" >check.log 2>&1) || true
cat "$BUILD/check/check.log"
if grep -E "^Status:.*(ERROR|WARNING)" "$BUILD/check/check.log" >/dev/null || ! grep -q "^Status:" "$BUILD/check/check.log"; then
  echo "R CMD check reported an ERROR or WARNING"
  exit 1
fi
native=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$BUILD/ctest.log")
san=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$BUILD/ctest-san.log")
rtests=$(cat "$BUILD/r-count")
echo "== all tests passed: native $native, sanitizers $san, R expectations $rtests, R CMD check without ERROR or WARNING"
echo "$((native + san + rtests)) passed, 0 failed"
