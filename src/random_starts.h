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

// One row of a D^2 seeding, from R's stream (the caller holds the RNG
// state): for the first seed a row drawn uniformly, for a later one a row
// drawn with probability proportional to nearest[i], its distance to the
// nearest seed so far.  -1 when no row is apart from every seed.
int spread_seed_row(int n, bool first, const double *nearest);

// The candidates that greedy D^2 seeding weighs for every seed after the
// first: 2 + floor(ln k).
inline int greedy_candidates(int k) {
  return 2 + (k > 1 ? static_cast<int>(std::floor(std::log(static_cast<double>(k)))) : 0);
}

// Scratch of a D^2 seeding of n rows: every row's distance to its nearest
// seed so far, and the same with a candidate for the next seed, twice (the
// candidate in hand and the best one yet).
struct SpreadScratch {
  Scratch<double> nearest, trial, best;
  bool obtain(int n, const char *unit, const char *func) {
    nearest = ORV_SCRATCH(double, n, unit, func);
    trial = ORV_SCRATCH(double, n, unit, func);
    best = ORV_SCRATCH(double, n, unit, func);
    return nearest && trial && best;
  }
};

// Greedy D^2 seeding of k seeds among n rows from R's stream, into picks:
// the first seed a row drawn uniformly; for every further one, candidates
// rows each drawn with probability proportional to its distance to the
// nearest seed so far (spread_seed_row), and the one kept that leaves the
// smallest potential, the sum over the rows in row order of the distance
// to the nearest seed (the first of equal potentials).  One candidate is
// plain D^2 seeding.  For each candidate, place(pick) puts row pick in
// place, distance(i) gives row i's distance to it (formed on up to threads
// threads, each row's on its own, so the seeds do not depend on the count;
// pass_work, the work of the n distances, decides how many), then
// clear(pick).  False when fewer than k rows are apart from the seeds.
template <class Place, class Distance, class Clear>
bool spread_seeds(int n, int k, int candidates, int *picks, SpreadScratch &work, int threads,
                  double pass_work, Place place, Distance distance, Clear clear) {
  const int team = orv::region_threads(threads, pass_work);
  double *nearest = work.nearest.get(), *trial = work.trial.get(), *best = work.best.get();
  // Every row's distance to the nearest seed, the candidate pick counted in.
  const auto weigh = [&](int pick, double *to) {
    place(pick);
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
#endif
    for (int i = 0; i < n; ++i) {
      const double dist = distance(i);
      to[i] = (to == nearest || dist < nearest[i]) ? dist : nearest[i];
    }
    clear(pick);
  };
  GetRNGstate();
  bool ok = true;
  for (int s = 0; s < k && ok; ++s) {
    if (s == 0) {
      picks[0] = spread_seed_row(n, true, nearest);
      weigh(picks[0], nearest);
      continue;
    }
    int kept = -1;
    double kept_potential = 0.0;
    for (int c = 0; c < candidates; ++c) {
      const int pick = spread_seed_row(n, false, nearest);
      if (pick < 0) {
        ok = false;
        break;
      }
      weigh(pick, trial);
      double potential = 0.0;
      for (int i = 0; i < n; ++i) potential += trial[i];
      if (kept < 0 || potential < kept_potential) {
        kept = pick;
        kept_potential = potential;
        std::swap(trial, best);
      }
    }
    if (!ok) break;
    picks[s] = kept;
    std::swap(nearest, best);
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
