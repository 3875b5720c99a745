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
//   ExactRule       over a row store, with centres as resultants (member
//                   sums): the within-cluster sum of squares, or the sum of
//                   the resultant lengths |S| = size * rbar (that is of the
//                   cosines of the rows to their mean directions)
//
// ExactRule takes a tolerance: a move must gain more than it, so that
// rounding noise on nearly equal rows cannot keep the iteration going.
// MeanRule, Euclidean k-means, moves on any gain.
#ifndef ORVANE_RULES_H
#define ORVANE_RULES_H

#include <cmath>

#include "iteration.h"
#include "rows.h"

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
  static constexpr bool kBatch = false;
  static constexpr bool kFreshRemoval = false;
  double **x;
  int p;
  double **c;
  const Books &b;
  double *rbar;

  void assign(int n, int k, int *ic1, int *ic2) { assign_two_closest(x, n, p, c, k, ic1, ic2); }
  void sum_members(int n, int k, int *ic1, int *nc) { hw::sum_members(x, n, p, c, k, ic1, nc); }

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
  static constexpr bool kBatch = false;
  static constexpr bool kFreshRemoval = false;
  double **x;
  int p;
  double **c;
  const Books &b;

  void assign(int n, int k, int *ic1, int *ic2) { assign_two_closest(x, n, p, c, k, ic1, ic2); }
  void sum_members(int n, int k, int *ic1, int *nc) { hw::sum_members(x, n, p, c, k, ic1, nc); }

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
  static bool moves(double r2, double d) { return !(r2 >= d); }
  bool quick_moves(int i, int l2, double d) const {
    double dd;
    return sqdist_below(x[i], c[l2], p, d / b.an2[l2], &dd);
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

// The exact rules over a row store (rows.h).  Centres hold the resultants
// S (member sums), an2 = |S|^2 and an1 = |S|; every value comes from the
// dot product of the row with S, so that the insertion values of several
// candidates are formed at once.
//
//   kSquares  the within-cluster sum of squares: removing x from A lowers it
//             by m/(m-1) |x - S/m|^2, adding it to B raises it by
//             m/(m+1) |x - S/m|^2, with |x - S/m|^2 = |x|^2 - 2 x.S/m + |S|^2/m^2
//   kCosine   minus the sum of resultant lengths: removing x from A changes it
//             by |S_A - x| - |S_A| (its removal value), adding x to B by
//             |S_B| - |S_B + x|; both formed as differences of squares over
//             sums of lengths, accurate when x is small against S
//
// Initial assignment: the closest and second-closest starting centre by
// |x|^2 - 2 x.c + |c|^2, with the ties of assign_two_closest.
enum class Objective { kSquares, kCosine };

template <class Rows, Objective kObjective>
struct ExactRule {
  static constexpr bool kBatch = true;
  // The cached removal value of a row can be stale: a quick-transfer step
  // may change the row's cluster after the row's own step, and the next
  // optimal-transfer pass does not see that.  A move on a stale value may
  // raise the criterion, and moves can then go round in a cycle; formed
  // afresh at every step, every move lowers the criterion by more than the
  // tolerance, so the descent ends.
  static constexpr bool kFreshRemoval = true;
  const Rows &rows;
  int p;
  double **c;
  const Books &b;
  int k_all;
  double tolerance;
  int *cand;       // candidate clusters of one row (k, scratch)
  double *vals;    // their insertion values (k + 8, scratch)
  double *panels;  // the centres by panels of eight (panel_size(k, p))
  double *dots;    // a row's products with every centre (k + 8, scratch)

  static long long panel_size(int k, int p) {
    return static_cast<long long>((k + 7) / 8) * 8 * (p > 0 ? p : 1);
  }
  int panel_count(int k) const { return (k + 7) / 8; }
  // Copies centre l into its panel column.
  void to_panel(int l) {
    double *panel = panels + static_cast<size_t>(l / 8) * 8 * p;
    const double *cl = c[l];
    for (int j = 0; j < p; ++j) panel[static_cast<size_t>(j) * 8 + l % 8] = cl[j];
  }
  void all_to_panels(int k) {
    const long long cells = panel_size(k, p);
    for (long long q = 0; q < cells; ++q) panels[q] = 0.0;
    for (int l = 0; l < k; ++l) to_panel(l);
  }
  // The products of row i with every centre into dots.
  void all_dots(int i, int k) const {
    for (int b = 0; b < panel_count(k); ++b)
      rows.dots8(i, panels + static_cast<size_t>(b) * 8 * p, dots + static_cast<size_t>(b) * 8);
  }

  static double squared(const double *v, int p) {
    double s = 0.0;
    for (int j = 0; j < p; ++j) s += v[j] * v[j];
    return s;
  }
  // Squared distances of row i to the k centres into vals.
  void distances(int i, int k) {
    const double xx = rows.sqnorm(i);
    all_dots(i, k);
    for (int l = 0; l < k; ++l) vals[l] = xx - 2.0 * dots[l] + b.an2[l];
  }
  void assign(int n, int k, int *ic1, int *ic2) {
    for (int l = 0; l < k; ++l) b.an2[l] = squared(c[l], p);
    all_to_panels(k);
    for (int i = 0; i < n; ++i) {
      distances(i, k);
      int a = 0, s = 1;
      double dt0 = vals[0], dt1 = vals[1];
      if (dt0 >= dt1) {
        a = 1;
        s = 0;
        const double t = dt0;
        dt0 = dt1;
        dt1 = t;
      }
      for (int l = 2; l < k; ++l) {
        const double db = vals[l];
        if (!(db < dt1)) continue;
        if (db < dt0) {
          s = a;
          dt1 = dt0;
          a = l;
          dt0 = db;
        } else {
          s = l;
          dt1 = db;
        }
      }
      ic1[i] = a;
      ic2[i] = s;
    }
  }
  void sum_members(int n, int k, int *ic1, int *nc) {
    for (int l = 0; l < k; ++l) {
      nc[l] = 0;
      for (int j = 0; j < p; ++j) c[l][j] = 0.0;
    }
    for (int i = 0; i < n; ++i) {
      nc[ic1[i]] += 1;
      rows.add(i, c[ic1[i]]);
    }
  }
  void start_cluster(int l) {
    b.an2[l] = squared(c[l], p);
    b.an1[l] = std::sqrt(b.an2[l]);
    to_panel(l);
  }
  double value(int i, int l, double xs, bool removing) const {
    const double xx = rows.sqnorm(i);
    if constexpr (kObjective == Objective::kSquares) {
      const double m = b.nc[l];
      double md = xx - 2.0 * xs / m + b.an2[l] / (m * m);
      if (md < 0.0) md = 0.0;
      return removing ? m / (m - 1.0) * md : m / (m + 1.0) * md;
    } else {
      const double ss = removing ? b.an2[l] - 2.0 * xs + xx : b.an2[l] + 2.0 * xs + xx;
      const double len = std::sqrt(ss > 0.0 ? ss : 0.0);
      const double sum = len + b.an1[l];
      if (!(sum > 0.0)) return 0.0;
      return removing ? (ss - b.an2[l]) / sum : (b.an2[l] - ss) / sum;
    }
  }
  double removal(int i, int l) const { return value(i, l, rows.dot(i, c[l]), true); }
  double insertion(int i, int l) const { return value(i, l, rows.dot(i, c[l]), false); }
  // Many candidates: the products with all centres by panels; few: four
  // at a time.  Both give the bits of dot, so the choice changes nothing.
  void insertions(int i, const int *ls, int m, double *out) const {
    if (4 * m >= 3 * k_all) {
      all_dots(i, k_all);
      for (int q = 0; q < m; ++q) out[q] = value(i, ls[q], dots[ls[q]], false);
      return;
    }
    int q = 0;
    for (; q + 4 <= m; q += 4) {
      const double *cs[4] = {c[ls[q]], c[ls[q + 1]], c[ls[q + 2]], c[ls[q + 3]]};
      rows.dots4(i, cs, out + q);
      for (int r = q; r < q + 4; ++r) out[r] = value(i, ls[r], out[r], false);
    }
    for (; q < m; ++q) out[q] = value(i, ls[q], rows.dot(i, c[ls[q]]), false);
  }
  bool moves(double r2, double d) const { return !(r2 >= d - tolerance); }
  bool quick_moves(int i, int l2, double d) const { return insertion(i, l2) < d - tolerance; }
  // After a move only the coordinates of the moved row change in the two
  // resultants: their panel columns are brought up to date there alone.
  void refresh(int l, int i) {
    b.an2[l] = squared(c[l], p);
    b.an1[l] = std::sqrt(b.an2[l]);
    double *panel = panels + static_cast<size_t>(l / 8) * 8 * p + l % 8;
    const double *cl = c[l];
    rows.each_column(i, [&](int j) { panel[static_cast<size_t>(j) * 8] = cl[j]; });
  }
  void transfer(int i, int l1, int l2) {
    rows.sub(i, c[l1]);
    rows.add(i, c[l2]);
    b.nc[l1]--;
    b.nc[l2]++;
    refresh(l1, i);
    refresh(l2, i);
    b.ic1[i] = l2;
    b.ic2[i] = l1;
  }
};

}  // namespace hw

#endif  // ORVANE_RULES_H
