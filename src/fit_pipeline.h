// One fit pipeline for every row store of rows.h: from unit rows to the
// kept partition of an exact rule (criterion: lowers sum(size * (1 -
// rbar^2)), the within-cluster sum of squares of unit rows; cosine: raises
// sum(size * rbar)).
//
//   fit(rows, settings, out)
//       k = 1: the one cluster of all rows, nothing drawn;
//       n <= k (or too many rows for the step numbers): fault 3;
//       otherwise the starts, each kept as the row numbers of its k seeds
//       (random draws of random_starts.h, greedy D^2 seedings) or the caller's
//       centres, every start descended by the Hartigan-Wong driver with the
//       rule (in parallel: a team of threads a descent, the threads beyond
//       one a start preparing blocks of rows inside the descents) and the
//       best final partition kept in start order, so that the fit does not
//       depend on the number of threads.
//
// Every step reaches the rows through the store's operations only, so a
// store is all that a new place for rows adds, and two stores holding the
// same rows give the same fit where their arithmetic agrees (rows.h).
#ifndef ORVANE_FIT_PIPELINE_H
#define ORVANE_FIT_PIPELINE_H

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "array.h"
#include "constants.h"
#include "helpers.h"
#include "host.h"
#include "iteration.h"
#include "orvane.h"
#include "random_starts.h"
#include "rows.h"
#include "rules.h"
#include "threads.h"
#include "trace.h"

