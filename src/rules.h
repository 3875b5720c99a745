// The partitioning rules that the Hartigan-Wong driver of iteration.h runs:
// what a cluster's centre holds, the removal and insertion values of an
// observation, the transfer test, and the update after a move.
//
//   DispersionRule  mean directions: a move is made when the dispersion
//                   size * (1 - rbar^2) that the receiving cluster would have
//                   is below the one the giving cluster would keep
//   MeanRule        Euclidean means: a move is made when it lowers the
//                   within-cluster sum of squares (the m/(m-1) and m/(m+1)
//                   forms); on unit rows that sum is sum(size * (1 - rbar^2))
//   CosineRule      resultants: a move is made when it raises the sum of the
//                   resultant lengths |S| = size * rbar, that is the sum of
//                   the cosines of the rows to their mean directions
//
// MeanRule and CosineRule take a tolerance: a move must gain more than it,
// so that rounding noise on nearly equal rows cannot keep the iteration
// going.  Euclidean k-means runs MeanRule with tolerance 0.
#ifndef ORVANE_RULES_H
#define ORVANE_RULES_H

#include <cmath>

#include "iteration.h"

namespace hw {

// Removal base of a cluster of m members and mean resultant length r.
inline double removal_base(double m, double r) {
  return (m - 1.0) - m * m * r * r / (m - 1.0) - 1.0 / (m - 1.0);
}

// Insertion base of the same cluster.
inline double insertion_base(double m, double r) {
  return (m + 1.0) - m * m * r * r / (m + 1.0) - 1.0 / (m + 1.0);
}

// Centres are unit-length mean directions, rbar their lengths before scaling.
struct DispersionRule {
  double **x;
  int p;
  double **c;
  const Books &b;
  double *rbar;

  void start_cluster(int l) {
    const double m = b.nc[l];
    for (int j = 0; j < p; ++j) c[l][j] /= m;
    rbar[l] = unitnorm_sphere(c[l], p);
    b.an2[l] = insertion_base(m, rbar[l]);
    b.an1[l] = m <= 1.0 ? kBig : removal_base(m, rbar[l]);
  }
  double removal(int i, int l) const {
    const double m = b.nc[l];
    return b.an1[l] + 2.0 * m * rbar[l] * dot(x[i], c[l], p) / (m - 1.0);
  }
  double insertion(int i, int l) const {
    const double m = b.nc[l];
    return b.an2[l] - 2.0 * m * rbar[l] * dot(x[i], c[l], p) / (m + 1.0);
  }
  // Every coordinate is summed: the insertion value is not monotone in the
  // partial sums, so no candidate can be given up early.
  bool improve(int i, int l, double *r2) const {
    const double r = insertion(i, l);
    if (!(r < *r2)) return false;
    *r2 = r;
    return true;
  }
  static bool moves(double r2, double d) { return !(r2 >= d); }
  bool quick_moves(int i, int l2, double d) const {
    const double m2 = b.nc[l2];
    const double gain = -2.0 * m2 * rbar[l2] * dot(x[i], c[l2], p) / (m2 + 1.0);
    return gain < d - b.an2[l2];
  }
  // Both centres become the arithmetic means of their new members and then
  // unit length again, their lengths go to rbar, and both bases are
  // recomputed (a cluster left with one member gets the formula's removal
  // base, which is never read while it has one).
  void transfer(int i, int l1, int l2) {
    const double m1 = b.nc[l1], r1 = rbar[l1];
    const double m2 = b.nc[l2], r2 = rbar[l2];
    const double *xi = x[i];
    double *c1 = c[l1], *c2 = c[l2];
    for (int j = 0; j < p; ++j) {
      c1[j] = (r1 * m1 * c1[j] - xi[j]) / (m1 - 1.0);
      c2[j] = (r2 * m2 * c2[j] + xi[j]) / (m2 + 1.0);
    }
    b.nc[l1] -= 1;
    b.nc[l2] += 1;
    b.ic1[i] = l2;
    b.ic2[i] = l1;
    rbar[l1] = unitnorm_sphere(c1, p);
    rbar[l2] = unitnorm_sphere(c2, p);
    const int changed[2] = {l1, l2};
    for (int l : changed) {
      const double m = b.nc[l], r = rbar[l];
      b.an2[l] = insertion_base(m, r);
      b.an1[l] = removal_base(m, r);
    }
  }
};

// Centres are arithmetic means; an1 = m/(m-1) (kBig for one member) scales
// the squared distance into the loss of removing a row, an2 = m/(m+1) into
// the cost of adding one.
struct MeanRule {
  double **x;
  int p;
  double **c;
  const Books &b;
  double tolerance;

