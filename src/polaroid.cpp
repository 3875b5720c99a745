// Hyperspherical polar coordinates: one radius and p-1 angles for a vector of
// p Cartesian coordinates, and back.
//
//   x[0]   = r cos t[0]
//   x[i]   = r sin t[0] ... sin t[i-1] cos t[i]      1 <= i <= p-2
//   x[p-1] = r sin t[0] ... sin t[p-2]
//
// t[0] .. t[p-3] lie in [0, pi]; the last angle lies in [0, 2 pi) and alone
// carries the sign of x[p-1].
#include "orvane.h"

#include <cmath>

#include "constants.h"
#include "host.h"
#include "magnitude.h"

extern "C" {

int polaroid(int p, const double *x, double *r, double *theta) {
  if (p < 1) {
    *r = 0.0;
    return 0;
  }
  double s = 0.0;
  for (int i = 0; i < p; ++i) s += x[i] * x[i];
  // Where the plain sum of squares overflowed or underflowed (magnitude.h)
  // the coordinates are taken as x * 2^-e throughout: the angles do not
  // change with the scale, and the radius is scaled back.
  int e = 0;
  const bool scaled = orv::length_lost(x, p, s, &e);
  if (scaled) s = orv::scaled_squares(x, p, e);
  const auto coord = [&](int i) { return scaled ? std::ldexp(x[i], -e) : x[i]; };
  *r = scaled ? std::ldexp(std::sqrt(s), e) : std::sqrt(s);
  for (int i = 0; i < p - 1; ++i) theta[i] = 0.0;
  if (s == 0.0) return 0;
  if (p == 1) return 1;  // a lone coordinate has a length and no angle

  // tail[i] = x[i]^2 + ... + x[p-1]^2, obtained by taking one square at a
  // time off the total, so rounding may leave a tail at zero (or below) that
  // is positive in exact terms; angles from such a tail on stay 0.
  Scratch<double> tail = ORV_SCRATCH(double, p - 1, "polaroid", "polaroid");
  if (!tail) return 1;  // no angle computed
  tail[0] = s;
  for (int i = 0; i + 2 < p; ++i) tail[i + 1] = tail[i] - coord(i) * coord(i);

  int defined = p - 1;  // number of leading tails that are > 0
  for (int i = 0; i < p - 1; ++i) {
    if (!(tail[i] > 0.0)) {  // NaN counts as not positive
      defined = i;
      break;
    }
  }
  // The quotient goes to acos as it is: where rounding pushes it past 1 in
  // magnitude the angle is NaN, which the result does not hide.
  for (int t = 0; t < defined; ++t) theta[t] = std::acos(coord(t) / std::sqrt(tail[t]));
  if (defined != p - 1) return defined + 1;
  if (x[p - 1] < 0.0) theta[p - 2] = kTwoPiPolar - theta[p - 2];
  return p;
}

void euclid(int p, double *x, double r, const double *theta) {
  if (p < 1) return;
  x[0] = r;
  if (p == 1) return;
  for (int i = 0; i + 2 < p; ++i) x[i + 1] = x[i] * std::sin(theta[i]);
  x[p - 1] = x[p - 2] * std::sin(theta[p - 2]);
  for (int i = 0; i < p - 1; ++i) x[i] = x[i] * std::cos(theta[i]);
}

}  // extern "C"
