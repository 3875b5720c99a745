// The fit entry that orvane() calls through .Call: it copies R's
// column-major matrix into one block of rows scaled to unit length, runs
// the fit driver and hands back a list.  Every R vector is allocated before the library runs and
// nothing of the library's is alive while R may end the call, so an R error
// (out of memory in R's own allocator) can never skip a release.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include <cmath>
#include <cstddef>

#include "array.h"
#include "counted_fits.h"
#include "orvane.h"
#include "r_console.h"
#include "r_fit.h"
#include "threads.h"
#include "unit_rows.h"

// The rows of the numeric matrix x (n x p, by columns) copied to the n row
// pointers rows and scaled to unit length with the arithmetic of
// x / sqrt(rowSums(x^2)) in R: squares summed in extended precision,
// coordinate by coordinate (an integer NA becomes NaN).  When every row of
// a double matrix already has length 1 to within 100 ulps the rows are
// copied as they are.  A row whose sum of squares underflows or overflows
// is first divided by its largest magnitude.  Rows that cannot be scaled
// (a non-finite value, or zero length) are listed in bad (1-based, up to
// six) and *fault says which kind; non-finite rows are reported first.  The
// rows are copied and scaled on up to threads threads, a block of rows
// each time (each row's sum in the same order, so nothing depends on the
// count); R is asked for the data before they start.
//
// Most callers pass rows that already have unit length, and extended
// precision cannot be vectorised: the copy sums the squares in double
// first, and the extended sums are formed only when some row is not shown
// to have unit length by its double sum (see unit_by_double_sum).
bool unit_rows_into(SEXP x, int n, int p, double *const *rows, int threads, const char *entry,
                    int *fault, int *bad, int *nbad) {
  const double *real = TYPEOF(x) == REALSXP ? REAL(x) : nullptr;
  // logical values are 0 and 1, and their NA that of integers
  const int *integer =
      real != nullptr ? nullptr : TYPEOF(x) == LGLSXP ? LOGICAL(x) : INTEGER(x);
  // The sums of squares are wanted only until the rows are scaled: scratch
  // of our own, obtained after the last call that R may end (R_alloc and
  // the data pointers above), so that it is released before the fit runs.
  Scratch<double> sums = ORV_SCRATCH(double, n > 0 ? n : 1, "r_fit", entry);
  if (!sums) return false;
  double *ss = sums.get();
  const double not_a_number = R_NaN;
  const int na = NA_INTEGER;
  constexpr int kBlock = 256;  // rows a block: each column's run of them is contiguous
  const int blocks = (n + kBlock - 1) / kBlock;
  const double unit_reach = real != nullptr ? orv::unit_by_double_sum(p) : -1.0;
  // A cell costs a copy, a square and a sum (and later a division).
  const int team = orv::region_threads(threads, static_cast<double>(n) * p);
  int not_shown = 0;  // rows whose double sum does not show unit length
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1) reduction(+ : not_shown)
#endif
  for (int q = 0; q < blocks; ++q) {
    const int from = q * kBlock, to = from + kBlock < n ? from + kBlock : n;
    double sum[kBlock];
    for (int i = from; i < to; ++i) sum[i - from] = 0.0;
    for (int j = 0; j < p; ++j) {
      const size_t column = static_cast<size_t>(j) * n;
      if (real != nullptr) {
        for (int i = from; i < to; ++i) {
          const double v = real[column + i];
          rows[i][j] = v;
          sum[i - from] += v * v;
        }
      } else {
        for (int i = from; i < to; ++i) {
          const int w = integer[column + i];
          rows[i][j] = w == na ? not_a_number : static_cast<double>(w);
        }
      }
    }
    for (int i = from; i < to; ++i)
      not_shown += !(std::fabs(sum[i - from] - 1.0) <= unit_reach);
  }
  if (not_shown == 0) {  // every row has unit length: kept as it is
    *fault = ORV_ROWS_FINE;
    *nbad = 0;
    return true;
  }
  // The sums of the copied rows in extended precision, as the check and
  // the scaling want them.
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
#endif
  for (int q = 0; q < blocks; ++q) {
    const int from = q * kBlock, to = from + kBlock < n ? from + kBlock : n;
    orv::row_square_sums(rows + from, to - from, p, ss + from);
  }
  *fault = orv::scale_rows_to_unit(
      n, [&](int i) { return rows[i]; }, [&](int) { return static_cast<long long>(p); },
      [&](int i) { return ss[i]; }, real != nullptr, team, bad, nbad);
  return true;
}

