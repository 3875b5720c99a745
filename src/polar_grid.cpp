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
#include "orvane.h"
#include "polar_start.h"

namespace {

// The unit named in this file's out-of-memory reports; the report keeps the
// name callers know.
const char *const kUnit = "initialize";

// Counts, for each of the c candidate rows, the points of X (n rows of d
// coordinates) whose nearest candidate it is; the lowest index wins ties.
// With a poll, every point counts its c d units of work and the count
// stops, returning true, when the user asks to interrupt.
inline bool count_nearest(double **X, int n, int d, double **candidates, int c, int *votes,
                          orv::WorkPoll *poll = nullptr) {
  for (int j = 0; j < c; ++j) votes[j] = 0;
  const long long point_work = static_cast<long long>(c) * (d > 0 ? d : 1);
  for (int i = 0; i < n; ++i) {
    ++votes[assign_closest(X[i], d, c, candidates)];
    if (poll != nullptr && poll->spend(point_work)) return true;
  }
  return false;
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
  if (!batch || !radices || !digits || !votes) return 1;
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
    if (count_nearest(Z, n, d, batch.get(), filled, votes.get(), poll))
      return ORV_STATUS_INTERRUPTED;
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
  if (!votes) return nullptr;
  count_nearest(X, n, d, candidates, c, votes.get());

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
  const long long point_work = static_cast<long long>(k) * d;
  for (int i = 0; i < n; ++i) {
    own[i] = assign_closest(Z[i], d, k, means.get());
    if (poll.spend(point_work)) return ORV_STATUS_INTERRUPTED;
  }
  std::memcpy(labels, own.get(), static_cast<size_t>(n) * sizeof(int));
  return 0;
}

}  // extern "C"
