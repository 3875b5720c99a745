// Fits by the exact rules: every start is descended by the Hartigan-Wong
// driver with the criterion rule (the within-cluster sum of squares of the
// rows, sum(size * (1 - rbar^2)) on unit rows) or the cosine rule (the sum of
// the resultant lengths, sum(size * rbar)), and the best final partition is
// kept.  The starts are the random starts of rand_inits (the same draws from
// R's stream) or D^2 seedings.
#include <cmath>
#include <cstring>

#include "host.h"
#include "iteration.h"
#include "orvane.h"
#include "random_starts.h"
#include "rules.h"

namespace {

const char *const kUnit = "descents";

// A move must gain more than this in the rule's criterion (on unit rows the
// criteria are sums of n terms of order 1; gains below it are rounding).
constexpr double kMoveTolerance = 1e-12;

bool exact_rule(int rule) { return rule == ORV_RULE_CRITERION || rule == ORV_RULE_COSINE; }

// Unit-length mean directions and mean resultant lengths of the labelled
// clusters, from sums formed afresh in row order; returns the rule's
// criterion: sum(m - |S|^2 / m) for the criterion rule, sum |S| for cosine.
double final_summaries(double **x, int n, int p, double **c, int k, const int *labels, int *nc,
                       double *rbar, int rule) {
  hw::sum_members(x, n, p, c, k, labels, nc);
  double value = 0.0;
  for (int l = 0; l < k; ++l) {
    const double m = nc[l];
    const double len = unitnorm_sphere(c[l], p);
    rbar[l] = m > 0.0 ? len / m : 0.0;
    if (rule == ORV_RULE_COSINE)
      value += len;
    else if (m > 0.0)
      value += m - len * len / m;
  }
  return value;
}

// Whether criterion value a beats b (cosine: larger is better).
bool better(double a, double b, int rule) { return rule == ORV_RULE_COSINE ? a > b : a < b; }

// One descent from the k centres in c.
void descend(double **x, int n, int p, double **c, int k, int *labels, int *nc, int iter,
             int *ifault, int rule) {
  const hw::DriverCodes codes{ORV_IFAULT_NOMEM, true};
  if (rule == ORV_RULE_COSINE)
    hw::hartigan_wong(x, n, p, c, k, labels, nc, iter, ifault, kUnit, "orvane_descent", codes,
                      [&](const hw::Books &b) {
                        return hw::CosineRule{x, p, c, b, kMoveTolerance};
                      });
  else
    hw::hartigan_wong(x, n, p, c, k, labels, nc, iter, ifault, kUnit, "orvane_descent", codes,
                      [&](const hw::Books &b) {
                        return hw::MeanRule{x, p, c, b, kMoveTolerance};
                      });
}

// The best of the descents from the starts offered to it.
class BestDescent {
 public:
  BestDescent(double **x, int n, int p, int k, int iter, int rule)
      : x_(x), n_(n), p_(p), k_(k), iter_(iter), rule_(rule),
        centres_(ORV_ROWS(k, p, kUnit, "orvane_fit_rule")),
        labels_(ORV_SCRATCH(int, n, kUnit, "orvane_fit_rule")),
        sizes_(ORV_SCRATCH(int, k, kUnit, "orvane_fit_rule")),
        lengths_(ORV_SCRATCH(double, k, kUnit, "orvane_fit_rule")) {}
  bool ready() const { return centres_ && labels_ && sizes_ && lengths_; }

