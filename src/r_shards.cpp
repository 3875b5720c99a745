// The .Call entries of fits over rows held by the workers of an R cluster
// (R/shards.R).  A worker holds its shard of unit rows once; the calling
// process holds only the k resultants S and sizes m, and each worker's own
// contribution to them.
//
// On a worker:
//   R_orvane_shard_unit_rows    a dense block scaled to unit length as the
//                               fit scales its rows, stored row after row
//                               (a p x n matrix, column i = row i)
//   R_orvane_shard_assign       the closest and second-closest of k starting
//                               centres for every row, by the exact rule's
//                               arithmetic, and the rows' member sums
//   R_orvane_shard_round        one optimal-transfer and one quick-transfer
//                               pass of the Hartigan-Wong driver over the
//                               shard's rows against the global (S, m), the
//                               moves applied to a local copy of them; the
//                               new labels and the shard's member sums
//   R_orvane_shard_seed_counts  the members every seed of a random start
//                               gets, by the arithmetic of the starts
//   R_orvane_shard_nearest      distances to the nearest of candidate
//                               centres (D^2 seeding over the workers)
//   R_orvane_shard_oversample   the rows a round of the scalable seeding
//                               picks, from a per-row uniform derived from
//                               a seed and the row's number in the whole data
//   R_orvane_shard_weights      how many rows are nearest to each candidate
// In both:
//   R_orvane_socket_nodelay     small messages of the cluster's sockets sent
//                               at once
// In the calling process:
//   R_orvane_shard_samples      samples of k row numbers by srswor, as the
//                               random starts of a fit draw them
//   R_orvane_shard_redraw_bound thrown starts allowed before the draws end
//   R_orvane_shard_own_seeds    whether every seed of a sample is nearest
//                               to itself (then every seed has a member)
//   R_orvane_shard_summary      the mean directions, mean resultant lengths
//                               and the rule's criterion of (S, m)
//
// A shard reaches the entries as a list: list(rows) for dense rows, or
// list(ptr, col, val, n, p) for compressed rows (the slots of a dgRMatrix).
// Every argument is checked and every R vector allocated before the library
// runs; the library's holders live only inside the run_* functions, so no
// holder is alive where R may end the call.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "array.h"
#include "constants.h"
#include "iteration.h"
#include "orvane.h"
#include "r_fit.h"
#include "random_starts.h"
#include "rows.h"
#include "rules.h"
#include "threads.h"
#include "unit_rows.h"

namespace {

const char *const kUnit = "r_shards";

// A move must gain more than this in the rule's criterion, as in the fits
// of one process.
constexpr double kMoveTolerance = 1e-12;

// The rows of a shard as the row stores of rows.h see them, in memory that
// R reclaims when the call returns.
struct ShardRows {
  bool sparse = false;
  int n = 0, p = 0;
  hw::DenseRows dense{nullptr, 0, 0, nullptr};
  hw::SparseRows compressed{nullptr, nullptr, nullptr, 0, 0, nullptr};
};

SEXP list_item(SEXP list, const char *name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t q = 0; q < XLENGTH(list); ++q)
    if (std::strcmp(CHAR(STRING_ELT(names, q)), name) == 0) return VECTOR_ELT(list, q);
  return R_NilValue;
}

// The squared lengths of the rows that the shard list holds ("ss", formed
// once by R_orvane_shard_held), or null.
const double *held_squares(SEXP shard, int n) {
  SEXP ss = list_item(shard, "ss");
  return TYPEOF(ss) == REALSXP && XLENGTH(ss) == n ? REAL(ss) : nullptr;
}

// The n row pointers of a p x n matrix of rows and a closing null, into x.
void row_pointers(SEXP rows, int n, int p, double **x) {
  for (int i = 0; i < n; ++i) x[i] = REAL(rows) + static_cast<size_t>(i) * p;
  x[n] = nullptr;
}

