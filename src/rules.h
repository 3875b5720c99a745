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

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "cosine_bounds.h"
#include "helpers.h"
#include "iteration.h"
#include "rows.h"
#include "threads.h"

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
// candidates are formed at once.  Three parts make an exact rule: the
// objective (ResultantObjective: the values of a move from a product), the
// centres by panels (CentrePanels: the layout that forms eight products at
// once) and, optionally, the cosine bounds (cosine_bounds.h) that let a step
// pass over work.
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

// The values of moving a row of squared length xx, with product xs with a
// cluster's resultant, out of or into the cluster (sizes nc, an2 = |S|^2,
// an1 = |S| of the bookkeeping).  For the sum of squares the values are
// also kept as linear functions of xs, for the bounds: insertion
// ia (xx + q) - ib xs, removal ra (xx + q) - rb xs (k each, in terms).
template <Objective kObjective>
struct ResultantObjective {
  // The sizes nc and resultant lengths an1 = |S|, an2 = |S|^2 of the
  // bookkeeping the rule runs on.
  const int *nc = nullptr;
  const double *an1 = nullptr, *an2 = nullptr;
  // The weighted sizes of a weighted rule (k), else null: q is then
  // |S|^2 / m^2 at the weighted size m.
  const double *mass = nullptr;
  double *ia = nullptr, *ib = nullptr, *ra = nullptr, *rb = nullptr, *q = nullptr;

  static constexpr int kTermsPerCluster = 5;
  void place_terms(double *terms, int k) {
    ia = terms;
    ib = terms + k;
    ra = terms + 2 * k;
    rb = terms + 3 * k;
    q = terms + 4 * k;
  }
  // The linear forms of cluster l after its size or resultant changed.
  void update(int l) {
    if constexpr (kObjective == Objective::kSquares) {
      const double m = nc[l];
      ia[l] = m / (m + 1.0);
      ib[l] = 2.0 / (m + 1.0);
      ra[l] = m > 1.0 ? m / (m - 1.0) : kBig;
      rb[l] = m > 1.0 ? 2.0 / (m - 1.0) : 0.0;
      q[l] = an2[l] / (m * m);
      if (mass != nullptr) q[l] = an2[l] / (mass[l] * mass[l]);
    } else {
      (void)l;
    }
  }
  // The value itself, as the moves are decided on.
  double value(double xx, int l, double xs, bool removing) const {
    // The squares take the cluster's terms of update(): q = |S|^2 / m^2,
    // ia = m / (m + 1), ra = m / (m - 1), the same bits as formed here (a
    // removal is never weighed from a cluster of one member).
    if constexpr (kObjective == Objective::kSquares) {
      const double m = nc[l];
      double md = xx - 2.0 * xs / m + q[l];
      if (md < 0.0) md = 0.0;
      return (removing ? ra[l] : ia[l]) * md;
    } else {
      const double ss = removing ? an2[l] - 2.0 * xs + xx : an2[l] + 2.0 * xs + xx;
      const double len = std::sqrt(ss > 0.0 ? ss : 0.0);
      const double sum = len + an1[l];
      if (!(sum > 0.0)) return 0.0;
      return removing ? (ss - an2[l]) / sum : (an2[l] - ss) / sum;
    }
  }
  // The insertion values into the clusters l0 to l0 + count - 1 at the
  // products xs[l0 ...] into out[0 ...]: each the bits of value(xx, l,
  // xs[l], false), in one loop with no branch, those of the squares two
  // at a time (one vector division for both).
  void insertion_values(double xx, const double *xs, int l0, int count, double *out) const {
    int r = 0;
    if constexpr (kObjective == Objective::kSquares) {
      for (; r + 2 <= count; r += 2) {
        const int l = l0 + r;
        const Pair m = {static_cast<double>(nc[l]), static_cast<double>(nc[l + 1])};
        const Pair md = xx - 2.0 * load_pair(xs + l) / m + load_pair(q + l);
        const Pair zero = {0.0, 0.0};
        store_pair(out + r, load_pair(ia + l) * (md < 0.0 ? zero : md));
      }
    }
    for (; r < count; ++r) out[r] = value(xx, l0 + r, xs[l0 + r], false);
  }
  // The value of a row of weight w (held scaled by w: squared length xx =
  // w^2, product xs = w x.S) in cluster l of weighted size m: for the sum of
  // squares w m / (m -+ w) |x - S/m|^2 with |x - S/m|^2 = xx / w^2 -
  // 2 xs / (w m) + |S|^2 / m^2 (q, kept by update); for the cosine
  // objective, which holds no sizes, the value of the scaled row itself.
  double weighted_value(double xx, double w, double m, int l, double xs, bool removing) const {
    if constexpr (kObjective == Objective::kSquares) {
      double md = xx / (w * w) - 2.0 * xs / (w * m) + q[l];
      if (md < 0.0) md = 0.0;
      return removing ? w * m / (m - w) * md : w * m / (m + w) * md;
    } else {
      (void)w;
      (void)m;
      return value(xx, l, xs, removing);
    }
  }
  // The insertion value in closed form at product xs (the squared-distance
  // form unclamped: below zero it is still below the true value).
  double insertion_at(int l, double xx, double xs) const {
    if constexpr (kObjective == Objective::kSquares) {
      return ia[l] * (xx + q[l]) - ib[l] * xs;
    } else {
      const double ss = an2[l] + 2.0 * xs + xx;
      return an1[l] - std::sqrt(ss > 0.0 ? ss : 0.0);
    }
  }
  // The removal value in closed form at product xs.
  double removal_at(int l, double xx, double xs) const {
    if constexpr (kObjective == Objective::kSquares) {
      const double v = ra[l] * (xx + q[l]) - rb[l] * xs;
      return v < 0.0 ? 0.0 : v;
    } else {
      const double ss = an2[l] - 2.0 * xs + xx;
      return std::sqrt(ss > 0.0 ? ss : 0.0) - an1[l];
    }
  }
};

// The k centres by panels of eight, the last of only two or four when no
// more centres are left for it (few centres in many coordinates then take
// little more room than they hold): coordinate j of centre l at
// cells[(l / 8) * 8 p + w j + l % 8], w the width of its panel, so that a
// row store forms a row's products with a panel's centres in one sweep
// (rows.h, panel_products).
// Panels of more bytes than this (a first-level data cache) are read from
// further out for every row whose products they form alone: the steps of
// a descent then form the products of runs of rows at once.  Settable, so
// that tests can run descents either way.
constexpr double kCachedPanelBytes = 32.0 * 1024;
inline std::atomic<double> cached_panel_bytes{kCachedPanelBytes};
// Sets the size (kCachedPanelBytes when negative) and returns the old one.
inline double set_cached_panel_bytes(double bytes) {
  return cached_panel_bytes.exchange(bytes >= 0.0 ? bytes : kCachedPanelBytes);
}

struct CentrePanels {
  double *cells = nullptr;
  int p = 0, k = 0;