namespace orv {

// What a fit is asked for: k clusters by the exact rule (ORV_RULE_CRITERION
// or ORV_RULE_COSINE) from nstart starts of the kind start (ORV_START_RANDOM,
// ORV_START_SPREAD, or ORV_START_GIVEN: the k x p centres already in
// out.centres), at most iter optimal-transfer passes a descent, on up to
// threads threads; entry names the caller in out-of-memory reports.
// weights, when not null, are n positive row weights: the store then holds
// the unit rows scaled by them, and every size, resultant and criterion is
// weighted (the random starts and given centres are taken as they are).
struct FitSettings {
  int k, nstart, iter, start, rule, threads;
  const char *entry;
  const double *weights = nullptr;
};

// Where a fit writes: the k x p centres (unit mean directions), n labels,
// k sizes and mean resultant lengths, the fault code of the kept descent,
// its criterion and its optimal-transfer passes.
struct FitOutput {
  double **centres;
  int *labels, *sizes;
  double *rbar;
  int *ifault;
  double *criterion;
  int *passes;
};

// Whether n rows can be descended into k >= 2 clusters: more rows than
// clusters, and few enough that the step numbers n + s of the stages fit
// an int.
inline bool descent_sizes(int n, int k) { return k >= 2 && n > k && n <= (1 << 30); }

namespace pipeline {

const char *const kUnit = "fit_pipeline";

// A move must gain more than this in the rule's criterion (on unit rows the
// criteria are sums of n terms of order 1; gains below it are rounding).
constexpr double kMoveTolerance = 1e-12;

inline bool exact_rule(int rule) { return rule == ORV_RULE_CRITERION || rule == ORV_RULE_COSINE; }

// A descent whose partition can be kept: converged or stopped by the limit.
inline bool kept_fault(int fault) {
  return fault == ORV_IFAULT_OK || fault == ORV_IFAULT_ITERLIMIT;
}

// Whether criterion value a beats b (cosine: larger is better).
inline bool better(double a, double b, int rule) { return rule == ORV_RULE_COSINE ? a > b : a < b; }

// Member sums of the labelled clusters over a row store, rows added in
// order (the arithmetic of hw::sum_members).
template <class Rows, class Label>
void sum_rows(const Rows &rows, double **c, int k, const Label *labels, int *nc) {
  for (int l = 0; l < k; ++l) {
    nc[l] = 0;
    for (int j = 0; j < rows.p; ++j) c[l][j] = 0.0;
  }
  for (int i = 0; i < rows.n; ++i) {
    nc[labels[i]] += 1;
    rows.add(i, c[labels[i]]);
  }
}

// Unit-length mean directions and mean resultant lengths of the labelled
// clusters, from sums formed afresh in row order; returns the rule's
// criterion: sum(m - |S|^2 / m) for the criterion rule, sum |S| for cosine.
// With weights, m is the weighted size (the rows' weights summed in row
// order) and S the weighted sum that the scaled rows give.
template <class Rows, class Label>
double final_summaries(const Rows &rows, double **c, int k, const Label *labels, int *nc,
                       double *rbar, int rule, const double *weights = nullptr) {
  const int p = rows.p;
  sum_rows(rows, c, k, labels, nc);
  // The weighted sizes, each summed in row order, held in rbar until each
  // length is formed.
  if (weights != nullptr) {
    for (int l = 0; l < k; ++l) rbar[l] = 0.0;
    for (int i = 0; i < rows.n; ++i) rbar[labels[i]] += weights[i];
  }
  double value = 0.0;
  for (int l = 0; l < k; ++l) {
    const double m = weights != nullptr ? rbar[l] : nc[l];
    const double len = unitnorm_sphere(c[l], p);
    rbar[l] = m > 0.0 ? len / m : 0.0;
    if (rule == ORV_RULE_COSINE)
      value += len;
    else if (m > 0.0)
      value += m - len * len / m;
  }
  return value;
}

// Whether a descent over rows keeps cosine bounds at all.  The test of a
// row's bounds costs a few tens of operations a cluster whatever the row,
// while its products cost a multiply-add a coordinate (or stored entry) a
// cluster, several at once: below about 64 of them a row's products and
// values come cheaper than the test that would pass over them (measured:
// with 20 coordinates and 10 clusters a descent took twice as long with
// the bounds as without; with 50 to 100 the two were level).
constexpr double kBoundsMinRowWork = 64.0;
template <class Rows>
bool bounds_pay(const Rows &rows) {
  return rows.n > 0 && rows.pass_work() >= kBoundsMinRowWork * rows.n;
}

// Runs the driver of iteration.h with the exact rule from the centres c, in
// scratch t and r, with the cosine bounds of bounds (null: none); the rule
// prepares its blocks of rows on up to threads threads.  With weights (n
// positive row weights) the weighted rule runs, on one thread and without
// bounds.
template <class Rows, class Label>
void run_rule(hw::IterationScratchOf<Label> &t, const Rows &rows, double **c, int k, Label *labels,
              int *nc, int iter, int *ifault, hw::InterruptPoll *poll, int rule,
              hw::ExactRuleScratch &r, hw::BoundScratch *bounds, int threads = 1,
              const double *weights = nullptr) {
  using hw::Objective;
  if (weights != nullptr) {
    if (rule == ORV_RULE_COSINE)
      hw::hartigan_wong_in(t, rows.n, k, labels, nc, iter, ifault, poll, false,
                           [&](const hw::BooksOf<Label> &b) {
                             return hw::ExactRule<Rows, Objective::kCosine, true, Label>(
                                 rows, c, b, r, nullptr, kMoveTolerance, 1, weights);
                           });
    else
      hw::hartigan_wong_in(t, rows.n, k, labels, nc, iter, ifault, poll, false,
                           [&](const hw::BooksOf<Label> &b) {
                             return hw::ExactRule<Rows, Objective::kSquares, true, Label>(
                                 rows, c, b, r, nullptr, kMoveTolerance, 1, weights);
                           });
    return;
  }
  hw::CosineBounds view;
  if (bounds != nullptr) {
    view = bounds->view();
    view.rests = true;
  }
  hw::CosineBounds *b_ptr = bounds != nullptr && bounds_pay(rows) ? &view : nullptr;
  if (rule == ORV_RULE_COSINE)
    hw::hartigan_wong_in(t, rows.n, k, labels, nc, iter, ifault, poll, false,
                         [&](const hw::BooksOf<Label> &b) {
                           return hw::ExactRule<Rows, Objective::kCosine, false, Label>(
                               rows, c, b, r, b_ptr, kMoveTolerance, threads);
                         });
  else
    hw::hartigan_wong_in(t, rows.n, k, labels, nc, iter, ifault, poll, false,
                         [&](const hw::BooksOf<Label> &b) {
                           return hw::ExactRule<Rows, Objective::kSquares, false, Label>(
                               rows, c, b, r, b_ptr, kMoveTolerance, threads);
                         });
}

// A final partition: centres, labels, sizes and mean resultant lengths,
// with the optimal-transfer passes of the descent that made it.  A
// partition that is only kept holds no centres (with_centres false): they
// follow from its labels, formed again by final_summaries to the same
// bits, so that a wide fit holds no k x p copy per thread for them.  The
// labels are of type Label (see BooksOf).
template <class Label>
struct Partition {
  RowMatrix centres;
  Scratch<Label> labels;
  Scratch<int> sizes;
  Scratch<double> lengths;
  int passes = 0;