// Reads a shard list; ends the call when it is malformed.
ShardRows read_shard(SEXP shard, const char *entry) {
  if (TYPEOF(shard) != VECSXP || Rf_getAttrib(shard, R_NamesSymbol) == R_NilValue)
    Rf_error("%s: 'shard' must be a named list", entry);
  ShardRows s;
  SEXP rows = list_item(shard, "rows");
  if (rows != R_NilValue) {
    SEXP dim = Rf_getAttrib(rows, R_DimSymbol);
    if (TYPEOF(rows) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
      Rf_error("%s: the rows of a dense shard must be a p x n double matrix", entry);
    s.p = INTEGER(dim)[0];
    s.n = INTEGER(dim)[1];
    // The row pointers: those held with the shard when they point into its
    // rows (R does not move a vector), else made for this call.
    SEXP held = list_item(shard, "pointers");
    double **x = nullptr;
    if (TYPEOF(held) == RAWSXP &&
        static_cast<size_t>(XLENGTH(held)) == (static_cast<size_t>(s.n) + 1) * sizeof(double *)) {
      x = reinterpret_cast<double **>(RAW(held));
      if (s.n > 0 && x[0] != REAL(rows)) x = nullptr;
    }
    if (x == nullptr) {
      x = reinterpret_cast<double **>(R_alloc(static_cast<size_t>(s.n) + 1, sizeof(double *)));
      row_pointers(rows, s.n, s.p, x);
    }
    const double *ss = held_squares(shard, s.n);
    if (ss == nullptr) {
      double *own = reinterpret_cast<double *>(R_alloc(s.n > 0 ? s.n : 1, sizeof(double)));
      hw::DenseRows::squares(x, s.n, s.p, own);
      ss = own;
    }
    s.dense = hw::DenseRows{x, s.n, s.p, ss};
  } else {
    SEXP ptr = list_item(shard, "ptr"), col = list_item(shard, "col"), val = list_item(shard, "val");
    s.n = Rf_asInteger(list_item(shard, "n"));
    s.p = Rf_asInteger(list_item(shard, "p"));
    if (TYPEOF(ptr) != INTSXP || TYPEOF(col) != INTSXP || TYPEOF(val) != REALSXP ||
        s.n == NA_INTEGER || s.p == NA_INTEGER || s.n < 0 || s.p < 0 ||
        XLENGTH(ptr) != static_cast<R_xlen_t>(s.n) + 1 || XLENGTH(col) != XLENGTH(val))
      Rf_error("%s: a sparse shard must hold ptr, col, val, n and p of a dgRMatrix", entry);
    // The offsets widened to 64 bits: those held with the shard, else made
    // for this call.
    SEXP held = list_item(shard, "offsets");
    int64_t *offsets = nullptr;
    if (TYPEOF(held) == RAWSXP &&
        static_cast<size_t>(XLENGTH(held)) == (static_cast<size_t>(s.n) + 1) * sizeof(int64_t))
      offsets = reinterpret_cast<int64_t *>(RAW(held));
    if (offsets == nullptr) {
      offsets =
          reinterpret_cast<int64_t *>(R_alloc(static_cast<size_t>(s.n) + 1, sizeof(int64_t)));
      for (int i = 0; i <= s.n; ++i) offsets[i] = INTEGER(ptr)[i];
    }
    // the rows are read through these slots on every round: a malformed
    // store (or stale held offsets) would read outside the entries
    if (orv::compressed_slots_fault(s.n, s.p, XLENGTH(val), [&](int i) { return offsets[i]; },
                                    INTEGER(col))
            .fault != ORV_SPARSE_FINE)
      Rf_error("%s: the offsets and columns of a sparse shard do not fit its entries", entry);
    const double *ss = held_squares(shard, s.n);
    if (ss == nullptr) {
      double *own = reinterpret_cast<double *>(R_alloc(s.n > 0 ? s.n : 1, sizeof(double)));
      hw::SparseRows::squares(offsets, REAL(val), s.n, own);
      ss = own;
    }
    s.sparse = true;
    s.compressed = hw::SparseRows{offsets, INTEGER(col), REAL(val), s.n, s.p, ss};
  }
  // The step numbers n + s of the stages must fit an int.
  if (s.n > (1 << 30)) Rf_error("%s: a shard holds at most 2^30 rows", entry);
  return s;
}

// Calls f with the shard's row store.
template <class F>
void with_rows(const ShardRows &s, F f) {
  if (s.sparse)
    f(s.compressed);
  else
    f(s.dense);
}

// k centres of p coordinates given as a p x k double matrix (a centre a
// column): checked, and copied into k rows from R_alloc.
double **read_centres(SEXP m, int p, int *k, const char *what, const char *entry) {
  SEXP dim = Rf_getAttrib(m, R_DimSymbol);
  if (TYPEOF(m) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 || INTEGER(dim)[0] != p)
    Rf_error("%s: '%s' must be a double matrix with a column of %d coordinates per centre",
             entry, what, p);
  *k = INTEGER(dim)[1];
  double **c = reinterpret_cast<double **>(R_alloc(static_cast<size_t>(*k) + 1, sizeof(double *)));
  for (int l = 0; l < *k; ++l) {
    c[l] = reinterpret_cast<double *>(R_alloc(p > 0 ? p : 1, sizeof(double)));
    std::memcpy(c[l], REAL(m) + static_cast<size_t>(l) * p, static_cast<size_t>(p) * sizeof(double));
  }
  c[*k] = nullptr;
  return c;
}

int read_rule(SEXP rule, const char *entry) {
  const int r = Rf_asInteger(rule);
  if (r != ORV_RULE_CRITERION && r != ORV_RULE_COSINE)
    Rf_error("%s: 'rule' must be the code of \"criterion\" or \"cosine\"", entry);
  return r;
}

// Member sums (into sums, a p x k block, centre l at sums + l p) and sizes
// of the labelled rows, rows added in order.
template <class Rows>
void member_sums(const Rows &rows, int k, const int *labels, double *sums, int *counts) {
  const size_t cells = static_cast<size_t>(k) * rows.p;
  for (size_t q = 0; q < cells; ++q) sums[q] = 0.0;
  for (int l = 0; l < k; ++l) counts[l] = 0;
  for (int i = 0; i < rows.n; ++i) {
    counts[labels[i]] += 1;
    rows.add(i, sums + static_cast<size_t>(labels[i]) * rows.p);
  }
}

// The Hartigan-Wong books of one call, from R_alloc.
hw::Books new_books(int k, int *ic1, int *ic2, int *nc) {
  auto doubles = [&](int m) { return reinterpret_cast<double *>(R_alloc(m > 0 ? m : 1, sizeof(double))); };
  auto ints = [&](int m) { return reinterpret_cast<int *>(R_alloc(m > 0 ? m : 1, sizeof(int))); };
  return hw::Books{ic1, ic2, nc, doubles(k), doubles(k), nullptr, ints(k), ints(k), ints(k)};
}

// Runs f with the exact rule of the given objective over rows, centres c
// and books b; false when its scratch cannot be had.
template <class Rows, class F>
bool with_rule(const Rows &rows, double **c, int k, const hw::Books &b, int rule,
               hw::CosineBounds *bounds, F f) {
  hw::ExactRuleScratch scratch;
  if (!scratch.obtain(rows.p, k, kUnit, "shard")) return false;
  if (rule == ORV_RULE_COSINE) {
    hw::ExactRule<Rows, hw::Objective::kCosine> r(rows, c, b, scratch, bounds, kMoveTolerance);
    f(r);
  } else {
    hw::ExactRule<Rows, hw::Objective::kSquares> r(rows, c, b, scratch, bounds, kMoveTolerance);
    f(r);
  }
  return true;
}

// The cosine bounds of a shard's rows, kept from round to round in a raw
// vector that the worker holds: a header with the sizes and the scalars of
// the bounds, then their arrays, each at a multiple of 8 bytes.  Between
// rounds the directions move by other workers' moves too; the bounds see
// that as they see any move between passes, from the directions themselves
// at the start of the next pass.
struct BoundHeader {
  int32_t n, k, p, pass;
  int64_t moves;
  int32_t armed, unused;
};

size_t aligned(size_t bytes) { return (bytes + 7) / 8 * 8; }

// The layout of the arrays for n rows, k clusters and p coordinates:
// offsets of lo1, lo2, hi, stamp, intra, shift, ring, last, last_known and
// the total size.
struct BoundLayout {
  size_t at[9], total;
  BoundLayout(int n, int k, int p) {
    const size_t sizes[9] = {sizeof(hw::CosineBounds::Low) * n,
                             sizeof(hw::CosineBounds::Low) * n,
                             sizeof(hw::CosineBounds::High) * static_cast<size_t>(n) * k,
                             sizeof(hw::CosineBounds::Stamp) * n,
                             sizeof(double) * k,
                             sizeof(double) * k,
                             sizeof(double) * hw::CosineBounds::kRing * k,
                             sizeof(double) * static_cast<size_t>(k) * (p > 0 ? p : 1),
                             static_cast<size_t>(k)};
    size_t pos = aligned(sizeof(BoundHeader));
    for (int q = 0; q < 9; ++q) {
      at[q] = pos;
      pos += aligned(sizes[q]);
    }
    total = pos;
  }
};

// The bounds over the blob (which must be for n rows, k clusters and p
// coordinates), or null when it is not.
bool bound_view(SEXP blob, int n, int k, int p, hw::CosineBounds *v) {
  if (TYPEOF(blob) != RAWSXP || static_cast<size_t>(XLENGTH(blob)) < sizeof(BoundHeader))
    return false;
  unsigned char *base = RAW(blob);
  BoundHeader h;
  std::memcpy(&h, base, sizeof h);
  const BoundLayout layout(n, k, p);
  if (h.n != n || h.k != k || h.p != p || static_cast<size_t>(XLENGTH(blob)) != layout.total)
    return false;
  v->lo1 = reinterpret_cast<hw::CosineBounds::Low *>(base + layout.at[0]);
  v->lo2 = reinterpret_cast<hw::CosineBounds::Low *>(base + layout.at[1]);
  v->hi = reinterpret_cast<hw::CosineBounds::High *>(base + layout.at[2]);
  v->stamp = reinterpret_cast<hw::CosineBounds::Stamp *>(base + layout.at[3]);
  v->intra = reinterpret_cast<double *>(base + layout.at[4]);
  v->shift = reinterpret_cast<double *>(base + layout.at[5]);
  v->ring = reinterpret_cast<double *>(base + layout.at[6]);
  v->last = reinterpret_cast<double *>(base + layout.at[7]);
  v->last_known = base + layout.at[8];
  v->k = k;
  v->p = p;
  v->n = n;
  v->pass = h.pass;
  v->moves = h.moves;
  v->armed = h.armed != 0;
  return true;
}

void store_scalars(SEXP blob, const hw::CosineBounds &v) {
  BoundHeader h;
  std::memcpy(&h, RAW(blob), sizeof h);
  h.pass = v.pass;
  h.moves = v.moves;
  h.armed = v.armed ? 1 : 0;
  std::memcpy(RAW(blob), &h, sizeof h);
}

// One round from the global resultants c and sizes nc: every cluster
// counts as changed, so that the optimal-transfer pass weighs every
// candidate of every row against the state as the calling process formed
// it; then one quick-transfer pass unless the optimal-transfer steps moved
// nothing.  The moves change c and nc, the shard's copy of the state.
template <class Rows>
bool run_round(const Rows &rows, double **c, int k, const hw::Books &b, int rule,
               hw::CosineBounds *bounds) {
  return with_rule(rows, c, k, b, rule, bounds, [&](auto &r) {
    r.centre_panels.place_all(c);
    for (int l = 0; l < k; ++l) {
      r.start_cluster(l);
      b.itran[l] = 1;
      b.ncp[l] = -1;
    }
    int indx = 0;
    hw::optimal_transfer(r, rows.n, k, b, &indx);
    if (indx < rows.n) hw::quick_transfer(r, rows.n, b, &indx);
  });
}

template <class Rows>
bool run_assign(const Rows &rows, double **c, int k, const hw::Books &b, int rule) {
  return with_rule(rows, c, k, b, rule, nullptr,
                   [&](auto &r) { r.assign(rows.n, k, b.ic1, b.ic2); });
}

// The integer vector v (length n, values 0..k-1) or an error.
void check_labels(SEXP v, int n, int k, const char *what, const char *entry) {
  if (TYPEOF(v) != INTSXP || XLENGTH(v) != n)
    Rf_error("%s: '%s' must be an integer vector of the shard's %d rows", entry, what, n);
  for (int i = 0; i < n; ++i)
    if (INTEGER(v)[i] < 0 || INTEGER(v)[i] >= k)
      Rf_error("%s: '%s' must hold cluster numbers from 0 to %d", entry, what, k - 1);
}

SEXP new_state_list(int n, int k, int p, const char *moved_name) {
  const char *names[] = {"labels", "ic2", "sums", "counts", moved_name, ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_allocVector(INTSXP, n));
  SET_VECTOR_ELT(out, 1, Rf_allocVector(INTSXP, n));
  SET_VECTOR_ELT(out, 2, Rf_allocMatrix(REALSXP, p, k));
  SET_VECTOR_ELT(out, 3, Rf_allocVector(INTSXP, k));
  SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(0));
  UNPROTECT(1);
  return out;
}

