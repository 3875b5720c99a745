// Euclidean k-means by the Hartigan-Wong scheme: the driver of iteration.h
// run with the mean rule of rules.h (no tolerance), then the final means and
// within-cluster sums of squares.
#include "orvane.h"

#include "iteration.h"
#include "rules.h"

namespace {

const char *const kUnit = "kmeans";
// Fault code of a run whose scratch could not be had (after the
// out-of-memory report; the centres are then left as given).
constexpr int kNoScratch = ORV_KMEANS_IFAULT_NOMEM;
// The step numbers of the iteration run up to 2n, so n may not pass 2^30.
constexpr int kMaxRows = 1 << 30;

// False, with fault 3 and a report, when n is beyond kMaxRows.
bool rows_fit(int n, int *ifault) {
  if (n <= kMaxRows) return true;
  REprintf("kmeans: %d observations are too many (at most 2^30); no iteration\n", n);
  *ifault = ORV_IFAULT_BADSIZE;
  return false;
}

// Means from the labels and the sums of squares about them, coordinate by
// coordinate.
void final_means(double **x, int n, int p, double **c, int k, const int *ic1, const int *nc,
                 double *wss) {
  for (int l = 0; l < k; ++l) {
    wss[l] = 0.0;
    for (int j = 0; j < p; ++j) c[l][j] = 0.0;
  }
  for (int i = 0; i < n; ++i) {
    double *cl = c[ic1[i]];
    const double *xi = x[i];
    for (int j = 0; j < p; ++j) cl[j] += xi[j];
  }
  for (int j = 0; j < p; ++j) {
    for (int l = 0; l < k; ++l) c[l][j] /= nc[l];
    for (int i = 0; i < n; ++i) {
      const double da = x[i][j] - c[ic1[i]][j];
      wss[ic1[i]] += da * da;
    }
  }
}

}  // namespace

extern "C" void optra(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
                      double *an1, double *an2, int *ncp, double *d, int *itran, int *live,
                      int *indx) {
  const hw::Books b{ic1, ic2, nc, an1, an2, d, itran, live, ncp};
  hw::MeanRule rule{x, p, c, b, 0.0};
  hw::optimal_transfer(rule, n, k, b, indx);
}

extern "C" void qtran(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
                      double *an1, double *an2, int *ncp, double *d, int *itran, int *indx) {
  (void)k;
  const hw::Books b{ic1, ic2, nc, an1, an2, d, itran, nullptr, ncp};
  hw::MeanRule rule{x, p, c, b, 0.0};
  hw::quick_transfer(rule, n, b, indx);
}

extern "C" void kmeans(double **x, int n, int p, double **c, int k, int *ic1, int *nc, int iter,
                       double *wss, int *ifault) {
  if (!rows_fit(n, ifault)) return;
  hw::hartigan_wong(x, n, p, c, k, ic1, nc, iter, ifault, kUnit, "kmeans",
                    hw::DriverCodes{kNoScratch, nullptr},
                    [&](const hw::Books &b) { return hw::MeanRule{x, p, c, b, 0.0}; });
  if (*ifault == ORV_IFAULT_OK || *ifault == ORV_IFAULT_ITERLIMIT)
    final_means(x, n, p, c, k, ic1, nc, wss);
}
