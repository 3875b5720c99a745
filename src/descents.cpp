// The fit entry for dense rows, orvane_fit_rule: the exact rules through
// the fit pipeline (fit_pipeline.h) on the DenseRows store, the polar-domain
// start formed here first (it needs dense rows); and the dispersion rule's
// fit from the selected start.  Also orvane_descent, one descent of a rule.
#include <cstring>

#include "counted_fits.h"
#include "fit_pipeline.h"
#include "host.h"
#include "iteration.h"
#include "orvane.h"
#include "polar_start.h"
#include "random_starts.h"
#include "rules.h"
#include "trace.h"

namespace {

const char *const kUnit = "descents";

using orv::pipeline::exact_rule;
using orv::pipeline::final_summaries;
using orv::pipeline::kept_fault;
using orv::pipeline::run_rule;

// Keeps the labelling of the best random start (the first of the smallest
// criterion value), as rand_inits does.
class KeepBestLabels : public RandomStartVisitor {
 public:
  KeepBestLabels(int *labels, int n) : labels_(labels), n_(n) {}
  bool kept(double **, const int *labels, double value) override {
    if (!have_ || value < best_) {
      std::memcpy(labels_, labels, static_cast<size_t>(n_) * sizeof(int));
      if (value < best_) best_ = value;
      have_ = true;
    }
    return true;
  }
  bool found() const { return have_; }

 private:
  int *labels_;
  int n_;
  double best_ = kNoStart;
  bool have_ = false;
};

// The dispersion rule from the selected start.  When the closest-centre
// assignment to the starting centres leaves a cluster empty, the empty
// cluster's centre is moved to the row farthest from its own starting
// centre (taken from a cluster that keeps another member) and the
// iteration starts again; at most k such reseedings, counted in *reseeded.
int dispersion_fit(double **x, int n, int p, double **centres, int k, int *labels, int iter,
                   double *rbar, int *sizes, int nstart, int projection, int polar, int *ifault,
                   int *reseeded, int *passes) {
  const char *const func = "dispersion_fit";
  int status = orvanestarts(n, p, k, x, centres, projection, polar, nstart);
  if (status == ORV_STATUS_NOSEEDS) {
    // The random starts kept no start although k distinct rows may exist
    // (heavily repeated rows): draw again, turning to the distinct rows,
    // and start from the best of those starts as the start routine would.
    Scratch<int> best = ORV_SCRATCH(int, n, kUnit, func);
    if (!best) return ORV_STATUS_NOMEM;
    KeepBestLabels keep(best.get(), n);
    status = each_random_start(x, n, p, k, nstart, keep, true);
    if (status < 0) return status;
    if (!keep.found()) return ORV_STATUS_NOSEEDS;
    if (initials(x, n, p, k, sizes, centres, nullptr, best.get()) < 0) return ORV_STATUS_NOMEM;
    spherize(centres, k, p);
  }
  if (status < 0) return status;
  RowMatrix start = ORV_ROWS(k, p, kUnit, func);
  if (!start) return ORV_STATUS_NOMEM;
  const size_t row_bytes = static_cast<size_t>(p) * sizeof(double);
  for (int l = 0; l < k && row_bytes > 0; ++l) std::memcpy(start[l], centres[l], row_bytes);
  for (int attempt = 0;; ++attempt) {
    orv::dispersion_descent(x, n, p, centres, k, labels, sizes, iter, ifault, rbar, passes);
    if (*ifault != ORV_IFAULT_EMPTY || attempt == k) break;
    // The labels and sizes are those of the assignment to the start.
    for (int l = 0; l < k; ++l) {
      if (sizes[l] != 0) continue;
      int far = -1;
      double far_dist = -1.0;
      for (int i = 0; i < n; ++i) {
        if (sizes[labels[i]] <= 1) continue;
        const double dist = hw::sqdist(x[i], start[labels[i]], p);
        if (dist > far_dist) {
          far_dist = dist;
          far = i;
        }
      }
      if (far < 0) break;
      sizes[labels[far]] -= 1;
      labels[far] = l;
      sizes[l] = 1;
      if (row_bytes > 0) std::memcpy(start[l], x[far], row_bytes);
    }
    for (int l = 0; l < k && row_bytes > 0; ++l) std::memcpy(centres[l], start[l], row_bytes);
    *reseeded += 1;
  }
  if (*ifault == ORV_IFAULT_NOMEM) return ORV_STATUS_NOMEM;
  if (*ifault == ORV_IFAULT_INTERRUPTED) return ORV_STATUS_INTERRUPTED;
  return status;
}

}  // namespace

