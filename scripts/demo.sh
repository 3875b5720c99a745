#!/bin/sh
# The main job on a fresh Debian 12 machine: installs what is needed (R, the
# build tools, tm, testthat), builds and installs the package into
# build/rlib, and clusters the bundled Reuters term vectors, printing the
# clusters against the known topics.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh

LIB="$(pwd)/build/rlib"
mkdir -p "$LIB"
echo "== building and installing orvane into $LIB"
R CMD INSTALL --no-multiarch --library="$LIB" . >build/demo-install.log 2>&1 ||
  { cat build/demo-install.log; exit 1; }

echo "== clustering the Reuters articles"
# Run from a scratch directory: the random starts may keep a counter file
# there, and the demo's own output files land there too.
OUT="$(pwd)/build/demo"
mkdir -p "$OUT"
SCRIPT="$(pwd)/scripts/demo.R"
(cd "$OUT" && R_LIBS="$LIB" Rscript "$SCRIPT")
