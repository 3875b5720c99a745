// Squared Mahalanobis distances (x - mu)' S^-1 (x - mu): from S itself, whose
// copy is inverted and whose determinant is reported on the way, or from S^-1
// ready-made; over a full row-pointer matrix or the packed lower triangle.
//
// When S cannot be inverted (not positive definite, or scratch storage could
// not be had) the statistic is NaN and the determinant is left unwritten, so
// that a failure never passes for a distance.
#include <cmath>

#include "array.h"
#include "host.h"
#include "orvane.h"

static const char *const kUnit = "chisqstat";

// form(Sinv, x - mu, p), with the difference held in fresh storage; NaN when
// that storage could not be had (reported under func).
template <typename Inverse>
static double form_of_difference(int p, const double *x, const double *mu, Inverse Sinv,
                                 double (*form)(Inverse, const double *, int), const char *func) {
  Scratch<double> d = ORV_SCRATCH(double, p, kUnit, func);
  if (!d) return NAN;
  for (int i = 0; i < p; ++i) d[i] = x[i] - mu[i];
  return form(Sinv, d.get(), p);
}

extern "C" {

double chisqstatinv(int p, const double *x, const double *mu, double **Sinv) {
  return form_of_difference(p, x, mu, Sinv, quadratic, "chisqstatinv");
}

double chisqstat(int p, const double *x, const double *mu, double **S, double *det) {
  RowMatrix inv = ORV_ROWS(p, p, kUnit, "chisqstat");
  if (!inv) return NAN;
  cpy(S, p, p, inv.get());
  // posymatinv writes the determinant only when the factorisation succeeds,
  // and a successful one never gives NaN: the marker tells the two apart.
  double d = NAN;
  posymatinv(p, inv.get(), &d);
  if (std::isnan(d)) return NAN;
  *det = d;
  return chisqstatinv(p, x, mu, inv.get());
}

double chisqstatltinv(int p, const double *x, const double *mu, const double *Sinv) {
  return form_of_difference(p, x, mu, Sinv, ltquadratic, "chisqstatltinv");
}

double chisqstatlt(int p, const double *x, const double *mu, const double *S, double *det) {
  long long len = p > 0 ? static_cast<long long>(p) * (p + 1) / 2 : 0;
  Scratch<double> inv = ORV_SCRATCH(double, len, kUnit, "chisqstatlt");
  if (!inv) return NAN;
  for (long long i = 0; i < len; ++i) inv[i] = S[i];
  if (pposymatinv(p, inv.get(), 'U', det) != 0) return NAN;
  return chisqstatltinv(p, x, mu, inv.get());
}

}  // extern "C"
