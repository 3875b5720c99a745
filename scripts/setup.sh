#!/bin/sh
# Installs what building, testing and running orvane needs on Debian 12.
# Safe to run again: apt-get skips what is already there.
set -e
PKGS="r-base-core r-base-dev r-cran-testthat r-cran-tm
      g++ gfortran cmake make libgtest-dev liblapack-dev libblas-dev
      clang libclang-rt-14-dev valgrind
      devscripts"
# devscripts: its checkbashisms lets R CMD check --as-cran check ./configure and ./cleanup
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "setup: installing$missing"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
