// Random starts: k distinct observations drawn from R's generator serve as
// seeds, every observation takes its nearest seed, and the start with the
// smallest sum of squared distances is kept.  A start that leaves a seed
// without members is drawn again and counted in the file "random.seed".
#include <algorithm>
#include <cmath>
#include <cstring>

#include "constants.h"
#include "host.h"
#include "iteration.h"
#include "kernels.h"
#include "orvane.h"
#include "random_starts.h"
#include "rows.h"
#include "seed_counter.h"
#include "threads.h"
#include "trace.h"

namespace {

const char *const kUnit = "randomstarts";


// The nearest seed (the first of equal distances) of dist and its distance.
inline int nearest_seed(const double *dist, int k, double *best) {
  *best = kNoStart;
  int at = 0;
  for (int j = 0; j < k; ++j)
    if (dist[j] < *best) {
      *best = dist[j];
      at = j;
    }
  return at;
}

// The squared distances of rows from .. from + m - 1 to the transposed
// seeds t into dist (k a row), by the widest vector unit of the CPU.
inline void block_distances(double **x, int from, int m, int p, int k, const double *t,
                            double *dist) {
  hw::kernels().seed_distances_rows(x + from, m, p, k, t, dist, static_cast<size_t>(k));
}

// Copies k rows of row_bytes bytes (nothing for rows of no coordinates).
void copy_rows(double **to, double **from, int k, size_t row_bytes) {
  if (row_bytes == 0) return;
  for (int j = 0; j < k; ++j) std::memcpy(to[j], from[j], row_bytes);
}

// Scratch of the draws: the sample of k row numbers, the k seed counts, and
// the transposed seeds (p*k doubles) with the k distances of a block of
// rows a thread; with more than one thread also every row's nearest
// distance.
struct StartScratch {
  Scratch<int> &sample;
  Scratch<int> counts;
  Scratch<double> work, nearest;
  int p, k, threads;
  StartScratch(int n, int p_, int k_, int threads_, const char *func, Scratch<int> &sample_)
      : sample(sample_), counts(ORV_SCRATCH(int, k_, kUnit, func)),
        work(ORV_SCRATCH(double,
                         static_cast<long long>(p_ > 0 ? p_ : 0) * k_ +
                             static_cast<long long>(threads_ > 1 ? threads_ : 1) *
                                 kLabelRows * k_,
                         kUnit, func)),
        p(p_), k(k_), threads(threads_ > 1 ? threads_ : 1) {
    if (threads > 1) nearest = ORV_SCRATCH(double, n, kUnit, func);
  }
  bool ready() const { return counts && work && (threads == 1 || nearest); }
  double *transposed() const { return work.get(); }
  double *dist() const { return work.get() + static_cast<size_t>(p > 0 ? p : 0) * k; }
};

// The judgement of one draw for rand_inits and its visitors: the rows of
// the sample copied into seeds, every row labelled with its nearest seed
// (labels, counts, the criterion value into *value); whether every seed
// kept a member.
bool label_sample(double **x, int n, int p, int k, const int *sample, double **seeds,
                  int *labels, const StartScratch &work, double *value) {
  const size_t row_bytes = static_cast<size_t>(p > 0 ? p : 0) * sizeof(double);
  if (row_bytes > 0)
    for (int j = 0; j < k; ++j) std::memcpy(seeds[j], x[sample[j]], row_bytes);
  *value = label_rows(x, n, p, k, seeds, labels, work.counts.get(), work.transposed(),
                      work.dist(), work.nearest.get(), work.threads);
  for (int j = 0; j < k; ++j)
    if (work.counts[j] == 0) return false;
  return true;
}

// The draws of rand_inits over the rows x (read as a dense store: the draws
// compare rows and ask whether they are finite, nothing more), each judged
// by label_sample, every kept start handed to kept(value).
template <class Kept>
int draw_starts(double **x, int n, int p, int k, double **seeds, int *labels, int nstart,
                const StartScratch &work, bool to_distinct, const char *func, Kept kept) {
  const hw::DenseRows rows{x, n, p, nullptr};
  double value = 0.0;
  return draw_random_starts(
      rows, k, nstart, to_distinct, work.sample.get(), work.counts.get(), kUnit, func,
      [&](const int *sample) {
        return label_sample(x, n, p, k, sample, seeds, labels, work, &value);
      },
      [&](const int *) { return kept(value); });
}

}  // namespace