  bool obtain(int n, int p, int k, const char *func, bool with_centres = true) {
    if (with_centres) {
      centres = ORV_ROWS(k, p, kUnit, func);
      if (!centres) return false;
    }
    labels = ORV_SCRATCH(Label, n, kUnit, func);
    sizes = ORV_SCRATCH(int, k, kUnit, func);
    lengths = ORV_SCRATCH(double, k, kUnit, func);
    return labels && sizes && lengths;
  }
  void copy_from(const Partition &from, int n, int p, int k) {
    const size_t row_bytes = static_cast<size_t>(p) * sizeof(double);
    for (int l = 0; l < k && row_bytes > 0 && centres; ++l)
      std::memcpy(centres[l], from.centres[l], row_bytes);
    std::memcpy(labels.get(), from.labels.get(), static_cast<size_t>(n) * sizeof(Label));
    std::memcpy(sizes.get(), from.sizes.get(), static_cast<size_t>(k) * sizeof(int));
    std::memcpy(lengths.get(), from.lengths.get(), static_cast<size_t>(k) * sizeof(double));
    passes = from.passes;
  }
};

// Everything one descent needs, obtained before any thread starts so that
// no thread allocates (nor reports): the partition it works on and the
// iteration's own scratch, with a block of rows when the descent runs on
// threads threads.
template <class Label>
struct Workspace {
  Partition<Label> fit;
  hw::IterationScratchOf<Label> books;
  hw::ExactRuleScratch rule;
  hw::BoundScratch bounds;
  int threads = 1;

