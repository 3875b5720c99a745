// Euclidean k-means by the Hartigan-Wong scheme: every point keeps its
// closest (ic1) and second-closest (ic2) cluster, and an optimal-transfer
// stage and a single quick-transfer pass alternate until n optimal-transfer
// steps in a row move nothing or the iteration limit is used up.
//
// Steps are numbered from 1 (step s visits point s-1); live[] and ncp[]
// hold step numbers.  an1[L] = m/(m-1) (1e40 for a single member) scales
// the squared distance into the loss of removing a point from cluster L,
// an2[L] = m/(m+1) into the gain of adding one.
//
// The removal loss of a point is cached in d[] between passes; a slot holding
// NaN was never written (a point alone in its cluster when the cache was last
// refreshed) and is computed where it is first needed.
//
// Fault codes: 0 success, 1 empty cluster after the initial assignment,
// 2 iteration limit used up (never with k = 2), 3 k <= 1 or n <= k,
// 4 scratch storage could not be obtained (after the out-of-memory report;
// the centres are then left as given).
#include "orvane.h"

#include <cmath>

#include "host.h"
#include "transfer.h"

namespace {

const double kBig = 1e40;

inline double sqdist(const double *a, const double *b, int p) {
  double s = 0.0;
  for (int j = 0; j < p; ++j) {
    double t = a[j] - b[j];
    s += t * t;
  }
  return s;
}

// Moves point i from cluster l1 to l2, updating both means, sizes and scale
// factors.  l1 has at least two members.
inline void transfer(const double *xi, int p, double **c, int i, int l1, int l2, int *ic1,
                     int *ic2, int *nc, double *an1, double *an2) {
  const double al1 = nc[l1];
  const double alw = al1 - 1.0;
  const double al2 = nc[l2];
  const double alt = al2 + 1.0;
  double *c1 = c[l1];
  double *c2 = c[l2];
  for (int j = 0; j < p; ++j) {
    c1[j] = (c1[j] * al1 - xi[j]) / alw;
    c2[j] = (c2[j] * al2 + xi[j]) / alt;
  }
  nc[l1]--;
  nc[l2]++;
  an2[l1] = alw / al1;
  an1[l1] = alw > 1.0 ? alw / (alw - 1.0) : kBig;
  an1[l2] = alt / al2;
  an2[l2] = alt / (alt + 1.0);
  ic1[i] = l2;
  ic2[i] = l1;
}

}  // namespace

extern "C" void optra(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
                      double *an1, double *an2, int *ncp, double *d, int *itran, int *live,
                      int *indx) {
  for (int l = 0; l < k; ++l)
    if (itran[l] == 1) live[l] = n + 1;

  for (int s = 1; s <= n; ++s) {
    const int i = s - 1;
    const double *xi = x[i];
    ++*indx;
    const int l1 = ic1[i];
    if (nc[l1] != 1) {
      // The removal loss is recomputed only when the point's cluster changed
      // (or it was never computed).
      if (ncp[l1] != 0 || never_written(d[i])) d[i] = an1[l1] * sqdist(xi, c[l1], p);
      const int ll = ic2[i];
      int l2 = ll;
      double r2 = an2[ll] * sqdist(xi, c[ll], p);
      for (int l = 0; l < k; ++l) {
        // Only clusters of the live set, unless l1 itself is live.
        if (l == l1 || l == ll) continue;
        if (s >= live[l1] && s >= live[l]) continue;
        const double rr = r2 / an2[l];
        const double *cl = c[l];
        double dc = 0.0;
        int j = 0;
        for (; j < p; ++j) {
          double t = xi[j] - cl[j];
          dc += t * t;
          if (dc >= rr) break;
        }
        if (j < p || !(dc < rr)) continue;
        r2 = an2[l] * dc;
        l2 = l;
      }
      if (r2 >= d[i]) {
        ic2[i] = l2;
      } else {
        *indx = 0;
        live[l1] = n + s;
        live[l2] = n + s;
        ncp[l1] = s;
        ncp[l2] = s;
        transfer(xi, p, c, i, l1, l2, ic1, ic2, nc, an1, an2);
      }
    }
    if (*indx == n) return;
  }
  for (int l = 0; l < k; ++l) {
    itran[l] = 0;
    live[l] -= n;
  }
}

extern "C" void qtran(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
                      double *an1, double *an2, int *ncp, double *d, int *itran, int *indx) {
  (void)k;
  for (int s = 1; s <= n; ++s) {
    const int i = s - 1;
    const double *xi = x[i];
    const int l1 = ic1[i];
    const int l2 = ic2[i];
    if (nc[l1] == 1) continue;
    // Recompute the removal loss if cluster l1 changed since it was cached
    // (or it was never computed).
    if (s <= ncp[l1] || never_written(d[i])) d[i] = an1[l1] * sqdist(xi, c[l1], p);
    // Neither cluster changed in the last n steps: nothing to test.
    if (s >= ncp[l1] && s >= ncp[l2]) continue;
    const double r2 = d[i] / an2[l2];
    const double *cl = c[l2];
    double dd = 0.0;
    int j = 0;
    for (; j < p; ++j) {
      double t = xi[j] - cl[j];
      dd += t * t;
      if (dd >= r2) break;
    }
    if (j < p || !(dd < r2)) continue;
    *indx = 0;
    itran[l1] = 1;
    itran[l2] = 1;
    ncp[l1] = s + n;
    ncp[l2] = s + n;
    transfer(xi, p, c, i, l1, l2, ic1, ic2, nc, an1, an2);
  }
}

extern "C" void kmeans(double **x, int n, int p, double **c, int k, int *ic1, int *nc, int iter,
                       double *wss, int *ifault) {
  TransferScratch t;
  t.obtain_ic2(n, "kmeans", "kmeans");
  if (k <= 1 || n <= k) {
    *ifault = 3;
    t.release();
    return;
  }
  if (t.ic2 == nullptr) {
    *ifault = 4;
    return;
  }
  *ifault = 0;
  int *ic2 = t.ic2;

  // Initial assignment: closest and second-closest centre of every point.
  closest_two_centres(x, n, p, c, k, ic1, ic2);

  if (!t.obtain_rest(n, k, "kmeans", "kmeans")) {
    *ifault = 4;  // labels hold the initial assignment
    t.release();
    return;
  }
  double *an1 = t.an1, *an2 = t.an2, *d = t.d;
  int *itran = t.itran, *live = t.live, *ncp = t.ncp;

  // Cluster means of the initial assignment.
  sum_members(x, n, p, c, k, ic1, nc);
  for (int l = 0; l < k; ++l) {
    if (nc[l] == 0) {
      *ifault = 1;
      t.release();
      return;
    }
    const double m = nc[l];
    for (int j = 0; j < p; ++j) c[l][j] /= m;
    an2[l] = m / (m + 1.0);
    an1[l] = m > 1.0 ? m / (m - 1.0) : kBig;
    itran[l] = 1;
    ncp[l] = -1;
  }

  int indx = 0;
  bool converged = false;
  for (int it = 0; it < iter; ++it) {
    optra(x, n, p, c, k, ic1, ic2, nc, an1, an2, ncp, d, itran, live, &indx);
    if (indx == n) {
      converged = true;
      break;
    }
    qtran(x, n, p, c, k, ic1, ic2, nc, an1, an2, ncp, d, itran, &indx);
    if (k == 2) {
      converged = true;
      break;
    }
    for (int l = 0; l < k; ++l) ncp[l] = 0;
  }
  if (!converged && k != 2) *ifault = 2;

  // Final means and within-cluster sums of squares, coordinate by coordinate.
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
  t.release();
}