// A uniform deviate in [0, 1) from a 64-bit seed and a row number, by the
// splitmix64 finaliser: the same for a row wherever it is held.
double row_uniform(uint64_t seed, uint64_t row) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (row + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
}

// The distance of a row (squared length xx, product xc with a unit centre
// of squared length cc) as the D^2 seedings weigh it: the squared distance,
// or 1 - cosine for the cosine rule, never below zero.
double seeding_distance(double xx, double xc, double cc, int rule) {
  const double d = rule == ORV_RULE_COSINE ? 1.0 - xc : xx - 2.0 * xc + cc;
  return d < 0.0 ? 0.0 : d;
}

double squared(const double *v, int p) {
  double s = 0.0;
  for (int j = 0; j < p; ++j) s += v[j] * v[j];
  return s;
}

// The first of the smallest of the k distances distance(l).
template <class Distance>
int nearest_of(int k, Distance distance) {
  double best = kNoStart;
  int at = 0;
  for (int l = 0; l < k; ++l) {
    const double d = distance(l);
    if (d < best) {
      best = d;
      at = l;
    }
  }
  return at;
}

// The seed nearest to row i among the k seeds (squares in ss), by the
// arithmetic of the random starts: the row store's squared distance, for
// dense rows summed over the coordinates in order, for compressed rows
// |x|^2 - 2 x.s + |s|^2.
template <class Rows>
int nearest_seed(const Rows &rows, int i, double **seeds, const double *ss, int k) {
  return nearest_of(k, [&](int l) { return rows.sqdist(i, seeds[l], ss[l]); });
}

}  // namespace