  static int last_width(int k) {
    const int rest = k % 8;
    return rest == 0 ? 8 : rest <= 2 ? 2 : rest <= 4 ? 4 : 8;
  }
  static int width(int b, int k) { return b < k / 8 ? 8 : last_width(k); }
  static long long size(int k, int p) {
    const long long q = p > 0 ? p : 1;
    return static_cast<long long>(k / 8) * 8 * q + (k % 8 == 0 ? 0 : last_width(k) * q);
  }
  static int count(int k) { return (k + 7) / 8; }
  double *panel(int b) const { return cells + static_cast<size_t>(b) * 8 * p; }
  // Centre l's column: coordinate j of centre l at column(l)[j * stride(l)].
  double *column(int l) const { return panel(l / 8) + l % 8; }
  size_t stride(int l) const { return static_cast<size_t>(width(l / 8, k)); }
  // Copies centre l (coordinates cl) into its panel column.
  void place(int l, const double *cl) {
    double *col = column(l);
    const size_t w = stride(l);
    for (int j = 0; j < p; ++j) col[static_cast<size_t>(j) * w] = cl[j];
  }
  // Every one of the k centres c into the panels, the unused cells zero.
  void place_all(double *const *c) {
    const long long n_cells = size(k, p);
    for (long long q = 0; q < n_cells; ++q) cells[q] = 0.0;
    for (int l = 0; l < k; ++l) place(l, c[l]);
  }
  // Centre l's column where row i of rows has coordinates (after the row
  // moved into or out of it, only those changed).
  template <class Rows>
  void place_columns(int l, const double *cl, const Rows &rows, int i) {
    double *col = column(l);
    const size_t w = stride(l);
    rows.each_column(i, [&](int j) { col[static_cast<size_t>(j) * w] = cl[j]; });
  }
  // The products of row i with the k centres into dots (k rounded up to
  // the panels' widths, at most to a multiple of 8 entries).
  template <class Rows>
  void products(const Rows &rows, int i, double *dots) const {
    rows.panel_products(i, cells, k, dots);
  }
  // The same for rows i .. i + count - 1, row i + r's at dots + r * stride.
  template <class Rows>
  void products_rows(const Rows &rows, int i, int count, double *dots, size_t stride) const {
    rows.panel_products_rows(i, count, cells, k, dots, stride);
  }
};

// The centres changed by moves since some row, each listed once, so that
// the products formed before with them can be formed again: list holds
// count of them, listed[l] says whether l is among them (k flags).
struct ChangedCentres {
  int *list = nullptr;
  unsigned char *listed = nullptr;
  int count = 0;

  void add(int l) {
    if (listed[l]) return;
    listed[l] = 1;
    list[count++] = l;
  }
  void clear() {
    for (int q = 0; q < count; ++q) listed[list[q]] = 0;
    count = 0;
  }
};

// The rows of a descent prepared ahead of their steps on several threads
// (ExactRule::prepare_block), in stretches of rows: a stretch is prepared
// (a block) when few enough rows move that most prepared steps serve, else
// its rows are weighed as on one thread.  For the rows begin to end - 1 of
// a block: each one's weighing and, where it weighs something, its step
// (removal value, lowest insertion value and that cluster) and what keep
// would write were the row to stay.  The steps are taken in row order up
// to the first that moves a row, which ends the block
// (ExactRule::quiet_steps).
struct RowBlock {
  // The fewest rows of a stretch weighed on the calling thread alone.
  static constexpr int kPlainRows = 256;
  // Fewer rows than this to a block would mostly be prepared in vain.
  static constexpr int kMinRows = 64;
  // The most rows of a block.
  static constexpr int kCapacity = 16384;
  // A block is as long as this many moves should take: the rows after its
  // first move are prepared in vain, about a fifth of them at this length.
  static constexpr double kMovesPerBlock = 0.5;
  // The work of a row's step besides its products, per cluster weighed (a
  // value and its comparison), in multiply-adds.
  static constexpr double kValueWork = 32.0;
  // The same for testing a cluster's bounds.
  static constexpr double kBoundsWork = 16.0;

  // Each thread's products and candidates of the rows it prepares, in
  // slots of stride and k entries.
  double *dots = nullptr;
  int *cand = nullptr;
  Weighing *what = nullptr;
  unsigned char *quick_moves = nullptr;  // whether each row's quick step moves it
  // Each row's step as weighed ahead: its removal value, lowest insertion
  // value and that cluster, and what keep would write were it to stay
  double *removal = nullptr, *insertion = nullptr;
  int *best = nullptr;
  CosineBounds::High *codes = nullptr;  // k a row
  CosineBounds::Low *lo1 = nullptr, *lo2 = nullptr;
  CosineBounds::Stamp *stamp = nullptr;
  int capacity = 0, stride = 0;    // rows a block may hold, products a slot
  int cand_stride = 0;             // candidates a slot
  int n = 0;                       // rows of the descent
  int begin = 0, end = 0;          // the rows of the present stretch
  bool prepared = false;           // whether the stretch is a block
  int moves = 0;                   // in the present stretch
  double rate = 1.0;               // moves a row lately
  double row_work = 0.0;           // multiply-adds of a row's products
  int threads = 1;                 // that may prepare a block
  int team = 1;                    // that prepare the present block

  bool holds(int i) const { return prepared && i >= begin && i < end; }
  // The moves and rows of the stretches seen lately, halved whenever the
  // rows exceed kHorizon (from pass to pass as well): the rate of moves is
  // read off them.
  static constexpr double kHorizon = 16384.0;
  double seen_moves = 0.0, seen_rows = 0.0;
  // The stretch from begin to row i ended.
  void ended(int i) {
    if (i <= begin) return;
    seen_moves += moves;
    seen_rows += i - begin;
    if (seen_rows > kHorizon) {
      seen_moves *= 0.5;
      seen_rows *= 0.5;
    }
    rate = (seen_moves + 0.5) / seen_rows;
    moves = 0;
  }
  // The next stretch, from row i, of steps of step_work multiply-adds
  // each: as long as kMovesPerBlock moves should take at the rate of moves
  // seen lately; a block when that is kMinRows rows or more and its steps
  // give two threads or more their share of work (orv::region_threads).
  void plan(int i, double step_work) {
    ended(i);
    double rows = kMovesPerBlock / rate;
    if (rows > capacity) rows = capacity;
    team = rows < kMinRows ? 1 : orv::region_threads(usable_threads(), rows * step_work);
    prepared = team > 1;
    // A stretch weighed on one thread is as long as the block would be
    // (so that a rate of moves that fell is seen), at least kPlainRows.
    const int length = !prepared && rows < kPlainRows ? kPlainRows : static_cast<int>(rows);
    begin = i;
    end = n - i < length ? n : i + length;
  }
  // The threads that may prepare a block now: in a fit of several starts
  // the descent's own and those helping.
  int usable_threads() const {
    const orv::HelperPool *pool = orv::HelperPool::current();
    if (pool == nullptr) return threads;
    const int helped = pool->available();
    return helped < threads ? helped : threads;
  }
  // The prepared steps serve up to row i, whose step moves a row: the
  // stretch ends after it, and row i is weighed afresh.
  void end_at(int i) {
    prepared = false;
    end = i + 1;
  }
  // A stage begins (the other's steps move rows too): the present stretch
  // ends, its moves counted, and the next starts where this stage next
  // plans one.
  void close() {
    ended(end);
    begin = end = 0;
    moves = 0;
    prepared = false;
  }
  // Row i moved.
  void moved(int i) {
    if (capacity > 0 && i >= begin && i < end) ++moves;
  }
};

