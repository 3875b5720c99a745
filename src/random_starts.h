// Random starts over any row store of rows.h: k rows drawn from R's stream
// by srswor as seeds, a start that leaves a seed without members drawn
// again and counted, within a bound; and D^2 seeding.  rand_inits and the
// fits of every store draw through the one loop below, so that the same
// rows give the same draws.
#ifndef ORVANE_RANDOM_STARTS_H
#define ORVANE_RANDOM_STARTS_H

#include <algorithm>
#include <cmath>
#include <utility>

#include "array.h"
#include "host.h"
#include "orvane.h"
#include "seed_counter.h"
#include "threads.h"

class RandomStartVisitor {
 public:
  // Called with the k seed rows of every kept start, the labelling by the
  // nearest seed and its criterion value; false stops the draws.
  virtual bool kept(double **seeds, const int *labels, double value) = 0;

 protected:
  ~RandomStartVisitor() = default;
};

// Draws nstart kept starts as rand_inits does and offers each; returns the
// run status of the draws (as rand_inits), and prints the same closing line.
// With to_distinct, after many starts in a row that left a seed without
// members the seeds are drawn from the distinct rows.  Each start's rows are
// labelled on up to threads threads, with the same labels and value.
int each_random_start(double **x, int n, int p, int k, int nstart, RandomStartVisitor &visit,
                      bool to_distinct, int threads = 1);

// Greedy D^2 seeding weighs at most this many candidates a seed (2 +
// floor(ln k) stays below it for every k an int can hold).
constexpr int kMostSpreadCandidates = 24;
// The rows of a block of the seeding: every sum over the rows (a
// candidate's potential, the total of the draws) is formed a block at a
// time, the rows in order, and then the blocks' sums are added in order,
// so that the sums do not depend on how the blocks are shared among
// threads.  The threads take whole blocks.
constexpr int kSpreadBlock = 512;
// The rows whose distances to the candidates are formed together.
constexpr int kSpreadRows = 16;
// The share of a seeding's work that decides its threads (see spread_seeds):
// counted whole, 5,000 rows of 500 coordinates with 50 seeds took 0.76 s on
// one thread, 1.35 s on 4 and 6.4 s on 15 (0.36 s on 4 at this share).
constexpr double kSeedWorkShare = 1.0 / 16;

// Rows labelled at once by label_rows: their distances to the seeds are
// formed side by side (each still summed over the coordinates in order).
constexpr int kLabelRows = 16;

// Labels every one of the n dense rows x with its nearest of the k seeds
// exactly as assign_closest does, counts the labels, and returns the
// criterion value of the labelling exactly as obj_function computes it.
// The seeds are read from a transposed copy t (p * k doubles: coordinate c
// of seed j at t[c*k + j]) so that the k distances of a row, and those of a
// block of rows, are accumulated side by side; each distance is still
// summed over the coordinates in order, so distances, labels and value are
// bit for bit those of the two routines.  dist holds the distances of
// kLabelRows rows (kLabelRows * k doubles) a thread of up to threads; with
// nearest (n doubles) and more than one thread the blocks of rows are
// labelled in parallel, the counts and the value then formed in row order.
double label_rows(double **x, int n, int p, int k, double **seeds, int *labels, int *counts,
                  double *t, double *dist, double *nearest, int threads);

// One row of a D^2 seeding, from R's stream (the caller holds the RNG
// state): for the first seed a row drawn uniformly, for a later one a row
// drawn with probability proportional to nearest[i], its distance to the
// nearest seed so far; block_sums holds the sums of nearest over the
// blocks of kSpreadBlock rows.  The row drawn is the first whose running
// sum (the sums of the blocks before its own, then its own block's
// distances up to it) passes the total times a uniform deviate.  -1 when
// no row is apart from every seed.
int spread_seed_row(int n, bool first, const double *nearest, const double *block_sums);