extern "C" {

// x: an n x p numeric matrix; a list of the p x n matrix of its rows scaled
// to unit length (a double matrix whose rows all have unit length to within
// 100 ulps is taken as it is), the row fault and the rows at fault
// (1-based, up to six).
SEXP R_orvane_shard_unit_rows(SEXP x) {
  const char *const entry = "R_orvane_shard_unit_rows";
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if ((TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP && TYPEOF(x) != LGLSXP) ||
      TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
    Rf_error("%s: 'x' must be a numeric matrix", entry);
  const int n = INTEGER(dim)[0], p = INTEGER(dim)[1];
  const char *names[] = {"rows", "row.fault", "bad.rows", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP rows = Rf_allocMatrix(REALSXP, p, n);
  SET_VECTOR_ELT(out, 0, rows);
  double **to = reinterpret_cast<double **>(R_alloc(static_cast<size_t>(n) + 1, sizeof(double *)));
  row_pointers(rows, n, p, to);
  int fault = ORV_ROWS_FINE, bad[6], nbad = 0;
  if (!unit_rows_into(x, n, p, to, 1, entry, &fault, bad, &nbad))
    Rf_error("%s: out of memory", entry);
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(fault));
  set_bad_rows(out, 2, bad, nbad);
  UNPROTECT(1);
  return out;
}

// The closest (labels) and second-closest (ic2) of the k starting centres
// (a p x k matrix) for every row of the shard, 0-based, by the exact rule's
// assignment; the member sums (p x k) and sizes of that labelling.
SEXP R_orvane_shard_assign(SEXP shard, SEXP centres, SEXP rule) {
  const char *const entry = "R_orvane_shard_assign";
  const ShardRows s = read_shard(shard, entry);
  int k = 0;
  double **c = read_centres(centres, s.p, &k, "centres", entry);
  const int r = read_rule(rule, entry);
  if (k < 2) Rf_error("%s: at least two centres are needed", entry);
  SEXP out = PROTECT(new_state_list(s.n, k, s.p, "moved"));
  int *labels = INTEGER(VECTOR_ELT(out, 0)), *ic2 = INTEGER(VECTOR_ELT(out, 1));
  int *counts = INTEGER(VECTOR_ELT(out, 3));
  int *nc = reinterpret_cast<int *>(R_alloc(k, sizeof(int)));
  const hw::Books b = new_books(k, labels, ic2, nc);
  bool ok = true;
  with_rows(s, [&](const auto &rows) {
    ok = run_assign(rows, c, k, b, r);
    if (ok) member_sums(rows, k, labels, REAL(VECTOR_ELT(out, 2)), counts);
  });
  if (!ok) Rf_error("%s: out of memory", entry);
  UNPROTECT(1);
  return out;
}

// One round over the shard from the global resultants (a p x k matrix) and
// sizes.  labels and ic2 (0-based), the shard's closest and second-closest
// clusters as the last round left them, are brought up to date in place
// (they are the worker's own, held by nothing else), after a copy of them
// went to before_labels and before_ic2 (for a round that is taken back).
// Returns the shard's member sums and sizes and the number of rows whose
// cluster changed.
SEXP R_orvane_shard_round(SEXP shard, SEXP labels, SEXP ic2, SEXP before_labels,
                          SEXP before_ic2, SEXP resultants, SEXP sizes, SEXP rule, SEXP bounds) {
  const char *const entry = "R_orvane_shard_round";
  const ShardRows s = read_shard(shard, entry);
  int k = 0;
  double **c = read_centres(resultants, s.p, &k, "resultants", entry);
  const int r = read_rule(rule, entry);
  if (k < 2) Rf_error("%s: at least two clusters are needed", entry);
  check_labels(labels, s.n, k, "labels", entry);
  check_labels(ic2, s.n, k, "ic2", entry);
  if (TYPEOF(before_labels) != INTSXP || XLENGTH(before_labels) != s.n ||
      TYPEOF(before_ic2) != INTSXP || XLENGTH(before_ic2) != s.n || before_labels == labels ||
      before_ic2 == ic2 || before_labels == ic2 || before_ic2 == labels)
    Rf_error("%s: 'before_labels' and 'before_ic2' must be integer vectors of their own", entry);
  if (TYPEOF(sizes) != INTSXP || XLENGTH(sizes) != k)
    Rf_error("%s: 'sizes' must be k integers", entry);
  int *nc = reinterpret_cast<int *>(R_alloc(k, sizeof(int)));
  for (int l = 0; l < k; ++l) {
    nc[l] = INTEGER(sizes)[l];
    if (nc[l] < 1) Rf_error("%s: every cluster must have a member", entry);
  }
  hw::CosineBounds view;
  const bool bounded = bounds != R_NilValue && bound_view(bounds, s.n, k, s.p, &view);
  if (bounds != R_NilValue && !bounded)
    Rf_error("%s: 'bounds' must be NULL or the bounds of this shard and k", entry);
  const char *names[] = {"sums", "counts", "moved", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_allocMatrix(REALSXP, s.p, k));
  SET_VECTOR_ELT(out, 1, Rf_allocVector(INTSXP, k));
  SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(0));
  int *now = INTEGER(labels), *second = INTEGER(ic2);
  const int *was = INTEGER(before_labels);
  std::memcpy(INTEGER(before_labels), now, static_cast<size_t>(s.n) * sizeof(int));
  std::memcpy(INTEGER(before_ic2), second, static_cast<size_t>(s.n) * sizeof(int));
  const hw::Books b = new_books(k, now, second, nc);
  bool ok = true;
  with_rows(s, [&](const auto &rows) {
    ok = run_round(rows, c, k, b, r, bounded ? &view : nullptr);
    if (ok) member_sums(rows, k, now, REAL(VECTOR_ELT(out, 0)), INTEGER(VECTOR_ELT(out, 1)));
  });
  if (!ok) {
    // nothing moved: the labels are as they were
    std::memcpy(now, was, static_cast<size_t>(s.n) * sizeof(int));
    std::memcpy(second, INTEGER(before_ic2), static_cast<size_t>(s.n) * sizeof(int));
    Rf_error("%s: out of memory", entry);
  }
  if (bounded) store_scalars(bounds, view);
  int moved = 0;
  for (int i = 0; i < s.n; ++i) moved += now[i] != was[i];
  INTEGER(VECTOR_ELT(out, 2))[0] = moved;
  UNPROTECT(1);
  return out;
}

// The copies of from into to, in place (integer vectors of one length):
// the round taken back.
SEXP R_orvane_shard_restore(SEXP to, SEXP from) {
  if (TYPEOF(to) != INTSXP || TYPEOF(from) != INTSXP || XLENGTH(to) != XLENGTH(from))
    Rf_error("R_orvane_shard_restore: two integer vectors of one length are needed");
  std::memcpy(INTEGER(to), INTEGER(from), static_cast<size_t>(XLENGTH(to)) * sizeof(int));
  return R_NilValue;
}

// What a shard holds beside its rows so that no call forms it again: the
// row pointers of dense rows or the 64-bit offsets of compressed rows (as
// raw vectors), and the rows' squared lengths.
SEXP R_orvane_shard_held(SEXP shard) {
  const ShardRows s = read_shard(shard, "R_orvane_shard_held");
  const char *names[] = {"pointers", "offsets", "ss", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  const size_t slots = static_cast<size_t>(s.n) + 1;
  if (s.sparse) {
    SEXP offsets = Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(slots * sizeof(int64_t)));
    SET_VECTOR_ELT(out, 1, offsets);
    std::memcpy(RAW(offsets), s.compressed.ptr, slots * sizeof(int64_t));
  } else {
    SEXP pointers = Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(slots * sizeof(double *)));
    SET_VECTOR_ELT(out, 0, pointers);
    row_pointers(list_item(shard, "rows"), s.n, s.p, reinterpret_cast<double **>(RAW(pointers)));
  }
  SEXP ss = Rf_allocVector(REALSXP, s.n);
  SET_VECTOR_ELT(out, 2, ss);
  with_rows(s, [&](const auto &rows) {
    for (int i = 0; i < rows.n; ++i) REAL(ss)[i] = rows.sqnorm(i);
  });
  UNPROTECT(1);
  return out;
}

