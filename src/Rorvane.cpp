// The .C entry points: R's column-major data become a host matrix (rows from
// R_alloc, reclaimed by R when the call returns), the driver runs, and the
// results go back into R's vectors.
#include <cstddef>

#include "host.h"
#include "orvane.h"
#include "r_glue.h"

namespace {

const char *const kUnit = "Rorvane";

}  // namespace

extern "C" {

void R_orvane(const double *x, const int *n, const int *p, const int *k, const int *nstart,
              const int *iter_max, int *labels) {
  const char *const func = "R_orvane";
  const int nn = *n, pp = *p, kk = *k;
  double **data = glue_rows(x, nn, pp);
  double **centres = ORV_DMAT(kk, pp, kUnit, func);
  double *rbar = ORV_DVEC(kk, kUnit, func);
  int *sizes = ORV_IVEC(kk, kUnit, func);
  int status = 0;
  if (centres != nullptr && rbar != nullptr && sizes != nullptr)
    status = run_orvane(data, nn, pp, centres, kk, labels, *iter_max, rbar, sizes, *nstart);
  orv_free_matrix(centres);
  orv_free(sizes);
  orv_free(rbar);
  // The interrupt was taken by the library's polling; hand it back to R now
  // that nothing of ours is left to release.
  if (status == ORV_STATUS_INTERRUPTED) Rf_error("interrupted");
}

void R_orvane_fit(const double *x, const int *n, const int *p, const int *k, const int *nstart,
                  const int *iter_max, const int *projection, const int *polar, int *labels,
                  double *centers, int *sizes, double *rbar, int *ifault, int *status) {
  const int nn = *n, pp = *p, kk = *k;
  *ifault = 0;
  *status = 0;
  double **data = glue_rows(x, nn, pp);
  double **centres = ORV_DMAT(kk, pp, kUnit, "R_orvane_fit");
  if (centres == nullptr) {
    *status = ORV_STATUS_NOMEM;
    return;
  }
  *status = run_orvane_fit(data, nn, pp, centres, kk, labels, *iter_max, rbar, sizes, *nstart,
                           *projection, *polar, ifault);
  if (*status >= 0) glue_columns(centres, kk, pp, centers);
  orv_free_matrix(centres);
}

}  // extern "C"