  bool obtain(int n, int p, int k, const char *func, int threads_ = 1, bool weighted = false) {
    threads = weighted ? 1 : threads_;
    return fit.obtain(n, p, k, func) && books.obtain(n, k, kUnit, func, false) &&
           rule.obtain(p, k, kUnit, func, threads, weighted) &&
           (weighted || bounds.obtain(n, k, p, kUnit, func));
  }
};

// The rows (a store of rows.h) and the settings of a fit.
template <class Rows>
struct Problem {
  Rows rows;
  int n, p, k, iter, rule;
  const char *entry;  // the fit entry, named in out-of-memory reports
  const double *weights = nullptr;  // n positive row weights, or null
};

// Descends in w from start s of starts (which writes its k seeds into the
// centres); returns the fault code, with the rule's criterion in *value.
template <class Label, class Rows, class Starts>
int descend_in(Workspace<Label> &w, const Problem<Rows> &pr, const Starts &starts, int s,
               hw::InterruptPoll *poll, double *value) {
  const int k = pr.k;
  Partition<Label> &f = w.fit;
  starts.fill(s, f.centres.get());
  int fault = ORV_IFAULT_OK;
  double **c = f.centres.get();
  run_rule(w.books, pr.rows, c, k, f.labels.get(), f.sizes.get(), pr.iter, &fault, poll,
           pr.rule, w.rule, pr.weights != nullptr ? nullptr : &w.bounds, w.threads,
           pr.weights);
  f.passes = w.books.passes;
  if (kept_fault(fault))
    *value = final_summaries(pr.rows, c, k, f.labels.get(), f.sizes.get(), f.lengths.get(),
                             pr.rule, pr.weights);
  return fault;
}

// Up to this many threads take part in the descents.
constexpr int kMaxTeams = orv::kMaxThreads;

// Descends from every start of the block, on up to threads threads, and
// writes the best final partition to out, with the passes of its descent
// in *out.passes.  Which start is best is
// decided as one thread would decide it, in start order (a later start
// replaces the kept one only when strictly better), so the fit is the same
// for every thread count: each descent makes the moves it makes on one
// thread, and each team keeps a copy of the best of its own starts.
template <class Label, class Rows, class Starts>
int best_descent(const Problem<Rows> &pr, const Starts &starts, int threads,
                 const FitOutput &out) {
  const char *const func = pr.entry;
  *out.passes = 0;
  const int count = starts.count;
  if (count <= 0) return ORV_STATUS_NOSEEDS;
  // Every descent makes at least one pass with all k centres.  Threads go
  // to the descents first, one team each.  The descents are helped with
  // their blocks of rows by the threads left over and by those whose starts
  // ran out (orv::HelperPool; one descent alone by all the others), and
  // keep a slot of scratch for every thread.  A descent prepares blocks
  // only when a pass has work to share.
  const int total = orv::region_threads(threads, pr.rows.pass_work() * pr.k * count);
  const int teams = total > count ? count : total;
  int inner = orv::region_threads(total, pr.rows.pass_work() * pr.k);
  if (teams > 1 && inner > 1) inner = total;
  Scratch<double> values = ORV_SCRATCH(double, count, kUnit, func);
  Scratch<int> faults = ORV_SCRATCH(int, count, kUnit, func);
  if (!values || !faults) return ORV_STATUS_NOMEM;
  // A team's workspace and, when teams take more than one start each, one
  // copy of the best partition the teams have found so far.  With a team a
  // start, a team's workspace still holds the partition of the last start
  // it descended, which is then the kept one (a start descended again when
  // not), so that no copy of the size of n is held at all.
  const bool copies = teams < count;
  std::unique_ptr<Workspace<Label>[]> work(new (std::nothrow) Workspace<Label>[teams]);
  if (!work) {
    ORV_OOM(kUnit, func);
    return ORV_STATUS_NOMEM;
  }
  Partition<Label> kept;
  if (copies && !kept.obtain(pr.n, pr.p, pr.k, func, false)) return ORV_STATUS_NOMEM;
  int kept_start = -1;
  std::mutex kept_mutex;
  int last_start[kMaxTeams];
  for (int t = 0; t < teams; ++t) {
    if (!work[t].obtain(pr.n, pr.p, pr.k, func, inner, pr.weights != nullptr))
      return ORV_STATUS_NOMEM;
    last_start[t] = -1;
  }

  hw::InterruptPoll poll;
  orv_trace::begin_descents(count, pr.rule == ORV_RULE_COSINE);
  if (poll.pending()) return ORV_STATUS_INTERRUPTED;
  // The starts, taken in turn by the teams' threads.
  std::atomic<int> next_start{0};
  std::atomic<int> done{0};
  orv::HelperPool pool(teams);
  auto descend_starts = [&](int t) {
    for (int s = next_start.fetch_add(1); s < count; s = next_start.fetch_add(1)) {
      double value = 0.0;
      int fault = ORV_IFAULT_INTERRUPTED;
      if (!poll.pending()) fault = descend_in(work[t], pr, starts, s, &poll, &value);
      values[s] = value;
      faults[s] = fault;
      orv_trace::descent_done(value, kept_fault(fault));
      last_start[t] = s;
      if (copies && kept_fault(fault)) {
        // Starts end out of order: of equal ones the first in start order
        // is kept, as the choice below makes it (else it is descended again).
        const std::lock_guard<std::mutex> lock(kept_mutex);
        const int held = kept_start;
        if (held < 0 || better(value, values[held], pr.rule) ||
            (s < held && !better(values[held], value, pr.rule))) {
          kept.copy_from(work[t].fit, pr.n, pr.p, pr.k);
          kept_start = s;
        }
      }
      if (done.fetch_add(1) + 1 == count) pool.finish();
    }
  };
  if (teams == 1 && inner <= 1) {
    descend_starts(0);
  } else {
    // One descent alone is helped in the same way rather than in a region
    // for each block: a block goes in chunks to whichever threads are
    // running, so that a thread the system holds back (other work on its
    // core) delays nothing but a chunk it took.
#ifdef _OPENMP
#pragma omp parallel num_threads(teams > 1 ? total : inner)
#endif
    {
      const int th = hw::thread_index();
      if (th < teams) {
        orv::HelperPool::enter(&pool, th, th);
        descend_starts(th);
        orv::HelperPool::enter(nullptr, 0, 0);
      }
      // Then help the descents still running; the calling thread keeps
      // answering interrupts and reporting progress meanwhile.
      auto last_poll = std::chrono::steady_clock::now();
      int rounds = 0;
      pool.help(th, [&] {
        if (th != 0 || ++rounds % 64 != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_poll < std::chrono::milliseconds(20)) return;
        last_poll = now;
        poll.pending();
      });
    }
  }
  if (poll.seen()) return ORV_STATUS_INTERRUPTED;
  orv_trace::end_descents();

  int chosen = -1;
  for (int s = 0; s < count; ++s)
    if (kept_fault(faults[s]) && (chosen < 0 || better(values[s], values[chosen], pr.rule)))
      chosen = s;
  if (chosen < 0) {
    *out.ifault = faults[0];
    return ORV_STATUS_OK;
  }
  if (orv_trace::level() >= 2)
    for (int s = 0; s < count; ++s)
      orv_trace::step("orvane: start %d: %s %.10g, fault code %d%s\n", s + 1,
                      pr.rule == ORV_RULE_COSINE ? "sum(size * rbar)" : "sum(size * (1 - rbar^2))",
                      values[s], faults[s], s == chosen ? " (kept)" : "");
  const Partition<Label> *best = copies && kept_start == chosen ? &kept : nullptr;
  for (int t = 0; t < teams && best == nullptr && !copies; ++t)
    if (last_start[t] == chosen) best = &work[t].fit;
  if (best == nullptr) {
    // The copy holds another start of equal worth (a NaN criterion compares
    // with nothing), or a team descended another start after the chosen
    // one: the chosen one run again gives the same partition.
    double value = 0.0;
    descend_in(work[0], pr, starts, chosen, nullptr, &value);
    best = &work[0].fit;
  }
  const Label *kept_labels = best->labels.get();
  for (int i = 0; i < pr.n; ++i) out.labels[i] = kept_labels[i];
  std::memcpy(out.sizes, best->sizes.get(), static_cast<size_t>(pr.k) * sizeof(int));
  std::memcpy(out.rbar, best->lengths.get(), static_cast<size_t>(pr.k) * sizeof(double));
  if (best->centres) {
    const size_t row_bytes = static_cast<size_t>(pr.p) * sizeof(double);
    for (int l = 0; l < pr.k && row_bytes > 0; ++l)
      std::memcpy(out.centres[l], best->centres[l], row_bytes);
  } else {
    final_summaries(pr.rows, out.centres, pr.k, out.labels, out.sizes, out.rbar, pr.rule,
                    pr.weights);
  }
  *out.ifault = faults[chosen];
  *out.criterion = values[chosen];
  *out.passes = best->passes;
  return ORV_STATUS_OK;
}

// The starts of a fit: count starts of k seed rows each, start s at
// seeds[s k], ..., seeds[s k + k - 1]; or, when given is not null, the one
// start of the k x p centres given there row after row.
template <class Rows>
struct SeedStarts {
  const Rows *rows;
  const int *seeds;
  const double *given;
  int count, k;