// Fresh bounds for a descent over n rows, k clusters and p coordinates: no
// row has bounds yet.
SEXP R_orvane_shard_bounds(SEXP n_rows, SEXP k_clusters, SEXP p_coords) {
  const int n = Rf_asInteger(n_rows), k = Rf_asInteger(k_clusters), p = Rf_asInteger(p_coords);
  if (n == NA_INTEGER || k == NA_INTEGER || p == NA_INTEGER || n < 0 || k < 1 || p < 0)
    Rf_error("R_orvane_shard_bounds: 'n', 'k' and 'p' must be non-negative integers, k >= 1");
  const BoundLayout layout(n, k, p);
  SEXP blob = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(layout.total)));
  std::memset(RAW(blob), 0, layout.total);
  const BoundHeader h{n, k, p, -1, 0, 0, 0};
  std::memcpy(RAW(blob), &h, sizeof h);
  hw::CosineBounds view;
  bound_view(blob, n, k, p, &view);
  view.begin_descent(n);
  store_scalars(blob, view);
  UNPROTECT(1);
  return blob;
}

// Every row's bounds dropped (after a round was taken back: the rows'
// second-closest clusters went back with it), in place.
SEXP R_orvane_shard_bounds_forget(SEXP blob) {
  BoundHeader h;
  if (TYPEOF(blob) != RAWSXP || static_cast<size_t>(XLENGTH(blob)) < sizeof h)
    Rf_error("R_orvane_shard_bounds_forget: 'bounds' must be the bounds of a shard");
  std::memcpy(&h, RAW(blob), sizeof h);
  hw::CosineBounds view;
  if (!bound_view(blob, h.n, h.k, h.p, &view))
    Rf_error("R_orvane_shard_bounds_forget: 'bounds' must be the bounds of a shard");
  view.forget_rows();
  return R_NilValue;
}

