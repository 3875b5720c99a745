// Fits by the exact rules on compressed sparse rows (document-term matrices
// and the like), without ever forming the n x p matrix.
//
//   orvane_sparse_unit_rows  checks a store and scales its rows to unit
//                            length in place, with the arithmetic of the
//                            dense fit entry (r_fit.cpp), so that the same
//                            data give the same unit rows
//   orvane_fit_sparse        the starts (random, or D^2 seeding) drawn as
//                            the dense fit draws them, then every start
//                            descended in the pool of descents.cpp with the
//                            SparseRows store
//
// The random starts take the same srswor samples from R's stream as the
// dense ones and keep or redraw a start by the same rule (a start whose
// nearest-seed labelling leaves a seed without members is drawn again,
// within the same bound, from the distinct rows after many in a row).  The nearest seed is found by
// |x|^2 - 2 x.s + |s|^2 against the seeds held densely, k x p, where the
// dense starts sum (x - s)^2 over the coordinates: the two agree but where
// two seeds are equally near to within rounding.  The descents themselves
// give the bits of the dense descents (rows.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "constants.h"
#include "counted_fits.h"
#include "host.h"
#include "orvane.h"
#include "random_starts.h"
#include "rules.h"
#include "seed_counter.h"
#include "sparse.h"
#include "trace.h"
#include "unit_rows.h"

namespace {

const char *const kUnit = "sparse_fit";


// Whether the store is well formed: offsets from 0, never decreasing;
// columns within 0..p-1 and increasing along each row.  The first row at
// fault goes to *row (1-based).
int check_store(int n, int p, const int64_t *ptr, const int *col, int *row) {
  if (ptr[0] != 0) {
    *row = 1;
    return ORV_SPARSE_BAD_OFFSETS;
  }
  for (int i = 0; i < n; ++i)
    if (ptr[i + 1] < ptr[i]) {
      *row = i + 1;
      return ORV_SPARSE_BAD_OFFSETS;
    }
  for (int i = 0; i < n; ++i)
    for (int64_t e = ptr[i]; e < ptr[i + 1]; ++e) {
      const int j = col[e];
      if (j < 0 || j >= p || (e > ptr[i] && j <= col[e - 1])) {
        *row = i + 1;
        return ORV_SPARSE_BAD_COLUMNS;
      }
    }
  return ORV_SPARSE_FINE;
}

// Compares rows a and b as dense rows, coordinate by coordinate (an entry
// that a row does not store being a zero): -1 when the first coordinate in
// which they differ is smaller in a, 1 when it is smaller in b, 0 when
// every coordinate is equal (the same point).
int compare_rows(const hw::SparseRows &x, int a, int b) {
  int64_t e = x.ptr[a], f = x.ptr[b];
  const int64_t e_end = x.ptr[a + 1], f_end = x.ptr[b + 1];
  while (e < e_end || f < f_end) {
    const int ja = e < e_end ? x.col[e] : x.p, jb = f < f_end ? x.col[f] : x.p;
    double va = 0.0, vb = 0.0;
    if (ja <= jb) va = x.val[e++];
    if (jb <= ja) vb = x.val[f++];
    if (va < vb) return -1;
    if (vb < va) return 1;
  }
  return 0;
}

bool same_row(const hw::SparseRows &x, int a, int b) { return compare_rows(x, a, b) == 0; }


// The rows with every repeat left out, in the order of the dense starts:
// sorted by their coordinates (then by number), the first of equal rows
// kept; into rows, returning their number.
int distinct_rows(const hw::SparseRows &x, int *rows) {
  for (int i = 0; i < x.n; ++i) rows[i] = i;
  std::sort(rows, rows + x.n, [&](int a, int b) {
    const int c = compare_rows(x, a, b);
    return c != 0 ? c < 0 : a < b;
  });
  int d = 0;
  for (int q = 0; q < x.n; ++q)
    if (d == 0 || !same_row(x, rows[d - 1], rows[q])) rows[d++] = rows[q];
  return d;
}

// True when k rows of the data are pairwise distinct points, so that some
// sample of k rows gives every seed a member (each such seed is nearest to
// itself).  The rows of a fit are finite.
bool has_k_distinct_rows(const hw::SparseRows &x, int k, int *reps) {
  int found = 0;
  for (int i = 0; i < x.n && found < k; ++i) {
    bool fresh = true;
    for (int r = 0; r < found && fresh; ++r) fresh = !same_row(x, i, reps[r]);
    if (fresh) reps[found++] = i;
  }
  return found >= k;
}

// The seeds of a start held by panels as the exact rules hold their
// centres (hw::CentrePanels), with the products of one row with every seed.
struct SeedPanels {
  Scratch<double> panels, dots;
  hw::CentrePanels layout;

