// Deterministic start in the polar-coordinate domain, and the grid partition
// of angle vectors it rests on.
//
// The start: express every observation in polar angles (optionally after
// projecting it onto the leading right singular vectors of the data), cut the
// circle of the last angle at its widest empty arc, and partition the angle
// vectors on a quantile-started grid; the start selection keeps that
// partition when it scores strictly better than the best random start.  The
// arc is measured, and the last angles are shifted, by kTwoPiRounded, not by
// the polar conversion's kTwoPiPolar.
#include <climits>
#include <cmath>
#include <cstring>

#include "constants.h"
#include "host.h"
#include "iteration.h"
#include "kernels.h"
#include "orvane.h"
#include "polar_start.h"
#include "threads.h"

namespace {

// The unit named in this file's out-of-memory reports; the report keeps the
// name callers know.
const char *const kUnit = "initialize";

thread_local int polar_thread_count = 1;

// Candidates are searched by tiles of this many, their coordinates
// transposed (coordinate j of candidate q at tile[j w + q]): a tile stays
// in cache while the points pass over it.
constexpr int kTileCandidates = 512;
// Points whose distances to a tile are formed at once.
constexpr int kPointRows = 16;
// Work (coordinate operations) between two questions whether the user
// asked to interrupt, at least: one parallel region each.
constexpr double kRoundWork = 64.0 * 1024 * 1024;

// The nearest of the c candidate rows for every point of X (n rows of d
// coordinates), into nearest, exactly as assign_closest finds it: squared
// distances summed over the coordinates in order, from 1e140 down, a
// candidate taking the place of the best only when strictly nearer (the
// lowest index wins ties, 0 when no distance lies below 1e140).  Every
// distance is formed whole, by the vector kernels across candidates;
// assign_closest gives a candidate up once its partial sum reaches the
// best, which changes nothing, as the partial sums never decrease.  The
// points are shared among up to threads threads, each point's search its
// own, so the result does not depend on their number.  Returns 1 when
// scratch cannot be had, ORV_STATUS_INTERRUPTED when the user asked to
// interrupt (asked through poll between rounds of tiles), else 0.
int nearest_candidates(double **X, int n, int d, double **candidates, int c, int *nearest,
                       int threads, orv::WorkPoll *poll, const char *func) {
  if (n < 1) return 0;
  if (c < 1 || d < 1) {
    // No candidate, or every distance 0: the first candidate wins.
    for (int i = 0; i < n; ++i) nearest[i] = 0;
    return 0;
  }
  const int tiles = (c + kTileCandidates - 1) / kTileCandidates;
  const double tile_work = static_cast<double>(n) * kTileCandidates * d;
  const int per_round = tile_work >= kRoundWork ? 1 : static_cast<int>(kRoundWork / tile_work);
  const int team_most = orv::region_threads(threads, tile_work * (per_round < tiles ? per_round : tiles));
  Scratch<double> transposed = ORV_SCRATCH(double, static_cast<long long>(c) * d, kUnit, func);
  Scratch<double> best = ORV_SCRATCH(double, n, kUnit, func);
  Scratch<double> dist = ORV_SCRATCH(
      double, static_cast<long long>(team_most) * kPointRows * kTileCandidates, kUnit, func);
  if (!transposed || !best || !dist) return 1;
  // Tile t holds candidates t w .. t w + width - 1 at transposed + t w d.
  for (int t = 0; t < tiles; ++t) {
    const int from = t * kTileCandidates;
    const int width = c - from < kTileCandidates ? c - from : kTileCandidates;
    double *tile = transposed.get() + static_cast<size_t>(from) * d;
    for (int q = 0; q < width; ++q)
      for (int j = 0; j < d; ++j) tile[static_cast<size_t>(j) * width + q] = candidates[from + q][j];
  }
  for (int i = 0; i < n; ++i) {
    best[i] = kNoStart;
    nearest[i] = 0;
  }
  const int blocks = (n + kPointRows - 1) / kPointRows;
  const hw::Kernels &kernels = hw::kernels();
  for (int t0 = 0; t0 < tiles; t0 += per_round) {
    const int t1 = t0 + per_round < tiles ? t0 + per_round : tiles;
    const int from0 = t0 * kTileCandidates, to1 = t1 * kTileCandidates < c ? t1 * kTileCandidates : c;
    const int team = orv::region_threads(team_most, static_cast<double>(n) * (to1 - from0) * d);
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
#endif
    for (int b = 0; b < blocks; ++b) {
      double *own = dist.get() + static_cast<size_t>(hw::thread_index()) * kPointRows * kTileCandidates;
      const int row0 = b * kPointRows;
      const int rows = n - row0 < kPointRows ? n - row0 : kPointRows;
      for (int t = t0; t < t1; ++t) {
        const int from = t * kTileCandidates;
        const int width = c - from < kTileCandidates ? c - from : kTileCandidates;
        kernels.seed_distances_rows(X + row0, rows, d, width,
                                    transposed.get() + static_cast<size_t>(from) * d, own,
                                    static_cast<size_t>(width));
        for (int r = 0; r < rows; ++r) {
          const double *dr = own + static_cast<size_t>(r) * width;
          // Only a tile that holds a strictly nearer candidate changes
          // the best: the first candidate at the smallest distance.
          const double low = kernels.lowest(dr, width, best[row0 + r]);
          if (!(low < best[row0 + r])) continue;
          int q = 0;
          while (!(dr[q] == low)) ++q;
          best[row0 + r] = low;
          nearest[row0 + r] = from + q;
        }
      }
    }
    if (poll != nullptr && poll->spend(static_cast<long long>(n) * (to1 - from0) * d))
      return ORV_STATUS_INTERRUPTED;
  }
  return 0;
}

// Counts, for each of the c candidate rows, the points of X (n rows of d
// coordinates) whose nearest candidate it is (nearest_candidates; nearest
// holds n ints of scratch).  Returns what nearest_candidates returns.
int count_nearest(double **X, int n, int d, double **candidates, int c, int *votes, int *nearest,
                  int threads, orv::WorkPoll *poll, const char *func) {
  const int status = nearest_candidates(X, n, d, candidates, c, nearest, threads, poll, func);
  if (status != 0) return status;
  for (int j = 0; j < c; ++j) votes[j] = 0;
  for (int i = 0; i < n; ++i) ++votes[nearest[i]];
  return 0;
}

// The stages of the grid partition below.  Their reports name the routine
// they serve, and each releases its own scratch on every return.
const char *const kGridFunc = "starts_in_polar_domain";

// Z (obtained here, n rows of d) receives Y with every coordinate
// standardised to mean 0 and standard deviation 1.  False when scratch
// cannot be had or a coordinate is not finite.
bool standardise(double **Y, int n, int d, RowMatrix &Z) {
  Scratch<double> mean = ORV_SCRATCH(double, d, kUnit, kGridFunc);
  Scratch<double> disp =
      ORV_SCRATCH(double, static_cast<long long>(d) * (d + 1) / 2, kUnit, kGridFunc);
  Z = ORV_ROWS(n, d, kUnit, kGridFunc);
  if (!mean || !disp || !Z) return false;
  meandispersion(Y, n, d, mean.get(), disp.get());
  for (int j = 0; j < d; ++j) {
    const double v = disp[orv_packed_index(j, j)];
    if (!std::isfinite(v) || !std::isfinite(mean[j])) {
      REprintf("starts_in_polar_domain: coordinate %d is not finite; no grid partition\n", j + 1);
      return false;
    }
  }
  for (int j = 0; j < d; ++j) {
    // A coordinate that does not vary tells the points nothing apart: it is
    // centred to 0 instead of being divided by a zero deviation.
    const double v = disp[orv_packed_index(j, j)];
    const double sd = std::sqrt(v);
    for (int i = 0; i < n; ++i) Z[i][j] = v > 0.0 ? (Y[i][j] - mean[j]) / sd : 0.0;
  }
  return true;
}

// Axis centres: k-means in one dimension from the m quantiles at the
// midpoints of m equal slices.  axis (obtained here, d m doubles) receives
// them, coordinate j at axis[j*m .. j*m+m-1].  Returns 0; 1 when scratch
// cannot be had or quantile could not sort its copy; ORV_STATUS_INTERRUPTED
// when the user asked to interrupt a k-means run.
int axis_centres(double **Z, int n, int d, int m, Scratch<double> &axis) {
  axis = ORV_SCRATCH(double, static_cast<long long>(d) * m, kUnit, kGridFunc);
  Scratch<double> column = ORV_SCRATCH(double, n, kUnit, kGridFunc);
  Scratch<double> probs = ORV_SCRATCH(double, m, kUnit, kGridFunc);
  Scratch<double> qv = ORV_SCRATCH(double, m, kUnit, kGridFunc);
  // One-coordinate views of column and qv for kmeans, which moves the
  // centres qm (hence qv) in place.
  Scratch<double *> colm = ORV_SCRATCH(double *, n, kUnit, kGridFunc);
  Scratch<double *> qm = ORV_SCRATCH(double *, m, kUnit, kGridFunc);
  Scratch<int> ic1 = ORV_SCRATCH(int, n, kUnit, kGridFunc);
  Scratch<int> nc = ORV_SCRATCH(int, m, kUnit, kGridFunc);
  Scratch<double> wss = ORV_SCRATCH(double, m, kUnit, kGridFunc);
  if (!axis || !column || !probs || !qv || !colm || !qm || !ic1 || !nc || !wss) return 1;
  for (int t = 0; t < m; ++t) probs[t] = static_cast<double>(2 * t + 1) / static_cast<double>(2 * m);
  for (int i = 0; i < n; ++i) colm[i] = &column[i];
  for (int t = 0; t < m; ++t) qm[t] = &qv[t];
  int ifault = 0;
  for (int j = 0; j < d; ++j) {
    for (int i = 0; i < n; ++i) column[i] = Z[i][j];
    quantile(n, column.get(), probs.get(), qv.get(), m);
    for (int t = 0; t < m; ++t)
      if (!std::isfinite(qv[t])) return 1;  // quantile could not sort its copy
    // kmeans declines (fault 3) for n <= m.
    if (orv::kmeans_interruptible(colm.get(), n, 1, qm.get(), m, ic1.get(), nc.get(), 10,
                                  wss.get(), &ifault))
      return ORV_STATUS_INTERRUPTED;
    for (int t = 0; t < m; ++t) axis[static_cast<long long>(j) * m + t] = qv[t];
  }
  return 0;
}

// Grid thinning.  Grid points (the product of the axis centres) enter batch
// (obtained here, cap rows of d) in increasing index order; each time the
// batch is full (or the grid exhausted) it is cut back to the rows that are
// the nearest row of at least one point of Z.  At most n rows survive a
// thinning, so for d >= 2 every refill adds at least n new grid points; for
// d = 1 the k grid points fit in the first batch.  Returns 0 with the
// survivors in the first *g rows of batch, 1 when scratch cannot be had, or
// ORV_STATUS_INTERRUPTED when the user asked to interrupt (asked before
// every batch and, through poll, as the points are counted).
int thin_grid(double **Z, int n, int d, int m, int ngrid, int cap, const double *axis,
              RowMatrix &batch, int *g, orv::WorkPoll *poll) {
  batch = ORV_ROWS(cap, d, kUnit, kGridFunc);
  Scratch<int> radices = ORV_SCRATCH(int, d, kUnit, kGridFunc);
  Scratch<int> digits = ORV_SCRATCH(int, d, kUnit, kGridFunc);
  Scratch<int> votes = ORV_SCRATCH(int, cap, kUnit, kGridFunc);
  Scratch<int> nearest = ORV_SCRATCH(int, n, kUnit, kGridFunc);
  if (!batch || !radices || !digits || !votes || !nearest) return 1;
  for (int j = 0; j < d; ++j) radices[j] = m;
  // The grid has 2^d points or more, so for a few dozen coordinates this
  // runs for hours: every batch gives the user a chance to interrupt.
  int filled = 0, next = 0;
  do {
    if (orv_interrupt_pending()) return ORV_STATUS_INTERRUPTED;
    for (; filled < cap && next < ngrid; ++filled, ++next) {
      break_down(next, radices.get(), digits.get(), d);
      for (int j = 0; j < d; ++j) batch[filled][j] = axis[static_cast<long long>(j) * m + digits[j]];
    }
    // Keep, in their order, the rows that are the nearest row of a point.
    const int counted = count_nearest(Z, n, d, batch.get(), filled, votes.get(), nearest.get(),
                                      orv::polar_threads(), poll, kGridFunc);
    if (counted != 0) return counted;
    int kept = 0;
    for (int r = 0; r < filled; ++r) {
      if (votes[r] == 0) continue;
      if (kept != r) std::memcpy(batch[kept], batch[r], static_cast<size_t>(d) * sizeof(double));
      ++kept;
    }
    filled = kept;
  } while (next < ngrid);
  *g = filled;
  return 0;
}

}  // namespace