namespace {

// The rows of x scaled to unit length, as one block from R_alloc (R
// reclaims it when the call returns) behind n row pointers and a closing
// null (unit_rows_into); null when there is no memory for the sums.
double **unit_rows_from_columns(SEXP x, int n, int p, int threads, int *fault, int *bad,
                                int *nbad) {
  double **rows = reinterpret_cast<double **>(R_alloc(static_cast<size_t>(n) + 1, sizeof(double *)));
  const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(p);
  double *block = reinterpret_cast<double *>(R_alloc(cells > 0 ? cells : 1, sizeof(double)));
  orv::ask_for_large_pages(block, cells * sizeof(double));
  for (int i = 0; i < n; ++i) rows[i] = block + static_cast<size_t>(i) * p;
  rows[n] = nullptr;
  return unit_rows_into(x, n, p, rows, threads, "R_orvane_fit_call", fault, bad, nbad) ? rows
                                                                                       : nullptr;
}

}  // namespace

extern "C" SEXP R_orvane_fit_call(SEXP x, SEXP k, SEXP nstart, SEXP iter_max, SEXP start,
                                  SEXP rule, SEXP threads, SEXP trace, SEXP given,
                                  SEXP report) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if ((TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP && TYPEOF(x) != LGLSXP) ||
      TYPEOF(dim) != INTSXP ||
      XLENGTH(dim) != 2)
    Rf_error("R_orvane_fit_call: 'x' must be a numeric matrix");
  const int n = INTEGER(dim)[0], p = INTEGER(dim)[1];
  const FitArguments a = read_fit_arguments(k, nstart, iter_max, start, rule, threads, trace,
                                            given, p, "R_orvane_fit_call");
  const FitList out = new_fit_list(n, a.k, p);
  RConsole console;
  r_console_init(&console, report, PROTECT(R_MakeUnwindCont()));

  int fault = ORV_ROWS_FINE;
  int bad[6], nbad = 0;
  double **rows =
      unit_rows_from_columns(x, n, p, a.threads > 1 ? a.threads : 1, &fault, bad, &nbad);
  set_bad_rows(out.out, 9, bad, nbad);
  *out.row_fault = fault;
  if (rows == nullptr)
    *out.status = ORV_STATUS_NOMEM;  // no scratch for the sums of squares
  else if (fault == ORV_ROWS_FINE)
    run_fit(a, p, r_console_sink(&console), out, [&] {
      return orv::fit_rule(rows, n, p, out.centre_rows, a.k, out.labels, a.iter, out.rbar,
                           out.sizes, a.nstart, a.start, a.rule, out.ifault, out.criterion,
                           out.reseeded, a.threads, a.trace, out.passes);
    });
  r_console_finish(&console);
  UNPROTECT(2);
  return out.out;
}

// The rows of the numeric matrix x scaled to unit length as the fit scales
// them (unit_rows_from_columns), for predict and fitted: a list of the
// n x p matrix of unit rows, the row fault and the rows at fault.
extern "C" SEXP R_orvane_unit_rows_call(SEXP x) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if ((TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP && TYPEOF(x) != LGLSXP) ||
      TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
    Rf_error("R_orvane_unit_rows_call: 'x' must be a numeric matrix");
  const int n = INTEGER(dim)[0], p = INTEGER(dim)[1];
  const char *names[] = {"rows", "row.fault", "bad.rows", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP unit = PROTECT(Rf_allocMatrix(REALSXP, n, p));
  SET_VECTOR_ELT(out, 0, unit);
  int fault = ORV_ROWS_FINE, bad[6], nbad = 0;
  double **rows = unit_rows_from_columns(x, n, p, 1, &fault, bad, &nbad);
  if (rows == nullptr) Rf_error("R_orvane_unit_rows_call: out of memory");
  double *to = REAL(unit);
  for (int j = 0; j < p; ++j)
    for (int i = 0; i < n; ++i) to[static_cast<size_t>(j) * n + i] = rows[i][j];
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(fault));
  set_bad_rows(out, 2, bad, nbad);
  UNPROTECT(2);
  return out;
}
