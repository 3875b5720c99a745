// Random starts: k distinct observations drawn from R's generator serve as
// seeds, every observation takes its nearest seed, and the start with the
// smallest sum of squared distances is kept.  A start that leaves a seed
// without members is drawn again and counted in the file "random.seed".
#include <cmath>
#include <cstring>

#include "constants.h"
#include "host.h"
#include "orvane.h"
#include "seed_counter.h"

namespace {

const char *const kUnit = "randomstarts";

// Thrown-away starts allowed in one call before the redrawing gives up.
long long redraw_bound(int nstart) {
  const long long proportional = 1000LL * (nstart > 0 ? nstart : 0);
  return proportional > 10000 ? proportional : 10000;
}

// True when some sample of k rows can give every seed a member.  A seed
// keeps a member when it is a finite row at a positive squared distance from
// every earlier seed (it is then nearest to itself); the later of two seeds
// at distance 0 never does.  A row with a non-finite coordinate is at an
// infinite or NaN distance from every seed, so it only ever falls to the
// first seed.  Hence: k finite rows pairwise at positive distance, or k - 1
// of them and a non-finite row.  Rows of no coordinates (p <= 0) are all the
// same row.  reps receives up to k row numbers.
bool has_k_distinct_rows(double **x, int n, int p, int k, int *reps) {
  int found = 0;
  bool nonfinite = false;
  for (int i = 0; i < n && found < k; ++i) {
    const double *a = x[i];
    bool finite = true;
    for (int j = 0; j < p && finite; ++j) finite = std::isfinite(a[j]);
    if (!finite) {
      nonfinite = true;
      continue;
    }
    bool fresh = true;
    for (int r = 0; r < found && fresh; ++r) {
      const double *b = x[reps[r]];
      double s = 0.0;
      for (int j = 0; j < p; ++j) {
        const double diff = a[j] - b[j];
        s += diff * diff;
      }
      fresh = s > 0.0;
    }
    if (fresh) reps[found++] = i;
  }
  return found + (nonfinite ? 1 : 0) >= k;
}

// Labels every row with its nearest seed exactly as assign_closest does,
// counts the labels, and returns the criterion value of the labelling exactly
// as obj_function computes it.  The seeds are read from a transposed copy t
// (coordinate c of seed j at t[c*k + j]) so that the k distances of a row are
// accumulated side by side; each distance is still summed over the
// coordinates in order, so distances, labels and value are bit for bit those
// of the two routines.  dist holds k doubles of scratch.
double label_rows(double **x, int n, int p, int k, double **seeds, int *labels, int *counts,
                  double *t, double *dist) {
  for (int c = 0; c < p; ++c)
    for (int j = 0; j < k; ++j) t[static_cast<size_t>(c) * k + j] = seeds[j][c];
  for (int j = 0; j < k; ++j) counts[j] = 0;
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    const double *xi = x[i];
    int j0 = 0;
    for (; j0 + 4 <= k; j0 += 4) {
      double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
      const double *tc = t + j0;
      for (int c = 0; c < p; ++c, tc += k) {
        const double v = xi[c];
        const double d0 = v - tc[0], d1 = v - tc[1], d2 = v - tc[2], d3 = v - tc[3];
        s0 += d0 * d0;
        s1 += d1 * d1;
        s2 += d2 * d2;
        s3 += d3 * d3;
      }
      dist[j0] = s0;
      dist[j0 + 1] = s1;
      dist[j0 + 2] = s2;
      dist[j0 + 3] = s3;
    }
    for (; j0 < k; ++j0) {
      double s = 0.0;
      const double *tc = t + j0;
      for (int c = 0; c < p; ++c, tc += k) {
        const double d = xi[c] - tc[0];
        s += d * d;
      }
      dist[j0] = s;
    }
    double best = kNoStart;
    int at = 0;
    for (int j = 0; j < k; ++j)
      if (dist[j] < best) {
        best = dist[j];
        at = j;
      }
    labels[i] = at;
    counts[at] += 1;
    total += dist[at];
  }
  return total;
}

// Copies k rows of row_bytes bytes (nothing for rows of no coordinates).
void copy_rows(double **to, double **from, int k, size_t row_bytes) {
  if (row_bytes == 0) return;
  for (int j = 0; j < k; ++j) std::memcpy(to[j], from[j], row_bytes);
}

}  // namespace

