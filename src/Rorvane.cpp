// The .C entry points: R's column-major data become a host matrix (rows from
// R_alloc, reclaimed by R when the call returns), the driver runs, and the
// results go back into R's vectors.
#include <cstddef>

#include "host.h"
#include "orvane.h"
#include "r_glue.h"

namespace {

const char *const kUnit = "Rorvane";

// The fit of R_orvane: the centre matrix and the two per-cluster vectors
// live only inside this function, so that none is alive when the caller
// ends the call through Rf_error.
int labels_of_fit(double **data, int n, int p, int k, int nstart, int iter, int *labels) {
  const char *const func = "R_orvane";
  const RowMatrix centres = ORV_ROWS(k, p, kUnit, func);
  const Scratch<double> rbar = ORV_SCRATCH(double, k, kUnit, func);
  const Scratch<int> sizes = ORV_SCRATCH(int, k, kUnit, func);
  if (!centres || !rbar || !sizes) return 0;
  return run_orvane(data, n, p, centres.get(), k, labels, iter, rbar.get(), sizes.get(), nstart);
}

}  // namespace

extern "C" {

void R_orvane(const double *x, const int *n, const int *p, const int *k, const int *nstart,
              const int *iter_max, int *labels) {
  const int nn = *n, pp = *p, kk = *k;
  double **data = glue_rows(x, nn, pp);
  const int status = labels_of_fit(data, nn, pp, kk, *nstart, *iter_max, labels);
  // The interrupt was taken by the library's polling; hand it back to R now
  // that the helper's holders have released everything of ours.
  if (status == ORV_STATUS_INTERRUPTED) Rf_error("interrupted");
}

void R_orvane_fit(const double *x, const int *n, const int *p, const int *k, const int *nstart,
                  const int *iter_max, const int *projection, const int *polar, int *labels,
                  double *centers, int *sizes, double *rbar, int *ifault, int *status) {
  const int nn = *n, pp = *p, kk = *k;
  *ifault = 0;
  *status = 0;
  double **data = glue_rows(x, nn, pp);
  const RowMatrix centres = ORV_ROWS(kk, pp, kUnit, "R_orvane_fit");
  if (!centres) {
    *status = ORV_STATUS_NOMEM;
    return;
  }
  *status = run_orvane_fit(data, nn, pp, centres.get(), kk, labels, *iter_max, rbar, sizes,
                           *nstart, *projection, *polar, ifault);
  if (*status >= 0) glue_columns(centres.get(), kk, pp, centers);
}

}  // extern "C"
