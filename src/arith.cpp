// Integer and double minimum and maximum, and the offset of a pair (i, j),
// i < j, in the row-by-row list of pairs that the hierarchical clustering uses
// for its dissimilarities.  Nothing here allocates.
//
// fmin and fmax take their result from one ordered comparison, so a NaN in
// either argument gives fmin its second argument and fmax its first.  The C
// library's functions of the same names treat a NaN as missing instead; the
// package is linked so that only its own calls reach these definitions.
#include "orvane.h"

#include <climits>

#include "host.h"

extern "C" {

// The offset is formed in 64 bits, where no argument can overflow it; one
// that an int cannot hold (beyond n = 46341 or so) is reported and -1, never
// a valid offset, is returned instead of a wrapped value.
int ioffset(int n, int i, int j) {
  // (i+1)(i+2) is a product of consecutive integers, so halving it is exact.
  const long long ii = i;
  const long long off = j + static_cast<long long>(n) * ii - ((ii + 1) * (ii + 2)) / 2;
  if (off < INT_MIN || off > INT_MAX) {
    REprintf("ioffset: the offset %lld of pair (%d, %d) of %d elements is beyond the int range\n",
             off, i, j, n);
    return -1;
  }
  return static_cast<int>(off);
}

int imin(int a, int b) { return a <= b ? a : b; }

int imax(int a, int b) { return a >= b ? a : b; }

double fmin(double a, double b) ORV_LIBC_SPEC { return a < b ? a : b; }

double fmax(double a, double b) ORV_LIBC_SPEC { return b > a ? b : a; }

}  // extern "C"
