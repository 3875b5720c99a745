// Deterministic start in the polar-coordinate domain, and the grid partition
// of angle vectors it rests on.
//
// The start: express every observation in polar angles (optionally after
// projecting it onto the leading right singular vectors of the data), cut the
// circle of the last angle at its widest empty arc, partition the angle
// vectors on a quantile-started grid, and keep that partition when it scores
// strictly better than the best random start.  The arc is measured, and the
// last angles are shifted, by kTwoPiRounded, not by the polar conversion's
// kTwoPiPolar.
#include <climits>
#include <cmath>
#include <cstring>

#include "constants.h"
#include "host.h"
#include "orvane.h"

namespace {

// The unit named in this file's out-of-memory reports; the report keeps the
// name callers know.
const char *const kUnit = "initialize";

// Releases scratch as soon as a stage is done with it; the pointer is cleared
// so that the common exit does not release it again.
template <class T>
inline void drop(T *&p) {
  orv_free(p);
  p = nullptr;
}

// Counts, for each of the c candidate rows, the points of X (n rows of d
// coordinates) whose nearest candidate it is; the lowest index wins ties.
inline void count_nearest(double **X, int n, int d, double **candidates, int c, int *votes) {
  for (int j = 0; j < c; ++j) votes[j] = 0;
  for (int i = 0; i < n; ++i) ++votes[assign_closest(X[i], d, c, candidates)];
}

}  // namespace