// The members each of the k seeds (a p x k matrix) gets among the shard's
// rows when every row takes its nearest seed, as the random starts count
// them.
SEXP R_orvane_shard_seed_counts(SEXP shard, SEXP seeds) {
  const char *const entry = "R_orvane_shard_seed_counts";
  const ShardRows s = read_shard(shard, entry);
  int k = 0;
  double **c = read_centres(seeds, s.p, &k, "seeds", entry);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, k));
  int *counts = INTEGER(out);
  double *ss = reinterpret_cast<double *>(R_alloc(k > 0 ? k : 1, sizeof(double)));
  for (int l = 0; l < k; ++l) {
    counts[l] = 0;
    ss[l] = squared(c[l], s.p);
  }
  if (k > 0)
    with_rows(s, [&](const auto &rows) {
      for (int i = 0; i < rows.n; ++i) counts[nearest_seed(rows, i, c, ss, k)] += 1;
    });
  UNPROTECT(1);
  return out;
}

// Whether each of the k seeds (a p x k matrix of seed rows) is nearest to
// itself among them, by the arithmetic of the random starts of dense rows
// (sparse FALSE) or compressed rows: when it is, every seed has a member.
SEXP R_orvane_shard_own_seeds(SEXP seeds, SEXP sparse) {
  const char *const entry = "R_orvane_shard_own_seeds";
  SEXP dim = Rf_getAttrib(seeds, R_DimSymbol);
  if (TYPEOF(seeds) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
    Rf_error("%s: 'seeds' must be a double matrix", entry);
  const int p = INTEGER(dim)[0];
  int k = 0;
  double **c = read_centres(seeds, p, &k, "seeds", entry);
  double *ss = reinterpret_cast<double *>(R_alloc(k > 0 ? k : 1, sizeof(double)));
  for (int l = 0; l < k; ++l) ss[l] = squared(c[l], p);
  // The seeds themselves as rows of a store.
  const hw::DenseRows as_rows{c, k, p, ss};
  bool own = true;
  const bool compressed = Rf_asLogical(sparse) == TRUE;
  for (int q = 0; q < k && own; ++q) {
    // compressed rows: the distance by their arithmetic, on the seeds held dense
    own = (compressed ? nearest_of(k, [&](int l) { return ss[q] - 2.0 * as_rows.dot(q, c[l]) + ss[l]; })
                      : nearest_seed(as_rows, q, c, ss, k)) == q;
  }
  return Rf_ScalarLogical(own);
}

// The distance of every row of the shard to the nearest of the candidate
// centres (a p x c matrix of unit rows), lowered from nearest (n doubles,
// or NULL for none yet), as the D^2 seedings weigh it.
SEXP R_orvane_shard_nearest(SEXP shard, SEXP candidates, SEXP nearest, SEXP rule,
                            SEXP threads) {
  const char *const entry = "R_orvane_shard_nearest";
  const ShardRows s = read_shard(shard, entry);
  int m = 0;
  double **c = read_centres(candidates, s.p, &m, "candidates", entry);
  const int r = read_rule(rule, entry);
  if (nearest != R_NilValue && (TYPEOF(nearest) != REALSXP || XLENGTH(nearest) != s.n))
    Rf_error("%s: 'nearest' must be NULL or the shard's %d distances", entry, s.n);
  const int team = orv::region_threads(Rf_asInteger(threads), static_cast<double>(s.n) * s.p * m);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, s.n));
  double *d = REAL(out);
  const double *before = nearest == R_NilValue ? nullptr : REAL(nearest);
  double *cc = reinterpret_cast<double *>(R_alloc(m > 0 ? m : 1, sizeof(double)));
  for (int l = 0; l < m; ++l) cc[l] = squared(c[l], s.p);
  // each row on its own, so the distances do not depend on the threads
  with_rows(s, [&](const auto &rows) {
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
#endif
    for (int i = 0; i < rows.n; ++i) {
      double v = before == nullptr ? R_PosInf : before[i];
      for (int l = 0; l < m; ++l) {
        const double e = seeding_distance(rows.sqnorm(i), rows.dot(i, c[l]), cc[l], r);
        if (e < v) v = e;
      }
      d[i] = v;
    }
  });
  UNPROTECT(1);
  return out;
}

