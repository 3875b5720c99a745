// Euclidean k-means by the Hartigan-Wong scheme: the driver of iteration.h
// run with the mean rule of rules.h, then the final means and
// within-cluster sums of squares.  The exported kmeans never polls for an
// interrupt; the variant that the polar start runs does (polar_start.h).
#include "orvane.h"

#include <algorithm>

#include "iteration.h"
#include "polar_start.h"
#include "rules.h"

namespace {

const char *const kUnit = "kmeans";
// Fault code of a run whose scratch could not be had (after the
// out-of-memory report; the centres are then left as given).
constexpr int kNoScratch = ORV_KMEANS_IFAULT_NOMEM;
// The step numbers of the iteration run up to 2n, so n may not pass 2^30.
constexpr int kMaxRows = 1 << 30;

// False, with fault 3 and a report, when n is beyond kMaxRows.
bool rows_fit(int n, int *ifault) {
  if (n <= kMaxRows) return true;
  REprintf("kmeans: %d observations are too many (at most 2^30); no iteration\n", n);
  *ifault = ORV_IFAULT_BADSIZE;
  return false;
}

// The mean rule asking for an interrupt as the work goes by: the initial
// assignment in blocks of rows, and every row weighed in the optimal
// transfer or the quick pass, count their distances (k p, or p, units of
// work), and the poll is asked once WorkPoll::kPollWork units have gone by.
// Once the user has asked, no candidate is weighed and nothing moves, so
// that the stage under way runs out at once and the driver's next poll
// ends the run.  The arithmetic is that of MeanRule.
struct PolledMeanRule : hw::MeanRule {
  hw::InterruptPoll *poll;
  long long row_work;  // k p: the distances of one row to every centre
  long long done;      // work since the last question

  bool spend(long long work) {
    if (poll->seen()) return true;
    done += work;
    if (done < orv::WorkPoll::kPollWork) return false;
    done = 0;
    return poll->pending();
  }
  // Rows are assigned independently, so blocks give the same labels as
  // one pass.  Rows left when the user asks get the first two clusters, so
  // that every label stays in range.
  void assign(int n, int k, int *ic1, int *ic2) {
    const long long per = (orv::WorkPoll::kPollWork + row_work - 1) / row_work;
    for (int i0 = 0; i0 < n;) {
      const int len = static_cast<int>(std::min<long long>(per, n - i0));
      hw::assign_two_closest(x + i0, len, p, c, k, ic1 + i0, ic2 + i0);
      i0 += len;
      if (spend(len * row_work)) {
        for (int i = i0; i < n; ++i) {
          ic1[i] = 0;
          ic2[i] = 1;
        }
        return;
      }
    }
  }
  double insertion(int i, int l) {
    spend(row_work);
    return MeanRule::insertion(i, l);
  }
  bool improve(int i, int l, double *r2) const {
    return !poll->seen() && MeanRule::improve(i, l, r2);
  }
  bool moves(double r2, double d) const { return !poll->seen() && MeanRule::moves(r2, d); }
  bool quick_moves(int i, int l2, double d) {
    return !spend(p) && MeanRule::quick_moves(i, l2, d);
  }
};

// Means from the labels and the sums of squares about them, coordinate by
// coordinate.
void final_means(double **x, int n, int p, double **c, int k, const int *ic1, const int *nc,
                 double *wss) {
  for (int l = 0; l < k; ++l) {
    wss[l] = 0.0;
    for (int j = 0; j < p; ++j) c[l][j] = 0.0;
  }
  for (int i = 0; i < n; ++i) {
    double *cl = c[ic1[i]];
    const double *xi = x[i];
    for (int j = 0; j < p; ++j) cl[j] += xi[j];
  }
  for (int j = 0; j < p; ++j) {
    for (int l = 0; l < k; ++l) c[l][j] /= nc[l];
    for (int i = 0; i < n; ++i) {
      const double da = x[i][j] - c[ic1[i]][j];
      wss[ic1[i]] += da * da;
    }
  }
}

}  // namespace

extern "C" void optra(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
                      double *an1, double *an2, int *ncp, double *d, int *itran, int *live,
                      int *indx) {
  const hw::Books b{ic1, ic2, nc, an1, an2, d, itran, live, ncp};
  hw::MeanRule rule{x, p, c, b};
  hw::optimal_transfer(rule, n, k, b, indx);
}

extern "C" void qtran(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
                      double *an1, double *an2, int *ncp, double *d, int *itran, int *indx) {
  (void)k;
  const hw::Books b{ic1, ic2, nc, an1, an2, d, itran, nullptr, ncp};
  hw::MeanRule rule{x, p, c, b};
  hw::quick_transfer(rule, n, b, indx);
}

extern "C" void kmeans(double **x, int n, int p, double **c, int k, int *ic1, int *nc, int iter,
                       double *wss, int *ifault) {
  if (!rows_fit(n, ifault)) return;
  hw::hartigan_wong(x, n, p, c, k, ic1, nc, iter, ifault, kUnit, "kmeans",
                    hw::DriverCodes{kNoScratch, nullptr},
                    [&](const hw::Books &b) { return hw::MeanRule{x, p, c, b}; });
  if (*ifault == ORV_IFAULT_OK || *ifault == ORV_IFAULT_ITERLIMIT)
    final_means(x, n, p, c, k, ic1, nc, wss);
}

bool orv::kmeans_interruptible(double **x, int n, int p, double **c, int k, int *ic1, int *nc,
                               int iter, double *wss, int *ifault) {
  if (!rows_fit(n, ifault)) return false;
  if (k <= 1 || n <= k) {
    *ifault = ORV_IFAULT_BADSIZE;
    return false;
  }
  hw::IterationScratch t;
  if (!t.obtain(n, k, kUnit, "kmeans")) {
    *ifault = kNoScratch;
    return false;
  }
  hw::InterruptPoll poll;
  const long long row_work = static_cast<long long>(k) * (p > 0 ? p : 1);
  hw::hartigan_wong_in(t, n, k, ic1, nc, iter, ifault, &poll, false, [&](const hw::Books &b) {
    return PolledMeanRule{{x, p, c, b}, &poll, row_work, 0};
  });
  if (poll.seen()) return true;
  if (*ifault == ORV_IFAULT_OK || *ifault == ORV_IFAULT_ITERLIMIT)
    final_means(x, n, p, c, k, ic1, nc, wss);
  return false;
}
