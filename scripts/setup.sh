#!/bin/sh
# Installs the Debian 12 packages that orvane needs, in one of two profiles:
#
#   sh scripts/setup.sh demo   R, tm, knitr, rmarkdown, pandoc and the build
#                              tools: enough to build the package with its
#                              vignette and run scripts/demo.sh
#   sh scripts/setup.sh test   everything: the demo profile and what
#                              scripts/test.sh, fuzz.sh and valgrind.sh use
#
# Safe to run again: only packages that are not installed yet are fetched.
# Each group is announced before apt installs it, and apt's download and
# unpacking lines are shown as they come; apt's whole output is kept in
# build/logs/setup.log.
set -e
cd "$(dirname "$0")/.."

profile=$1
case "$profile" in
  demo|test) ;;
  *)
    echo "usage: sh scripts/setup.sh demo|test" >&2
    echo "  demo: R, tm, the vignette's tools and the build tools (for scripts/demo.sh)" >&2
    echo "  test: everything scripts/test.sh needs as well" >&2
    exit 2
    ;;
esac

# One group a line: a name, a colon, the packages.
GROUPS_DEMO="R and Matrix (for sparse data):r-base-core r-base-dev r-cran-matrix
the package's build tools:g++ gfortran make liblapack-dev libblas-dev
tm, which rebuilds the Reuters data (scripts/make_reuters.R):r-cran-tm
knitr, rmarkdown and pandoc, which build the vignette:r-cran-knitr r-cran-rmarkdown pandoc"
# devscripts: its checkbashisms lets R CMD check --as-cran check ./configure
# and ./cleanup.  clang and its runtime build the fuzz targets; cmake and
# GoogleTest the native tests.
GROUPS_TEST="testthat and the R packages for comparisons:r-cran-testthat r-cran-matrix r-cran-irlba r-cran-slam r-cran-broom r-cran-tibble r-cran-cli
qpdf, for the check of the vignette's size:qpdf
cmake and GoogleTest, for the native tests:cmake libgtest-dev
clang and its sanitizer and fuzzer runtimes:clang libclang-rt-14-dev
valgrind:valgrind
checkbashisms (devscripts), for R CMD check:devscripts
scikit-learn and SciPy, for comparisons:python3-sklearn python3-scipy
snow, Rmpi and Open MPI (Rmpi opens libmpi.so), for the fit over an MPI cluster:r-cran-snow r-cran-rmpi openmpi-bin libopenmpi-dev"

groups=$GROUPS_DEMO
if [ "$profile" = test ]; then
  groups="$GROUPS_DEMO
$GROUPS_TEST"
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The groups that still miss a package, as name:missing packages.
todo=$(echo "$groups" | while IFS=: read -r name pkgs; do
  missing=""
  for p in $pkgs; do installed "$p" || missing="$missing $p"; done
  [ -z "$missing" ] || echo "$name:${missing# }"
done)

if [ -z "$todo" ]; then
  echo "setup: the $profile profile is installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "setup: not root and no sudo; as root, install:" >&2
    echo "$todo" | sed 's/^[^:]*:/  /' >&2
    exit 1
  fi
fi

mkdir -p build/logs
LOG="$(pwd)/build/logs/setup.log"
STATUS="$(pwd)/build/logs/setup.status"
: >"$LOG"

# Runs apt-get with the given arguments, its output going to the log and its
# progress lines (downloads, unpacking, setting up, errors) to the terminal.
# It waits for a lock that another apt or dpkg holds instead of failing.
apt_run() {
  rm -f "$STATUS"
  { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1 || echo $? >"$STATUS"; } |
    tee -a "$LOG" | awk '/^(Get:|Unpacking|Setting up|E:|W:)/ { print "  " $0; fflush() }'
  st=0
  [ ! -f "$STATUS" ] || st=$(cat "$STATUS")
  rm -f "$STATUS"
  if [ "$st" -ne 0 ]; then
    echo "setup: apt-get $1 failed (status $st); the last lines of $LOG:" >&2
    tail -n 40 "$LOG" >&2
    exit 1
  fi
}

echo "setup: updating the package lists (apt-get update)"
apt_run update

echo "$todo" | while IFS=: read -r name pkgs; do
  echo "setup: installing $name: $pkgs (this may take a few minutes)"
  # $pkgs is left unquoted: it splits into the package names.
  apt_run install -y --no-install-recommends $pkgs
done
echo "setup: the $profile profile is installed"
