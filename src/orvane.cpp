// The mean-direction clustering iteration: closest-centre assignment, then
// alternating optimal-transfer and quick-transfer stages built on mean
// resultant lengths, in the Hartigan-Wong arrangement (ic1, ic2, d, nc, an1,
// an2, ncp, itran, live, indx; steps numbered from 1).
#include <cmath>

#include "host.h"
#include "orvane.h"
#include "transfer.h"

namespace {

const char *const kUnit = "orvane";
const double kOneMember = 1e40;  // removal base of a cluster of one member

// Removal base of a cluster of m members and mean resultant length r.
inline double removal_base(double m, double r) {
  return (m - 1.0) - m * m * r * r / (m - 1.0) - 1.0 / (m - 1.0);
}

// Insertion base of the same cluster.
inline double insertion_base(double m, double r) {
  return (m + 1.0) - m * m * r * r / (m + 1.0) - 1.0 / (m + 1.0);
}

inline double dot(const double *a, const double *b, int p) {
  double s = 0.0;
  for (int j = 0; j < p; ++j) s += a[j] * b[j];
  return s;
}

// Value of taking x out of its cluster l.
inline double removal_value(const double *x, int p, double **c, int l, const int *nc,
                            const double *an1, const double *rbar) {
  const double m = nc[l];
  return an1[l] + 2.0 * m * rbar[l] * dot(x, c[l], p) / (m - 1.0);
}

// Value of putting x into cluster l.
inline double insertion_value(const double *x, int p, double **c, int l, const int *nc,
                              const double *an2, const double *rbar) {
  const double m = nc[l];
  return an2[l] - 2.0 * m * rbar[l] * dot(x, c[l], p) / (m + 1.0);
}

// Moves observation i from cluster l1 to l2: both centres become the
// arithmetic means of their new members and then unit length again, their
// lengths go to rbar, and both bases are recomputed (a cluster left with one
// member gets the formula's removal base, which is never read while it has one).
void transfer(double **x, int p, double **c, int i, int l1, int l2, int *ic1, int *ic2,
              int *nc, double *an1, double *an2, double *rbar) {
  const double m1 = nc[l1], r1 = rbar[l1];
  const double m2 = nc[l2], r2 = rbar[l2];
  const double *xi = x[i];
  double *c1 = c[l1], *c2 = c[l2];
  for (int j = 0; j < p; ++j) {
    c1[j] = (r1 * m1 * c1[j] - xi[j]) / (m1 - 1.0);
    c2[j] = (r2 * m2 * c2[j] + xi[j]) / (m2 + 1.0);
  }
  nc[l1] -= 1;
  nc[l2] += 1;
  ic1[i] = l2;
  ic2[i] = l1;
  rbar[l1] = unitnorm_sphere(c1, p);
  rbar[l2] = unitnorm_sphere(c2, p);
  const int changed[2] = {l1, l2};
  for (int l : changed) {
    const double m = nc[l], r = rbar[l];
    an2[l] = insertion_base(m, r);
    an1[l] = removal_base(m, r);
  }
}

}  // namespace