  // The seeds of start s as k dense centres of p coordinates: zeros with the
  // seed row added.  Allocates nothing, so that any thread may call it.
  void fill(int s, double **c) const {
    const int p = rows->p;
    if (given != nullptr) {
      for (int l = 0; l < k; ++l)
        for (int j = 0; j < p; ++j) c[l][j] = given[static_cast<size_t>(l) * p + j];
      return;
    }
    const int *seed = seeds + static_cast<size_t>(s) * k;
    for (int l = 0; l < k; ++l) {
      double *cl = c[l];
      for (int j = 0; j < p; ++j) cl[j] = 0.0;
      rows->add(seed[l], cl);
    }
  }
};

// Row r of the store written into the dense vector v of p zeros, and its
// coordinates set back to zero (touching only those the row holds).
template <class Rows>
void place_row(const Rows &rows, int r, double *v) {
  rows.add(r, v);
}
template <class Rows>
void clear_row(const Rows &rows, int r, double *v) {
  rows.each_column(r, [&](int j) { v[j] = 0.0; });
}

// The scratch of greedy D^2 seedings of k seeds among the rows of a store:
// the seeding's own, a dense row of p zeros, and the candidates of a seed
// by centre panels (all zero between seeds).
struct SpreadWork {
  SpreadScratch spread;
  Scratch<double> seed, cells;
  int candidates = 0;
  bool obtain(int n, int p, int k, const char *func) {
    candidates = greedy_candidates(k);
    if (candidates > kMostSpreadCandidates) candidates = kMostSpreadCandidates;
    const long long cells_size = hw::CentrePanels::size(candidates, p);
    seed = ORV_SCRATCH(double, p > 0 ? p : 1, kUnit, func);
    cells = ORV_SCRATCH(double, cells_size, kUnit, func);
    if (!seed || !cells || !spread.obtain(n, candidates, kUnit, func)) return false;
    for (int j = 0; j < p; ++j) seed[j] = 0.0;
    for (long long q = 0; q < cells_size; ++q) cells[q] = 0.0;
    return true;
  }
};

// Greedy D^2 seeding (spread_seeds) of k seeds into picks, on squared
// distances |x|^2 - 2 x.c + |c|^2, or for the cosine rule on 1 - cosine (the
// same order on unit rows): the products x.c of a row with the candidates
// come from the panel kernels, each summed over the row's coordinates in
// order as the store's dot does, so every store gives the same seeds for
// the same rows, on every vector unit.
template <class Rows>
bool seed_by_spread(const Rows &rows, int k, int rule, int *picks, SpreadWork &work,
                    int threads) {
  hw::CentrePanels panels;
  panels.cells = work.cells.get();
  panels.p = rows.p;
  double *seed = work.seed.get();
  double squares[kMostSpreadCandidates];  // |c|^2 of the candidates in place
  return spread_seeds(
      rows.n, k, work.candidates, picks, work.spread, threads, rows.pass_work(),
      [&](const int *drawn, int count) {
        panels.k = count;
        for (int q = 0; q < count; ++q) {
          place_row(rows, drawn[q], seed);
          panels.place_columns(q, seed, rows, drawn[q]);
          clear_row(rows, drawn[q], seed);
          squares[q] = rows.sqnorm(drawn[q]);
        }
      },
      [&](int i, int m, double *d) {
        panels.products_rows(rows, i, m, d, kMostSpreadCandidates);
        const int count = panels.k;
        for (int r = 0; r < m; ++r) {
          double *dr = d + static_cast<size_t>(r) * kMostSpreadCandidates;
          const double xx = rows.sqnorm(i + r);
          for (int q = 0; q < count; ++q) {
            const double dist =
                rule == ORV_RULE_COSINE ? 1.0 - dr[q] : xx - 2.0 * dr[q] + squares[q];
            dr[q] = dist < 0.0 ? 0.0 : dist;
          }
        }
      },
      [&](const int *drawn, int count) {
        // seed holds zeros: the candidates' cells are set back to zero.
        for (int q = 0; q < count; ++q) panels.place_columns(q, seed, rows, drawn[q]);
      });
}

// The seeds of one random draw held densely (k x p) with their squared
// lengths, to find the nearest seed of a row by the store's distance.  A
// dense store labels all its rows, when it must, by label_rows on up to
// threads threads (the same distances and labels as nearest gives); it
// holds for that the seed rows, every row's label, the transposed seeds
// with the distances of a block of rows a thread, and, on more than one
// thread, every row's distance to its nearest seed.
template <class Rows>
struct DrawnSeeds {
  static constexpr bool kDense = std::is_same<Rows, hw::DenseRows>::value;
  const Rows &rows;
  int k;
  Scratch<double> cells, lengths;
  Scratch<int> counts;
  int team = 1;
  Scratch<double *> seed_rows;
  Scratch<int> labels;
  Scratch<double> labelling, nearest_distances;

