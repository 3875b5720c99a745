// Bookkeeping shared by the two transfer iterations, mean-direction (orvane)
// and Euclidean (kmeans): the second-closest cluster of every point, the
// per-cluster scale factors and change marks, and the cache of removal values.
#ifndef ORVANE_TRANSFER_H
#define ORVANE_TRANSFER_H

#include <cmath>
#include <limits>

#include "array.h"

// A plain aggregate (no destructor): the caller releases it on every path.
struct TransferScratch {
  int *ic2 = nullptr;
  double *an1 = nullptr, *an2 = nullptr, *d = nullptr;
  int *itran = nullptr, *live = nullptr, *ncp = nullptr;

  // ic2 is obtained first, before the arguments are judged, so that a
  // failure there leaves the labels untouched.
  void obtain_ic2(int n, const char *unit, const char *func) { ic2 = ORV_IVEC(n, unit, func); }

  // The rest; false (after the out-of-memory report) when any is missing.
  // Every removal value starts marked as never written (NaN).
  bool obtain_rest(int n, int k, const char *unit, const char *func) {
    an1 = ORV_DVEC(k, unit, func);
    an2 = ORV_DVEC(k, unit, func);
    d = ORV_DVEC(n, unit, func);
    itran = ORV_IVEC(k, unit, func);
    live = ORV_IVEC(k, unit, func);
    ncp = ORV_IVEC(k, unit, func);
    if (!an1 || !an2 || !d || !itran || !live || !ncp) return false;
    for (int i = 0; i < n; ++i) d[i] = std::numeric_limits<double>::quiet_NaN();
    return true;
  }

  void release() {
    orv_free(ic2);
    orv_free(an1);
    orv_free(an2);
    orv_free(d);
    orv_free(itran);
    orv_free(live);
    orv_free(ncp);
  }
};

// A slot of the removal-value cache that was never written holds the NaN
// mark, so that the value is computed where it is first needed.
inline bool never_written(double v) { return std::isnan(v); }

// Sizes nc and coordinate sums c of the k clusters that the labels ic1 give
// the n rows of x, rows added in order.
inline void sum_members(double **x, int n, int p, double **c, int k, const int *ic1, int *nc) {
  for (int l = 0; l < k; ++l) {
    nc[l] = 0;
    for (int j = 0; j < p; ++j) c[l][j] = 0.0;
  }
  for (int i = 0; i < n; ++i) {
    const int l = ic1[i];
    nc[l] += 1;
    double *cl = c[l];
    const double *xi = x[i];
    for (int j = 0; j < p; ++j) cl[j] += xi[j];
  }
}

#endif