extern "C" {

int srswor(int n, int k, int *sample) {
  if (k > n) {
    REprintf("Error: k greater than n in srswor()");
    return 1;
  }
  int *pool = ORV_IVEC(n, kUnit, "srswor");
  if (pool == nullptr) return ORV_STATUS_NOMEM;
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
  orv_free(pool);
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
    REprintf("Finished Random Starts\n");
    return ORV_STATUS_NOSEEDS;
  }
  int *sample = ORV_IVEC(k, kUnit, func);
  double **best_seeds = ORV_DMAT(k, p, kUnit, func);
  int *best_labels = ORV_IVEC(n, kUnit, func);
  int *counts = ORV_IVEC(k, kUnit, func);
  // The transposed seeds (p*k doubles) and the k distances of one row.
  double *work = ORV_DVEC(static_cast<long long>(p > 0 ? p : 0) * k + k, kUnit, func);
  auto release = [&]() {
    orv_free(sample);
    orv_free_matrix(best_seeds);
    orv_free(best_labels);
    orv_free(counts);
    orv_free(work);
  };
  if (!sample || !best_seeds || !best_labels || !counts || !work) {
    release();
    return ORV_STATUS_NOMEM;
  }
  double *transposed = work, *dist = work + static_cast<size_t>(p > 0 ? p : 0) * k;
  const size_t row_bytes = static_cast<size_t>(p > 0 ? p : 0) * sizeof(double);
  const size_t label_bytes = static_cast<size_t>(n > 0 ? n : 0) * sizeof(int);

  double best_value = kNoStart;
  int kept = 0;
  long long thrown = 0;
  const long long bound = redraw_bound(nstart);
  bool distinct_checked = false, have_best = false;
  int status = 0;
  while (kept < nstart) {
    if (orv_interrupt_pending()) {
      status = ORV_STATUS_INTERRUPTED;
      break;
    }
    const int drawn = srswor(n, k, sample);
    if (drawn != 0) {
      status = drawn == 1 ? ORV_STATUS_NOSEEDS : ORV_STATUS_NOMEM;
      break;
    }
    if (row_bytes > 0)
      for (int j = 0; j < k; ++j) std::memcpy(seeds[j], x[sample[j]], row_bytes);
    const double v = label_rows(x, n, p, k, seeds, labels, counts, transposed, dist);
    bool empty = false;
    for (int j = 0; j < k && !empty; ++j) empty = counts[j] == 0;
    if (empty) {
      orv_seed_counter::count_thrown_start();
      ++thrown;
      if (!distinct_checked) {
        distinct_checked = true;
        if (!has_k_distinct_rows(x, n, p, k, counts)) {
          REprintf("Error: the data have fewer than %d distinct rows, so no random start "
                   "can give every seed a member\n", k);
          status = ORV_STATUS_NOSEEDS;
          break;
        }
      }
      if (thrown >= bound) {
        if (kept == 0) {
          REprintf("Error: %lld random starts left a seed without members and none was kept\n",
                   thrown);
          status = ORV_STATUS_NOSEEDS;
        } else {
          REprintf("Warning: only %d of %d random starts were kept; %lld left a seed "
                   "without members\n", kept, nstart, thrown);
        }
        break;
      }
      continue;
    }
    ++kept;
    // The first kept start is held even when its value is not below 1e140
    // (NaN, or distances that overflow), so that a kept start always leaves
    // a labelling in which every seed has a member; the best value then
    // stays 1e140 until a start scores below it.
    if (v < best_value || !have_best) {
      copy_rows(best_seeds, seeds, k, row_bytes);
      if (label_bytes > 0) std::memcpy(best_labels, labels, label_bytes);
      if (v < best_value) best_value = v;
      have_best = true;
    }
  }
  // Without a kept start the seeds and labels keep what the last draw left.
  if (have_best) {
    copy_rows(seeds, best_seeds, k, row_bytes);
    if (label_bytes > 0) std::memcpy(labels, best_labels, label_bytes);
  }
  *best = best_value;
  release();
  REprintf("Finished Random Starts\n");
  return status;
}

}  // extern "C"
