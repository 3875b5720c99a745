// The fit entry that orvane() calls through .Call: it copies R's
// column-major matrix into one block of rows, runs the fit driver and hands
// back a list.  Every R vector is allocated before the library runs and
// nothing of the library's is alive while R may end the call, so an R error
// (out of memory in R's own allocator) can never skip a release.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include <cstddef>

#include "orvane.h"

namespace {

// Rows of the n x p column-major block src, as one block from R_alloc (R
// reclaims it when the call returns) behind n row pointers and a closing null.
double **rows_from_columns(const double *src, int n, int p) {
  double **rows = reinterpret_cast<double **>(R_alloc(static_cast<size_t>(n) + 1, sizeof(double *)));
  const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(p);
  double *block = reinterpret_cast<double *>(R_alloc(cells > 0 ? cells : 1, sizeof(double)));
  for (int i = 0; i < n; ++i) rows[i] = block + static_cast<size_t>(i) * p;
  rows[n] = nullptr;
  for (int j = 0; j < p; ++j) {
    const double *col = src + static_cast<size_t>(j) * n;
    for (int i = 0; i < n; ++i) rows[i][j] = col[i];
  }
  return rows;
}

// The library part of the call: holders live only inside this function.
void run_fit(double **rows, int n, int p, int k, int nstart, int iter, int start, int rule,
             int threads,
             int *labels, double *centers, int *sizes, double *rbar, int *ifault, int *status,
             double *criterion, int *reseeded) {
  RowMatrix centres = ORV_ROWS(k, p, "r_fit", "R_orvane_fit_call");
  if (!centres) {
    *status = ORV_STATUS_NOMEM;
    return;
  }
  *status = orvane_fit_rule(rows, n, p, centres.get(), k, labels, iter, rbar, sizes, nstart,
                            start, rule, ifault, criterion, reseeded, threads);
  if (*status < 0) return;
  for (int l = 0; l < k; ++l)
    for (int j = 0; j < p; ++j) centers[static_cast<size_t>(j) * k + l] = centres[l][j];
}

}  // namespace

extern "C" SEXP R_orvane_fit_call(SEXP x, SEXP k, SEXP nstart, SEXP iter_max, SEXP start,
                                  SEXP rule, SEXP threads) {
  SEXP dim = Rf_getAttrib(x, R_DimSymbol);
  if (TYPEOF(x) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
    Rf_error("R_orvane_fit_call: 'x' must be a double matrix");
  const int n = INTEGER(dim)[0], p = INTEGER(dim)[1];
  const int kk = Rf_asInteger(k), ns = Rf_asInteger(nstart), it = Rf_asInteger(iter_max);
  const int st = Rf_asInteger(start), ru = Rf_asInteger(rule), th = Rf_asInteger(threads);
  if (kk < 0 || kk == NA_INTEGER || ns == NA_INTEGER || it == NA_INTEGER ||
      st == NA_INTEGER || ru == NA_INTEGER || th == NA_INTEGER)
    Rf_error("R_orvane_fit_call: 'k', 'nstart', 'iter_max', 'start', 'rule' and 'threads' "
             "must be integers");

  const char *names[] = {"cluster", "centers", "size",      "rbar",
                         "ifault",  "status",  "criterion", "reseeded", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP labels = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 0, labels);
  SEXP centers = Rf_allocMatrix(REALSXP, kk, p);
  SET_VECTOR_ELT(out, 1, centers);
  SEXP sizes = Rf_allocVector(INTSXP, kk);
  SET_VECTOR_ELT(out, 2, sizes);
  SEXP rbar = Rf_allocVector(REALSXP, kk);
  SET_VECTOR_ELT(out, 3, rbar);
  SEXP ifault = Rf_ScalarInteger(0);
  SET_VECTOR_ELT(out, 4, ifault);
  SEXP status = Rf_ScalarInteger(0);
  SET_VECTOR_ELT(out, 5, status);
  SEXP criterion = Rf_ScalarReal(0.0);
  SET_VECTOR_ELT(out, 6, criterion);
  SEXP reseeded = Rf_ScalarInteger(0);
  SET_VECTOR_ELT(out, 7, reseeded);
  for (int i = 0; i < n; ++i) INTEGER(labels)[i] = 0;
  for (R_xlen_t i = 0; i < XLENGTH(centers); ++i) REAL(centers)[i] = 0.0;
  for (int l = 0; l < kk; ++l) {
    INTEGER(sizes)[l] = 0;
    REAL(rbar)[l] = 0.0;
  }

  double **rows = rows_from_columns(REAL(x), n, p);
  run_fit(rows, n, p, kk, ns, it, st, ru, th, INTEGER(labels), REAL(centers), INTEGER(sizes),
          REAL(rbar), INTEGER(ifault), INTEGER(status), REAL(criterion), INTEGER(reseeded));
  UNPROTECT(1);
  return out;
}