  DrawnSeeds(const Rows &rows_, int k_, const char *func, int threads = 1)
      : rows(rows_), k(k_),
        cells(ORV_SCRATCH(double, static_cast<long long>(k_) * (rows_.p > 0 ? rows_.p : 0) + 1,
                          kUnit, func)),
        lengths(ORV_SCRATCH(double, k_, kUnit, func)),
        counts(ORV_SCRATCH(int, k_, kUnit, func)) {
    if (!cells || !lengths || !counts) return;
    const long long all = static_cast<long long>(k) * (rows.p > 0 ? rows.p : 0);
    for (long long q = 0; q < all; ++q) cells[q] = 0.0;
    if constexpr (kDense) {
      team = orv::region_threads(threads, rows.pass_work() * k);
      seed_rows = ORV_SCRATCH(double *, k, kUnit, func);
      labels = ORV_SCRATCH(int, rows.n, kUnit, func);
      labelling = ORV_SCRATCH(double, all + static_cast<long long>(team) * kLabelRows * k,
                              kUnit, func);
      if (team > 1) nearest_distances = ORV_SCRATCH(double, rows.n, kUnit, func);
      if (!seed_rows) return;
      for (int q = 0; q < k; ++q) seed_rows[q] = seed(q);
    }
  }
  bool ready() const {
    return cells && lengths && counts &&
           (!kDense || (seed_rows && labels && labelling && (team == 1 || nearest_distances)));
  }
  double *seed(int q) const { return cells.get() + static_cast<size_t>(q) * rows.p; }