  // Descends from the centres seeds; false when the run has to stop (out of
  // memory or interrupted, in *ifault).  The best so far is written to the
  // outputs at once, so that they always hold a complete fit.
  bool offer(double **seeds, double **out_centres, int *out_labels, int *out_sizes,
             double *out_rbar, int *ifault, double *criterion) {
    const size_t row_bytes = static_cast<size_t>(p_) * sizeof(double);
    for (int l = 0; l < k_ && row_bytes > 0; ++l) std::memcpy(centres_[l], seeds[l], row_bytes);
    int fault = ORV_IFAULT_OK;
    descend(x_, n_, p_, centres_.get(), k_, labels_.get(), sizes_.get(), iter_, &fault, rule_);
    if (fault == ORV_IFAULT_NOMEM || fault == ORV_IFAULT_INTERRUPTED) {
      *ifault = fault;
      return false;
    }
    if (fault == ORV_IFAULT_EMPTY || fault == ORV_IFAULT_BADSIZE) {
      if (!have_) *ifault = fault;
      return true;
    }
    const double value = final_summaries(x_, n_, p_, centres_.get(), k_, labels_.get(),
                                         sizes_.get(), lengths_.get(), rule_);
    if (have_ && !better(value, *criterion, rule_)) return true;
    have_ = true;
    *criterion = value;
    *ifault = fault;
    for (int l = 0; l < k_ && row_bytes > 0; ++l)
      std::memcpy(out_centres[l], centres_[l], row_bytes);
    std::memcpy(out_labels, labels_.get(), static_cast<size_t>(n_) * sizeof(int));
    std::memcpy(out_sizes, sizes_.get(), static_cast<size_t>(k_) * sizeof(int));
    std::memcpy(out_rbar, lengths_.get(), static_cast<size_t>(k_) * sizeof(double));
    return true;
  }
  bool found() const { return have_; }

 private:
  double **x_;
  int n_, p_, k_, iter_, rule_;
  RowMatrix centres_;
  Scratch<int> labels_, sizes_;
  Scratch<double> lengths_;
  bool have_ = false;
};

// D^2 seeding: the first seed a row drawn uniformly, every further one a
// row drawn with probability proportional to its squared distance to the
// nearest seed so far (for the cosine rule 1 - cosine, the same order on unit
// rows).  Draws from R's stream.  False when fewer than k rows are apart.
bool seed_by_spread(double **x, int n, int p, int k, int rule, double **seeds, double *nearest) {
  GetRNGstate();
  bool ok = true;
  for (int s = 0; s < k && ok; ++s) {
    int pick = 0;
    if (s == 0) {
      pick = static_cast<int>(n * unif_rand());
      if (pick >= n) pick = n - 1;
    } else {
      double total = 0.0;
      for (int i = 0; i < n; ++i) total += nearest[i];
      if (!(total > 0.0)) {
        ok = false;
        break;
      }
      const double target = total * unif_rand();
      double run = 0.0;
      pick = -1;
      for (int i = 0; i < n; ++i) {
        if (nearest[i] <= 0.0) continue;
        run += nearest[i];
        pick = i;
        if (run > target) break;
      }
    }
    const double *chosen = x[pick];
    if (p > 0) std::memcpy(seeds[s], chosen, static_cast<size_t>(p) * sizeof(double));
    for (int i = 0; i < n; ++i) {
      double dist;
      if (rule == ORV_RULE_COSINE) {
        dist = 1.0 - hw::dot(x[i], chosen, p);
        if (dist < 0.0) dist = 0.0;
      } else {
        dist = hw::sqdist(x[i], chosen, p);
      }
      if (s == 0 || dist < nearest[i]) nearest[i] = dist;
    }
  }
  PutRNGstate();
  return ok;
}

// Offers every random start of rand_inits to the descents.
class DescendEach : public RandomStartVisitor {
 public:
  DescendEach(BestDescent &best, double **centres, int *labels, int *sizes, double *rbar,
              int *ifault, double *criterion)
      : best_(best), centres_(centres), labels_(labels), sizes_(sizes), rbar_(rbar),
        ifault_(ifault), criterion_(criterion) {}
  bool kept(double **seeds) override {
    return best_.offer(seeds, centres_, labels_, sizes_, rbar_, ifault_, criterion_);
  }