extern "C" {

double dotproduct(const double *a, const double *b, int p) { return dot(a, b, p); }

// Closest (ic1) and second-closest (ic2) of the k >= 2 centres for every
// row, by squared Euclidean distance.  A tie between centres 0 and 1 puts the
// row with centre 1; from centre 2 on a centre replaces one of the two only
// when strictly nearer, and its sum is abandoned once it reaches the second
// distance.  Both clustering iterations start from this assignment.
void closest_two_centres(double **x, int n, int p, double **c, int k, int *ic1, int *ic2) {
  for (int i = 0; i < n; ++i) {
    const double *xi = x[i];
    ic1[i] = 0;
    ic2[i] = 1;
    double dt0 = 0.0, dt1 = 0.0;
    for (int j = 0; j < p; ++j) {
      const double a = xi[j] - c[0][j];
      const double b = xi[j] - c[1][j];
      dt0 += a * a;
      dt1 += b * b;
    }
    if (dt0 >= dt1) {
      ic1[i] = 1;
      ic2[i] = 0;
      const double t = dt0;
      dt0 = dt1;
      dt1 = t;
    }
    for (int l = 2; l < k; ++l) {
      const double *cl = c[l];
      double db = 0.0;
      int j = 0;
      for (; j < p; ++j) {
        const double a = xi[j] - cl[j];
        db += a * a;
        if (db >= dt1) break;  // no nearer than the second: abandoned
      }
      if (j < p || !(db < dt1)) continue;
      if (db < dt0) {
        ic2[i] = ic1[i];
        dt1 = dt0;
        ic1[i] = l;
        dt0 = db;
      } else {
        ic2[i] = l;
        dt1 = db;
      }
    }
  }
}

void dir_optra(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
               double *an1, double *an2, int *ncp, double *d, int *itran, int *live,
               int *indx, double *rbar) {
  for (int l = 0; l < k; ++l)
    if (itran[l] == 1) live[l] = n + 1;

  for (int i = 0; i < n; ++i) {
    const int s = i + 1;
    *indx += 1;
    const int l1 = ic1[i];
    if (nc[l1] != 1) {
      const double *xi = x[i];
      if (ncp[l1] != 0 || never_written(d[i])) d[i] = removal_value(xi, p, c, l1, nc, an1, rbar);

      const int second = ic2[i];
      int l2 = second;
      double r2 = insertion_value(xi, p, c, l2, nc, an2, rbar);
      for (int l = 0; l < k; ++l) {
        if (l == l1 || l == second) continue;
        if (s >= live[l1] && s >= live[l]) continue;
        const double r = insertion_value(xi, p, c, l, nc, an2, rbar);
        if (r < r2) {
          r2 = r;
          l2 = l;
        }
      }
      if (r2 >= d[i]) {
        ic2[i] = l2;
      } else {
        transfer(x, p, c, i, l1, l2, ic1, ic2, nc, an1, an2, rbar);
        *indx = 0;
        live[l1] = live[l2] = n + s;
        ncp[l1] = ncp[l2] = s;
      }
    }
    if (*indx == n) return;
  }
  for (int l = 0; l < k; ++l) {
    itran[l] = 0;
    live[l] -= n;
  }
}

void dir_qtran(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
               double *an1, double *an2, int *ncp, double *d, int *itran, int *indx,
               double *rbar) {
  (void)k;
  for (int i = 0; i < n; ++i) {
    const int s = i + 1;
    const int l1 = ic1[i], l2 = ic2[i];
    if (nc[l1] == 1) continue;
    const double *xi = x[i];
    if (s <= ncp[l1] || never_written(d[i])) d[i] = removal_value(xi, p, c, l1, nc, an1, rbar);
    if (s >= ncp[l1] && s >= ncp[l2]) continue;
    const double m2 = nc[l2];
    const double gain = -2.0 * m2 * rbar[l2] * dot(xi, c[l2], p) / (m2 + 1.0);
    if (gain < d[i] - an2[l2]) {
      transfer(x, p, c, i, l1, l2, ic1, ic2, nc, an1, an2, rbar);
      *indx = 0;
      itran[l1] = itran[l2] = 1;
      ncp[l1] = ncp[l2] = s + n;
    }
  }
}

void orvane(double **x, int n, int p, double **c, int k, int *ic1, int *nc, int iter,
            int *ifault, double *rbar) {
  const char *const func = "orvane";
  TransferScratch t;
  t.obtain_ic2(n, kUnit, func);
  if (k <= 1 || n <= k) {
    *ifault = 3;
    t.release();
    return;
  }
  if (t.ic2 == nullptr) {
    *ifault = ORV_IFAULT_NOMEM;
    return;
  }
  *ifault = 0;
  int *ic2 = t.ic2;

  closest_two_centres(x, n, p, c, k, ic1, ic2);

  if (!t.obtain_rest(n, k, kUnit, func)) {
    *ifault = ORV_IFAULT_NOMEM;
    t.release();
    return;
  }
  double *an1 = t.an1, *an2 = t.an2, *d = t.d;
  int *itran = t.itran, *live = t.live, *ncp = t.ncp;

  // Sizes, unit-length mean directions and mean resultant lengths.
  sum_members(x, n, p, c, k, ic1, nc);
  for (int l = 0; l < k; ++l) {
    if (nc[l] == 0) {
      *ifault = 1;
      t.release();
      return;
    }
    const double m = nc[l];
    for (int j = 0; j < p; ++j) c[l][j] /= m;
    rbar[l] = unitnorm_sphere(c[l], p);
    an2[l] = insertion_base(m, rbar[l]);
    an1[l] = m <= 1.0 ? kOneMember : removal_base(m, rbar[l]);
    itran[l] = 1;
    ncp[l] = -1;
  }

  int indx = 0;
  bool exhausted = true;
  for (int it = 0; it < iter; ++it) {
    if (orv_interrupt_pending()) {
      *ifault = ORV_IFAULT_INTERRUPTED;
      t.release();
      return;
    }
    dir_optra(x, n, p, c, k, ic1, ic2, nc, an1, an2, ncp, d, itran, live, &indx, rbar);
    if (indx == n) {
      exhausted = false;
      break;
    }
    if (orv_interrupt_pending()) {
      *ifault = ORV_IFAULT_INTERRUPTED;
      t.release();
      return;
    }
    dir_qtran(x, n, p, c, k, ic1, ic2, nc, an1, an2, ncp, d, itran, &indx, rbar);
    if (k == 2) {
      exhausted = false;
      break;
    }
    for (int l = 0; l < k; ++l) ncp[l] = 0;
  }
  if (exhausted && k != 2) *ifault = 2;
  t.release();
}

}  // extern "C"
