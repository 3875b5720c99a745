// Densities on the unit hypersphere: the modified Bessel function of the
// first kind through the host and a large-argument approximation of it, the
// mean resultant ratio A_d(kappa), a log normalising constant by dimension,
// and Langevin (von Mises-Fisher) log-densities.
//
// 2 pi is taken as 6.283186 and Gamma(3/2) as sqrt(3.141593) / 2, the
// library's rounded constants.  Arguments below 1e-5 reach the host's Bessel
// function as 1e-4.
#include <cmath>

#include "constants.h"
#include "host.h"
#include "orvane.h"

static const double kHalfGamma = 0.8862269743130142;  // Gamma(3/2) with pi as 3.141593

static double guarded(double x) { return x < 1e-5 ? 1e-4 : x; }

extern "C" {

double besselI(double x, double nu, double expo) { return Rf_bessel_i(guarded(x), nu, expo); }

// Three terms of the large-argument series of I_nu(kappa); wherever the series
// is positive it is used, otherwise the host's function.
double Iaprx(double kappa, double nu, int logflag) {
  double m = (4 * nu) * nu;
  double s = ((1 - (m - 1) / (8 * kappa)) + (m - 9) * (m - 1) / (128 * kappa * kappa)) -
             (m - 25) * (m - 9) * (m - 1) / (3072 * kappa * kappa * kappa);
  if (s > 0) {
    if (logflag) return -0.5 * std::log(kTwoPiRounded * kappa) + kappa + std::log(s);
    return (1 / std::sqrt(kTwoPiRounded * kappa)) * std::exp(kappa) * s;
  }
  if (nu >= kappa) {
    double v = besselI(kappa, nu, 1);
    return logflag ? std::log(v) : v;
  }
  // Exponentially scaled, so that a large kappa does not overflow on the way.
  if (logflag) return std::log(besselI(kappa, nu, 2)) + kappa;
  return std::exp(kappa) * besselI(kappa, nu, 2);
}

double adk(double d, double kappa) {
  double a = Iaprx(kappa, 0.5 * d, 1);
  double b = Iaprx(kappa, 0.5 * d - 1, 1);
  return std::exp(a - b);
}

double dunit_sphere(int p) {
  double h = 0.5 * p;
  double c = h + 1;
  double g = 1;
  // g is (p/2)! for even p and (p/2)(p/2 - 1)...(1/2) for odd p.  Only when
  // the next factor would overflow the product (from p = 342 on) is the log of
  // the product so far moved into lg; wherever the plain product is finite it
  // is used unchanged, to the last bit.
  double lg = 0;
  while (c > 1) {
    c = c - 1;
    double next = g * c;
    if (std::isinf(next)) {
      lg += std::log(g);
      next = c;
    }
    g = next;
  }
  if (c != 1) g = g * kHalfGamma;
  return (std::log(g) + lg) + h * (-kLog2Pi);
}

double logdlang(const double *x, const double *mu, double kappa, double logc, int p) {
  double r = logc;
  for (int i = 0; i < p; ++i) r += (x[i] * kappa) * mu[i];
  return r;
}

// log C_q(kappa) + kappa mu'x with q = p - 1 and
// C_q(kappa) = kappa^(q/2 - 1) / ((2 pi)^(q/2) I_{q/2-1}(kappa)).
double llikecoL(const double *x, const double *mu, double kappa, int p) {
  double h = 0.5 * (static_cast<double>(p) - 1);
  double logc = (-kLog2Pi * h) - (1 - h) * std::log(kappa) - Iaprx(kappa, h - 1, 1);
  return logdlang(x, mu, kappa, logc, p);
}

}  // extern "C"