  bool obtain(int k, int p, const char *func) {
    const long long cells = hw::CentrePanels::size(k, p);
    panels = ORV_SCRATCH(double, cells, kUnit, func);
    dots = ORV_SCRATCH(double, k + 8, kUnit, func);
    if (!panels || !dots) return false;
    for (long long q = 0; q < cells; ++q) panels[q] = 0.0;
    layout.cells = panels.get();
    layout.p = p;
    layout.k = k;
    return true;
  }
  double *cell(int q, int j) const { return layout.column(q) + static_cast<size_t>(j) * layout.stride(q); }
  // Writes the seed rows in, or (put = false) sets their cells back to zero.
  void place(const hw::SparseRows &x, const int *seeds, bool put) const {
    for (int q = 0; q < layout.k; ++q) {
      const int r = seeds[q];
      for (int64_t e = x.ptr[r]; e < x.ptr[r + 1]; ++e) *cell(q, x.col[e]) = put ? x.val[e] : 0.0;
    }
  }
  // The seed nearest to row i by |x|^2 - 2 x.s + |s|^2: the first of the
  // smallest distances, as the dense starts choose.
  int nearest(const hw::SparseRows &x, const int *seeds, int i) const {
    layout.products(x, i, dots.get());
    const double xx = x.sqnorm(i);
    double best = kNoStart;
    int at = 0;
    for (int q = 0; q < layout.k; ++q) {
      const double d = xx - 2.0 * dots[q] + x.sqnorm(seeds[q]);
      if (d < best) {
        best = d;
        at = q;
      }
    }
    return at;
  }
};

// Whether every seed of the sample keeps a member when each row takes its
// nearest seed.  The seed rows themselves are labelled first: when each is
// nearest to its own seed, every seed has a member and the other rows need
// not be looked at (their labels cannot take a member away).
bool every_seed_kept(const hw::SparseRows &x, const SeedPanels &panels, const int *seeds,
                     int *counts) {
  const int k = panels.layout.k;
  bool own = true;
  for (int q = 0; q < k && own; ++q) own = panels.nearest(x, seeds, seeds[q]) == q;
  if (own) return true;
  for (int q = 0; q < k; ++q) counts[q] = 0;
  for (int i = 0; i < x.n; ++i) counts[panels.nearest(x, seeds, i)] += 1;
  for (int q = 0; q < k; ++q)
    if (counts[q] == 0) return false;
  return true;
}

// Draws random starts until nstart are kept, as the dense starts of a fit
// do: k rows by srswor as seeds; a start that leaves a seed without members
// is counted in the counter file and drawn again, within the bound, and
// after kThrownInARow such starts in a row the seeds are drawn from the
// distinct rows.  Reports are left out when the fit is quiet.  The kept
// samples go one after another to starts, their number to *taken.
int draw_random_starts(const hw::SparseRows &x, int k, int nstart, int *starts, int *taken) {
  const char *const func = "draw_random_starts";
  *taken = 0;
  Scratch<int> sample = ORV_SCRATCH(int, k, kUnit, func);
  Scratch<int> counts = ORV_SCRATCH(int, k, kUnit, func);
  SeedPanels panels;
  if (!sample || !counts || !panels.obtain(k, x.p, func)) return ORV_STATUS_NOMEM;
  long long thrown = 0, in_a_row = 0;
  const long long bound = redraw_bound(nstart);
  bool distinct_checked = false;
  Scratch<int> distinct;  // the distinct rows, once the draws turn to them
  int distinct_count = 0;
  while (*taken < nstart) {
    if (orv_interrupt_pending()) return ORV_STATUS_INTERRUPTED;
    if (!distinct && in_a_row >= kThrownInARow) {
      distinct = ORV_SCRATCH(int, x.n, kUnit, func);
      if (!distinct) return ORV_STATUS_NOMEM;
      distinct_count = distinct_rows(x, distinct.get());
    }
    const int drawn = distinct ? srswor(distinct_count, k, sample.get())
                               : srswor(x.n, k, sample.get());
    if (drawn != 0) return drawn == 1 ? ORV_STATUS_NOSEEDS : ORV_STATUS_NOMEM;
    if (distinct)
      for (int q = 0; q < k; ++q) sample[q] = distinct[sample[q]];
    panels.place(x, sample.get(), true);
    const bool kept = every_seed_kept(x, panels, sample.get(), counts.get());
    panels.place(x, sample.get(), false);
    if (!kept) {
      orv_seed_counter::count_thrown_start();
      ++thrown;
      ++in_a_row;
      if (!distinct_checked) {
        distinct_checked = true;
        if (!has_k_distinct_rows(x, k, counts.get())) return too_few_distinct_rows(k);
      }
      if (thrown >= bound) return redraws_used_up(thrown, *taken, nstart);
      continue;
    }
    in_a_row = 0;
    std::memcpy(starts + static_cast<size_t>(*taken) * k, sample.get(),
                static_cast<size_t>(k) * sizeof(int));
    *taken += 1;
  }
  return ORV_STATUS_OK;
}

// D^2 seeding (spread_seeds) as the dense fit seeds, on squared distances
// |x|^2 - 2 x.c + |c|^2 or for the cosine rule on 1 - cosine; the picked rows
// into picks.  seed holds p zeros on entry and on return; nearest n doubles.
bool seed_by_spread(const hw::SparseRows &x, int k, int rule, int *picks, double *seed,
                    double *nearest, int threads) {
  double cc = 0.0;
  return spread_seeds(
      x.n, k, nearest, threads, static_cast<double>(x.ptr[x.n]) + x.n,
      [&](int s, int pick) {
        picks[s] = pick;
        x.scatter(pick, seed);
        cc = x.sqnorm(pick);
      },
      [&](int i) {
        const double xc = x.dot(i, seed);
        const double dist = rule == ORV_RULE_COSINE ? 1.0 - xc : x.sqnorm(i) - 2.0 * xc + cc;
        return dist < 0.0 ? 0.0 : dist;
      },
      [&](int pick) { x.unscatter(pick, seed); });
}

// One cluster, with the arithmetic of the dense fit's shortcut: every label
// 0, the mean of all rows, its length (the mean resultant length), the mean
// scaled to unit length; and the rule's criterion.
void one_cluster(const hw::SparseRows &x, double **centre, int *labels, int *sizes, double *rbar,
                 int rule, double *criterion) {
  double *c = centre[0];
  for (int j = 0; j < x.p; ++j) c[j] = 0.0;
  for (int i = 0; i < x.n; ++i) {
    labels[i] = 0;
    x.add(i, c);
  }
  const double m = x.n;
  for (int j = 0; j < x.p; ++j) c[j] /= m;
  double s = 0.0;
  for (int j = 0; j < x.p; ++j) s += c[j] * c[j];
  sizes[0] = x.n;
  rbar[0] = std::sqrt(s);
  spherize(centre, 1, x.p);
  *criterion = rule == ORV_RULE_COSINE ? m * rbar[0] : m - m * rbar[0] * rbar[0];
}

}  // namespace

