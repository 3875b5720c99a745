// Fits by the exact rules: every start is descended by the Hartigan-Wong
// driver with the criterion rule (the within-cluster sum of squares of the
// rows, sum(size * (1 - rbar^2)) on unit rows) or the cosine rule (the sum of
// the resultant lengths, sum(size * rbar)), and the best final partition is
// kept.  The starts are the random starts of rand_inits (the same draws from
// R's stream), D^2 seedings, or the polar-domain start.  All starts are
// drawn first, on the calling thread; the descents then run in parallel, one
// whole descent per thread at a time, so that the fit does not depend on the
// number of threads.  Also the dispersion rule's fit for the R layer.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "counted_fits.h"
#include "host.h"
#include "iteration.h"
#include "orvane.h"
#include "random_starts.h"
#include "rules.h"
#include "sparse.h"
#include "threads.h"
#include "trace.h"

namespace {

const char *const kUnit = "descents";

// A move must gain more than this in the rule's criterion (on unit rows the
// criteria are sums of n terms of order 1; gains below it are rounding).
constexpr double kMoveTolerance = 1e-12;

bool exact_rule(int rule) { return rule == ORV_RULE_CRITERION || rule == ORV_RULE_COSINE; }

// A descent whose partition can be kept: converged or stopped by the limit.
bool kept_fault(int fault) { return fault == ORV_IFAULT_OK || fault == ORV_IFAULT_ITERLIMIT; }

// Whether criterion value a beats b (cosine: larger is better).
bool better(double a, double b, int rule) { return rule == ORV_RULE_COSINE ? a > b : a < b; }

// Member sums of the labelled clusters over a row store, rows added in
// order (the arithmetic of hw::sum_members).
template <class Rows>
void sum_rows(const Rows &rows, double **c, int k, const int *labels, int *nc) {
  for (int l = 0; l < k; ++l) {
    nc[l] = 0;
    for (int j = 0; j < rows.p; ++j) c[l][j] = 0.0;
  }
  for (int i = 0; i < rows.n; ++i) {
    nc[labels[i]] += 1;
    rows.add(i, c[labels[i]]);
  }
}
void sum_rows(const hw::DenseRows &rows, double **c, int k, const int *labels, int *nc) {
  hw::sum_members(rows.x, rows.n, rows.p, c, k, labels, nc);
}

// Unit-length mean directions and mean resultant lengths of the labelled
// clusters, from sums formed afresh in row order; returns the rule's
// criterion: sum(m - |S|^2 / m) for the criterion rule, sum |S| for cosine.
template <class Rows>
double final_summaries(const Rows &rows, double **c, int k, const int *labels, int *nc,
                       double *rbar, int rule) {
  const int p = rows.p;
  sum_rows(rows, c, k, labels, nc);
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

// Runs the driver of iteration.h with the exact rule from the centres c, in
// scratch t and r, with the cosine bounds of bounds (null: none).
template <class Rows>
void run_rule(hw::IterationScratch &t, const Rows &rows, double **c, int k, int *labels,
              int *nc, int iter, int *ifault, hw::InterruptPoll *poll, int rule,
              hw::ExactRuleScratch &r, hw::BoundScratch *bounds) {
  using hw::Objective;
  hw::CosineBounds view;
  if (bounds != nullptr) view = bounds->view();
  hw::CosineBounds *b_ptr = bounds != nullptr ? &view : nullptr;
  if (rule == ORV_RULE_COSINE)
    hw::hartigan_wong_in(t, rows.n, k, labels, nc, iter, ifault, poll, false,
                         [&](const hw::Books &b) {
                           return hw::ExactRule<Rows, Objective::kCosine>(rows, c, b, r, b_ptr,
                                                                          kMoveTolerance);
                         });
  else
    hw::hartigan_wong_in(t, rows.n, k, labels, nc, iter, ifault, poll, false,
                         [&](const hw::Books &b) {
                           return hw::ExactRule<Rows, Objective::kSquares>(rows, c, b, r, b_ptr,
                                                                           kMoveTolerance);
                         });
}

// A final partition: centres, labels, sizes and mean resultant lengths,
// with the optimal-transfer passes of the descent that made it.  A
// partition that is only kept holds no centres (with_centres false): they
// follow from its labels, formed again by final_summaries to the same
// bits, so that a wide fit holds no k x p copy per thread for them.
struct Partition {
  RowMatrix centres;
  Scratch<int> labels, sizes;
  Scratch<double> lengths;
  int passes = 0;

  bool obtain(int n, int p, int k, const char *func, bool with_centres = true) {
    if (with_centres) {
      centres = ORV_ROWS(k, p, kUnit, func);
      if (!centres) return false;
    }
    labels = ORV_SCRATCH(int, n, kUnit, func);
    sizes = ORV_SCRATCH(int, k, kUnit, func);
    lengths = ORV_SCRATCH(double, k, kUnit, func);
    return labels && sizes && lengths;
  }
  void copy_from(const Partition &from, int n, int p, int k) {
    const size_t row_bytes = static_cast<size_t>(p) * sizeof(double);
    for (int l = 0; l < k && row_bytes > 0 && centres; ++l)
      std::memcpy(centres[l], from.centres[l], row_bytes);
    std::memcpy(labels.get(), from.labels.get(), static_cast<size_t>(n) * sizeof(int));
    std::memcpy(sizes.get(), from.sizes.get(), static_cast<size_t>(k) * sizeof(int));
    std::memcpy(lengths.get(), from.lengths.get(), static_cast<size_t>(k) * sizeof(double));
    passes = from.passes;
  }
};

// Everything one descent needs, obtained before any thread starts so that
// no thread allocates (nor reports): the partition it works on and the
// iteration's own scratch.
struct Workspace {
  Partition fit;
  hw::IterationScratch books;
  hw::ExactRuleScratch rule;
  hw::BoundScratch bounds;

  bool obtain(int n, int p, int k, const char *func) {
    return fit.obtain(n, p, k, func) && books.obtain(n, k, kUnit, func, false) &&
           rule.obtain(p, k, kUnit, func) && bounds.obtain(n, k, p, kUnit, func);
  }
};

// The rows (a store of rows.h) and the settings of a fit.
template <class Rows>
struct Problem {
  Rows rows;
  int n, p, k, iter, rule;
};

// Descends in w from start s of starts (which writes its k seeds into the
// centres); returns the fault code, with the rule's criterion in *value.
template <class Rows, class Starts>
int descend_in(Workspace &w, const Problem<Rows> &pr, const Starts &starts, int s,
               hw::InterruptPoll *poll, double *value) {
  const int k = pr.k;
  Partition &f = w.fit;
  starts.fill(s, f.centres.get());
  int fault = ORV_IFAULT_OK;
  double **c = f.centres.get();
  run_rule(w.books, pr.rows, c, k, f.labels.get(), f.sizes.get(), pr.iter, &fault, poll,
           pr.rule, w.rule, &w.bounds);
  f.passes = w.books.passes;
  if (kept_fault(fault))
    *value = final_summaries(pr.rows, c, k, f.labels.get(), f.sizes.get(), f.lengths.get(),
                             pr.rule);
  return fault;
}

// The k seed rows of up to capacity starts, one start after another.
struct StartBlock {
  Scratch<double> rows;
  int count = 0, capacity = 0, k = 0, p = 0;

  bool obtain(int starts, int k_, int p_, const char *func) {
    k = k_;
    p = p_;
    capacity = starts;
    rows = ORV_SCRATCH(double, static_cast<long long>(starts) * k_ * p_, kUnit, func);
    return static_cast<bool>(rows);
  }
  double *start(int s) const { return rows.get() + static_cast<size_t>(s) * k * p; }
  void add(double **seeds) {
    double *to = start(count++);
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < p; ++j) to[static_cast<size_t>(l) * p + j] = seeds[l][j];
  }
  // The seeds of start s into the centres c.
  void fill(int s, double **c) const {
    const double *seed = start(s);
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < p; ++j) c[l][j] = seed[static_cast<size_t>(l) * p + j];
  }
};