// The labelling of random_starts.h: the blocks of rows a thread at a time,
// their distances formed side by side by the widest vector unit.
double label_rows(double **x, int n, int p, int k, double **seeds, int *labels, int *counts,
                  double *t, double *dist, double *nearest, int threads) {
  for (int c = 0; c < p; ++c)
    for (int j = 0; j < k; ++j) t[static_cast<size_t>(c) * k + j] = seeds[j][c];
  for (int j = 0; j < k; ++j) counts[j] = 0;
  double total = 0.0;
  const int team =
      nearest == nullptr ? 1 : orv::region_threads(threads, static_cast<double>(n) * p * k);
  const int blocks = (n + kLabelRows - 1) / kLabelRows;
  if (team <= 1) {
    for (int q = 0; q < blocks; ++q) {
      const int from = q * kLabelRows, m = n - from < kLabelRows ? n - from : kLabelRows;
      block_distances(x, from, m, p, k, t, dist);
      for (int r = 0; r < m; ++r) {
        const double *d = dist + static_cast<size_t>(r) * k;
        double best;
        const int at = nearest_seed(d, k, &best);
        labels[from + r] = at;
        counts[at] += 1;
        total += d[at];
      }
    }
    return total;
  }
  // The blocks of rows in parallel (each thread its own distances), then
  // the counts and the sum in row order, as one thread forms them.
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static)
#endif
  for (int q = 0; q < blocks; ++q) {
    double *own = dist + static_cast<size_t>(hw::thread_index()) * kLabelRows * k;
    const int from = q * kLabelRows, m = n - from < kLabelRows ? n - from : kLabelRows;
    block_distances(x, from, m, p, k, t, own);
    for (int r = 0; r < m; ++r)
      labels[from + r] = nearest_seed(own + static_cast<size_t>(r) * k, k, &nearest[from + r]);
  }
  for (int i = 0; i < n; ++i) {
    counts[labels[i]] += 1;
    total += nearest[i];
  }
  return total;
}

extern "C" {

int srswor(int n, int k, int *sample) {
  if (k > n) {
    REprintf("Error: k greater than n in srswor()");
    return 1;
  }
  Scratch<int> pool = ORV_SCRATCH(int, n, kUnit, "srswor");
  if (!pool) return ORV_STATUS_NOMEM;
  for (int i = 0; i < n; ++i) pool[i] = i;
  GetRNGstate();
  for (int j = 0; j < k; ++j) {
    const int m = n - j;
    const double u = unif_rand();
    int i = static_cast<int>(m * u);
    if (i >= m) i = m - 1;  // only reachable with a deviate of 1
    sample[j] = pool[i];
    pool[i] = pool[m - 1];
  }
  PutRNGstate();
  return 0;
}

int assign_closest(const double *point, int p, int k, double **centres) {
  double best = kNoStart;
  int at = 0;
  for (int j = 0; j < k; ++j) {
    const double *cj = centres[j];
    double s = 0.0;
    int c = 0;
    // The partial sums never decrease, so a centre is given up once its sum
    // reaches the best distance: it could not become strictly smaller.
    for (; c < p; ++c) {
      const double diff = point[c] - cj[c];
      s += diff * diff;
      if (s >= best) break;
    }
    if (c == p && s < best) {
      best = s;
      at = j;
    }
  }
  return at;
}

double obj_function(double **x, double **centres, int *labels, int n, int p) {
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    const double *xi = x[i], *ci = centres[labels[i]];
    double s = 0.0;
    for (int c = 0; c < p; ++c) {
      const double diff = xi[c] - ci[c];
      s += diff * diff;
    }
    total += s;
  }
  return total;
}