// The rows (1-based, of the shard) that a round of the scalable seeding
// picks: row i, number first + i of the whole data, is picked when its
// uniform from seed is below ell * nearest[i] / total.
SEXP R_orvane_shard_oversample(SEXP nearest, SEXP seed, SEXP first, SEXP ell, SEXP total) {
  const char *const entry = "R_orvane_shard_oversample";
  if (TYPEOF(nearest) != REALSXP) Rf_error("%s: 'nearest' must be doubles", entry);
  const double sd = Rf_asReal(seed), at = Rf_asReal(first), l = Rf_asReal(ell),
               t = Rf_asReal(total);
  if (!(sd >= 0.0) || !(at >= 0.0) || !(l > 0.0) || !(t > 0.0))
    Rf_error("%s: 'seed' and 'first' must be non-negative, 'ell' and 'total' positive", entry);
  const R_xlen_t n = XLENGTH(nearest);
  const double *d = REAL(nearest);
  // each row's test once, the picks kept until their number is known
  int *picked = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
  R_xlen_t count = 0;
  for (R_xlen_t i = 0; i < n; ++i)
    if (row_uniform(static_cast<uint64_t>(sd), static_cast<uint64_t>(at) + i) * t < l * d[i])
      picked[count++] = static_cast<int>(i + 1);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, count));
  std::memcpy(INTEGER(out), picked, static_cast<size_t>(count) * sizeof(int));
  UNPROTECT(1);
  return out;
}