// Up to this many threads take part in the descents.
constexpr int kMaxTeams = orv::kMaxThreads;

// The work of a pass over the rows with one centre: a product for every
// stored coordinate.
double pass_cells(const hw::DenseRows &rows) { return static_cast<double>(rows.n) * rows.p; }
double pass_cells(const hw::SparseRows &rows) {
  return static_cast<double>(rows.ptr[rows.n]) + rows.n;
}

// Descends from every start of the block, on up to threads threads, and
// writes the best final partition to the outputs, with the passes of its
// descent in *passes.  Which start is best is
// decided as one thread would decide it, in start order (a later start
// replaces the kept one only when strictly better), so the fit is the same
// for every thread count: each descent runs whole on one thread, and each
// thread keeps a copy of the best of its own starts.
template <class Rows, class Starts>
int best_descent(const Problem<Rows> &pr, const Starts &starts, int threads, double **centres,
                 int *labels, int *sizes, double *rbar, int *ifault, double *criterion,
                 int *passes) {
  const char *const func = "orvane_fit_rule";
  *passes = 0;
  const int count = starts.count;
  if (count <= 0) return ORV_STATUS_NOSEEDS;
  // Every descent makes at least one pass with all k centres.
  int teams = orv::region_threads(threads, pass_cells(pr.rows) * pr.k * count);
  if (teams > count) teams = count;
  Scratch<double> values = ORV_SCRATCH(double, count, kUnit, func);
  Scratch<int> faults = ORV_SCRATCH(int, count, kUnit, func);
  if (!values || !faults) return ORV_STATUS_NOMEM;
  // A thread's workspace and the best partition it has kept.
  std::unique_ptr<Workspace[]> work(new (std::nothrow) Workspace[teams]);
  std::unique_ptr<Partition[]> kept(new (std::nothrow) Partition[teams]);
  if (!work || !kept) {
    ORV_OOM(kUnit, func);
    return ORV_STATUS_NOMEM;
  }
  int kept_start[kMaxTeams];
  for (int t = 0; t < teams; ++t) {
    if (!work[t].obtain(pr.n, pr.p, pr.k, func) ||
        !kept[t].obtain(pr.n, pr.p, pr.k, func, false))
      return ORV_STATUS_NOMEM;
    kept_start[t] = -1;
  }

  hw::InterruptPoll poll;
  orv_trace::begin_descents(count, pr.rule == ORV_RULE_COSINE);
  if (poll.pending()) return ORV_STATUS_INTERRUPTED;
  std::atomic<int> done{0};
  std::mutex done_mutex;
  std::condition_variable all_done;
#ifdef _OPENMP
#pragma omp parallel num_threads(teams) if (teams > 1)
#endif
  {
#ifdef _OPENMP
#pragma omp for schedule(dynamic, 1) nowait
#endif
    for (int s = 0; s < count; ++s) {
      const int t = hw::thread_index();
      double value = 0.0;
      int fault = ORV_IFAULT_INTERRUPTED;
      if (!poll.pending()) fault = descend_in(work[t], pr, starts, s, &poll, &value);
      values[s] = value;
      faults[s] = fault;
      orv_trace::descent_done(value, kept_fault(fault));
      if (kept_fault(fault)) {
        const int held = kept_start[t];
        if (held < 0 || better(value, values[held], pr.rule)) {
          kept[t].copy_from(work[t].fit, pr.n, pr.p, pr.k);
          kept_start[t] = s;
        }
      }
      if (done.fetch_add(1) + 1 == count) {
        const std::lock_guard<std::mutex> lock(done_mutex);
        all_done.notify_one();
      }
    }
    // The calling thread, out of starts, keeps answering interrupts and
    // reporting progress while the other threads finish their descents.
    if (hw::thread_index() == 0) {
      // Short waits are spun (a sleep would add its wake-up to small fits).
      const auto spin_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
      while (done.load() < count && std::chrono::steady_clock::now() < spin_end)
        std::this_thread::yield();
      std::unique_lock<std::mutex> lock(done_mutex);
      while (!all_done.wait_for(lock, std::chrono::milliseconds(50),
                                [&] { return done.load() == count; })) {
        lock.unlock();
        poll.pending();
        lock.lock();
      }
    }
  }
  if (poll.seen()) return ORV_STATUS_INTERRUPTED;
  orv_trace::end_descents();

  int chosen = -1;
  for (int s = 0; s < count; ++s)
    if (kept_fault(faults[s]) && (chosen < 0 || better(values[s], values[chosen], pr.rule)))
      chosen = s;
  if (chosen < 0) {
    *ifault = faults[0];
    return ORV_STATUS_OK;
  }
  if (orv_trace::level() >= 2)
    for (int s = 0; s < count; ++s)
      orv_trace::step("orvane: start %d: %s %.10g, fault code %d%s\n", s + 1,
                      pr.rule == ORV_RULE_COSINE ? "sum(size * rbar)" : "sum(size * (1 - rbar^2))",
                      values[s], faults[s], s == chosen ? " (kept)" : "");
  const Partition *best = nullptr;
  for (int t = 0; t < teams && best == nullptr; ++t)
    if (kept_start[t] == chosen) best = &kept[t];
  if (best == nullptr) {
    // A thread kept another start of equal worth (a NaN criterion compares
    // with nothing): the chosen one run again gives the same partition.
    double value = 0.0;
    descend_in(work[0], pr, starts, chosen, nullptr, &value);
    best = &work[0].fit;
  }
  std::memcpy(labels, best->labels.get(), static_cast<size_t>(pr.n) * sizeof(int));
  std::memcpy(sizes, best->sizes.get(), static_cast<size_t>(pr.k) * sizeof(int));
  std::memcpy(rbar, best->lengths.get(), static_cast<size_t>(pr.k) * sizeof(double));
  if (best->centres) {
    const size_t row_bytes = static_cast<size_t>(pr.p) * sizeof(double);
    for (int l = 0; l < pr.k && row_bytes > 0; ++l)
      std::memcpy(centres[l], best->centres[l], row_bytes);
  } else {
    final_summaries(pr.rows, centres, pr.k, labels, sizes, rbar, pr.rule);
  }
  *ifault = faults[chosen];
  *criterion = values[chosen];
  *passes = best->passes;
  return ORV_STATUS_OK;
}