// The exact rule's own scratch for k clusters of p coordinates: candidates,
// a row's distances and products, the panels, the objective's linear forms,
// the drift of the updated squared lengths.  assign_dots holds the products
// of kAssignRows rows, formed at once for the closest-centre assignment on
// one thread.
struct ExactRuleScratch {
  static constexpr int kAssignRows = 32;
  Scratch<int> cand;
  Scratch<double> panels, dots, terms, drift, assign_dots;
  // The centres changed within a run of rows (see ExactRule::run_products).
  Scratch<int> run_changed;
  Scratch<unsigned char> run_listed;
  // A block of rows prepared on several threads (none on one thread), with
  // each thread's products (kAssignRows rows of k + 8) and candidates.
  Scratch<double> block_dots, block_removal, block_insertion;
  Scratch<int> block_cand, block_best;
  Scratch<CosineBounds::Stamp> block_stamp;
  Scratch<CosineBounds::High> block_codes;
  Scratch<CosineBounds::Low> block_lo1, block_lo2;
  Scratch<Weighing> block_what;
  Scratch<unsigned char> block_quick;
  Scratch<double> mass;  // the weighted sizes of a weighted rule (k), else none
  int k = 0, p = 0, block_capacity = 0, block_threads = 0;

  // A thread's slot of candidates: k entries and a cache line of its own.
  static int cand_slot(int k) { return (k + 15) / 16 * 16 + 16; }
  // With threads > 1, the scratch of a block of rows for that many threads;
  // with weighted, room for the weighted sizes.
  bool obtain(int p_, int k_, const char *unit, const char *func, int threads = 1,
              bool weighted = false) {
    k = k_;
    p = p_;
    block_capacity = block_threads = 0;
    if (weighted) {
      mass = Scratch<double>(k, unit, func, __LINE__);
      if (!mass) return false;
    }
    if (threads > 1) {
      const int m = RowBlock::kCapacity;
      const long long slots = threads;
      block_dots = Scratch<double>(slots * kAssignRows * (k + 8), unit, func, __LINE__);
      block_cand = Scratch<int>(slots * cand_slot(k), unit, func, __LINE__);
      block_what = Scratch<Weighing>(m, unit, func, __LINE__);
      block_quick = Scratch<unsigned char>(m, unit, func, __LINE__);
      block_removal = Scratch<double>(m, unit, func, __LINE__);
      block_insertion = Scratch<double>(m, unit, func, __LINE__);
      block_best = Scratch<int>(m, unit, func, __LINE__);
      block_stamp = Scratch<CosineBounds::Stamp>(m, unit, func, __LINE__);
      block_codes =
          Scratch<CosineBounds::High>(static_cast<long long>(m) * k, unit, func, __LINE__);
      block_lo1 = Scratch<CosineBounds::Low>(m, unit, func, __LINE__);
      block_lo2 = Scratch<CosineBounds::Low>(m, unit, func, __LINE__);
      if (!block_dots || !block_cand || !block_what || !block_quick || !block_removal ||
          !block_insertion || !block_best || !block_stamp || !block_codes || !block_lo1 ||
          !block_lo2)
        return false;
      block_capacity = m;
      block_threads = threads;
    }
    cand = Scratch<int>(k, unit, func, __LINE__);
    panels = Scratch<double>(CentrePanels::size(k, p), unit, func, __LINE__);
    dots = Scratch<double>(k + 8, unit, func, __LINE__);
    terms = Scratch<double>(5LL * k, unit, func, __LINE__);
    drift = Scratch<double>(k, unit, func, __LINE__);
    assign_dots =
        Scratch<double>(static_cast<long long>(kAssignRows) * (k + 8), unit, func, __LINE__);
    run_changed = Scratch<int>(k, unit, func, __LINE__);
    run_listed = Scratch<unsigned char>(k, unit, func, __LINE__);
    if (!run_listed) return false;
    for (int l = 0; l < k; ++l) run_listed[l] = 0;
    return cand && panels && dots && terms && drift && assign_dots && run_changed;
  }
  // The block over this scratch for a descent of n rows.
  RowBlock block(int n) {
    RowBlock v;
    if (block_capacity > 0) {
      v.dots = block_dots.get();
      v.cand = block_cand.get();
      v.cand_stride = cand_slot(k);
      v.what = block_what.get();
      v.quick_moves = block_quick.get();
      v.removal = block_removal.get();
      v.insertion = block_insertion.get();
      v.best = block_best.get();
      v.stamp = block_stamp.get();
      v.codes = block_codes.get();
      v.lo1 = block_lo1.get();
      v.lo2 = block_lo2.get();
      v.capacity = block_capacity;
      v.stride = kAssignRows * (k + 8);
    }
    v.n = n;
    return v;
  }
};

// kWeighted: every row i counts weights[i] > 0 times.  The store then holds
// the unit rows scaled by their weights (so that resultants are weighted
// sums and |x|^2 = w^2), the rule keeps the weighted sizes in mass (formed
// afresh from the labels at every pass, like |S|^2) and decides on the
// weighted values; it runs without cosine bounds.  Label is the type of the
// labels ic1 and ic2 (int, or bytes for at most 256 clusters).
template <class Rows, Objective kObjective, bool kWeighted = false, class Label = int>
struct ExactRule {
  // Weighs its steps itself and forms every removal value afresh where it is
  // used: a cached one can be stale (a quick-transfer step may change the
  // row's cluster after the row's own step), a move on a stale value may
  // raise the criterion, and moves can then go round in a cycle; formed
  // afresh, every move lowers the criterion by more than the tolerance, so
  // the descent ends.
  static constexpr bool kBatch = true;
  const Rows &rows;
  const int p;
  double **const c;
  const BooksOf<Label> &b;
  const int k_all;         // the number of clusters
  const double tolerance;  // a move must gain more than this
  ResultantObjective<kObjective> objective;
  CentrePanels centre_panels;
  int *const cand;     // candidate clusters of one row (k)
  double *const dots;  // a row's products with every centre (k + 8)
  // k: a bound on the relative error of each updated |S|^2 against the
  // squared length of the resultant's coordinates (0 when formed afresh)
  double *const drift;
  double *const assign_dots;  // the products of kAssignRows rows (k + 8 each)
  CosineBounds *const bounds;  // null: every step weighs every candidate
  const int threads;           // the threads that prepare the blocks of rows
  RowBlock block;              // the rows prepared ahead of their steps
  RowBlock quick;              // the same for the quick-transfer steps (on
                               // the same scratch: the stages never overlap)
  const double *const weights;  // n row weights (kWeighted), else null
  double *const mass;           // k weighted sizes (kWeighted), else null
  // A run of rows whose products with every centre assign_dots holds,
  // formed at once (one sweep of the panels for kRunRows rows) while the
  // bounds are not armed and every step weighs every cluster, when the
  // panels are too large to stay in the first-level cache from row to row;
  // the centres its moves changed since, kept for forming those products
  // again.
  static constexpr int kRunRows = 8;
  const bool runs;
  int run_begin = 0, run_end = 0;
  ChangedCentres run_changed;

