// Internal pieces of the deterministic start in the polar domain, shared by
// the units it spans (polar_grid, starts, kmeans, hc, hclassify): the size
// check of its grid, an interrupt poll paced by the work done, and the
// variants of kmeans and hclassify that answer an interrupt.  None of this
// is exported.
#ifndef ORVANE_POLAR_START_H
#define ORVANE_POLAR_START_H

#include "host.h"

namespace orv {

// The grid of the partition of n points in d coordinates into k groups: m
// axis centres per coordinate, ngrid = m^d grid points, thinned in batches
// of cap rows.
struct GridShape {
  int m, ngrid, cap;
};

// 0 with the shape filled in when the grid partition can be tried; 1 when
// it cannot: silently for n < 1, d < 1, k < 2 or k > n, after a report
// (naming starts_in_polar_domain) when the grid or a batch is beyond the
// 32-bit index range.  Allocates nothing and reads no data, so callers can
// ask before any work is done.
int polar_grid_shape(int n, int d, int k, GridShape *shape);

// Interrupt polling paced by the work done: spend(w) records w units of
// work (coordinate operations, say) and asks the host only once kPollWork
// units have gone by since the last question, so that polling costs
// nothing measurable however fine the loop it sits in.  Once the user has
// asked to interrupt every later answer is true.  It never jumps.
class WorkPoll {
 public:
  // About a millisecond of work between two questions.
  static constexpr long long kPollWork = 1LL << 20;

  bool spend(long long work) {
    if (stop_) return true;
    done_ += work;
    if (done_ < kPollWork) return false;
    done_ = 0;
    stop_ = orv_interrupt_pending() != 0;
    return stop_;
  }
  bool seen() const { return stop_; }

 private:
  long long done_ = 0;
  bool stop_ = false;
};

// The threads that the polar start's nearest-candidate searches (the grid
// thinning and the final labelling) may use on the calling thread: 1 unless
// a fit entry set its own count for the time of the call.  The results are
// the same for every count.
int polar_threads();
class PolarThreads {
 public:
  explicit PolarThreads(int threads);
  ~PolarThreads();
  PolarThreads(const PolarThreads &) = delete;
  PolarThreads &operator=(const PolarThreads &) = delete;

 private:
  int before_;
};

// kmeans (same arguments, results and fault codes) polling for an interrupt
// between its stages and every kPollWork units of work inside them, the
// initial assignment included.  Returns true when the user asked to
// interrupt: the run then stopped early, the labels, sizes and centres hold
// whatever the run had reached and *ifault is not meaningful.  Its scratch
// is obtained before the labels are touched, so that without it (fault 4)
// the labels are as they were.
bool kmeans_interruptible(double **x, int n, int p, double **c, int k, int *ic1, int *nc, int iter,
                          double *wss, int *ifault);

// hc with the same polling: true when interrupted, the merges then being
// the placeholder sequence that hc writes when it cannot cluster.
bool hc_interruptible(int n, int p, int method, double **x, int *ia, int *ib, double *crit);

// hclassify with the same polling: true when interrupted, the labels then
// untouched.
bool hclassify_interruptible(int n, int p, double **x, int method, int g, int *labels);

}  // namespace orv

#endif  // ORVANE_POLAR_START_H