extern "C" {

void orvane_descent(double **x, int n, int p, double **c, int k, int *labels, int *nc,
                    int iter, int *ifault, double *rbar, int rule, double *criterion) {
  if (!exact_rule(rule)) {
    orvane(x, n, p, c, k, labels, nc, iter, ifault, rbar);
    return;
  }
  const char *const func = "orvane_descent";
  hw::IterationScratch t;
  t.obtain_ic2(n, kUnit, func);
  if (k <= 1 || n <= k || n > (1 << 30)) {
    *ifault = ORV_IFAULT_BADSIZE;
    return;
  }
  Scratch<double> squares = ORV_SCRATCH(double, n, kUnit, func);
  hw::ExactRuleScratch scratch;
  hw::BoundScratch bounds;
  if (!t.ic2 || !t.obtain_rest(n, k, kUnit, func, false) || !squares ||
      !scratch.obtain(p, k, kUnit, func) || !bounds.obtain(n, k, p, kUnit, func)) {
    *ifault = ORV_IFAULT_NOMEM;
    return;
  }
  hw::DenseRows::squares(x, n, p, squares.get());
  const hw::DenseRows rows{x, n, p, squares.get()};
  hw::InterruptPoll poll;
  run_rule(t, rows, c, k, labels, nc, iter, ifault, &poll, rule, scratch, &bounds);
  if (kept_fault(*ifault)) *criterion = final_summaries(rows, c, k, labels, nc, rbar, rule);
}

int orvane_fit_rule(double **x, int n, int p, double **centres, int k, int *labels, int iter,
                    double *rbar, int *sizes, int nstart, int start, int rule, int *ifault,
                    double *criterion, int *reseeded, int threads, int trace) {
  int passes = 0;
  return orv::fit_rule(x, n, p, centres, k, labels, iter, rbar, sizes, nstart, start, rule,
                       ifault, criterion, reseeded, threads, trace, &passes);
}

}  // extern "C"

int orv::fit_rule(double **x, int n, int p, double **centres, int k, int *labels, int iter,
                  double *rbar, int *sizes, int nstart, int start, int rule, int *ifault,
                  double *criterion, int *reseeded, int threads, int trace, int *passes) {
  const char *const func = "orvane_fit_rule";
  const orv_trace::Scope console(trace);
  *passes = 0;
  threads = orv::clamp_threads(threads);
  // The polar start, when asked for, searches on the fit's threads.
  const orv::PolarThreads polar_threads(threads);
  *ifault = ORV_IFAULT_OK;
  *criterion = 0.0;
  *reseeded = 0;
  const bool polar = start == ORV_START_POLAR || start == ORV_START_POLAR_PROJECTED;
  const int projection = start == ORV_START_POLAR_PROJECTED;
  if (!exact_rule(rule)) {
    if (start == ORV_START_GIVEN && k >= 2 && n > k) {
      // One descent of the dispersion rule from the caller's centres.
      orv::dispersion_descent(x, n, p, centres, k, labels, sizes, iter, ifault, rbar, passes);
      if (*ifault == ORV_IFAULT_NOMEM) return ORV_STATUS_NOMEM;
      if (*ifault == ORV_IFAULT_INTERRUPTED) return ORV_STATUS_INTERRUPTED;
      return ORV_STATUS_OK;
    }
    if (start == ORV_START_SPREAD) return ORV_STATUS_NOSTART;
    if (k == 1 || n <= k)
      return run_orvane_fit(x, n, p, centres, k, labels, iter, rbar, sizes, nstart, projection,
                            polar, ifault);
    return dispersion_fit(x, n, p, centres, k, labels, iter, rbar, sizes, nstart, projection,
                          polar, ifault, reseeded, passes);
  }
  Scratch<double> squares = ORV_SCRATCH(double, n > 0 ? n : 1, kUnit, func);
  if (!squares) return ORV_STATUS_NOMEM;
  hw::DenseRows::squares(x, n, p, squares.get());
  const hw::DenseRows rows{x, n, p, squares.get()};
  orv::FitSettings settings{k, nstart, iter, start, rule, threads, func};
  const orv::FitOutput out{centres, labels, sizes, rbar, ifault, criterion, passes};
  int status = ORV_STATUS_OK;
  if (polar && orv::descent_sizes(n, k)) {
    // The polar-domain start (or, when it cannot be formed, the best random
    // start) gives the one set of starting centres.
    status = orvanestarts(n, p, k, x, centres, projection, 1, nstart);
    if (status < 0) return status;
    settings.start = ORV_START_GIVEN;
  }
  const int run = orv::fit(rows, settings, out);
  return run < 0 ? run : status;
}
