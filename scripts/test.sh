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
(cd "$BUILD/native" && ctest --output-on-failure -j"$JOBS")

echo "== native tests under ASan + UBSan"
cmake -S native -B "$BUILD/native-san" -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON >/dev/null
cmake --build "$BUILD/native-san" -j"$JOBS"
(cd "$BUILD/native-san" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$JOBS")

if [ -x scripts/fuzz.sh ]; then
  echo "== short fuzzing pass"
  FUZZ_SECONDS=${FUZZ_SECONDS:-10} sh scripts/fuzz.sh
fi

echo "== R tests"
mkdir -p "$BUILD/rlib"
R CMD INSTALL --no-multiarch --library="$BUILD/rlib" . >"$BUILD/install.log" 2>&1 || { cat "$BUILD/install.log"; exit 1; }
NOT_CRAN=true R_LIBS="$BUILD/rlib" Rscript -e 'library(testthat); library(orvane);
  res <- test_dir("tests/testthat", reporter = "summary", stop_on_failure = TRUE)'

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
echo "== all tests passed"