  // The seed nearest to row i: the first of the smallest distances.
  int nearest(int i) const {
    double best = kNoStart;
    int at = 0;
    for (int q = 0; q < k; ++q) {
      const double d = rows.sqdist(i, seed(q), lengths[q]);
      if (d < best) {
        best = d;
        at = q;
      }
    }
    return at;
  }
  // Every row's nearest seed counted into counts.
  void count_nearest() {
    if constexpr (kDense) {
      const size_t transposed = static_cast<size_t>(k) * (rows.p > 0 ? rows.p : 0);
      label_rows(rows.x, rows.n, rows.p, k, seed_rows.get(), labels.get(), counts.get(),
                 labelling.get(), labelling.get() + transposed, nearest_distances.get(), team);
    } else {
      for (int q = 0; q < k; ++q) counts[q] = 0;
      for (int i = 0; i < rows.n; ++i) counts[nearest(i)] += 1;
    }
  }
  // Whether every seed of the sample keeps a member when each row takes its
  // nearest seed.  The seed rows themselves are labelled first: when each
  // is nearest to its own seed, every seed has a member and the other rows
  // need not be looked at (their labels cannot take a member away).
  bool every_seed_kept(const int *sample) {
    for (int q = 0; q < k; ++q) {
      place_row(rows, sample[q], seed(q));
      lengths[q] = rows.sqnorm(sample[q]);
    }
    bool own = true;
    for (int q = 0; q < k && own; ++q) own = nearest(sample[q]) == q;
    bool kept = own;
    if (!own) {
      count_nearest();
      kept = true;
      for (int q = 0; q < k && kept; ++q) kept = counts[q] != 0;
    }
    for (int q = 0; q < k; ++q) clear_row(rows, sample[q], seed(q));
    return kept;
  }
};

// Random starts until nstart are kept (random_starts.h), from the distinct
// rows after many thrown in a row; the kept samples one after another into
// seeds, their number into *taken.  A dense store's draws that need all rows
// labelled label them on up to threads threads.
template <class Rows>
int draw_seed_rows(const Rows &rows, int k, int nstart, int *seeds, int *taken,
                   const char *func, int threads = 1) {
  *taken = 0;
  Scratch<int> sample = ORV_SCRATCH(int, k, kUnit, func);
  Scratch<int> reps = ORV_SCRATCH(int, k, kUnit, func);
  DrawnSeeds<Rows> drawn(rows, k, func, threads);
  if (!sample || !reps || !drawn.ready()) return ORV_STATUS_NOMEM;
  return draw_random_starts(
      rows, k, nstart, true, sample.get(), reps.get(), kUnit, func,
      [&](const int *s) { return drawn.every_seed_kept(s); },
      [&](const int *s) {
        std::memcpy(seeds + static_cast<size_t>(*taken) * k, s,
                    static_cast<size_t>(k) * sizeof(int));
        *taken += 1;
        return true;
      });
}

// One cluster: every label 0, the mean of all rows, its length (the mean
// resultant length), the mean scaled to unit length; and the rule's
// criterion.
template <class Rows>
void one_cluster(const Rows &rows, int rule, const FitOutput &out) {
  double *c = out.centres[0];
  const int p = rows.p;
  for (int j = 0; j < p; ++j) c[j] = 0.0;
  for (int i = 0; i < rows.n; ++i) {
    out.labels[i] = 0;
    rows.add(i, c);
  }
  const double m = rows.n;
  for (int j = 0; j < p; ++j) c[j] /= m;
  double s = 0.0;
  for (int j = 0; j < p; ++j) s += c[j] * c[j];
  out.sizes[0] = rows.n;
  out.rbar[0] = std::sqrt(s);
  spherize(out.centres, 1, p);
  *out.criterion = rule == ORV_RULE_COSINE ? m * out.rbar[0] : m - m * out.rbar[0] * out.rbar[0];
}

// The type of the labels the descents keep for k clusters: Label when
// given, else bytes for at most 256 clusters (a byte and not four per row
// for the labels and the second-closest clusters of every team) and ints
// beyond.
template <class Label>
using DescentLabel = std::conditional_t<std::is_void<Label>::value, uint8_t, Label>;
constexpr int kMostByteLabels = 256;

// best_descent with the labels of that type.
template <class Label, class Rows, class Starts>
int best_descent_for(const Problem<Rows> &pr, const Starts &starts, int threads,
                     const FitOutput &out) {
  using Chosen = DescentLabel<Label>;
  if constexpr (std::is_same<Chosen, uint8_t>::value)
    if (pr.k > kMostByteLabels) return best_descent<int>(pr, starts, threads, out);
  return best_descent<Chosen>(pr, starts, threads, out);
}

}  // namespace pipeline

// The fit of the exact rule on the store's rows (unit rows; read only),
// as the header says; returns the run status.  Label: the type of the
// descents' labels (void: chosen by k; tests ask for either).
template <class Label = void, class Rows>
int fit(const Rows &rows, const FitSettings &settings, const FitOutput &out) {
  using namespace pipeline;
  const int n = rows.n, p = rows.p, k = settings.k;
  const char *const func = settings.entry;
  const int threads = orv::clamp_threads(settings.threads);
  *out.passes = 0;
  *out.ifault = ORV_IFAULT_OK;
  *out.criterion = 0.0;
  if (n < 1 || k < 1) {
    *out.ifault = ORV_IFAULT_BADSIZE;
    return ORV_STATUS_OK;
  }
  if (k == 1) {
    one_cluster(rows, settings.rule, out);
    return ORV_STATUS_OK;
  }
  if (!descent_sizes(n, k)) {
    *out.ifault = ORV_IFAULT_BADSIZE;
    return ORV_STATUS_OK;
  }
  const Problem<Rows> pr{rows, n, p, k, settings.iter, settings.rule, func, settings.weights};
  if (settings.start == ORV_START_GIVEN) {
    // One descent from the caller's centres; nothing is drawn.
    Scratch<double> given = ORV_SCRATCH(double, static_cast<long long>(k) * p, kUnit, func);
    if (!given) return ORV_STATUS_NOMEM;
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < p; ++j) given[static_cast<size_t>(l) * p + j] = out.centres[l][j];
    const SeedStarts<Rows> starts{&rows, nullptr, given.get(), 1, k};
    return best_descent_for<Label>(pr, starts, threads, out);
  }
  const int nstart = settings.nstart > 0 ? settings.nstart : 0;
  Scratch<int> seeds = ORV_SCRATCH(int, static_cast<long long>(nstart) * k, kUnit, func);
  if (!seeds) return ORV_STATUS_NOMEM;
  int count = 0, status = ORV_STATUS_OK;
  if (settings.start == ORV_START_SPREAD) {
    SpreadWork spread;
    if (!spread.obtain(n, p, k, func)) return ORV_STATUS_NOMEM;
    for (; count < nstart; ++count) {
      if (orv_interrupt_pending()) return ORV_STATUS_INTERRUPTED;
      if (!seed_by_spread(rows, k, settings.rule, seeds.get() + static_cast<size_t>(count) * k,
                          spread, threads))
        return ORV_STATUS_NOSEEDS;
    }
  } else {
    status = draw_seed_rows(rows, k, nstart, seeds.get(), &count, func, threads);
    orv_trace::finished_random_starts();
    if (status < 0) return status;
  }
  const SeedStarts<Rows> starts{&rows, seeds.get(), nullptr, count, k};
  const int run = best_descent_for<Label>(pr, starts, threads, out);
  return run < 0 ? run : status;
}

}  // namespace orv

#endif  // ORVANE_FIT_PIPELINE_H
