// Squared Mahalanobis distances (x - mu)' S^-1 (x - mu): from S itself, whose
// copy is inverted and whose determinant is reported on the way, or from S^-1
// ready-made; over a full row-pointer matrix or the packed lower triangle.
//
// When S cannot be inverted (not positive definite, or scratch storage could
// not be had) the statistic is NaN and the determinant is left unwritten, so
// that a failure never passes for a distance.
#include <cmath>

#include "host.h"
#include "orvane.h"

static const char *const kUnit = "chisqstat";

// form(Sinv, x - mu, p), with the difference held in fresh storage; NaN when
// that storage could not be had (reported under func).
template <typename Inverse>
static double form_of_difference(int p, const double *x, const double *mu, Inverse Sinv,
                                 double (*form)(Inverse, const double *, int), const char *func) {
  double *d = ORV_DVEC(p, kUnit, func);
  if (d == nullptr) return NAN;
  for (int i = 0; i < p; ++i) d[i] = x[i] - mu[i];
  double q = form(Sinv, d, p);
  orv_free(d);
  return q;
}

extern "C" {

double chisqstatinv(int p, const double *x, const double *mu, double **Sinv) {
  return form_of_difference(p, x, mu, Sinv, quadratic, "chisqstatinv");
}

double chisqstat(int p, const double *x, const double *mu, double **S, double *det) {
  double **inv = ORV_DMAT(p, p, kUnit, "chisqstat");
  if (inv == nullptr) return NAN;
  cpy(S, p, p, inv);
  // posymatinv writes the determinant only when the factorisation succeeds,
  // and a successful one never gives NaN: the marker tells the two apart.
  double d = NAN;
  posymatinv(p, inv, &d);
  double q = NAN;
  if (!std::isnan(d)) {
    *det = d;
    q = chisqstatinv(p, x, mu, inv);
  }
  orv_free_matrix(inv);
  return q;
}

double chisqstatltinv(int p, const double *x, const double *mu, const double *Sinv) {
  return form_of_difference(p, x, mu, Sinv, ltquadratic, "chisqstatltinv");
}

double chisqstatlt(int p, const double *x, const double *mu, const double *S, double *det) {
  long long len = p > 0 ? static_cast<long long>(p) * (p + 1) / 2 : 0;
  double *inv = ORV_DVEC(len, kUnit, "chisqstatlt");
  if (inv == nullptr) return NAN;
  for (long long i = 0; i < len; ++i) inv[i] = S[i];
  double q = NAN;
  if (pposymatinv(p, inv, 'U', det) == 0) q = chisqstatltinv(p, x, mu, inv);
  orv_free(inv);
  return q;
}

}  // extern "C"