// How many rows of the shard are nearest to each candidate centre (a p x c
// matrix; the first of equal distances).
SEXP R_orvane_shard_weights(SEXP shard, SEXP candidates, SEXP rule, SEXP threads) {
  const char *const entry = "R_orvane_shard_weights";
  const ShardRows s = read_shard(shard, entry);
  int m = 0;
  double **c = read_centres(candidates, s.p, &m, "candidates", entry);
  const int r = read_rule(rule, entry);
  const int team = orv::region_threads(Rf_asInteger(threads), static_cast<double>(s.n) * s.p * m);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, m));
  double *w = REAL(out);
  double *cc = reinterpret_cast<double *>(R_alloc(m > 0 ? m : 1, sizeof(double)));
  int *at = reinterpret_cast<int *>(R_alloc(s.n > 0 ? s.n : 1, sizeof(int)));
  for (int l = 0; l < m; ++l) {
    w[l] = 0.0;
    cc[l] = squared(c[l], s.p);
  }
  if (m > 0) {
    with_rows(s, [&](const auto &rows) {
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
#endif
      for (int i = 0; i < rows.n; ++i) {
        double best = R_PosInf;
        int nearest = 0;
        for (int l = 0; l < m; ++l) {
          const double v = seeding_distance(rows.sqnorm(i), rows.dot(i, c[l]), cc[l], r);
          if (v < best) {
            best = v;
            nearest = l;
          }
        }
        at[i] = nearest;
      }
    });
    for (int i = 0; i < s.n; ++i) w[at[i]] += 1.0;
  }
  UNPROTECT(1);
  return out;
}

// count samples of k row numbers (0-based) among n by srswor, one after
// another from R's stream, as the random starts draw them: a k x count
// integer matrix.
SEXP R_orvane_shard_samples(SEXP n_rows, SEXP k_seeds, SEXP count_samples) {
  const char *const entry = "R_orvane_shard_samples";
  const int n = Rf_asInteger(n_rows), k = Rf_asInteger(k_seeds), count = Rf_asInteger(count_samples);
  if (n == NA_INTEGER || k == NA_INTEGER || count == NA_INTEGER || k < 1 || k > n || count < 0)
    Rf_error("%s: 'k' must be from 1 to n and 'count' non-negative", entry);
  SEXP out = PROTECT(Rf_allocMatrix(INTSXP, k, count));
  int status = 0;
  for (int s = 0; s < count && status == 0; ++s)
    status = srswor(n, k, INTEGER(out) + static_cast<size_t>(s) * k);
  if (status != 0) Rf_error("%s: out of memory", entry);
  UNPROTECT(1);
  return out;
}

// Turns off the coalescing of small writes (Nagle's algorithm) on every TCP
// socket of this process, and returns how many were found.  A round sends
// a few kilobytes each way; R writes such a message in pieces, and with the
// coalescing on, each piece after the first waits for the acknowledgement
// that the receiver delays (about 40 ms a message on Linux), far longer
// than the round's own work.  Called in the calling process and on every
// worker; nothing else about the connections changes.
SEXP R_orvane_socket_nodelay(void) {
  int found = 0;
#ifndef _WIN32
  for (int fd = 0; fd < 4096; ++fd) {
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) continue;
    sockaddr_storage addr;
    socklen_t alen = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &alen) != 0) continue;
    if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) continue;
    const int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) ++found;
  }
#endif
  return Rf_ScalarInteger(found);
}

// Hands the memory that the C library keeps from freed blocks back to the
// system (where the C library can): a worker that loaded its rows keeps
// only its shard, not the peak of the loading.
SEXP R_orvane_release_memory(void) {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  return R_NilValue;
}

SEXP R_orvane_shard_redraw_bound(SEXP nstart) {
  return Rf_ScalarReal(static_cast<double>(redraw_bound(Rf_asInteger(nstart))));
}

// The k mean directions (a p x k matrix), mean resultant lengths and the
// rule's criterion of resultants S (p x k) and sizes m, as a fit of one
// process forms them from its final member sums: sum(m - |S|^2 / m) for
// the criterion rule, sum |S| for cosine.
SEXP R_orvane_shard_summary(SEXP resultants, SEXP sizes, SEXP rule) {
  const char *const entry = "R_orvane_shard_summary";
  SEXP dim = Rf_getAttrib(resultants, R_DimSymbol);
  if (TYPEOF(resultants) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
    Rf_error("%s: 'resultants' must be a double matrix", entry);
  const int p = INTEGER(dim)[0], k = INTEGER(dim)[1];
  if (TYPEOF(sizes) != INTSXP || XLENGTH(sizes) != k) Rf_error("%s: 'sizes' must be k integers", entry);
  const int r = read_rule(rule, entry);
  const char *names[] = {"centers", "rbar", "criterion", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP centres = Rf_allocMatrix(REALSXP, p, k);
  SET_VECTOR_ELT(out, 0, centres);
  SEXP rbar = Rf_allocVector(REALSXP, k);
  SET_VECTOR_ELT(out, 1, rbar);
  std::memcpy(REAL(centres), REAL(resultants), static_cast<size_t>(p) * k * sizeof(double));
  double value = 0.0;
  for (int l = 0; l < k; ++l) {
    const double m = INTEGER(sizes)[l];
    const double len = unitnorm_sphere(REAL(centres) + static_cast<size_t>(l) * p, p);
    REAL(rbar)[l] = m > 0.0 ? len / m : 0.0;
    if (r == ORV_RULE_COSINE)
      value += len;
    else if (m > 0.0)
      value += m - len * len / m;
  }
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(value));
  UNPROTECT(1);
  return out;
}

}  // extern "C"