int orv::polar_threads() { return polar_thread_count; }

orv::PolarThreads::PolarThreads(int threads) : before_(polar_thread_count) {
  polar_thread_count = orv::clamp_threads(threads);
}
orv::PolarThreads::~PolarThreads() { polar_thread_count = before_; }

int orv::polar_grid_shape(int n, int d, int k, GridShape *shape) {
  if (n < 1 || d < 1 || k < 2 || k > n) return 1;

  // m axis centres per coordinate, m = ceil((d k)^(1/d)).
  const long long dk = static_cast<long long>(d) * k;
  const double mreal = std::ceil(std::pow(static_cast<double>(dk), 1.0 / d));
  // The grid m^d and the batch n ceil(sqrt d) are indexed by 32-bit integers:
  // refuse, rather than wrap around, when either does not fit.
  long long grid = 1;
  bool grid_fits = mreal <= static_cast<double>(INT_MAX);
  for (int j = 0; j < d && grid_fits; ++j) {
    grid *= static_cast<long long>(mreal);
    grid_fits = grid <= INT_MAX;
  }
  if (!grid_fits) {
    REprintf("starts_in_polar_domain: a grid of %.0f^%d points is beyond the index range; "
             "no grid partition\n", mreal, d);
    return 1;
  }
  const long long cap_wide = static_cast<long long>(n) * static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(d))));
  if (cap_wide > INT_MAX) {
    REprintf("starts_in_polar_domain: a batch of %lld rows is beyond the index range; "
             "no grid partition\n", cap_wide);
    return 1;
  }
  shape->m = static_cast<int>(mreal);
  shape->ngrid = static_cast<int>(grid);
  shape->cap = static_cast<int>(cap_wide);
  return 0;
}

