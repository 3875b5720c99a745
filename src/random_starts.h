// Every random start of rand_inits, offered in turn: the same draws from
// R's stream, the same redraws of starts that leave a seed without members.
#ifndef ORVANE_RANDOM_STARTS_H
#define ORVANE_RANDOM_STARTS_H

#include "host.h"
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

// D^2 seeding of k seeds among n rows from R's stream: the first a row drawn
// uniformly, every further one drawn with probability proportional to
// nearest[i], its distance to the nearest seed so far.  For each pick,
// take(s, pick) makes row pick seed s, distance(i) gives row i's distance
// to it (formed on up to threads threads, each row's on its own, so the
// seeds do not depend on the count; pass_work, the work of the n distances,
// decides how many), then release(pick).  False when fewer than k rows are
// apart from the seeds.
template <class Take, class Distance, class Release>
bool spread_seeds(int n, int k, double *nearest, int threads, double pass_work, Take take,
                  Distance distance, Release release) {
  const int team = orv::region_threads(threads, pass_work);
  GetRNGstate();
  bool ok = true;
  for (int s = 0; s < k; ++s) {
    const int pick = spread_seed_row(n, s == 0, nearest);
    if (pick < 0) {
      ok = false;
      break;
    }
    take(s, pick);
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
#endif
    for (int i = 0; i < n; ++i) {
      const double dist = distance(i);
      if (s == 0 || dist < nearest[i]) nearest[i] = dist;
    }
    release(pick);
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

#endif  // ORVANE_RANDOM_STARTS_H
