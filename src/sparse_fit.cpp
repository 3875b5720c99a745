// The fit entries for compressed sparse rows (document-term matrices and
// the like), which never form the n x p matrix.
//
//   orvane_sparse_unit_rows  checks a store and scales its rows to unit
//                            length in place, with the arithmetic of the
//                            dense fit entry (r_fit.cpp), so that the same
//                            data give the same unit rows
//   orvane_fit_sparse        the fit pipeline (fit_pipeline.h) on the
//                            SparseRows store: the same draws from R's
//                            stream as the dense fit, the nearest seed found
//                            by |x|^2 - 2 x.s + |s|^2 where the dense starts
//                            sum (x - s)^2 over the coordinates (the two
//                            agree but where two seeds are equally near to
//                            within rounding); the descents give the bits of
//                            the dense descents (rows.h)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "constants.h"
#include "counted_fits.h"
#include "host.h"
#include "orvane.h"
#include "fit_pipeline.h"
#include "rows.h"
#include "trace.h"
#include "unit_rows.h"

namespace {

const char *const kUnit = "sparse_fit";



}  // namespace

extern "C" {

int orvane_sparse_unit_rows(int n, int p, const int64_t *ptr, const int *col, double *val,
                            int *bad, int *nbad) {
  *nbad = 0;
  if (n < 0 || p < 0) return ORV_SPARSE_BAD_OFFSETS;
  int row = 0;
  const int store = orv::sparse_store_fault(n, p, ptr, col, &row);
  if (store != ORV_SPARSE_FINE) {
    bad[(*nbad)++] = row;
    return store;
  }
  // The sums are formed again where the rows are scaled: the routine takes
  // no scratch of the size of n.
  const auto values = [&](int i) { return val + ptr[i]; };
  const auto length = [&](int i) { return static_cast<long long>(ptr[i + 1] - ptr[i]); };
  return orv::scale_rows_to_unit(
      n, values, length, [&](int i) { return orv::row_square_sum(values(i), length(i)); }, true,
      1, bad, nbad);
}

int orvane_fit_sparse(int n, int p, const int64_t *ptr, const int *col, const double *val,
                      double **centres, int k, int *labels, int iter, double *rbar, int *sizes,
                      int nstart, int start, int rule, int *ifault, double *criterion,
                      int threads, int trace) {
  int passes = 0;
  return orv::fit_sparse(n, p, ptr, col, val, centres, k, labels, iter, rbar, sizes, nstart,
                         start, rule, ifault, criterion, threads, trace, &passes);
}

}  // extern "C"

int orv::fit_sparse(int n, int p, const int64_t *ptr, const int *col, const double *val,
                    double **centres, int k, int *labels, int iter, double *rbar, int *sizes,
                    int nstart, int start, int rule, int *ifault, double *criterion, int threads,
                    int trace, int *passes) {
  const char *const func = "orvane_fit_sparse";
  const orv_trace::Scope console(trace);
  *passes = 0;
  *ifault = ORV_IFAULT_OK;
  *criterion = 0.0;
  if (rule != ORV_RULE_CRITERION && rule != ORV_RULE_COSINE) return ORV_STATUS_DENSE_ONLY;
  if (start == ORV_START_POLAR || start == ORV_START_POLAR_PROJECTED)
    return ORV_STATUS_DENSE_ONLY;
  Scratch<double> squares = ORV_SCRATCH(double, n > 0 ? n : 1, kUnit, func);
  if (!squares) return ORV_STATUS_NOMEM;
  if (n > 0) hw::SparseRows::squares(ptr, val, n, squares.get());
  const hw::SparseRows rows{ptr, col, val, n, p, squares.get()};
  const orv::FitSettings settings{k, nstart, iter, start, rule, threads, func};
  return orv::fit(rows, settings,
                  orv::FitOutput{centres, labels, sizes, rbar, ifault, criterion, passes});
}