extern "C" {

int get_polars_range_for_last_angl(int n, int q, double **Y, double **A, double *range) {
  double radius;
  for (int i = 0; i < n; ++i) polaroid(q, Y[i], &radius, A[i]);
  if (n < 1 || q < 2) return 0;  // no last angle to cut

  // Returns -1 (range unset) when the sorted copy cannot be had.
  Scratch<double> last = ORV_SCRATCH(double, n, kUnit, "get_polars_range_for_last_angl");
  if (!last) return -1;
  for (int i = 0; i < n; ++i) last[i] = A[i][q - 2];
  sort(n, last.get());

  // The gap that wraps from the largest angle through the full turn to the
  // smallest is the first contender; a gap between neighbours must be
  // strictly wider to take its place.
  range[0] = last[0];
  range[1] = last[n - 1];
  double widest = kTwoPiRounded + last[0] - last[n - 1];
  int inner = 0;
  for (int i = 0; i + 1 < n; ++i) {
    const double width = last[i + 1] - last[i];
    if (width > widest) {
      range[0] = last[i];
      range[1] = last[i + 1];
      widest = width;
      inner = 1;
    }
  }
  return inner;
}

void break_down(int a, const int *radices, int *digits, int count) {
  for (int i = 0; i < count; ++i) {
    digits[i] = a % radices[i];
    a /= radices[i];
  }
}

void minmax(int n, const double *x, double *range) {
  if (n < 1) return;
  range[0] = range[1] = x[0];
  for (int i = 1; i < n; ++i) {
    if (range[0] > x[i])
      range[0] = x[i];
    else if (x[i] > range[1])
      range[1] = x[i];
  }
}

void partialfill(double **dst, double **src, int unused, int count, int p) {
  (void)unused;
  if (p < 1) return;
  for (int i = 0; i < count; ++i) std::memcpy(dst[i], src[i], static_cast<size_t>(p) * sizeof(double));
}

// Keeps the candidate rows that are the nearest candidate of more than
// threshold points.  Returns copies of them in a new matrix (NULL after an
// allocation report, *count then unchanged).
double **eliminulls(double **X, int n, int d, int *count, double **candidates, int threshold) {
  const char *const func = "eliminulls";
  const int c = *count;
  if (c < 1) {
    RowMatrix none = ORV_ROWS(0, d, kUnit, func);
    if (none) *count = 0;
    return none.release();  // the caller's to free
  }
  Scratch<int> votes = ORV_SCRATCH(int, c, kUnit, func);
  Scratch<int> nearest = ORV_SCRATCH(int, n > 0 ? n : 1, kUnit, func);
  if (!votes || !nearest) return nullptr;
  if (count_nearest(X, n, d, candidates, c, votes.get(), nearest.get(), 1, nullptr, func) != 0)
    return nullptr;

  int kept = 0;
  for (int j = 0; j < c; ++j)
    if (votes[j] > threshold) ++kept;
  RowMatrix out = ORV_ROWS(kept, d, kUnit, func);
  if (out) {
    int r = 0;
    for (int j = 0; j < c; ++j)
      if (votes[j] > threshold && d > 0)
        std::memcpy(out[r++], candidates[j], static_cast<size_t>(d) * sizeof(double));
    *count = kept;
  }
  return out.release();  // the caller's to free
}

// Partitions n points of d coordinates into k groups without any random
// number: standardised coordinates, m quantile-started k-means centres per
// axis, the product grid of those centres thinned in bounded batches to the
// grid points that are nearest to some point, k-means refinement of the
// survivors, single-link grouping of them into k groups, and finally every
// point labelled with its nearest group mean.  Status 0 on success; 1 when
// fewer than k grid points survive, and also when the grid or the batch is
// beyond the 32-bit index range, when a coordinate is not finite, or when
// scratch storage cannot be had; ORV_STATUS_INTERRUPTED when the user asked
// to interrupt, which every stage answers as its work goes by.  With status
// 1 after too few survivors, and with an interrupt, the labels are
// untouched.
int starts_in_polar_domain(int n, int d, double **Y, int k, int *sizes, int *labels) {
  orv::GridShape shape;
  if (orv::polar_grid_shape(n, d, k, &shape) != 0) return 1;
  const int m = shape.m, cap = shape.cap, ngrid = shape.ngrid;

  RowMatrix Z;
  if (!standardise(Y, n, d, Z)) return 1;

  orv::WorkPoll poll;
  RowMatrix batch;
  int g = 0;
  {
    Scratch<double> axis;  // released once the grid is thinned
    const int axes = axis_centres(Z.get(), n, d, m, axis);
    if (axes != 0) return axes;
    const int thinned = thin_grid(Z.get(), n, d, m, ngrid, cap, axis.get(), batch, &g, &poll);
    if (thinned != 0) return thinned;
  }
  if (g < k) return 1;

  // Everything the rest needs is obtained before the labels are touched.
  Scratch<int> own = ORV_SCRATCH(int, n, kUnit, kGridFunc);
  Scratch<int> nc2 = ORV_SCRATCH(int, g, kUnit, kGridFunc);
  Scratch<double> wss2 = ORV_SCRATCH(double, g, kUnit, kGridFunc);
  Scratch<int> groups = ORV_SCRATCH(int, g, kUnit, kGridFunc);
  RowMatrix means = ORV_ROWS(g, d, kUnit, kGridFunc);
  if (!own || !nc2 || !wss2 || !groups || !means) return 1;

  // Refine the survivors as k-means centres of the points (own serves as
  // its cluster scratch), group them by single link, and take the mean of
  // every group.
  int ifault = 0;
  if (orv::kmeans_interruptible(Z.get(), n, d, batch.get(), g, own.get(), nc2.get(), 10,
                                wss2.get(), &ifault) ||
      orv::hclassify_interruptible(g, d, batch.get(), 2, k, groups.get()))
    return ORV_STATUS_INTERRUPTED;
  // The group dispersions are not needed.
  initials(batch.get(), g, d, k, sizes, means.get(), nullptr, groups.get());
  const int labelled =
      nearest_candidates(Z.get(), n, d, means.get(), k, own.get(), orv::polar_threads(), &poll,
                         kGridFunc);
  if (labelled != 0) return labelled;
  std::memcpy(labels, own.get(), static_cast<size_t>(n) * sizeof(int));
  return 0;
}

}  // extern "C"