extern "C" {

int orvane_sparse_unit_rows(int n, int p, const int64_t *ptr, const int *col, double *val,
                            int *bad, int *nbad) {
  *nbad = 0;
  if (n < 0 || p < 0) return ORV_SPARSE_BAD_OFFSETS;
  int row = 0;
  const int store = check_store(n, p, ptr, col, &row);
  if (store != ORV_SPARSE_FINE) {
    bad[(*nbad)++] = row;
    return store;
  }
  // One pass finds the rows that cannot be scaled and whether all have
  // unit length already; a second scales them.
  orv::RowFaults faults;
  for (int i = 0; i < n; ++i) {
    const int64_t len = ptr[i + 1] - ptr[i];
    faults.look(i, val + ptr[i], len, orv::row_square_sum(val + ptr[i], len));
  }
  const int fault = faults.result(bad, nbad);
  if (fault != ORV_SPARSE_FINE || faults.unit) return fault;
  for (int i = 0; i < n; ++i) {
    double *row = val + ptr[i];
    const int64_t len = ptr[i + 1] - ptr[i];
    orv::scale_row_to_unit(row, len, orv::row_square_sum(row, len));
  }
  return ORV_SPARSE_FINE;
}

int orvane_fit_sparse(int n, int p, const int64_t *ptr, const int *col, const double *val,
                      double **centres, int k, int *labels, int iter, double *rbar, int *sizes,
                      int nstart, int start, int rule, int *ifault, double *criterion,
                      int threads, int trace) {
  int passes = 0;
  return orv::fit_sparse(n, p, ptr, col, val, centres, k, labels, iter, rbar, sizes, nstart,
                         start, rule, ifault, criterion, threads, trace, &passes);
}

}  // extern "C"

