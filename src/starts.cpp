// Start selection: random starts, optionally a deterministic start in the
// polar-coordinate domain, then unit-length cluster means as centres.
#include <cstring>

#include "constants.h"
#include "host.h"
#include "orvane.h"

namespace {

// The unit named in this file's out-of-memory reports; the report keeps the
// name callers know.
const char *const kUnit = "initialize";

}  // namespace

// The polar branch of jumpstarters, run after its random starts.  Builds the
// deterministic partition and, when its criterion value is strictly below
// *best, lowers *best and copies it into labels.  Returns 0 when a partition
// was formed and 1 when it was not (the labels then keep the random start),
// or ORV_STATUS_INTERRUPTED when the user interrupted the grid partition.
// Reports name the function "jumpstarters".
static int jumpstarters_polar_branch(int n, int p, double **x, int k, int *sizes, int projection,
                                     double **candidates, int *labels, double *best) {
  const char *const func = "jumpstarters";
  const int q = projection ? p - 1 : p;  // coordinates the angles describe
  if (n < 1 || q < 2 || candidates == nullptr) return 1;

  double range[2] = {0.0, 0.0};
  double **angles = nullptr;
  int cut;
  if (projection) {
    // Coordinates along the first p-1 right singular vectors of the first
    // min(n, p) rows; the last vector is dropped.
    const int m = n < p ? n : p;
    double **copy = ORV_DMAT(m, p, kUnit, func);
    double **u = ORV_DMAT(m, p, kUnit, func);
    double **v = ORV_DMAT(p, p, kUnit, func);
    double *values = ORV_DVEC(p, kUnit, func);
    double **projected = ORV_DMAT(n, p - 1, kUnit, func);
    angles = ORV_DMAT(n, p - 2, kUnit, func);
    int info = -1;
    if (copy != nullptr && u != nullptr && v != nullptr && values != nullptr &&
        projected != nullptr && angles != nullptr) {
      for (int i = 0; i < m; ++i) std::memcpy(copy[i], x[i], static_cast<size_t>(p) * sizeof(double));
      // Vectors the decomposition does not reach (fewer rows than p-1) read as 0.
      for (int c = 0; c < p; ++c)
        for (int j = 0; j < p; ++j) v[c][j] = 0.0;
      info = svdd(copy, m, p, values, u, v);
    }
    orv_free_matrix(copy);
    orv_free_matrix(u);
    if (info >= 0) {  // a negative code: svdd lacked scratch or met a non-finite entry
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < p - 1; ++j) {
          double s = 0.0;
          for (int c = 0; c < p; ++c) s += x[i][c] * v[c][j];
          projected[i][j] = s;
        }
      }
    }
    orv_free_matrix(v);
    orv_free(values);
    cut = info >= 0 ? get_polars_range_for_last_angl(n, p - 1, projected, angles, range) : -1;
    orv_free_matrix(projected);
  } else {
    angles = ORV_DMAT(n, p - 1, kUnit, func);
    cut = angles != nullptr ? get_polars_range_for_last_angl(n, p, x, angles, range) : -1;
  }
  if (cut < 0) {
    orv_free_matrix(angles);
    return 1;
  }

  // Move the last angles above the widest gap down by one turn, so that they
  // fill one interval with the widest gap at the wrap.
  if (cut == 1)
    for (int i = 0; i < n; ++i)
      if (angles[i][q - 2] >= range[1]) angles[i][q - 2] -= kTwoPiRounded;

  int *own = ORV_IVEC(n, kUnit, func);
  if (own == nullptr) {
    orv_free_matrix(angles);
    return 1;
  }
  // An interrupt (a negative status) is passed on as it is.
  const int status = starts_in_polar_domain(n, q - 1, angles, k, sizes, own);
  orv_free_matrix(angles);

  if (status == 0) {
    // Scored on the unit-length means of its own clusters (their dispersions
    // are not needed).
    initials(x, n, p, k, sizes, candidates, nullptr, own);
    spherize(candidates, k, p);
    const double t = obj_function(x, candidates, own, n, p);
    if (t < *best) {
      *best = t;
      std::memcpy(labels, own, static_cast<size_t>(n) * sizeof(int));
    }
  }
  orv_free(own);
  return status;
}

extern "C" {

int jumpstarters(int n, int p, double **x, int k, int *sizes, int *labels, int projection,
                 int polar, int nstart) {
  double best = kNoStart;
  double **candidates = ORV_DMAT(k, p, kUnit, "jumpstarters");
  if (candidates == nullptr) return ORV_STATUS_NOMEM;

  int status = ORV_STATUS_NOSTART;
  if (nstart >= 1) status = rand_inits(x, n, p, k, candidates, labels, nstart, &best);

  if (polar != 0 && status != ORV_STATUS_INTERRUPTED) {
    if (orv_interrupt_pending()) {
      status = ORV_STATUS_INTERRUPTED;
    } else {
      const double before = best;
      const int polar_status =
          jumpstarters_polar_branch(n, p, x, k, sizes, projection, candidates, labels, &best);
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

  orv_free_matrix(candidates);
  return status;
}

int orvanestarts(int n, int p, int k, double **x, double **centres, int projection, int polar,
                 int nstart) {
  const char *const func = "orvanestarts";
  int *sizes = ORV_IVEC(k, kUnit, func);
  int *labels = ORV_IVEC(n, kUnit, func);
  if (sizes == nullptr || labels == nullptr) {
    orv_free(sizes);
    orv_free(labels);
    return ORV_STATUS_NOMEM;
  }
  int status = 0;
  if (k >= 2) {
    status = jumpstarters(n, p, x, k, sizes, labels, projection, polar, nstart);
  } else if (k == 1) {
    for (int i = 0; i < n; ++i) labels[i] = 0;
  }
  // Only a labelling that was made becomes centres; otherwise they stay as
  // they were.  The per-cluster dispersions are not needed for the centres,
  // and at p(p+1)/2 doubles per cluster they are not computed here.
  if (status >= 0) {
    if (initials(x, n, p, k, sizes, centres, nullptr, labels) == ORV_STATUS_NOMEM)
      status = ORV_STATUS_NOMEM;
    spherize(centres, k, p);
  }
  orv_free(labels);
  orv_free(sizes);
  return status;
}

}  // extern "C"