  void start_cluster(int l) {
    const double m = b.nc[l];
    for (int j = 0; j < p; ++j) c[l][j] /= m;
    b.an2[l] = m / (m + 1.0);
    b.an1[l] = m > 1.0 ? m / (m - 1.0) : kBig;
  }
  double removal(int i, int l) const { return b.an1[l] * sqdist(x[i], c[l], p); }
  double insertion(int i, int l) const { return b.an2[l] * sqdist(x[i], c[l], p); }
  // A candidate is given up once its partial distance shows that it cannot
  // beat r2.
  bool improve(int i, int l, double *r2) const {
    double dc;
    if (!sqdist_below(x[i], c[l], p, *r2 / b.an2[l], &dc)) return false;
    *r2 = b.an2[l] * dc;
    return true;
  }
  bool moves(double r2, double d) const { return !(r2 >= d - tolerance); }
  bool quick_moves(int i, int l2, double d) const {
    double dd;
    return sqdist_below(x[i], c[l2], p, (d - tolerance) / b.an2[l2], &dd);
  }
  void transfer(int i, int l1, int l2) {
    const double al1 = b.nc[l1];
    const double alw = al1 - 1.0;
    const double al2 = b.nc[l2];
    const double alt = al2 + 1.0;
    const double *xi = x[i];
    double *c1 = c[l1], *c2 = c[l2];
    for (int j = 0; j < p; ++j) {
      c1[j] = (c1[j] * al1 - xi[j]) / alw;
      c2[j] = (c2[j] * al2 + xi[j]) / alt;
    }
    b.nc[l1]--;
    b.nc[l2]++;
    b.an2[l1] = alw / al1;
    b.an1[l1] = alw > 1.0 ? alw / (alw - 1.0) : kBig;
    b.an1[l2] = alt / al2;
    b.an2[l2] = alt / (alt + 1.0);
    b.ic1[i] = l2;
    b.ic2[i] = l1;
  }
};

// Centres hold the resultants S (member sums); an2 = |S|^2 and an1 = |S|.
// The minimised value is -sum |S|: the removal value of a row x of cluster A
// is |S_A - x| - |S_A| (what that value drops by when x leaves), the
// insertion value into B is |S_B| - |S_B + x| (what it rises by when x
// joins).  Both are formed as differences of squares over sums of lengths,
// which keeps them accurate when x is small against S.
struct CosineRule {
  double **x;
  int p;
  double **c;
  const Books &b;
  double tolerance;
  mutable int row = -1;      // the row whose squared length is cached
  mutable double row_ss = 0.0;

  double row_square(int i) const {
    if (i != row) {
      row = i;
      row_ss = dot(x[i], x[i], p);
    }
    return row_ss;
  }
  void start_cluster(int l) {
    b.an2[l] = dot(c[l], c[l], p);
    b.an1[l] = std::sqrt(b.an2[l]);
  }
  double removal(int i, int l) const {
    const double ss = b.an2[l] - 2.0 * dot(x[i], c[l], p) + row_square(i);
    const double left = std::sqrt(ss > 0.0 ? ss : 0.0);
    const double sum = left + b.an1[l];
    return sum > 0.0 ? (ss - b.an2[l]) / sum : 0.0;
  }
  double insertion(int i, int l) const {
    const double ss = b.an2[l] + 2.0 * dot(x[i], c[l], p) + row_square(i);
    const double joined = std::sqrt(ss > 0.0 ? ss : 0.0);
    const double sum = joined + b.an1[l];
    return sum > 0.0 ? (b.an2[l] - ss) / sum : 0.0;
  }
  bool improve(int i, int l, double *r2) const {
    const double r = insertion(i, l);
    if (!(r < *r2)) return false;
    *r2 = r;
    return true;
  }
  bool moves(double r2, double d) const { return !(r2 >= d - tolerance); }
  bool quick_moves(int i, int l2, double d) const { return insertion(i, l2) < d - tolerance; }
  void transfer(int i, int l1, int l2) {
    const double *xi = x[i];
    double *c1 = c[l1], *c2 = c[l2];
    for (int j = 0; j < p; ++j) {
      c1[j] -= xi[j];
      c2[j] += xi[j];
    }
    b.nc[l1]--;
    b.nc[l2]++;
    start_cluster(l1);
    start_cluster(l2);
    b.ic1[i] = l2;
    b.ic2[i] = l1;
  }
};

}  // namespace hw

#endif  // ORVANE_RULES_H