int orv::fit_sparse(int n, int p, const int64_t *ptr, const int *col, const double *val,
                    double **centres, int k, int *labels, int iter, double *rbar, int *sizes,
                    int nstart, int start, int rule, int *ifault, double *criterion, int threads,
                    int trace, int *passes) {
  const char *const func = "orvane_fit_sparse";
  const orv_trace::Scope console(trace);
  *passes = 0;
  threads = orv::clamp_threads(threads);
  *ifault = ORV_IFAULT_OK;
  *criterion = 0.0;
  if (rule != ORV_RULE_CRITERION && rule != ORV_RULE_COSINE) return ORV_STATUS_DENSE_ONLY;
  if (start == ORV_START_POLAR || start == ORV_START_POLAR_PROJECTED)
    return ORV_STATUS_DENSE_ONLY;
  if (n < 1 || k < 1 || n < k) {
    *ifault = ORV_IFAULT_BADSIZE;
    return ORV_STATUS_OK;
  }
  Scratch<double> squares = ORV_SCRATCH(double, n, kUnit, func);
  if (!squares) return ORV_STATUS_NOMEM;
  hw::SparseRows::squares(ptr, val, n, squares.get());
  const hw::SparseRows x{ptr, col, val, n, p, squares.get()};
  if (k == 1) {
    one_cluster(x, centres, labels, sizes, rbar, rule, criterion);
    return ORV_STATUS_OK;
  }
  if (n <= k) {
    *ifault = ORV_IFAULT_BADSIZE;
    return ORV_STATUS_OK;
  }
  if (start == ORV_START_GIVEN) {
    // One descent from the caller's centres; nothing is drawn.
    Scratch<double> given = ORV_SCRATCH(double, static_cast<long long>(k) * p, kUnit, func);
    if (!given) return ORV_STATUS_NOMEM;
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < p; ++j) given[static_cast<size_t>(l) * p + j] = centres[l][j];
    const SparseStarts starts{&x, nullptr, given.get(), 1, k};
    return sparse_best_descent(x, starts, k, iter, rule, threads, centres, labels, sizes, rbar,
                               ifault, criterion, passes);
  }
  Scratch<int> seeds = ORV_SCRATCH(int, static_cast<long long>(nstart > 0 ? nstart : 0) * k,
                                   kUnit, func);
  if (!seeds) return ORV_STATUS_NOMEM;
  int count = 0, status = ORV_STATUS_OK;
  if (start == ORV_START_SPREAD) {
    Scratch<double> seed = ORV_SCRATCH(double, p, kUnit, func);
    Scratch<double> nearest = ORV_SCRATCH(double, n, kUnit, func);
    if (!seed || !nearest) return ORV_STATUS_NOMEM;
    for (int j = 0; j < p; ++j) seed[j] = 0.0;
    for (; count < nstart; ++count) {
      if (orv_interrupt_pending()) return ORV_STATUS_INTERRUPTED;
      if (!seed_by_spread(x, k, rule, seeds.get() + static_cast<size_t>(count) * k, seed.get(),
                          nearest.get(), threads))
        return ORV_STATUS_NOSEEDS;
    }
  } else {
    status = draw_random_starts(x, k, nstart, seeds.get(), &count);
    orv_trace::finished_random_starts();
    if (status < 0) return status;
  }
  const SparseStarts starts{&x, seeds.get(), nullptr, count, k};
  const int run = sparse_best_descent(x, starts, k, iter, rule, threads, centres, labels, sizes,
                                      rbar, ifault, criterion, passes);
  return run < 0 ? run : status;
}