 private:
  BestDescent &best_;
  double **centres_;
  int *labels_, *sizes_;
  double *rbar_;
  int *ifault_;
  double *criterion_;
};

// The dispersion rule from the selected start.  When the closest-centre
// assignment to the starting centres leaves a cluster empty, the empty
// cluster's centre is moved to the row farthest from its own starting
// centre (taken from a cluster that keeps another member) and the
// iteration starts again; at most k such reseedings, counted in *reseeded.
int dispersion_fit(double **x, int n, int p, double **centres, int k, int *labels, int iter,
                   double *rbar, int *sizes, int nstart, int projection, int polar, int *ifault,
                   int *reseeded) {
  const char *const func = "dispersion_fit";
  const int status = orvanestarts(n, p, k, x, centres, projection, polar, nstart);
  if (status < 0) return status;
  RowMatrix start = ORV_ROWS(k, p, kUnit, func);
  if (!start) return ORV_STATUS_NOMEM;
  const size_t row_bytes = static_cast<size_t>(p) * sizeof(double);
  for (int l = 0; l < k && row_bytes > 0; ++l) std::memcpy(start[l], centres[l], row_bytes);
  for (int attempt = 0;; ++attempt) {
    orvane(x, n, p, centres, k, labels, sizes, iter, ifault, rbar);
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
  descend(x, n, p, c, k, labels, nc, iter, ifault, rule);
  if (*ifault == ORV_IFAULT_OK || *ifault == ORV_IFAULT_ITERLIMIT)
    *criterion = final_summaries(x, n, p, c, k, labels, nc, rbar, rule);
}

int orvane_fit_rule(double **x, int n, int p, double **centres, int k, int *labels, int iter,
                    double *rbar, int *sizes, int nstart, int start, int rule, int *ifault,
                    double *criterion, int *reseeded) {
  const char *const func = "orvane_fit_rule";
  *ifault = ORV_IFAULT_OK;
  *criterion = 0.0;
  *reseeded = 0;
  const bool polar = start == ORV_START_POLAR || start == ORV_START_POLAR_PROJECTED;
  if (!exact_rule(rule) || k == 1) {
    if (start == ORV_START_SPREAD) return ORV_STATUS_NOSTART;
    if (k == 1 || n <= k)
      return run_orvane_fit(x, n, p, centres, k, labels, iter, rbar, sizes, nstart,
                            start == ORV_START_POLAR_PROJECTED, polar, ifault);
    return dispersion_fit(x, n, p, centres, k, labels, iter, rbar, sizes, nstart,
                          start == ORV_START_POLAR_PROJECTED, polar, ifault, reseeded);
  }
  if (k < 2 || n <= k) {
    *ifault = ORV_IFAULT_BADSIZE;
    return ORV_STATUS_OK;
  }
  BestDescent best(x, n, p, k, iter, rule);
  if (!best.ready()) return ORV_STATUS_NOMEM;

  int status = ORV_STATUS_OK;
  if (polar) {
    // The polar-domain start (or, when it cannot be formed, the best random
    // start) gives one set of starting centres.
    RowMatrix seeds = ORV_ROWS(k, p, kUnit, func);
    if (!seeds) return ORV_STATUS_NOMEM;
    status = orvanestarts(n, p, k, x, seeds.get(), start == ORV_START_POLAR_PROJECTED, 1, nstart);
    if (status < 0) return status;
    if (!best.offer(seeds.get(), centres, labels, sizes, rbar, ifault, criterion))
      return *ifault == ORV_IFAULT_INTERRUPTED ? ORV_STATUS_INTERRUPTED : ORV_STATUS_NOMEM;
  } else if (start == ORV_START_SPREAD) {
    RowMatrix seeds = ORV_ROWS(k, p, kUnit, func);
    Scratch<double> nearest = ORV_SCRATCH(double, n, kUnit, func);
    if (!seeds || !nearest) return ORV_STATUS_NOMEM;
    for (int s = 0; s < nstart; ++s) {
      if (orv_interrupt_pending()) return ORV_STATUS_INTERRUPTED;
      if (!seed_by_spread(x, n, p, k, rule, seeds.get(), nearest.get()))
        return ORV_STATUS_NOSEEDS;
      if (!best.offer(seeds.get(), centres, labels, sizes, rbar, ifault, criterion))
        return *ifault == ORV_IFAULT_INTERRUPTED ? ORV_STATUS_INTERRUPTED : ORV_STATUS_NOMEM;
    }
  } else {
    DescendEach visit(best, centres, labels, sizes, rbar, ifault, criterion);
    status = each_random_start(x, n, p, k, nstart, visit);
    if (status == ORV_STATUS_OK && (*ifault == ORV_IFAULT_NOMEM))
      status = ORV_STATUS_NOMEM;
    if (status == ORV_STATUS_OK && (*ifault == ORV_IFAULT_INTERRUPTED))
      status = ORV_STATUS_INTERRUPTED;
    if (status < 0) return status;
  }
  if (!best.found() && *ifault == ORV_IFAULT_OK) *ifault = ORV_IFAULT_EMPTY;
  return status;
}

}  // extern "C"
