// Start selection: random starts, optionally a deterministic start in the
// polar-coordinate domain, then unit-length cluster means as centres.
#include <cstring>

#include "constants.h"
#include "host.h"
#include "orvane.h"
#include "polar_start.h"

namespace {

// The unit named in this file's out-of-memory reports; the report keeps the
// name callers know.
const char *const kUnit = "initialize";

// The last-angle cut of the projected data: coordinates along the first p-1
// right singular vectors of the first min(n, p) rows (the last vector is
// dropped), their polar angles in angles (obtained here, n rows of p-2), and
// the widest empty arc of the last angle in range.  Returns what
// get_polars_range_for_last_angl returns, or -1 when scratch could not be
// had or the decomposition failed.  Needs n >= 1 and p >= 3.
int projected_cut(int n, int p, double **x, RowMatrix &angles, double *range, const char *func) {
  const int m = n < p ? n : p;
  RowMatrix projected;
  int info = -1;
  {
    RowMatrix copy = ORV_ROWS(m, p, kUnit, func);
    RowMatrix u = ORV_ROWS(m, p, kUnit, func);
    RowMatrix v = ORV_ROWS(p, p, kUnit, func);
    Scratch<double> values = ORV_SCRATCH(double, p, kUnit, func);
    projected = ORV_ROWS(n, p - 1, kUnit, func);
    angles = ORV_ROWS(n, p - 2, kUnit, func);
    if (!copy || !u || !v || !values || !projected || !angles) return -1;
    for (int i = 0; i < m; ++i) std::memcpy(copy[i], x[i], static_cast<size_t>(p) * sizeof(double));
    // Vectors the decomposition does not reach (fewer rows than p-1) read as 0.
    for (int c = 0; c < p; ++c)
      for (int j = 0; j < p; ++j) v[c][j] = 0.0;
    // svdd ends the call through Rf_error only for an empty shape, which
    // m >= 1 and p >= 3 rule out: the holders here never meet that jump.
    info = svdd(copy.get(), m, p, values.get(), u.get(), v.get());
    if (info >= 0) {  // a negative code: svdd lacked scratch or met a non-finite entry
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < p - 1; ++j) {
          double s = 0.0;
          for (int c = 0; c < p; ++c) s += x[i][c] * v[c][j];
          projected[i][j] = s;
        }
      }
    }
  }
  return info >= 0 ? get_polars_range_for_last_angl(n, p - 1, projected.get(), angles.get(), range)
                   : -1;
}

// The deterministic partition of the polar branch: the polar angles of the
// data (projected or not), the last angle shifted so that its widest empty
// arc sits at the wrap, and the grid partition of the angle vectors into
// own (obtained here, n labels).  Returns 1 when the angles or own could not
// be had, otherwise what starts_in_polar_domain returns.  Needs n >= 1 and
// q >= 2.
int polar_partition(int n, int p, double **x, int k, int *sizes, int projection, int q,
                    Scratch<int> &own, const char *func) {
  double range[2] = {0.0, 0.0};
  RowMatrix angles;
  int cut;
  if (projection) {
    cut = projected_cut(n, p, x, angles, range, func);
  } else {
    angles = ORV_ROWS(n, p - 1, kUnit, func);
    cut = angles ? get_polars_range_for_last_angl(n, p, x, angles.get(), range) : -1;
  }
  if (cut < 0) return 1;

  // Move the last angles above the widest gap down by one turn, so that they
  // fill one interval with the widest gap at the wrap.
  if (cut == 1)
    for (int i = 0; i < n; ++i)
      if (angles[i][q - 2] >= range[1]) angles[i][q - 2] -= kTwoPiRounded;

  own = ORV_SCRATCH(int, n, kUnit, func);
  if (!own) return 1;
  // An interrupt (a negative status) is passed on as it is.
  return starts_in_polar_domain(n, q - 1, angles.get(), k, sizes, own.get());
}