  // The rule over rows with centres c and bookkeeping books, in scratch
  // obtained for its k clusters and p coordinates, with bounds (or null);
  // the blocks of rows are prepared on up to threads threads when the
  // scratch holds a block.
  ExactRule(const Rows &rows_, double **centres, const BooksOf<Label> &books,
            ExactRuleScratch &scratch,
            CosineBounds *cosine_bounds, double move_tolerance, int threads_ = 1,
            const double *row_weights = nullptr)
      : rows(rows_), p(scratch.p), c(centres), b(books), k_all(scratch.k),
        tolerance(move_tolerance), cand(scratch.cand.get()),
        dots(scratch.dots.get()), drift(scratch.drift.get()),
        assign_dots(scratch.assign_dots.get()), bounds(kWeighted ? nullptr : cosine_bounds),
        threads(kWeighted || threads_ <= 1 || scratch.block_threads <= 1 ? 1
                : threads_ < scratch.block_threads                       ? threads_
                                                                         : scratch.block_threads),
        block(scratch.block(rows_.n)), quick(scratch.block(rows_.n)),
        weights(kWeighted ? row_weights : nullptr),
        mass(kWeighted ? scratch.mass.get() : nullptr),
        runs(8.0 * static_cast<double>(CentrePanels::size(scratch.k, scratch.p)) >
             cached_panel_bytes.load(std::memory_order_relaxed)) {
    static_assert(kRunRows <= ExactRuleScratch::kAssignRows, "a run is held in assign_dots");
    objective.nc = books.nc;
    objective.an1 = books.an1;
    objective.an2 = books.an2;
    objective.mass = mass;
    objective.place_terms(scratch.terms.get(), scratch.k);
    block.threads = quick.threads = threads;
    block.row_work = rows_.n > 0 ? rows_.pass_work() / rows_.n * scratch.k : 0.0;
    quick.row_work = rows_.n > 0 ? 2.0 * rows_.pass_work() / rows_.n : 0.0;
    centre_panels.cells = scratch.panels.get();
    centre_panels.p = scratch.p;
    centre_panels.k = scratch.k;
    run_changed.list = scratch.run_changed.get();
    run_changed.listed = scratch.run_listed.get();
    // The flags live in the scratch, the list in the rule: a descent that
    // stopped right after a quick pass may have left centres flagged, and
    // a flagged centre is never listed, so its products would be reused.
    for (int l = 0; l < k_all; ++l) run_changed.listed[l] = 0;
  }

  static double squared(const double *v, int p) {
    double s = 0.0;
    for (int j = 0; j < p; ++j) s += v[j] * v[j];
    return s;
  }
  // The closest (*a_out) and second-closest (*s_out) of the k >= 2 centres
  // to row i (closest_two), by the squared distances |x|^2 - 2 x.c + |c|^2
  // from its products xs.
  void two_closest(int i, int k, const double *xs, Label *a_out, Label *s_out) const {
    const double xx = rows.sqnorm(i);
    closest_two(
        k, xx - 2.0 * xs[0] + b.an2[0], xx - 2.0 * xs[1] + b.an2[1],
        [&](int l, double limit, double *d) {
          *d = xx - 2.0 * xs[l] + b.an2[l];
          return *d < limit;
        },
        a_out, s_out);
  }
  // The closest and second-closest centre of every row (two_closest); the
  // products of a run of kAssignRows rows are formed at once, the runs
  // shared out among the threads when there are several.
  void assign(int n, int k, Label *ic1, Label *ic2) {
    for (int l = 0; l < k; ++l) b.an2[l] = squared(c[l], p);
    centre_panels.place_all(c);
    const size_t stride = static_cast<size_t>(k) + 8;
    constexpr int kRows = ExactRuleScratch::kAssignRows;
    const int runs = (n + kRows - 1) / kRows;
    const double work = static_cast<double>(n) * block.row_work;
    const int team = threads > 1 ? orv::region_threads(block.usable_threads(), work) : 1;
    on_threads(team, runs, [&](int q0, int q1, int slot) {
      double *xs = team > 1 ? block.dots + static_cast<size_t>(slot) * block.stride : assign_dots;
      for (int q = q0; q < q1; ++q) {
        const int i0 = q * kRows;
        const int count = n - i0 < kRows ? n - i0 : kRows;
        centre_panels.products_rows(rows, i0, count, xs, stride);
        for (int r = 0; r < count; ++r)
          two_closest(i0 + r, k, xs + static_cast<size_t>(r) * stride, &ic1[i0 + r], &ic2[i0 + r]);
      }
    });
  }
  // f(begin, end, slot) on each of team threads for its share of m items
  // (contiguous, in order of the threads' slots), or on the calling thread
  // for all of them when team is 1.  In a fit of several starts the items
  // go in chunks to the descent's thread and those helping (slot: the
  // thread's number in the fit's region).
  template <class F>
  static void on_threads(int team, int m, F f) {
    if (team > 1 && orv::HelperPool::current() != nullptr) {
      orv::HelperPool::current()->share(m, f);
      return;
    }
#ifdef _OPENMP
    if (team > 1) {
#pragma omp parallel num_threads(team)
      {
        const long long t = omp_get_thread_num(), count = omp_get_num_threads();
        f(static_cast<int>(m * t / count), static_cast<int>(m * (t + 1) / count),
          static_cast<int>(t));
      }
      return;
    }
#endif
    (void)team;
    f(0, m, 0);
  }
  void sum_members(int n, int k, const Label *ic1, int *nc) {
    for (int l = 0; l < k; ++l) {
      nc[l] = 0;
      for (int j = 0; j < p; ++j) c[l][j] = 0.0;
    }
    for (int i = 0; i < n; ++i) {
      nc[ic1[i]] += 1;
      rows.add(i, c[ic1[i]]);
    }
    if constexpr (kWeighted) weigh_sizes(n, ic1);
    if (bounds != nullptr) bounds->begin_descent(n);
  }
  // The weighted sizes of the labelling ic1, rows added in order.
  void weigh_sizes(int n, const Label *ic1) {
    for (int l = 0; l < k_all; ++l) mass[l] = 0.0;
    for (int i = 0; i < n; ++i) mass[ic1[i]] += weights[i];
  }
  void start_cluster(int l) {
    b.an2[l] = squared(c[l], p);
    b.an1[l] = std::sqrt(b.an2[l]);
    drift[l] = 0.0;
    centre_panels.place(l, c[l]);
    objective.update(l);
  }
  double value(int i, int l, double xs, bool removing) const {
    if constexpr (kWeighted)
      return objective.weighted_value(rows.sqnorm(i), weights[i], mass[l], l, xs, removing);
    else
      return objective.value(rows.sqnorm(i), l, xs, removing);
  }
  // The products of row i with the m centres ls into dots (all of them by
  // panels when that pays).  Every way gives the bits of dot.
  void products(int i, const int *ls, int m) const {
    if (panels_pay(m)) {
      centre_panels.products(rows, i, dots);
      return;
    }
    int q = 0;
    for (; q + 4 <= m; q += 4) {
      double out[4];
      if constexpr (Rows::kPairsFromPanels) {
        const double *cs[4];
        size_t ws[4];
        for (int r = 0; r < 4; ++r) {
          cs[r] = centre_panels.column(ls[q + r]);
          ws[r] = centre_panels.stride(ls[q + r]);
        }
        rows.dots4_strided(i, cs, ws, out);
      } else {
        const double *cs[4] = {c[ls[q]], c[ls[q + 1]], c[ls[q + 2]], c[ls[q + 3]]};
        rows.dots4(i, cs, out);
      }
      for (int r = 0; r < 4; ++r) dots[ls[q + r]] = out[r];
    }
    for (; q + 2 <= m; q += 2) {
      double out[2];
      pair_products(i, ls[q], ls[q + 1], out);
      dots[ls[q]] = out[0];
      dots[ls[q + 1]] = out[1];
    }
    if (q == m) return;
    if constexpr (Rows::kPairsFromPanels)
      dots[ls[q]] = rows.dot_strided(i, centre_panels.column(ls[q]), centre_panels.stride(ls[q]));
    else
      dots[ls[q]] = rows.dot(i, c[ls[q]]);
  }
  // Whether the products with m of the centres come cheaper from one sweep
  // of all the panels: for dense rows when most centres are wanted; for
  // rows that reach the centres at scattered coordinates once there are
  // more than two and as many as panels (each entry then loads about as
  // many lines either way).
  bool panels_pay(int m) const {
    if constexpr (Rows::kPairsFromPanels)
      return m > 2 && m >= CentrePanels::count(k_all);
    else
      return 4 * m >= 3 * k_all;
  }
  // Row i's products with centres l0 and l1 into out (the bits of dot):
  // for a store that reaches the centres at scattered coordinates, from
  // the panels (kPairsFromPanels).
  void pair_products(int i, int l0, int l1, double *out) const {
    if constexpr (Rows::kPairsFromPanels)
      rows.dots2_strided(i, centre_panels.column(l0), centre_panels.stride(l0),
                         centre_panels.column(l1), centre_panels.stride(l1), out);
    else
      rows.dots2(i, c[l0], c[l1], out);
  }
  bool moves(double r2, double d) const { return !(r2 >= d - tolerance); }

