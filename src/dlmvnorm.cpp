// Multivariate normal log-densities over packed covariances: full rank, and
// on the subspace that a covariance of lower rank spans; the log of the
// product of a covariance's positive eigenvalues; normal-mixture densities and
// log-likelihoods.
//
// log 2 pi is taken as kLog2Pi, the log of 2 pi rounded to seven digits, in
// every formula here.  A covariance that cannot be inverted gives NaN (the
// chi-square form reports the failure), never a density that looks real.
#include <cmath>
#include <utility>

#include "array.h"
#include "constants.h"
#include "host.h"
#include "orvane.h"

static const char *const kUnit = "dlmvnorm";

// Fresh storage for the eigen-decomposition of the packed p x p matrix S
// (p >= 1): *vecs gets its p eigenvectors, *vals its p eigenvalues, largest
// first, followed by `spare` doubles the caller may use as scratch.  False
// when the storage could not be had (reported under func, both holders left
// empty); otherwise *status is the decomposition's result.
static bool decompose(const double *S, int p, int spare, const char *func, Scratch<double> *vecs,
                      Scratch<double> *vals, int *status) {
  long long pp = static_cast<long long>(p) * p;
  Scratch<double> e = ORV_SCRATCH(double, pp, kUnit, func);
  Scratch<double> v = ORV_SCRATCH(double, static_cast<long long>(p) + spare, kUnit, func);
  if (!e || !v) return false;
  *status = eigens(S, e.get(), v.get(), p);
  *vecs = std::move(e);
  *vals = std::move(v);
  return true;
}

extern "C" {

double dlmvnorm(const double *x, int p, const double *mu, const double *S) {
  double det = NAN;  // left unwritten when S cannot be factored
  double q = chisqstatlt(p, x, mu, S, &det);
  if (det > 0) return (-q * 0.5) - (p * 0.5 * kLog2Pi + std::log(det) * 0.5);
  return -q;  // a determinant lost to underflow (or none at all) adds no term
}

double logdeterminant(const double *S, int p) {
  if (p <= 0) return kImpossible;
  Scratch<double> vecs, vals;
  int status = 0;
  if (!decompose(S, p, 0, "logdeterminant", &vecs, &vals, &status)) return NAN;
  if (status != 0) {
    REprintf("Serious error in log-determinant calculations\n");
    return 0.0;
  }
  if (!(vals[0] > 0)) return kImpossible;
  double result = 0.0;
  for (int i = 0; i < p && vals[i] > 0; ++i) result += std::log(vals[i]);
  return result;
}

double dlmvnorm_singular(const double *x, int p, const double *mu, const double *S) {
  if (p <= 0) return NAN;
  // The values' block has p more doubles, for x - mu.
  Scratch<double> vecs, vals;
  int status = 0;
  if (!decompose(S, p, p, "dlmvnorm_singular", &vecs, &vals, &status)) return NAN;
  double r = NAN;  // a failed decomposition, or a largest eigenvalue below 0 or NaN
  if (status == 0 && vals[0] == 0.0) {
    // The zero matrix: a point mass at mu.
    r = 0.0;
    for (int i = 0; i < p; ++i) {
      if (x[i] != mu[i]) {
        r = kImpossible;
        break;
      }
    }
  } else if (status == 0 && vals[0] > 0) {
    double total = 0.0;
    for (int i = 0; i < p && vals[i] > 0; ++i) total += vals[i];
    // Keep the positive eigenvalues until their running share reaches 1.
    int m = 0;
    double c = 0.0;
    r = 0.0;
    while (vals[m] > 0) {
      c += vals[m] / total;
      r -= 0.5 * std::log(vals[m]);
      ++m;
      if (m == p || c >= 1) break;
    }
    double *diff = vals.get() + p;
    for (int i = 0; i < p; ++i) diff[i] = x[i] - mu[i];
    for (int j = 0; j < m; ++j) {
      const double *e = vecs.get() + static_cast<long long>(j) * p;
      double z = 0.0;
      for (int i = 0; i < p; ++i) z += e[i] * diff[i];
      r -= ((z * 0.5) * z) / vals[j];
    }
    r -= m * 0.5 * kLog2Pi;
  }
  return r;
}

double mixllhd(int p, int k, const double *x, const double *pi, double **mus, double **Sigmas) {
  double s = 0.0;
  for (int i = 0; i < k; ++i) s += pi[i] * std::exp(dlmvnorm(x, p, mus[i], Sigmas[i]));
  return s;
}

double lnlikelihood(int n, int p, int k, const double *pi, double **X, double **mus,
                    double **Sigmas) {
  double total = 0.0;
  for (int o = 0; o < n; ++o) total += std::log(mixllhd(p, k, X[o], pi, mus, Sigmas));
  return total;
}

}  // extern "C"
