// The .Call entry of fits with case weights:
//
//   R_orvane_weighted_fit_call(rows, weights, k, nstart, iter_max, start,
//                              rule, threads, trace, given, report)
//
// rows: the unit rows, a double matrix (n x p) or for sparse data the list
// (n, p, row offsets, columns, values) of a dgRMatrix; weights: n positive
// doubles (the R layer leaves rows of weight zero out).  The store holds
// every unit row scaled by its weight, and the exact rule runs weighted
// (fit_pipeline.h), from random starts or the given centres.  The result
// is the list of R_orvane_fit_call; its sizes count the members, and the
// R layer forms the weighted sizes and summaries from the labels.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include <cstddef>
#include <cstdint>

#include "fit_pipeline.h"
#include "orvane.h"
#include "r_console.h"
#include "r_fit.h"
#include "rows.h"
#include "unit_rows.h"

namespace {

const char *const kEntry = "R_orvane_weighted_fit_call";

// The rows scaled by their weights, in memory that R reclaims.
struct Scaled {
  int n = 0, p = 0;
  double **dense = nullptr;  // row pointers, or null for sparse rows
  int64_t *ptr = nullptr;
  const int *col = nullptr;
  double *val = nullptr;
  double *squares = nullptr;
};

Scaled scale_rows(SEXP rows, const double *w) {
  Scaled s;
  if (TYPEOF(rows) == REALSXP) {
    SEXP dim = Rf_getAttrib(rows, R_DimSymbol);
    if (TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
      Rf_error("%s: 'rows' must be a double matrix or the slots of a dgRMatrix", kEntry);
    s.n = INTEGER(dim)[0];
    s.p = INTEGER(dim)[1];
    const double *x = REAL(rows);
    s.dense = reinterpret_cast<double **>(R_alloc(static_cast<size_t>(s.n) + 1, sizeof(double *)));
    const size_t cells = static_cast<size_t>(s.n) * static_cast<size_t>(s.p);
    double *block = reinterpret_cast<double *>(R_alloc(cells > 0 ? cells : 1, sizeof(double)));
    for (int i = 0; i < s.n; ++i) {
      s.dense[i] = block + static_cast<size_t>(i) * s.p;
      for (int j = 0; j < s.p; ++j) s.dense[i][j] = w[i] * x[static_cast<size_t>(j) * s.n + i];
    }
    s.dense[s.n] = nullptr;
    s.squares = reinterpret_cast<double *>(R_alloc(s.n > 0 ? s.n : 1, sizeof(double)));
    hw::DenseRows::squares(s.dense, s.n, s.p, s.squares);
    return s;
  }
  if (TYPEOF(rows) != VECSXP || XLENGTH(rows) != 5)
    Rf_error("%s: 'rows' must be a double matrix or the slots of a dgRMatrix", kEntry);
  s.n = Rf_asInteger(VECTOR_ELT(rows, 0));
  s.p = Rf_asInteger(VECTOR_ELT(rows, 1));
  SEXP rp = VECTOR_ELT(rows, 2), rj = VECTOR_ELT(rows, 3), rx = VECTOR_ELT(rows, 4);
  if (s.n == NA_INTEGER || s.p == NA_INTEGER || s.n < 0 || s.p < 0 || TYPEOF(rp) != INTSXP ||
      XLENGTH(rp) != static_cast<R_xlen_t>(s.n) + 1 || TYPEOF(rj) != INTSXP ||
      TYPEOF(rx) != REALSXP || XLENGTH(rj) != XLENGTH(rx))
    Rf_error("%s: the slots of the sparse rows do not fit together", kEntry);
  const int *pi = INTEGER(rp), *ji = INTEGER(rj);
  const R_xlen_t nnz = XLENGTH(rx);
  if (orv::int_slots_fault(s.n, s.p, nnz, pi, ji).fault != ORV_SPARSE_FINE)
    Rf_error("%s: the slots of the sparse rows do not fit together", kEntry);
  s.ptr = reinterpret_cast<int64_t *>(R_alloc(static_cast<size_t>(s.n) + 1, sizeof(int64_t)));
  s.val = reinterpret_cast<double *>(R_alloc(nnz > 0 ? nnz : 1, sizeof(double)));
  s.col = ji;
  const double *x = REAL(rx);
  for (int i = 0; i <= s.n; ++i) s.ptr[i] = pi[i];
  for (int i = 0; i < s.n; ++i)
    for (int e = pi[i]; e < pi[i + 1]; ++e) s.val[e] = w[i] * x[e];
  s.squares = reinterpret_cast<double *>(R_alloc(s.n > 0 ? s.n : 1, sizeof(double)));
  hw::SparseRows::squares(s.ptr, s.val, s.n, s.squares);
  return s;
}

}  // namespace

extern "C" SEXP R_orvane_weighted_fit_call(SEXP rows, SEXP weights, SEXP k, SEXP nstart,
                                           SEXP iter_max, SEXP start, SEXP rule, SEXP threads,
                                           SEXP trace, SEXP given, SEXP report) {
  const int n_rows = TYPEOF(rows) == REALSXP ? Rf_nrows(rows)
                     : TYPEOF(rows) == VECSXP && XLENGTH(rows) == 5
                         ? Rf_asInteger(VECTOR_ELT(rows, 0))
                         : -1;
  if (TYPEOF(weights) != REALSXP || XLENGTH(weights) != n_rows)
    Rf_error("%s: 'weights' must be one double a row", kEntry);
  const double *w = REAL(weights);
  for (int i = 0; i < n_rows; ++i)
    if (!(w[i] > 0.0) || !(w[i] < R_PosInf))
      Rf_error("%s: the weights must be positive and finite", kEntry);
  const Scaled s = scale_rows(rows, w);
  const FitArguments a =
      read_fit_arguments(k, nstart, iter_max, start, rule, threads, trace, given, s.p, kEntry);
  if (a.start != ORV_START_RANDOM && a.start != ORV_START_GIVEN)
    Rf_error("%s: weighted fits start from random starts or given centres", kEntry);
  if (a.rule != ORV_RULE_CRITERION && a.rule != ORV_RULE_COSINE)
    Rf_error("%s: weighted fits are made by the exact rules", kEntry);
  const FitList out = new_fit_list(s.n, a.k, s.p);
  RConsole console;
  r_console_init(&console, report, PROTECT(R_MakeUnwindCont()));
  SET_VECTOR_ELT(out.out, 9, Rf_allocVector(INTSXP, 0));
  run_fit(a, s.p, r_console_sink(&console), out, [&] {
    orv::FitSettings settings{a.k, a.nstart, a.iter, a.start, a.rule, a.threads, kEntry};
    settings.weights = w;
    const orv::FitOutput fo{out.centre_rows, out.labels, out.sizes, out.rbar,
                            out.ifault, out.criterion, out.passes};
    if (s.dense != nullptr) {
      const hw::DenseRows store{s.dense, s.n, s.p, s.squares};
      return orv::fit(store, settings, fo);
    }
    const hw::SparseRows store{s.ptr, s.col, s.val, s.n, s.p, s.squares};
    return orv::fit(store, settings, fo);
  });
  r_console_finish(&console);
  UNPROTECT(2);
  return out.out;
}
