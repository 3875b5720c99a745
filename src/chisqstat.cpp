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

extern "C" {

double chisqstatinv(int p, const double *x, const double *mu, double **Sinv) {
  double *d = ORV_DVEC(p, kUnit, "chisqstatinv");
  if (d == nullptr) return NAN;
  for (int i = 0; i < p; ++i) d[i] = x[i] - mu[i];
  double q = quadratic(Sinv, d, p);
  orv_free(d);
  return q;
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
  double *d = ORV_DVEC(p, kUnit, "chisqstatltinv");
  if (d == nullptr) return NAN;
  for (int i = 0; i < p; ++i) d[i] = x[i] - mu[i];
  double q = ltquadratic(Sinv, d, p);
  orv_free(d);
  return q;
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
