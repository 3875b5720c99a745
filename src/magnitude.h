// Lengths of vectors whose sum of squares leaves the range of doubles.
//
// The plain sum of squares overflows once entries pass about 1e154 and
// underflows below about 1e-154, although the length itself would be
// representable.  The routines that take lengths keep their plain
// arithmetic, and so their bits, whenever that sum is a normal number; only
// when it is not do they ask here whether the length was lost, and then
// scale the vector by a power of two (exact, short of underflow in the
// smallest entries) before squaring.
#ifndef ORVANE_MAGNITUDE_H
#define ORVANE_MAGNITUDE_H

#include <cfloat>
#include <cmath>

namespace orv {

// True when s, the plain sum of squares of the p entries of v, has lost the
// length of v: it overflowed while every entry is finite, or it fell below
// DBL_MIN (to 0 included) while some entry is not 0.  *e then receives the
// binary exponent of the largest magnitude, so that every ldexp(v[j], -e)
// lies below 1 in magnitude.  False for a normal sum, and for vectors with
// NaN or infinite entries, whose sums keep their plain meaning.
inline bool length_lost(const double *v, int p, double s, int *e) {
  if (s >= DBL_MIN && s <= DBL_MAX) return false;
  if (!(s > DBL_MAX || s < DBL_MIN)) return false;  // a NaN sum
  double largest = 0.0;
  for (int j = 0; j < p; ++j) {
    const double a = std::fabs(v[j]);
    if (!(a <= DBL_MAX)) return false;
    if (a > largest) largest = a;
  }
  if (largest == 0.0) return false;
  std::frexp(largest, e);
  return true;
}

// The sum of squares of v scaled by 2^-e, entries in order.
inline double scaled_squares(const double *v, int p, int e) {
  double s = 0.0;
  for (int j = 0; j < p; ++j) {
    const double t = std::ldexp(v[j], -e);
    s += t * t;
  }
  return s;
}

}  // namespace orv

#endif  // ORVANE_MAGNITUDE_H