// The candidates that greedy D^2 seeding weighs for every seed after the
// first: 2 + floor(ln k).
inline int greedy_candidates(int k) {
  return 2 + (k > 1 ? static_cast<int>(std::floor(std::log(static_cast<double>(k)))) : 0);
}

// Scratch of D^2 seedings of n rows with up to candidates candidates a
// seed: every row's distance to its nearest seed so far, and the same with
// each candidate for the next seed counted in; and the sums of each of
// them over the blocks of rows.
struct SpreadScratch {
  Scratch<double> distances, sums;
  int n = 0, candidates = 0, blocks = 0;
  bool obtain(int n_, int candidates_, const char *unit, const char *func) {
    n = n_ > 0 ? n_ : 0;
    candidates = candidates_ < 1 ? 1
                 : candidates_ > kMostSpreadCandidates ? kMostSpreadCandidates
                                                       : candidates_;
    blocks = (n + kSpreadBlock - 1) / kSpreadBlock;
    distances = ORV_SCRATCH(double, static_cast<long long>(candidates + 1) * n, unit, func);
    sums = ORV_SCRATCH(double, static_cast<long long>(candidates + 1) * (blocks > 0 ? blocks : 1),
                       unit, func);
    return distances && sums;
  }
};

// Greedy D^2 seeding of k seeds among n rows from R's stream, into picks:
// the first seed a row drawn uniformly; for every further one, candidates
// rows (at most those work was obtained for) each drawn with probability
// proportional to its distance to the nearest seed so far
// (spread_seed_row), and the one kept that leaves the smallest potential,
// the sum over the rows of the distance to the nearest seed (formed by
// blocks, as kSpreadBlock says; the first of equal potentials).  One
// candidate is plain D^2 seeding.  All candidates of a seed are drawn
// before any is weighed (the draws only read the distances to the seeds
// already kept), then weighed together in one pass over the rows: place(c,
// count) puts the count candidate rows c[0 .. count - 1] in place,
// distances(i, m, d) gives the distances of rows i .. i + m - 1 (m at most
// kSpreadRows) to them, row i + r's to candidate q at d[r *
// kMostSpreadCandidates + q] (d has room for the count rounded up to a
// multiple of 8), and clear(c, count) takes them away again.  The whole
// seeding runs in one parallel region of up to threads threads (pass_work,
// the work of the n distances to one candidate, decides how many), the
// draws on the calling thread; each row's distances are formed on their
// own and every sum by blocks, so the seeds do not depend on the count.
// False when fewer than k rows are apart from the seeds.
template <class Place, class Distances, class Clear>
bool spread_seeds(int n, int k, int candidates, int *picks, SpreadScratch &work, int threads,
                  double pass_work, Place place, Distances distances, Clear clear) {
  if (candidates > work.candidates) candidates = work.candidates;
  if (candidates < 1) candidates = 1;
  const int blocks = work.blocks;
  // A seed's distances count for kSeedWorkShare of the work its threads
  // are given (each seed meets its threads twice, and a thread that is not
  // running holds every meeting up), and no more threads than blocks.
  int team = orv::region_threads(threads, pass_work * candidates * kSeedWorkShare);
  if (team > blocks) team = blocks > 1 ? blocks : 1;
  // Column q < candidates: every row's distance with candidate q counted in,
  // and its block sums; column candidates: the distances to the nearest
  // seed so far.  A kept candidate's column changes place with the latter.
  double *column[kMostSpreadCandidates + 1], *column_sums[kMostSpreadCandidates + 1];
  for (int q = 0; q <= candidates; ++q) {
    column[q] = work.distances.get() + static_cast<size_t>(q) * n;
    column_sums[q] = work.sums.get() + static_cast<size_t>(q) * blocks;
  }
  double *&nearest = column[candidates];
  double *&nearest_sums = column_sums[candidates];
  int drawn[kMostSpreadCandidates];
  int count = 0;       // the candidates of the present seed
  bool first = true;   // the present seed is the first
  bool ok = true;
  // The candidates of seed s, drawn on the calling thread, put in place.
  const auto draw = [&](int s) {
    first = s == 0;
    count = first ? 1 : candidates;
    for (int q = 0; q < count; ++q) {
      drawn[q] = spread_seed_row(n, first, nearest, nearest_sums);
      if (drawn[q] < 0) return false;
    }
    place(static_cast<const int *>(drawn), count);
    return true;
  };
  // Block b's distances with every candidate counted in, and their sums.
  const auto weigh_block = [&](int b) {
    const int from = b * kSpreadBlock, to = n - from < kSpreadBlock ? n : from + kSpreadBlock;
    double sum[kMostSpreadCandidates];
    double d[kSpreadRows * kMostSpreadCandidates];
    for (int q = 0; q < count; ++q) sum[q] = 0.0;
    for (int i = from; i < to; i += kSpreadRows) {
      const int m = to - i < kSpreadRows ? to - i : kSpreadRows;
      distances(i, m, d);
      for (int r = 0; r < m; ++r) {
        const double *dr = d + static_cast<size_t>(r) * kMostSpreadCandidates;
        const double near = first ? 0.0 : nearest[i + r];
        for (int q = 0; q < count; ++q) {
          const double v = (first || dr[q] < near) ? dr[q] : near;
          column[q][i + r] = v;
          sum[q] += v;
        }
      }
    }
    for (int q = 0; q < count; ++q) column_sums[q][b] = sum[q];
  };
  // The candidate of seed s that leaves the smallest potential, kept.
  const auto keep = [&](int s) {
    int kept = 0;
    double kept_potential = 0.0;
    for (int q = 0; q < count && !first; ++q) {
      double potential = 0.0;
      for (int b = 0; b < blocks; ++b) potential += column_sums[q][b];
      if (q == 0 || potential < kept_potential) {
        kept = q;
        kept_potential = potential;
      }
    }
    picks[s] = drawn[kept];
    std::swap(column[kept], nearest);
    std::swap(column_sums[kept], nearest_sums);
    clear(static_cast<const int *>(drawn), count);
  };
  GetRNGstate();
  if (team <= 1) {
    for (int s = 0; s < k && ok; ++s) {
      ok = draw(s);
      if (!ok) break;
      for (int b = 0; b < blocks; ++b) weigh_block(b);
      keep(s);
    }
  } else {
#ifdef _OPENMP
#pragma omp parallel num_threads(team)
#endif
    {
      // Two meetings a seed: after the blocks are weighed, and after the
      // calling thread has kept a candidate and drawn the next seed's.
#ifdef _OPENMP
#pragma omp master
#endif
      ok = draw(0);
#ifdef _OPENMP
#pragma omp barrier
#endif
      for (int s = 0; s < k && ok; ++s) {
#ifdef _OPENMP
#pragma omp for schedule(dynamic, 1)
#endif
        for (int b = 0; b < blocks; ++b) weigh_block(b);
#ifdef _OPENMP
#pragma omp master
#endif
        {
          keep(s);
          if (s + 1 < k) ok = draw(s + 1);
        }
#ifdef _OPENMP
#pragma omp barrier
#endif
      }
    }
  }
  PutRNGstate();
  return ok;
}

