#!/bin/sh
# The main job on a fresh Debian 12 machine: installs what it needs (R, tm,
# the vignette's tools and the build tools: sh scripts/setup.sh demo), builds
# the package with its vignette and installs it into build/rlib, and
# clusters the bundled Reuters term vectors, printing the clusters against
# the known topics.
set -e
# A UTF-8 locale that every Debian 12 has, whatever the caller's session says.
LC_ALL=C.UTF-8
LANG=C.UTF-8
export LC_ALL LANG
cd "$(dirname "$0")/.."
ROOT=$(pwd)
# Where HOME is unset (env -i, cron) the tools get one of their own: pandoc,
# which builds the vignette, needs it.
if [ -z "${HOME:-}" ]; then
  HOME="$ROOT/build/home"
  mkdir -p "$HOME"
  export HOME
fi
sh scripts/setup.sh demo

LIB="$ROOT/build/rlib"
LOG="$ROOT/build/logs/demo-install.log"
mkdir -p "$LIB" "$(dirname "$LOG")"
echo "demo: building and installing orvane into build/rlib (log: build/logs/demo-install.log)"
# The source package is built with its vignette and the tarball installed,
# so that vignette("clustering-documents", package = "orvane") finds it.
# R CMD build copies the whole directory it is given before it drops what
# .Rbuildignore names, so it is given a copy without build/ and .git.
SRC="$ROOT/build/demo-src"
rm -rf "$SRC"
mkdir -p "$SRC/orvane"
{ { tar -cf - --exclude=./build --exclude=./.git . | tar -xf - -C "$SRC/orvane"; } &&
    (cd "$SRC" && R CMD build orvane && R CMD INSTALL --no-multiarch --library="$LIB" orvane_*.tar.gz)
} >"$LOG" 2>&1 ||
  { echo "demo: building or installing the package failed; the last 200 lines of its log:"; tail -n 200 "$LOG"; exit 1; }

echo "demo: clustering the Reuters articles"
# Run from a scratch directory: the random starts may keep a counter file
# there, and the demo's own output files land there too.
OUT="$ROOT/build/demo"
mkdir -p "$OUT"
SCRIPT="$ROOT/scripts/demo.R"
(cd "$OUT" && R_LIBS="$LIB" Rscript "$SCRIPT")