  // One optimal-transfer step of row i in l1 with second-closest cluster
  // second: its removal value into *d and the candidate with the lowest
  // insertion value (second unless another is strictly lower, the first in
  // cluster order) into *l2, *r2.  Candidates are the clusters of the live
  // set unless l1 itself is live at step s.
  void weigh(int i, int l1, int second, int s, Weighing what, int doubtful, double *d, int *l2,
             double *r2) {
    const bool armed = bounds != nullptr && bounds->armed;
    doubtful = step_candidates(what, l1, second, s, doubtful, cand);
    // Every product in one sweep of the panels when that pays (panels_pay),
    // or when all the row's bounds are to be written; otherwise the pair
    // and the candidates alone.  Every way gives the bits of dot.
    if ((what == Weighing::kEvery && armed) || panels_pay(doubtful + 2)) {
      if (runs && !armed)
        run_products(i);
      else
        centre_panels.products(rows, i, dots);
    } else {
      double xs[2];
      pair_products(i, l1, second, xs);
      dots[l1] = xs[0];
      dots[second] = xs[1];
      if (doubtful > 0) products(i, cand, doubtful);
    }
    weigh_values(i, l1, second, doubtful, dots, cand, d, l2, r2);
  }
  // The candidates a step weighs besides l1 and second, by how much of it
  // is weighed: every one of the live set (listed into out), none for the
  // pair, or the doubtful ones the weighing listed in out; their number.
  int step_candidates(Weighing what, int l1, int second, int s, int doubtful, int *out) const {
    if (what == Weighing::kEvery) return live_candidates(l1, second, s, out);
    return what == Weighing::kPair ? 0 : doubtful;
  }
  // The candidates of step s of a row in l1 with second-closest second into
  // out (the clusters of the live set unless l1 itself is live); their
  // number.
  int live_candidates(int l1, int second, int s, int *out) const {
    int m = 0;
    if (s < b.live[l1]) {
      // Every other cluster; the unweighted values (every_value) do not
      // read the list.
      if constexpr (!kWeighted) return k_all - 2;
      for (int l = 0; l < k_all; ++l)
        if (l != l1 && l != second) out[m++] = l;
    } else {
      for (int l = 0; l < k_all; ++l)
        if (l != l1 && l != second && s < b.live[l]) out[m++] = l;
    }
    return m;
  }
  // The removal value of row i from l1 into *d and the lowest insertion
  // value, second's unless one of the m candidates cands is strictly
  // lower (the first in cluster order), into *r2 with its cluster in *l2,
  // from the row's products xs.
  void weigh_values(int i, int l1, int second, int m, const double *xs, const int *cands,
                    double *d, int *l2, double *r2) const {
    if (!kWeighted && m == k_all - 2) {
      every_value(i, l1, second, xs, d, l2, r2);
      return;
    }
    *d = value(i, l1, xs[l1], true);
    int best = second;
    double lowest = value(i, second, xs[second], false);
    for (int q = 0; q < m; ++q)  // in cluster order
      take_lower(value(i, cands[q], xs[cands[q]], false), cands[q], &lowest, &best);
    *l2 = best;
    *r2 = lowest;
  }
  // A value v of cluster l replaces the lowest so far (of cluster *best)
  // only when strictly lower; without branches, since which cluster is
  // lowest is hard to foresee.
  static void take_lower(double v, int l, double *lowest, int *best) {
    const bool lower = v < *lowest;
    *lowest = lower ? v : *lowest;
    *best = lower ? l : *best;
  }
  // The same when every cluster but l1 and second is a candidate (cands
  // is then not read): the insertion values formed in chunks of
  // kValueChunk clusters, each chunk in one loop, then compared in cluster
  // order.
  static constexpr int kValueChunk = 32;
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();
  void every_value(int i, int l1, int second, const double *xs, double *d, int *l2,
                   double *r2) const {
    const double xx = rows.sqnorm(i);
    *d = value(i, l1, xs[l1], true);
    int best = second;
    double lowest = value(i, second, xs[second], false);
    double v[kValueChunk];
    for (int l0 = 0; l0 < k_all; l0 += kValueChunk) {
      const int count = k_all - l0 < kValueChunk ? k_all - l0 : kValueChunk;
      objective.insertion_values(xx, xs, l0, count, v);
      // l1 and second take no part: no value is below infinity's.
      if (l1 >= l0 && l1 < l0 + count) v[l1 - l0] = kInfinity;
      if (second >= l0 && second < l0 + count) v[second - l0] = kInfinity;
      for (int q = 0; q < count; ++q) take_lower(v[q], l0 + q, &lowest, &best);
    }
    *l2 = best;
    *r2 = lowest;
  }
  // Blocks of rows.  On several threads the steps of a block of rows are
  // prepared at once against the present centres: each row's weighing and,
  // where it weighs anything, its step's values and what keep would write.
  // The steps are then taken in row order on the calling thread, as on
  // one, up to the first that moves a row (quiet_steps); that row is
  // weighed afresh and the next block is prepared after it.  Every product
  // has the bits of dot, so the descent is the same on every number of
  // threads.
  int block_end() const { return threads > 1 ? block.end : std::numeric_limits<int>::max(); }
  void prepare_block(int i) {
    block.plan(i, step_work());
    if (!block.prepared) return;
    on_threads(block.team, block.end - i,
               [this, i](int r0, int r1, int slot) { prepare_rows(i, r0, r1, slot); });
  }
  // The work of a step ahead, in multiply-adds: with armed bounds the test
  // of every cluster's bounds, and the products and values for the share
  // of the steps this pass (or the last) weighed.
  double step_work() {
    const double weighing = block.row_work + RowBlock::kValueWork * k_all;
    if (bounds == nullptr || !bounds->armed) return weighing;
    if (bounds->steps >= RowBlock::kMinRows)
      weighed_share = static_cast<double>(bounds->steps - bounds->passed_over) / bounds->steps;
    return RowBlock::kBoundsWork * k_all + weighed_share * weighing;
  }
  double weighed_share = 1.0;  // of the steps met by armed bounds, lately
  // Rows i + r0 to i + r1 - 1, rows r0 to r1 - 1 of the block, prepared with
  // the products and candidates of the thread's slot.
  void prepare_rows(int i, int r0, int r1, int slot) {
    double *xs = block.dots + static_cast<size_t>(slot) * block.stride;
    int *cands = block.cand + static_cast<size_t>(slot) * block.cand_stride;
    for (int r = r0; r < r1; ++r) {
      const int row = i + r;
      const int l1 = b.ic1[row];
      Weighing what = Weighing::kNothing;
      int doubtful = 0;
      if (b.nc[l1] != 1) what = weighing_into(row, l1, b.ic2[row], row + 1, cands, &doubtful);
      block.what[r] = what;
      if (what == Weighing::kNothing) continue;
      // The step itself, and what keep would write were the row to stay.
      centre_panels.products(rows, row, xs);
      const int second = b.ic2[row];
      const int n_cand = step_candidates(what, l1, second, row + 1, doubtful, cands);
      double removal, insertion;
      int best;
      weigh_values(row, l1, second, n_cand, xs, cands, &removal, &best, &insertion);
      block.removal[r] = removal;
      block.insertion[r] = insertion;
      block.best[r] = best;
      if (bounds != nullptr && bounds->armed && !moves(insertion, removal))
        keep_into(row, l1, best, second, what, n_cand, xs, cands,
                  block.codes + static_cast<size_t>(r) * k_all, &block.lo1[r], &block.lo2[r],
                  &block.stamp[r]);
    }
  }
  // The steps from row i, at most limit, that its block prepared as
  // moving nothing (the block ends at the first that moves): each is taken as
  // the stage would take it (a row alone in its cluster is passed over, a
  // step that weighs nothing changes nothing, a kept row gets its prepared
  // second-closest cluster and bounds), and counted for the bounds as
  // weighing counts it.  Their number.
  int quiet_steps(int i, int limit) {
    if (!block.holds(i)) return 0;
    const bool armed = bounds != nullptr && bounds->armed;
    const int r0 = i - block.begin;
    const int r_end = block.end - block.begin - r0 < limit ? block.end - block.begin : r0 + limit;
    int r = r0;
    for (; r < r_end; ++r) {
      const int row = block.begin + r;
      if (b.nc[b.ic1[row]] == 1) continue;
      const Weighing what = block.what[r];
      if (what != Weighing::kNothing && moves(block.insertion[r], block.removal[r])) {
        block.end_at(row);
        break;
      }
      if (armed) {
        bounds->steps += 1;
        if (what == Weighing::kNothing) bounds->passed_over += 1;
      }
      if (what == Weighing::kNothing) continue;
      b.ic2[row] = static_cast<Label>(block.best[r]);
      if (armed) keep_prepared(row, r);
    }
    return r - r0;
  }
  // Row i's products with every centre from its run of rows (a new run
  // from row i when the run does not hold it), those with the centres
  // changed since formed again.
  void run_products(int i) {
    const size_t stride = static_cast<size_t>(k_all) + 8;
    if (i < run_begin || i >= run_end) {
      const int count = rows.n - i < kRunRows ? rows.n - i : kRunRows;
      centre_panels.products_rows(rows, i, count, assign_dots, stride);
      run_begin = i;
      run_end = i + count;
      run_changed.clear();
    }
    std::memcpy(dots, assign_dots + static_cast<size_t>(i - run_begin) * stride,
                static_cast<size_t>(k_all) * sizeof(double));
    products(i, run_changed.list, run_changed.count);
  }