// How the starts of one call redraw: thrown-away starts allowed before the
// redrawing gives up, and, for the fits of the R layer, how many thrown in
// a row before the seeds are drawn from the distinct rows instead (heavily
// repeated data, where a sample of k rows seldom holds k different ones,
// would otherwise use up the redraws; rand_inits keeps to its bound).
long long redraw_bound(int nstart);
constexpr long long kThrownInARow = 100;

// The end of the redraws once thrown starts reached the bound: the report
// (when the fit is not quiet) and the run status, an error when no start
// was kept.
int redraws_used_up(long long thrown, int taken, int nstart);
// The data hold fewer than k distinct rows: the report and the status.
int too_few_distinct_rows(int k);


// The finite rows of the store with every repeat left out (the first of
// equal rows kept), sorted by their coordinates, then by number, into
// rows; returns their number.
template <class Rows>
int distinct_rows(const Rows &x, int *rows) {
  int m = 0;
  for (int i = 0; i < x.n; ++i)
    if (x.finite(i)) rows[m++] = i;
  std::sort(rows, rows + m, [&](int a, int b) {
    const int c = x.compare(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  int d = 0;
  for (int q = 0; q < m; ++q)
    if (d == 0 || x.compare(rows[d - 1], rows[q]) != 0) rows[d++] = rows[q];
  return d;
}

// True when some sample of k rows can give every seed a member.  A seed
// keeps a member when it is a finite row apart from every earlier seed (it
// is then nearest to itself); the later of two equal seeds never does.  A
// row with a non-finite coordinate is at an infinite or NaN distance from
// every seed, so it only ever falls to the first seed.  Hence: k distinct
// finite rows, or k - 1 of them and a non-finite row.  Rows of no
// coordinates are all the same row.  reps receives up to k row numbers.
template <class Rows>
bool has_k_distinct_rows(const Rows &x, int k, int *reps) {
  int found = 0;
  bool nonfinite = false;
  for (int i = 0; i < x.n && found < k; ++i) {
    if (!x.finite(i)) {
      nonfinite = true;
      continue;
    }
    bool fresh = true;
    for (int r = 0; r < found && fresh; ++r) fresh = x.compare(i, reps[r]) != 0;
    if (fresh) reps[found++] = i;
  }
  return found + (nonfinite ? 1 : 0) >= k;
}

// Draws random starts until nstart have been kept: k rows of the store by
// srswor into sample, judged by every_seed_kept(sample) (whether the
// labelling by the nearest seed leaves every seed a member).  A start that
// does not is counted in the counter file and drawn again, within
// redraw_bound (with to_distinct, from the distinct rows after
// kThrownInARow thrown in a row).  Each kept start is handed to
// kept(sample), which returns false to stop.  Returns the run status of the
// draws; its reports are left out when the fit is quiet.  reps holds k ints
// of scratch; unit and func name the draws in out-of-memory reports.
template <class Rows, class Judge, class Kept>
int draw_random_starts(const Rows &x, int k, int nstart, bool to_distinct, int *sample,
                       int *reps, const char *unit, const char *func, Judge every_seed_kept,
                       Kept kept) {
  int taken = 0;
  long long thrown = 0, in_a_row = 0;
  const long long bound = redraw_bound(nstart);
  bool distinct_checked = false;
  Scratch<int> distinct;  // the distinct rows, once the draws turn to them
  int distinct_count = 0;
  while (taken < nstart) {
    if (orv_interrupt_pending()) return ORV_STATUS_INTERRUPTED;
    if (to_distinct && !distinct && in_a_row >= kThrownInARow) {
      distinct = ORV_SCRATCH(int, x.n, unit, func);
      if (!distinct) return ORV_STATUS_NOMEM;
      distinct_count = distinct_rows(x, distinct.get());
    }
    const int drawn = distinct ? srswor(distinct_count, k, sample) : srswor(x.n, k, sample);
    if (drawn != 0) return drawn == 1 ? ORV_STATUS_NOSEEDS : ORV_STATUS_NOMEM;
    if (distinct)
      for (int q = 0; q < k; ++q) sample[q] = distinct[sample[q]];
    if (!every_seed_kept(static_cast<const int *>(sample))) {
      orv_seed_counter::count_thrown_start();
      ++thrown;
      ++in_a_row;
      if (!distinct_checked) {
        distinct_checked = true;
        if (!has_k_distinct_rows(x, k, reps)) return too_few_distinct_rows(k);
      }
      if (thrown >= bound) return redraws_used_up(thrown, taken, nstart);
      continue;
    }
    ++taken;
    in_a_row = 0;
    if (!kept(static_cast<const int *>(sample))) return ORV_STATUS_OK;
  }
  return ORV_STATUS_OK;
}

#endif  // ORVANE_RANDOM_STARTS_H
