#!/bin/sh
# The main job on a fresh Debian 12 machine: installs what it needs (R, tm
# and the build tools: sh scripts/setup.sh demo), builds and installs the
# package into build/rlib, and clusters the bundled Reuters term vectors,
# printing the clusters against the known topics.
set -e
# A UTF-8 locale that every Debian 12 has, whatever the caller's session says.
LC_ALL=C.UTF-8
LANG=C.UTF-8
export LC_ALL LANG
cd "$(dirname "$0")/.."
sh scripts/setup.sh demo

LIB="$(pwd)/build/rlib"
LOG="$(pwd)/build/logs/demo-install.log"
mkdir -p "$LIB" "$(dirname "$LOG")"
echo "demo: building and installing orvane into build/rlib (log: build/logs/demo-install.log)"
R CMD INSTALL --no-multiarch --library="$LIB" . >"$LOG" 2>&1 ||
  { echo "demo: R CMD INSTALL failed; the last 200 lines of its log:"; tail -n 200 "$LOG"; exit 1; }

echo "demo: clustering the Reuters articles"
# Run from a scratch directory: the random starts may keep a counter file
# there, and the demo's own output files land there too.
OUT="$(pwd)/build/demo"
mkdir -p "$OUT"
SCRIPT="$(pwd)/scripts/demo.R"
(cd "$OUT" && R_LIBS="$LIB" Rscript "$SCRIPT")