  // A pass begins with every |S|^2 formed afresh from the resultant's
  // coordinates, so that the rounding of the updates a move makes (see
  // transfer) cannot drift from pass to pass.  Bounds: a step passes over a
  // row only when the bounds show that its products would change nothing,
  // so the partition is the one without them.
  void begin_pass() {
    if constexpr (kWeighted) weigh_sizes(rows.n, b.ic1);
    for (int l = 0; l < k_all; ++l) {
      b.an2[l] = squared(c[l], p);
      b.an1[l] = std::sqrt(b.an2[l]);
      drift[l] = 0.0;
      objective.update(l);
    }
    if (bounds != nullptr) bounds->begin_pass(c, b.an1);
    close_stretches();
    run_begin = run_end = 0;
  }
  // The product of a row of length nx with resultant l at a cosine bound,
  // widened (side +1 up, -1 down) by the products' rounding and by the
  // drift of the updated length an1 (relative to the resultant's own).
  double product(int l, double nx, double cosine, double side) const {
    const double scale = nx * b.an1[l];
    const double reach = std::fabs(cosine) > 1.0 ? std::fabs(cosine) : 1.0;
    return scale * cosine + side * (product_slack(p) + drift[l] * reach) * scale;
  }
  // Bounds on the values from bounds on the cosine, by the values' closed
  // forms widened by their rounding: the lowest insertion value of row i
  // into l while the cosine is at most c_hi, the highest while it is at
  // least c_lo, and the highest removal value.  Values fall as the product
  // grows.
  double lowest_insertion(int l, double nx, double xx, double c_hi) const {
    const double v = objective.insertion_at(l, xx, product(l, nx, c_hi, 1.0));
    return v - value_slack(b.an1[l], v);
  }
  double highest_insertion(int l, double nx, double xx, double c_lo) const {
    double v = objective.insertion_at(l, xx, product(l, nx, c_lo, -1.0));
    if (kObjective == Objective::kSquares && v < 0.0) v = 0.0;
    return v + value_slack(b.an1[l], v);
  }
  double highest_removal(int l, double nx, double xx, double c_lo) const {
    const double v = objective.removal_at(l, xx, product(l, nx, c_lo, -1.0));
    return v + value_slack(b.an1[l], v);
  }
  // Whether the bounds show that row i (in l1, second-closest l2) would not
  // move: its lowest insertion value into l2 is not below its highest
  // removal value by the tolerance.
  bool stays(int i, int l1, int l2, const double *at, double nx, double xx) const {
    const double d_hi = highest_removal(l1, nx, xx, bounds->low1(i) - bounds->turned(l1, at));
    const double r2_lo = lowest_insertion(l2, nx, xx, high(i, l2) + bounds->turned(l2, at));
    return r2_lo >= d_hi - tolerance;
  }
  // Row i's upper bound on its cosine with cluster l.
  double high(int i, int l) const { return bounds->high(i, l); }
  // How much of the step of row i (in l1, second-closest l2) at step s must
  // be weighed: nothing when the bounds show that it would neither move nor
  // get another second-closest cluster (no candidate of the live set could
  // come strictly below l2's insertion value), the pair l1, l2 when only the
  // move is in doubt, the pair and the candidates in doubt (kSome: into
  // cand, their number into *doubtful) when some could come below it, and
  // every cluster when the row has no bounds.
  Weighing weighing(int i, int l1, int l2, int s, int *doubtful) {
    const Weighing what = weighing_into(i, l1, l2, s, cand, doubtful);
    if (bounds != nullptr && bounds->armed) {
      bounds->steps += 1;
      if (what == Weighing::kNothing) bounds->passed_over += 1;
    }
    return what;
  }
  // The highest insertion value of row i (length nx, squared length xx,
  // bounds relative to the shifts at) into its second-closest cluster l2.
  double second_ceiling(int i, int l2, const double *at, double nx, double xx) const {
    return highest_insertion(l2, nx, xx, bounds->low2(i) - bounds->turned(l2, at));
  }
  // Whether cluster l (neither l1 nor the second-closest) is a candidate of
  // row i's step s that its bounds leave in doubt: in the live set (or l1
  // is), and its lowest insertion value not above r2_hi.
  bool in_doubt(int i, int l, int l1, int s, const double *at, double nx, double xx,
                double r2_hi) const {
    if (s >= b.live[l1] && s >= b.live[l]) return false;
    return !(lowest_insertion(l, nx, xx, high(i, l) + bounds->turned(l, at)) >= r2_hi);
  }
  // The same into the candidate list cand_out (k entries), changing nothing.
  Weighing weighing_into(int i, int l1, int l2, int s, int *cand_out, int *doubtful) const {
    int *const cand = cand_out;
    const double *at = bounds != nullptr ? bounds->base(i) : nullptr;
    if (at == nullptr) return Weighing::kEvery;
    const double xx = rows.sqnorm(i);
    const double nx = std::sqrt(xx);
    const double r2_hi = second_ceiling(i, l2, at, nx, xx);
    int m = 0;
    for (int l = 0; l < k_all; ++l)
      if (l != l1 && l != l2 && in_doubt(i, l, l1, s, at, nx, xx, r2_hi)) cand[m++] = l;
    *doubtful = m;
    if (m > 0) return Weighing::kSome;
    return stays(i, l1, l2, at, nx, xx) ? Weighing::kNothing : Weighing::kPair;
  }
  // A stage begins: the stretches of both end (RowBlock::close).
  void close_stretches() {
    block.close();
    quick.close();
  }
  // Whether the bounds show that the quick-transfer test of row i would fail.
  bool quick_settled(int i, int l1, int l2) const {
    const double *at = bounds != nullptr ? bounds->base(i) : nullptr;
    if (at == nullptr) return false;
    const double xx = rows.sqnorm(i);
    return stays(i, l1, l2, at, std::sqrt(xx), xx);
  }
  // The quick-transfer step of row i weighed: its removal value into *d,
  // and whether the insertion into l2 beats it by the tolerance.
  bool quick_weigh(int i, int l1, int l2, double *d) const {
    double xs[2];
    const bool moving = quick_test(i, l1, l2, xs, d);
    dots[l1] = xs[0];
    dots[l2] = xs[1];
    return moving;
  }
  // The same with the pair's products into xs.
  bool quick_test(int i, int l1, int l2, double *xs, double *d) const {
    pair_products(i, l1, l2, xs);
    *d = value(i, l1, xs[0], true);
    return value(i, l2, xs[1], false) < *d - tolerance;
  }
  // Whether quick-transfer step s of row i (not alone in its cluster) is
  // weighed: one of its two clusters changed in the last n steps and the
  // bounds leave the test in doubt.
  bool quick_in_doubt(int i, int s) const {
    const int l1 = b.ic1[i], l2 = b.ic2[i];
    return (s < b.ncp[l1] || s < b.ncp[l2]) && !quick_settled(i, l1, l2);
  }
  // Whether quick-transfer step s moves row i (not alone in its cluster),
  // the pair's products left in dots for the move.
  bool quick_step(int i, int s) const {
    double removal;
    return quick_in_doubt(i, s) && quick_weigh(i, b.ic1[i], b.ic2[i], &removal);
  }
  // The same changing nothing.
  bool quick_step_moves(int i, int s) const {
    if (b.nc[b.ic1[i]] == 1 || !quick_in_doubt(i, s)) return false;
    double xs[2], removal;
    return quick_test(i, b.ic1[i], b.ic2[i], xs, &removal);
  }
  // The quick-transfer steps from row i that move nothing, found ahead on
  // the threads (none on one thread, nor while rows move often): the steps
  // of a block of rows are weighed at once against the present state, and
  // those before the first that moves a row change nothing.  Their number;
  // the stage weighs that step itself.  Row 0 begins a quick pass.
  int quick_steps(int i) {
    if (threads <= 1) return 0;
    if (i == 0) close_stretches();
    if (i < quick.end) {
      if (!quick.prepared) return 0;
    } else {
      quick.plan(i, quick.row_work + 2.0 * RowBlock::kValueWork);
      if (!quick.prepared) return 0;
      on_threads(quick.team, quick.end - i, [this, i](int r0, int r1, int) {
        for (int r = r0; r < r1; ++r)
          quick.quick_moves[r] = quick_step_moves(i + r, i + r + 1) ? 1 : 0;
      });
    }
    const int r0 = i - quick.begin, r_end = quick.end - quick.begin;
    int r = r0;
    while (r < r_end && quick.quick_moves[r] == 0) ++r;
    if (r < r_end) quick.end_at(quick.begin + r);
    return r - r0;
  }
  // After weigh left row i in l1 with second-closest l2 (second before
  // it): its bounds from the products weigh formed, and for the clusters it
  // did not weigh the old bounds carried over to this pass.
  void keep(int i, int l1, int l2, int second, Weighing what, int doubtful) {
    if (bounds == nullptr || !bounds->armed) return;
    const size_t k = static_cast<size_t>(bounds->k);
    keep_into(i, l1, l2, second, what, doubtful, dots, cand, bounds->hi + i * k, &bounds->lo1[i],
              &bounds->lo2[i], &bounds->stamp[i]);
  }
  // The bounds prepared for row i, row r of its block, written as its own.
  void keep_prepared(int i, int r) {
    const size_t k = static_cast<size_t>(bounds->k);
    std::memcpy(bounds->hi + static_cast<size_t>(i) * k, block.codes + static_cast<size_t>(r) * k,
                k * sizeof(CosineBounds::High));
    bounds->stamp[i] = block.stamp[r];
    if (block.stamp[r] != CosineBounds::kNoStamp) {
      bounds->lo1[i] = block.lo1[r];
      bounds->lo2[i] = block.lo2[r];
    }
  }
  // What keep writes for row i, from its products xs and the m candidates
  // cands of its step, into the k codes hi_out (which may be the row's own),
  // its lower bounds and its stamp (none: the bounds hold a NaN product, or
  // a lower bound too low for its code, and none is kept; the lower bounds
  // are then left as they were).
  void keep_into(int i, int l1, int l2, int second, Weighing what, int m, const double *xs,
                 const int *cands, CosineBounds::High *hi_out, CosineBounds::Low *lo1_out,
                 CosineBounds::Low *lo2_out, CosineBounds::Stamp *stamp_out) const {
    const double nx = std::sqrt(rows.sqnorm(i));
    // The lower bounds, relative to the directions at the start of this
    // pass; the upper bounds are coded relative to the coded second one.
    const double low1 = cosine(l1, nx, xs) - bounds->intra[l1] - drift[l1];
    const double low2 = cosine(l2, nx, xs) - bounds->intra[l2] - drift[l2];
    if (!CosineBounds::low_codable(low1) || !CosineBounds::low_codable(low2)) {
      *stamp_out = CosineBounds::kNoStamp;  // NaN included: no bound holds one
      return;
    }
    const CosineBounds::Low code2 = CosineBounds::code_below(low2);
    const double floor2 = CosineBounds::decoded_low(code2);
    bool numbers = true;
    // Cluster l's bound from its product, relative to this pass's start.
    // A cosine formed with a drifted length is off by the drift (of a
    // cosine of size at most 1, the rounding of the product aside).
    auto weighed = [&](int l) {
      const double cl = cosine(l, nx, xs) + bounds->intra[l] + drift[l];
      numbers = numbers && !std::isnan(cl);
      hi_out[l] = CosineBounds::code_above(floor2, cl);
    };
    if (what == Weighing::kEvery) {
      for (int l = 0; l < k_all; ++l) weighed(l);
    } else {
      // The row's own codes are read (against its old lo2) before any is
      // written over, cluster by cluster, and its lo2 only after all.
      const double *at = bounds->base(i);
      const double old_floor2 = bounds->low2(i);
      const CosineBounds::High *hi = bounds->hi + static_cast<size_t>(i) * k_all;
      for (int l = 0; l < k_all; ++l)
        hi_out[l] = CosineBounds::code_above(
            floor2, CosineBounds::decoded(old_floor2, hi[l]) + bounds->shifted(l, at));
      weighed(l1);
      weighed(second);
      for (int q = 0; q < (what == Weighing::kSome ? m : 0); ++q) weighed(cands[q]);
    }
    if (!numbers) {
      *stamp_out = CosineBounds::kNoStamp;  // no bound holds a NaN product
      return;
    }
    *lo1_out = CosineBounds::code_below(low1);
    *lo2_out = code2;
    *stamp_out = bounds->stamp_now();
  }
  // The cosine of the row (length nx) with centre l from its product in
  // xs; any value serves a resultant of length zero.
  double cosine(int l, double nx, const double *xs) const {
    const double scale = nx * b.an1[l];
    return scale > 0.0 ? xs[l] / scale : 0.0;
  }
  // The turn of resultant l, of squared length before2 and product xs with
  // row i (squared length xx) before row i left or joined it: the sine of
  // the angle is the length of the row's part across the old direction
  // over the new length, and the chord is at most sin (1 + sin^2 / 2) while
  // the angle is below a right angle (when both directions lie on the same
  // side; the chord 2 sin(a/2) is sin (1 + sin^2 / 8 + ...)), 2 otherwise.
  // Rounding: the part across, xx - xs^2 / before2, loses about (p + 2) e xx
  // to cancellation (eight times that is added under the root) and twice
  // the drift of before2 (drift1 before the move, of the length) times xx;
  // the sine takes the products' slack and the drift of the new length;
  // the side test allows 64 e of its terms.
  void turn(int l, double before2, double drift1, double xs, double xx, bool joined) {
    const double after = b.an1[l];
    double t = 2.0;
    const double across2 = before2 > 0.0 ? xx - xs * xs / before2 : xx;
    const double same_side = joined ? before2 + xs : before2 - xs;
    if (after > 0.0 && same_side > 64.0 * kEpsilon * (before2 + xx)) {
      const double sine = std::sqrt((across2 > 0.0 ? across2 : 0.0) +
                                    (unit_distance_slack(p) + 4.0 * drift1) * xx) /
                          after * (1.0 + product_slack(p) + drift[l]);
      if (sine < 0.5) t = sine * (1.0 + sine * sine / 2.0);
    }
    bounds->add_turn(l, t);
  }
  // After a move only the coordinates of the moved row change in the two
  // resultants: their panel columns are brought up to date there alone, and
  // |S|^2 follows from the product xs of the row with S before the move,
  // |S -+ x|^2 = |S|^2 -+ 2 S.x + |x|^2, in the arithmetic of the move's own
  // values (so a sparse move costs its stored entries, not p).
  void refresh(int l, int i, double xs, bool removing) {
    const double xx = rows.sqnorm(i);
    const double before = b.an2[l];
    const double ss = removing ? before - 2.0 * xs + xx : before + 2.0 * xs + xx;
    b.an2[l] = ss > 0.0 ? ss : 0.0;
    b.an1[l] = std::sqrt(b.an2[l]);
    // How far the update may stray from the squared length of the new
    // coordinates: by the error carried in before, the product's
    // (p/2) e |x| |S| twice, the two roundings of the update and those of
    // the coordinates' own additions (e of their squared length), all
    // within (p + 4) e (|S|^2 + 2 |x| |S| + |x|^2); twice that is allowed.
    // drift is that error relative to the new squared length (and so at
    // least the relative error of the length).  Once it exceeds a quarter
    // (a resultant of members that nearly cancel) |S|^2 is formed afresh.
    const double after = before - 2.0 * std::fabs(xs) + xx;
    const double reach = before + 2.0 * std::sqrt(before * xx) + xx;
    const double err = up_sum(drift[l] * before, 2.0 * (p + 4.0) * kEpsilon * reach);
    if (after > 0.0 && 4.0 * err < after) {
      drift[l] = err / after * (1.0 + 4.0 * kEpsilon);
    } else {
      b.an2[l] = squared(c[l], p);
      b.an1[l] = std::sqrt(b.an2[l]);
      drift[l] = 0.0;
    }
    centre_panels.place_columns(l, c[l], rows, i);
    objective.update(l);
  }
  void transfer(int i, int l1, int l2) {
    const double before1 = b.an2[l1], before2 = b.an2[l2];
    const bool armed = bounds != nullptr && bounds->armed;
    const double drift1 = drift[l1], drift2 = drift[l2];
    rows.sub(i, c[l1]);
    rows.add(i, c[l2]);
    b.nc[l1]--;
    b.nc[l2]++;
    if constexpr (kWeighted) {
      mass[l1] -= weights[i];
      mass[l2] += weights[i];
    }
    // dots holds the row's products with both resultants before the move,
    // as weigh or quick_weigh formed them for this step.
    refresh(l1, i, dots[l1], true);
    refresh(l2, i, dots[l2], false);
    b.ic1[i] = static_cast<Label>(l2);
    b.ic2[i] = static_cast<Label>(l1);
    block.moved(i);
    quick.moved(i);
    if (i >= run_begin && i < run_end) {
      run_changed.add(l1);
      run_changed.add(l2);
    }
    if (bounds != nullptr) bounds->moves += 1;
    if (armed) {
      const double xx = rows.sqnorm(i);
      turn(l1, before1, drift1, dots[l1], xx, false);
      turn(l2, before2, drift2, dots[l2], xx, true);
      bounds->stamp[i] = CosineBounds::kNoStamp;
    }
  }
};

}  // namespace hw

#endif  // ORVANE_RULES_H