// The polar branch of jumpstarters, run after its random starts.  Builds the
// deterministic partition and, when its criterion value is strictly below
// *best, lowers *best and copies it into labels.  Returns 0 when a partition
// was formed and 1 when it was not (the labels then keep the random start),
// or ORV_STATUS_INTERRUPTED when the user interrupted the grid partition.
// Reports name the function "jumpstarters".
int jumpstarters_polar_branch(int n, int p, double **x, int k, int *sizes, int projection,
                              double **candidates, int *labels, double *best) {
  const int q = projection ? p - 1 : p;  // coordinates the angles describe
  if (n < 1 || q < 2 || candidates == nullptr) return 1;
  // The grid partition's size limits depend on the sizes alone: a grid it
  // would refuse is refused before the angles, the projection (p x p right
  // singular vectors) or any other work.
  orv::GridShape shape;
  if (orv::polar_grid_shape(n, q - 1, k, &shape) != 0) return 1;

  Scratch<int> own;
  const int status = polar_partition(n, p, x, k, sizes, projection, q, own, "jumpstarters");
  if (status == 0) {
    // Scored on the unit-length means of its own clusters (their dispersions
    // are not needed).
    initials(x, n, p, k, sizes, candidates, nullptr, own.get());
    spherize(candidates, k, p);
    const double t = obj_function(x, candidates, own.get(), n, p);
    if (t < *best) {
      *best = t;
      std::memcpy(labels, own.get(), static_cast<size_t>(n) * sizeof(int));
    }
  }
  return status;
}

}  // namespace

extern "C" {

int jumpstarters(int n, int p, double **x, int k, int *sizes, int *labels, int projection,
                 int polar, int nstart) {
  double best = kNoStart;
  RowMatrix candidates = ORV_ROWS(k, p, kUnit, "jumpstarters");
  if (!candidates) return ORV_STATUS_NOMEM;

  int status = ORV_STATUS_NOSTART;
  if (nstart >= 1) status = rand_inits(x, n, p, k, candidates.get(), labels, nstart, &best);

  if (polar != 0 && status != ORV_STATUS_INTERRUPTED) {
    if (orv_interrupt_pending()) {
      status = ORV_STATUS_INTERRUPTED;
    } else {
      const double before = best;
      const int polar_status = jumpstarters_polar_branch(n, p, x, k, sizes, projection,
                                                         candidates.get(), labels, &best);
      if (polar_status == ORV_STATUS_INTERRUPTED)
        status = ORV_STATUS_INTERRUPTED;  // the user's interrupt outweighs any other outcome
      else if (status == 0)
        status = polar_status;
      else if (polar_status == 0 && best < before)
        status = 0;  // no random start, but the deterministic one stands on its own
    }
  }
  if (status == ORV_STATUS_NOSTART)
    REprintf("Error: no starting partition: nstart < 1 and no polar-domain start\n");
  return status;
}

int orvanestarts(int n, int p, int k, double **x, double **centres, int projection, int polar,
                 int nstart) {
  const char *const func = "orvanestarts";
  Scratch<int> sizes = ORV_SCRATCH(int, k, kUnit, func);
  Scratch<int> labels = ORV_SCRATCH(int, n, kUnit, func);
  if (!sizes || !labels) return ORV_STATUS_NOMEM;
  int status = 0;
  if (k >= 2) {
    status = jumpstarters(n, p, x, k, sizes.get(), labels.get(), projection, polar, nstart);
  } else if (k == 1) {
    for (int i = 0; i < n; ++i) labels[i] = 0;
  }
  // Only a labelling that was made becomes centres; otherwise they stay as
  // they were.  The per-cluster dispersions are not needed for the centres,
  // and at p(p+1)/2 doubles per cluster they are not computed here.
  if (status >= 0) {
    if (initials(x, n, p, k, sizes.get(), centres, nullptr, labels.get()) == ORV_STATUS_NOMEM)
      status = ORV_STATUS_NOMEM;
    spherize(centres, k, p);
  }
  return status;
}

}  // extern "C"