// D^2 seeding (spread_seeds) on squared distances, or for the cosine rule
// on 1 - cosine (the same order on unit rows), the seeds copied into seeds.
bool seed_by_spread(double **x, int n, int p, int k, int rule, double **seeds, double *nearest,
                    int threads) {
  const double *chosen = nullptr;
  return spread_seeds(
      n, k, nearest, threads, static_cast<double>(n) * p,
      [&](int s, int pick) {
        chosen = x[pick];
        if (p > 0) std::memcpy(seeds[s], chosen, static_cast<size_t>(p) * sizeof(double));
      },
      [&](int i) {
        if (rule != ORV_RULE_COSINE) return hw::sqdist(x[i], chosen, p);
        const double dist = 1.0 - hw::dot(x[i], chosen, p);
        return dist < 0.0 ? 0.0 : dist;
      },
      [](int) {});
}

// Collects every kept random start of rand_inits into a block.
class CollectStarts : public RandomStartVisitor {
 public:
  explicit CollectStarts(StartBlock &block) : block_(block) {}
  bool kept(double **seeds, const int *, double) override {
    if (block_.count < block_.capacity) block_.add(seeds);
    return true;
  }

 private:
  StartBlock &block_;
};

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

int sparse_best_descent(const hw::SparseRows &rows, const SparseStarts &starts, int k, int iter,
                        int rule, int threads, double **centres, int *labels, int *sizes,
                        double *rbar, int *ifault, double *criterion, int *passes) {
  const Problem<hw::SparseRows> pr{rows, rows.n, rows.p, k, iter, rule};
  return best_descent(pr, starts, threads, centres, labels, sizes, rbar, ifault, criterion,
                      passes);
}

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
  *ifault = ORV_IFAULT_OK;
  *criterion = 0.0;
  *reseeded = 0;
  const bool polar = start == ORV_START_POLAR || start == ORV_START_POLAR_PROJECTED;
  const int projection = start == ORV_START_POLAR_PROJECTED;
  if (start == ORV_START_GIVEN && k >= 2 && n > k && !exact_rule(rule)) {
    // One descent of the dispersion rule from the caller's centres.
    orv::dispersion_descent(x, n, p, centres, k, labels, sizes, iter, ifault, rbar, passes);
    if (*ifault == ORV_IFAULT_NOMEM) return ORV_STATUS_NOMEM;
    if (*ifault == ORV_IFAULT_INTERRUPTED) return ORV_STATUS_INTERRUPTED;
    return ORV_STATUS_OK;
  }
  if (!exact_rule(rule) || k == 1) {
    if (start == ORV_START_SPREAD) return ORV_STATUS_NOSTART;
    if (k == 1 || n <= k)
      return run_orvane_fit(x, n, p, centres, k, labels, iter, rbar, sizes, nstart, projection,
                            polar, ifault);
    return dispersion_fit(x, n, p, centres, k, labels, iter, rbar, sizes, nstart, projection,
                          polar, ifault, reseeded, passes);
  }
  // The step numbers n + s of the stages must fit an int.
  if (k < 2 || n <= k || n > (1 << 30)) {
    *ifault = ORV_IFAULT_BADSIZE;
    return ORV_STATUS_OK;
  }
  Scratch<double> squares = ORV_SCRATCH(double, n, kUnit, func);
  if (!squares) return ORV_STATUS_NOMEM;
  hw::DenseRows::squares(x, n, p, squares.get());
  const Problem<hw::DenseRows> pr{hw::DenseRows{x, n, p, squares.get()}, n, p, k, iter, rule};
  StartBlock block;
  int status = ORV_STATUS_OK;
  if (start == ORV_START_GIVEN) {
    if (!block.obtain(1, k, p, func)) return ORV_STATUS_NOMEM;
    block.add(centres);
  } else if (polar) {
    // The polar-domain start (or, when it cannot be formed, the best random
    // start) gives one set of starting centres.
    RowMatrix seeds = ORV_ROWS(k, p, kUnit, func);
    if (!seeds || !block.obtain(1, k, p, func)) return ORV_STATUS_NOMEM;
    status = orvanestarts(n, p, k, x, seeds.get(), projection, 1, nstart);
    if (status < 0) return status;
    block.add(seeds.get());
  } else if (start == ORV_START_SPREAD) {
    RowMatrix seeds = ORV_ROWS(k, p, kUnit, func);
    Scratch<double> nearest = ORV_SCRATCH(double, n, kUnit, func);
    if (!seeds || !nearest || !block.obtain(nstart, k, p, func)) return ORV_STATUS_NOMEM;
    for (int s = 0; s < nstart; ++s) {
      if (orv_interrupt_pending()) return ORV_STATUS_INTERRUPTED;
      if (!seed_by_spread(x, n, p, k, rule, seeds.get(), nearest.get(), threads))
        return ORV_STATUS_NOSEEDS;
      block.add(seeds.get());
    }
  } else {
    if (!block.obtain(nstart, k, p, func)) return ORV_STATUS_NOMEM;
    CollectStarts collect(block);
    status = each_random_start(x, n, p, k, nstart, collect, true, threads);
    if (status < 0) return status;
  }
  const int run =
      best_descent(pr, block, threads, centres, labels, sizes, rbar, ifault, criterion, passes);
  return run < 0 ? run : status;
}