int rand_inits(double **x, int n, int p, int k, double **seeds, int *labels, int nstart,
               double *best) {
  const char *const func = "rand_inits";
  // Without a seed there is no start to make, and no seed row to label by.
  if (k < 1) {
    *best = kNoStart;
    orv_trace::finished_random_starts();
    return ORV_STATUS_NOSEEDS;
  }
  Scratch<int> sample = ORV_SCRATCH(int, k, kUnit, func);
  RowMatrix best_seeds = ORV_ROWS(k, p, kUnit, func);
  Scratch<int> best_labels = ORV_SCRATCH(int, n, kUnit, func);
  StartScratch work(n, p, k, 1, func, sample);
  if (!sample || !best_seeds || !best_labels || !work.ready()) return ORV_STATUS_NOMEM;
  const size_t row_bytes = static_cast<size_t>(p > 0 ? p : 0) * sizeof(double);
  const size_t label_bytes = static_cast<size_t>(n > 0 ? n : 0) * sizeof(int);

  double best_value = kNoStart;
  bool have_best = false;
  const int status = draw_starts(x, n, p, k, seeds, labels, nstart, work, false, func,
                                 [&](double v) {
    // The first kept start is held even when its value is not below 1e140
    // (NaN, or distances that overflow), so that a kept start always leaves
    // a labelling in which every seed has a member; the best value then
    // stays 1e140 until a start scores below it.
    if (v < best_value || !have_best) {
      copy_rows(best_seeds.get(), seeds, k, row_bytes);
      if (label_bytes > 0) std::memcpy(best_labels.get(), labels, label_bytes);
      if (v < best_value) best_value = v;
      have_best = true;
    }
    return true;
  });
  // Without a kept start the seeds and labels keep what the last draw left.
  if (have_best) {
    copy_rows(seeds, best_seeds.get(), k, row_bytes);
    if (label_bytes > 0) std::memcpy(labels, best_labels.get(), label_bytes);
  }
  *best = best_value;
  orv_trace::finished_random_starts();
  return status;
}

}  // extern "C"

long long redraw_bound(int nstart) {
  const long long proportional = 1000LL * (nstart > 0 ? nstart : 0);
  return proportional > 10000 ? proportional : 10000;
}

int too_few_distinct_rows(int k) {
  orv_trace::report("Error: the data have fewer than %d distinct rows, so no random start "
                    "can give every seed a member\n", k);
  return ORV_STATUS_NOSEEDS;
}

int redraws_used_up(long long thrown, int taken, int nstart) {
  if (taken == 0) {
    orv_trace::report("Error: %lld random starts left a seed without members and none was "
                      "kept\n", thrown);
    return ORV_STATUS_NOSEEDS;
  }
  orv_trace::report("Warning: only %d of %d random starts were kept; %lld left a seed without "
                    "members\n", taken, nstart, thrown);
  return ORV_STATUS_OK;
}

int spread_seed_row(int n, bool first, const double *nearest, const double *block_sums) {
  if (first) {
    const int pick = static_cast<int>(n * unif_rand());
    return pick >= n ? n - 1 : pick;
  }
  const int blocks = (n + kSpreadBlock - 1) / kSpreadBlock;
  double total = 0.0;
  for (int b = 0; b < blocks; ++b) total += block_sums[b];
  if (!(total > 0.0)) return -1;
  const double target = total * unif_rand();
  // The block where the running sum passes the target, then the row in it;
  // when rounding lets no row pass it, the last row of positive distance.
  double before = 0.0;
  int last_block = -1;
  for (int b = 0; b < blocks; ++b) {
    if (block_sums[b] > 0.0) last_block = b;
    if (before + block_sums[b] > target) {
      const int from = b * kSpreadBlock, to = n - from < kSpreadBlock ? n : from + kSpreadBlock;
      double run = 0.0;
      int pick = -1;
      for (int i = from; i < to; ++i) {
        if (nearest[i] <= 0.0) continue;
        run += nearest[i];
        pick = i;
        if (before + run > target) return pick;
      }
      if (pick >= 0) return pick;
    }
    before += block_sums[b];
  }
  if (last_block < 0) return -1;
  const int from = last_block * kSpreadBlock;
  for (int i = (n - from < kSpreadBlock ? n : from + kSpreadBlock) - 1; i >= from; --i)
    if (nearest[i] > 0.0) return i;
  return -1;
}

int each_random_start(double **x, int n, int p, int k, int nstart, RandomStartVisitor &visit,
                      bool to_distinct, int threads) {
  const char *const func = "each_random_start";
  if (k < 1) {
    orv_trace::finished_random_starts();
    return ORV_STATUS_NOSEEDS;
  }
  RowMatrix seeds = ORV_ROWS(k, p, kUnit, func);
  Scratch<int> labels = ORV_SCRATCH(int, n, kUnit, func);
  Scratch<int> sample = ORV_SCRATCH(int, k, kUnit, func);
  StartScratch work(n, p, k, threads, func, sample);
  if (!seeds || !labels || !sample || !work.ready()) return ORV_STATUS_NOMEM;
  const int status =
      draw_starts(x, n, p, k, seeds.get(), labels.get(), nstart, work, to_distinct, "rand_inits",
                  [&](double v) { return visit.kept(seeds.get(), labels.get(), v); });
  orv_trace::finished_random_starts();
  return status;
}