extern "C" {

int get_polars_range_for_last_angl(int n, int q, double **Y, double **A, double *range) {
  double radius;
  for (int i = 0; i < n; ++i) polaroid(q, Y[i], &radius, A[i]);
  if (n < 1 || q < 2) return 0;  // no last angle to cut

  // Returns -1 (range unset) when the sorted copy cannot be had.
  double *last = ORV_DVEC(n, kUnit, "get_polars_range_for_last_angl");
  if (last == nullptr) return -1;
  for (int i = 0; i < n; ++i) last[i] = A[i][q - 2];
  sort(n, last);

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
  orv_free(last);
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
    double **none = ORV_DMAT(0, d, kUnit, func);
    if (none != nullptr) *count = 0;
    return none;
  }
  int *votes = ORV_IVEC(c, kUnit, func);
  if (votes == nullptr) return nullptr;
  count_nearest(X, n, d, candidates, c, votes);

  int kept = 0;
  for (int j = 0; j < c; ++j)
    if (votes[j] > threshold) ++kept;
  double **out = ORV_DMAT(kept, d, kUnit, func);
  if (out != nullptr) {
    int r = 0;
    for (int j = 0; j < c; ++j)
      if (votes[j] > threshold && d > 0)
        std::memcpy(out[r++], candidates[j], static_cast<size_t>(d) * sizeof(double));
    *count = kept;
  }
  orv_free(votes);
  return out;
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
// to interrupt during the grid enumeration.  With status 1 after too few
// survivors, and with an interrupt, the labels are untouched.
int starts_in_polar_domain(int n, int d, double **Y, int k, int *sizes, int *labels) {
  const char *const func = "starts_in_polar_domain";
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
  const int m = static_cast<int>(mreal);
  const long long cap_wide = static_cast<long long>(n) * static_cast<long long>(std::ceil(std::sqrt(static_cast<double>(d))));
  if (cap_wide > INT_MAX) {
    REprintf("starts_in_polar_domain: a batch of %lld rows is beyond the index range; "
             "no grid partition\n", cap_wide);
    return 1;
  }
  const int cap = static_cast<int>(cap_wide);
  const int ngrid = static_cast<int>(grid);

  int status = 1;
  // Every scratch block, so that one exit releases whatever was obtained.
  double *mean = nullptr, *disp = nullptr, *axis = nullptr, *column = nullptr;
  double *probs = nullptr, *qv = nullptr, *wss = nullptr, *wss2 = nullptr;
  double **Z = nullptr, **colm = nullptr, **qm = nullptr, **batch = nullptr;
  double **means = nullptr;
  int *ic1 = nullptr, *nc = nullptr, *radices = nullptr, *digits = nullptr;
  int *nc2 = nullptr, *groups = nullptr, *votes = nullptr;
  int g = 0, ifault = 0;

  // Standardise every coordinate to mean 0 and standard deviation 1.
  mean = ORV_DVEC(d, kUnit, func);
  disp = ORV_DVEC(static_cast<long long>(d) * (d + 1) / 2, kUnit, func);
  Z = ORV_DMAT(n, d, kUnit, func);
  if (mean == nullptr || disp == nullptr || Z == nullptr) goto done;
  meandispersion(Y, n, d, mean, disp);
  for (int j = 0; j < d; ++j) {
    const double v = disp[orv_packed_index(j, j)];
    if (!std::isfinite(v) || !std::isfinite(mean[j])) {
      REprintf("starts_in_polar_domain: coordinate %d is not finite; no grid partition\n", j + 1);
      goto done;
    }
  }
  for (int j = 0; j < d; ++j) {
    // A coordinate that does not vary tells the points nothing apart: it is
    // centred to 0 instead of being divided by a zero deviation.
    const double v = disp[orv_packed_index(j, j)];
    const double sd = std::sqrt(v);
    for (int i = 0; i < n; ++i) Z[i][j] = v > 0.0 ? (Y[i][j] - mean[j]) / sd : 0.0;
  }
  drop(mean);
  drop(disp);

  // Axis centres: k-means in one dimension from the m quantiles at the
  // midpoints of m equal slices; coordinate j owns axis[j*m .. j*m+m-1].
  axis = ORV_DVEC(static_cast<long long>(d) * m, kUnit, func);
  column = ORV_DVEC(n, kUnit, func);
  probs = ORV_DVEC(m, kUnit, func);
  qv = ORV_DVEC(m, kUnit, func);
  // One-coordinate views of column and qv for kmeans, which moves the
  // centres qm (hence qv) in place.
  colm = static_cast<double **>(ORV_MALLOC(static_cast<size_t>(n) * sizeof(double *), kUnit, func));
  qm = static_cast<double **>(ORV_MALLOC(static_cast<size_t>(m) * sizeof(double *), kUnit, func));
  ic1 = ORV_IVEC(n, kUnit, func);
  nc = ORV_IVEC(m, kUnit, func);
  wss = ORV_DVEC(m, kUnit, func);
  if (axis == nullptr || column == nullptr || probs == nullptr || qv == nullptr ||
      colm == nullptr || qm == nullptr || ic1 == nullptr || nc == nullptr || wss == nullptr)
    goto done;
  for (int t = 0; t < m; ++t) probs[t] = static_cast<double>(2 * t + 1) / static_cast<double>(2 * m);
  for (int i = 0; i < n; ++i) colm[i] = &column[i];
  for (int t = 0; t < m; ++t) qm[t] = &qv[t];
  for (int j = 0; j < d; ++j) {
    for (int i = 0; i < n; ++i) column[i] = Z[i][j];
    quantile(n, column, probs, qv, m);
    for (int t = 0; t < m; ++t)
      if (!std::isfinite(qv[t])) goto done;  // quantile could not sort its copy
    kmeans(colm, n, 1, qm, m, ic1, nc, 10, wss, &ifault);  // declines (fault 3) for n <= m
    for (int t = 0; t < m; ++t) axis[static_cast<long long>(j) * m + t] = qv[t];
  }
  drop(column);
  drop(probs);
  drop(qv);
  drop(colm);
  drop(qm);
  drop(ic1);
  drop(nc);
  drop(wss);

  // Grid thinning.  Grid points enter the batch in increasing index order;
  // each time the batch is full (or the grid exhausted) it is cut back to the
  // rows that are the nearest row of at least one point.  At most n rows
  // survive a thinning, so for d >= 2 every refill adds at least n new grid
  // points; for d = 1 the k grid points fit in the first batch.
  batch = ORV_DMAT(cap, d, kUnit, func);
  radices = ORV_IVEC(d, kUnit, func);
  digits = ORV_IVEC(d, kUnit, func);
  votes = ORV_IVEC(cap, kUnit, func);
  if (batch == nullptr || radices == nullptr || digits == nullptr || votes == nullptr) goto done;
  for (int j = 0; j < d; ++j) radices[j] = m;
  {
    // The grid has 2^d points or more, so for a few dozen coordinates this
    // runs for hours: every batch gives the user a chance to interrupt.
    int filled = 0, next = 0;
    do {
      if (orv_interrupt_pending()) {
        status = ORV_STATUS_INTERRUPTED;
        goto done;
      }
      for (; filled < cap && next < ngrid; ++filled, ++next) {
        break_down(next, radices, digits, d);
        for (int j = 0; j < d; ++j) batch[filled][j] = axis[static_cast<long long>(j) * m + digits[j]];
      }
      // Keep, in their order, the rows that are the nearest row of a point.
      count_nearest(Z, n, d, batch, filled, votes);
      int kept = 0;
      for (int r = 0; r < filled; ++r) {
        if (votes[r] == 0) continue;
        if (kept != r) std::memcpy(batch[kept], batch[r], static_cast<size_t>(d) * sizeof(double));
        ++kept;
      }
      filled = kept;
    } while (next < ngrid);
    g = filled;
  }
  drop(axis);
  drop(radices);
  drop(digits);
  drop(votes);
  if (g < k) goto done;

  // Everything the rest needs is obtained before the labels are touched.
  nc2 = ORV_IVEC(g, kUnit, func);
  wss2 = ORV_DVEC(g, kUnit, func);
  groups = ORV_IVEC(g, kUnit, func);
  means = ORV_DMAT(g, d, kUnit, func);
  if (nc2 == nullptr || wss2 == nullptr || groups == nullptr || means == nullptr) goto done;

  // Refine the survivors as k-means centres of the points (the labels serve
  // as its cluster scratch), group them by single link, and take the mean of
  // every group.
  kmeans(Z, n, d, batch, g, labels, nc2, 10, wss2, &ifault);
  hclassify(g, d, batch, 2, k, groups);
  initials(batch, g, d, k, sizes, means, nullptr, groups);  // group dispersions are not needed
  for (int i = 0; i < n; ++i) labels[i] = assign_closest(Z[i], d, k, means);
  status = 0;

done:
  orv_free(mean);
  orv_free(disp);
  orv_free(axis);
  orv_free(column);
  orv_free(probs);
  orv_free(qv);
  orv_free(wss);
  orv_free(wss2);
  orv_free_matrix(Z);
  orv_free(colm);
  orv_free(qm);
  orv_free_matrix(batch);
  orv_free_matrix(means);
  orv_free(ic1);
  orv_free(nc);
  orv_free(radices);
  orv_free(digits);
  orv_free(votes);
  orv_free(nc2);
  orv_free(groups);
  return status;
}

}  // extern "C"
