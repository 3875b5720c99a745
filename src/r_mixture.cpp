// The .Call entry of the mixture fits: one pass of EM over the unit rows.
//
//   R_orvane_mixture_step_call(rows, centers, log_weight, log_const, kappa,
//                              hard, memberships, case_weights, threads,
//                              resultants)
//
// rows is the double matrix of the unit rows, or for sparse data a list
// (n, p, row offsets, columns, values by rows, column offsets, rows,
// values by columns: the slots of a dgRMatrix and of a dgCMatrix of the
// same unit rows).  With memberships NULL the pass is an E-step at the
// parameters (centers k x p, the other three of length k) followed by the
// resultants of its posterior; given memberships (k x n, the posterior of
// row i in column i) it forms their resultants alone.  The result: the
// list (loglik, cloglik, size, resultant (k x p), posterior (k x n),
// label (1-based), row.loglik), the first two and the last NA and the
// labels absent when no E-step ran.  With resultants FALSE (predictions)
// the size and resultant are absent, and sparse rows need not be held by
// columns (those three slots may be NULL).
//
// Every check that may end the call with Rf_error is made before the
// library runs; the library holds nothing of its own.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "mixture.h"
#include "unit_rows.h"

namespace {

const char *const kEntry = "R_orvane_mixture_step_call";

bool is_int_vector(SEXP v, R_xlen_t len) { return TYPEOF(v) == INTSXP && XLENGTH(v) == len; }

// The unit rows from the R object, checked for shape (the R layer made
// them, so a failure here is a programming error).
orv::MixtureRows read_rows(SEXP rows, bool by_columns) {
  orv::MixtureRows r;
  if (TYPEOF(rows) == REALSXP) {
    SEXP dim = Rf_getAttrib(rows, R_DimSymbol);
    if (TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
      Rf_error("%s: 'rows' must be a double matrix or a list of sparse slots", kEntry);
    r.n = INTEGER(dim)[0];
    r.p = INTEGER(dim)[1];
    r.dense = REAL(rows);
    return r;
  }
  if (TYPEOF(rows) != VECSXP || XLENGTH(rows) != 8)
    Rf_error("%s: 'rows' must be a double matrix or a list of sparse slots", kEntry);
  r.n = Rf_asInteger(VECTOR_ELT(rows, 0));
  r.p = Rf_asInteger(VECTOR_ELT(rows, 1));
  if (r.n == NA_INTEGER || r.p == NA_INTEGER || r.n < 0 || r.p < 0)
    Rf_error("%s: the dimensions of the sparse rows must be non-negative integers", kEntry);
  SEXP rp = VECTOR_ELT(rows, 2), rj = VECTOR_ELT(rows, 3), rx = VECTOR_ELT(rows, 4);
  SEXP cp = VECTOR_ELT(rows, 5), ci = VECTOR_ELT(rows, 6), cx = VECTOR_ELT(rows, 7);
  if (!is_int_vector(rp, static_cast<R_xlen_t>(r.n) + 1) || TYPEOF(rx) != REALSXP ||
      !is_int_vector(rj, XLENGTH(rx)))
    Rf_error("%s: the slots of the sparse rows do not fit together", kEntry);
  const R_xlen_t nnz = XLENGTH(rx);
  const int *rpi = INTEGER(rp), *rji = INTEGER(rj);
  // the passes read the rows through these slots
  if (orv::int_slots_fault(r.n, r.p, nnz, rpi, rji).fault != ORV_SPARSE_FINE)
    Rf_error("%s: the slots of the sparse rows do not fit together", kEntry);
  r.row_ptr = rpi;
  r.row_col = rji;
  r.row_val = REAL(rx);
  if (!by_columns) return r;
  if (!is_int_vector(cp, static_cast<R_xlen_t>(r.p) + 1) || TYPEOF(cx) != REALSXP ||
      XLENGTH(cx) != nnz || !is_int_vector(ci, nnz))
    Rf_error("%s: the slots of the sparse rows do not fit together", kEntry);
  const int *cpi = INTEGER(cp), *cii = INTEGER(ci);
  if (orv::int_slots_fault(r.p, r.n, nnz, cpi, cii).fault != ORV_SPARSE_FINE)
    Rf_error("%s: the slots of the sparse rows do not fit together", kEntry);
  r.col_ptr = cpi;
  r.col_row = cii;
  r.col_val = REAL(cx);
  return r;
}

const double *read_doubles(SEXP v, R_xlen_t len, const char *name) {
  if (TYPEOF(v) != REALSXP || XLENGTH(v) != len)
    Rf_error("%s: '%s' must be %lld doubles", kEntry, name, static_cast<long long>(len));
  return REAL(v);
}

}  // namespace

extern "C" SEXP R_orvane_mixture_step_call(SEXP rows, SEXP centers, SEXP log_weight,
                                           SEXP log_const, SEXP kappa, SEXP hard,
                                           SEXP memberships, SEXP case_weights, SEXP threads,
                                           SEXP resultants) {
  const int want_resultants = Rf_asLogical(resultants);
  if (want_resultants == NA_LOGICAL)
    Rf_error("%s: 'resultants' must be TRUE or FALSE", kEntry);
  if (!want_resultants && memberships != R_NilValue)
    Rf_error("%s: given memberships are only used for their resultants", kEntry);
  const orv::MixtureRows r = read_rows(rows, want_resultants != 0);
  SEXP dim = Rf_getAttrib(centers, R_DimSymbol);
  if (TYPEOF(centers) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 ||
      INTEGER(dim)[1] != r.p || INTEGER(dim)[0] < 1)
    Rf_error("%s: 'centers' must be a double matrix of k rows and the p columns of the rows",
             kEntry);
  const int k = INTEGER(dim)[0];
  const int n = r.n;
  const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(k);
  const bool given = memberships != R_NilValue;
  orv::MixtureParameters par;
  par.k = k;
  par.centers = REAL(centers);
  if (!given) {
    par.log_weight = read_doubles(log_weight, k, "log_weight");
    par.log_const = read_doubles(log_const, k, "log_const");
    par.kappa = read_doubles(kappa, k, "kappa");
  } else {
    read_doubles(memberships, static_cast<R_xlen_t>(cells), "memberships");
  }
  const double *weights =
      case_weights == R_NilValue ? nullptr : read_doubles(case_weights, n, "case_weights");
  const int is_hard = Rf_asLogical(hard);
  const int team = Rf_asInteger(threads);
  if (is_hard == NA_LOGICAL || team == NA_INTEGER || team < 1)
    Rf_error("%s: 'hard' must be TRUE or FALSE and 'threads' a positive integer", kEntry);

  const char *names[] = {"loglik", "cloglik", "size", "resultant", "posterior", "label",
                         "row.loglik", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP size = Rf_allocVector(REALSXP, k);
  SET_VECTOR_ELT(out, 2, size);
  SEXP resultant = Rf_allocMatrix(REALSXP, k, r.p);
  SET_VECTOR_ELT(out, 3, resultant);
  SEXP loglik = Rf_ScalarReal(NA_REAL);
  SET_VECTOR_ELT(out, 0, loglik);
  SEXP cloglik = Rf_ScalarReal(NA_REAL);
  SET_VECTOR_ELT(out, 1, cloglik);
  const double *post;
  if (given) {
    post = REAL(memberships);
  } else {
    SEXP posterior = Rf_allocMatrix(REALSXP, k, n);
    SET_VECTOR_ELT(out, 4, posterior);
    SEXP label = Rf_allocVector(INTSXP, n);
    SET_VECTOR_ELT(out, 5, label);
    SEXP row_loglik = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(out, 6, row_loglik);
    // scratch for the largest score of every row, reclaimed by R
    double *row_top = reinterpret_cast<double *>(R_alloc(n > 0 ? n : 1, sizeof(double)));
    const orv::MixtureTotals t =
        orv::mixture_expectation(r, par, is_hard != 0, weights, team, REAL(posterior),
                                 REAL(row_loglik), row_top, INTEGER(label));
    REAL(loglik)[0] = t.loglik;
    REAL(cloglik)[0] = t.cloglik;
    int *lab = INTEGER(label);
    for (int i = 0; i < n; ++i) lab[i] += 1;
    post = REAL(posterior);
  }
  if (want_resultants)
    orv::mixture_resultants(r, k, post, weights, team, REAL(size), REAL(resultant));
  else {
    SET_VECTOR_ELT(out, 2, R_NilValue);
    SET_VECTOR_ELT(out, 3, R_NilValue);
  }
  UNPROTECT(1);
  return out;
}
