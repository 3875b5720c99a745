#!/bin/sh
# README.md is generated: knitr runs every R chunk of README.Rmd against the
# orvane installed in a given library and writes the chunks with their
# outputs (and the numbers the prose quotes) into README.md.
#
#   sh scripts/render_readme.sh LIBRARY          renders README.Rmd into README.md
#   sh scripts/render_readme.sh --check LIBRARY  renders it into build/readme/ and
#                                                fails when README.md differs
#   sh scripts/render_readme.sh --compare RENDERED COMMITTED
#                                                the comparison alone: fails, showing
#                                                the first differing lines, when
#                                                the two files differ
#
# The chunks run in a scratch directory under build/readme/ (a fit may
# leave files there), in the C.UTF-8 locale, with R's own defaults for the
# session (no site or user profile), so that every machine renders the same
# file; runs of empty lines are squeezed to one.  The fits are the same for every thread count.
set -e

usage() {
  echo "usage: sh scripts/render_readme.sh [--check] LIBRARY" >&2
  echo "       sh scripts/render_readme.sh --compare RENDERED COMMITTED" >&2
  exit 2
}

# Succeeds when the files are the same; otherwise names the command that
# brings README.md up to date and shows where they differ.
compare() {
  if cmp -s "$1" "$2"; then
    return 0
  fi
  echo "render_readme: $2 is not the render of README.Rmd ($1);" \
    "after changing outputs, run: sh scripts/render_readme.sh LIBRARY" >&2
  diff -u "$2" "$1" | head -n 60 >&2 || true
  return 1
}

mode=render
case "$1" in
  --check) mode=check; shift ;;
  --compare)
    [ $# -eq 3 ] || usage
    compare "$2" "$3"
    exit $?
    ;;
  -*) usage ;;
esac
[ $# -eq 1 ] || usage
LIB=$(cd "$1" && pwd) || { echo "render_readme: no library directory $1" >&2; exit 2; }
[ -d "$LIB/orvane" ] || { echo "render_readme: orvane is not installed in $LIB" >&2; exit 2; }

cd "$(dirname "$0")/.."
ROOT=$(pwd)
OUT="$ROOT/build/readme"
rm -rf "$OUT"
mkdir -p "$OUT/run"
LC_ALL=C.UTF-8
LANG=C.UTF-8
export LC_ALL LANG
if [ -z "${HOME:-}" ]; then
  HOME="$ROOT/build/home"
  mkdir -p "$HOME"
  export HOME
fi

R_LIBS="$LIB" R_PROFILE_USER=/dev/null R_ENVIRON_USER=/dev/null \
  Rscript --no-site-file --no-init-file -e '
    args <- commandArgs(trailingOnly = TRUE)
    run <- args[[3L]]
    knitr::opts_knit$set(root.dir = run)
    knitr::opts_chunk$set(fig.path = file.path(run, "figure", ""))
    knitr::knit(args[[1L]], args[[2L]], quiet = TRUE, envir = new.env(parent = globalenv()))
    # Chunks that show nothing leave empty lines behind: one is enough.
    md <- readLines(args[[2L]], encoding = "UTF-8")
    md <- md[!(md == "" & c(FALSE, md[-length(md)] == ""))]
    writeLines(md, args[[2L]], useBytes = TRUE)' "$ROOT/README.Rmd" "$OUT/README.md" "$OUT/run" >"$OUT/render.log" 2>&1 || {
  echo "render_readme: rendering README.Rmd failed; its log:" >&2
  cat "$OUT/render.log" >&2
  exit 1
}

if [ "$mode" = check ]; then
  compare "$OUT/README.md" "$ROOT/README.md"
else
  cp "$OUT/README.md" "$ROOT/README.md"
  echo "render_readme: README.md rendered from README.Rmd"
fi
