// What the two .Call fit entries (dense rows, sparse rows) share: reading
// their arguments and making the result list.  Both may end the call
// through Rf_error, so they run before anything of the library is held.
#ifndef ORVANE_R_FIT_H
#define ORVANE_R_FIT_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include <cstddef>

#include "seed_counter.h"
#include "trace.h"

// The rows of the numeric matrix x (n x p, by columns) copied to the n row
// pointers rows and scaled to unit length as every dense fit scales them
// (r_fit.cpp), on up to threads threads; the row fault in *fault and the
// rows at fault in bad (up to six, *nbad of them).  False when there is no
// memory for the sums of squares (nothing of it is held on return).
bool unit_rows_into(SEXP x, int n, int p, double *const *rows, int threads, const char *entry,
                    int *fault, int *bad, int *nbad);

struct FitArguments {
  int k, nstart, iter, start, rule, threads, trace;
  const double *given;  // k x p starting centres, column-major, or null
};

inline FitArguments read_fit_arguments(SEXP k, SEXP nstart, SEXP iter_max, SEXP start,
                                       SEXP rule, SEXP threads, SEXP trace, SEXP given, int p,
                                       const char *entry) {
  FitArguments a{Rf_asInteger(k),    Rf_asInteger(nstart),  Rf_asInteger(iter_max),
                 Rf_asInteger(start), Rf_asInteger(rule),   Rf_asInteger(threads),
                 Rf_asInteger(trace), nullptr};
  if (a.k < 0 || a.k == NA_INTEGER || a.nstart == NA_INTEGER || a.iter == NA_INTEGER ||
      a.start == NA_INTEGER || a.rule == NA_INTEGER || a.threads == NA_INTEGER ||
      a.trace == NA_INTEGER)
    Rf_error("%s: 'k', 'nstart', 'iter_max', 'start', 'rule', 'threads' and 'trace' must be "
             "integers", entry);
  // Codes the library does not know would run as some other setting.
  if (a.iter < 0) Rf_error("%s: 'iter_max' must not be negative", entry);
  if (a.nstart < 1) Rf_error("%s: 'nstart' must be at least 1", entry);
  if (a.start < 0 || a.start > 4)
    Rf_error("%s: 'start' must be a start code from 0 to 4, not %d", entry, a.start);
  if (a.rule < 0 || a.rule > 2)
    Rf_error("%s: 'rule' must be a rule code from 0 to 2, not %d", entry, a.rule);
  if ((a.start == 4) != (given != R_NilValue))
    Rf_error("%s: 'given' must be the centres when 'start' is 4, and NULL otherwise", entry);
  if (given != R_NilValue) {
    if (TYPEOF(given) != REALSXP || XLENGTH(given) != static_cast<R_xlen_t>(a.k) * p)
      Rf_error("%s: 'given' must be NULL or k * p doubles", entry);
    a.given = REAL(given);
  }
  return a;
}

// The rows at fault (1-based, nbad of them) as a new integer vector in slot
// at of the protected list out.
inline void set_bad_rows(SEXP out, int at, const int *bad, int nbad) {
  SEXP rows = Rf_allocVector(INTSXP, nbad);
  SET_VECTOR_ELT(out, at, rows);
  for (int b = 0; b < nbad; ++b) INTEGER(rows)[b] = bad[b];
}

// The result list (protected once; the caller unprotects it) and the
// addresses the library writes to.  Slot 9, "bad.rows", is set by the entry.
// Slot 10, "iter", holds the optimal-transfer passes of the kept descent.
// The centres are a p x k matrix, centre l in column l: the library writes
// them there through centre_rows, with no k x p copy of its own.
struct FitList {
  SEXP out;
  int *labels;
  double *centers;
  double **centre_rows;  // k pointers into centers, from R_alloc
  int *sizes;
  double *rbar;
  int *ifault, *status;
  double *criterion;
  int *reseeded, *row_fault;
  int *passes;  // optimal-transfer passes of the kept descent
};

inline FitList new_fit_list(int n, int k, int p) {
  const char *names[] = {"cluster",  "centers",  "size",      "rbar",     "ifault",
                         "status",   "criterion", "reseeded", "row.fault", "bad.rows",
                         "iter",     ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_allocVector(INTSXP, n));
  SET_VECTOR_ELT(out, 1, Rf_allocMatrix(REALSXP, p, k));
  SET_VECTOR_ELT(out, 2, Rf_allocVector(INTSXP, k));
  SET_VECTOR_ELT(out, 3, Rf_allocVector(REALSXP, k));
  SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(0));
  SET_VECTOR_ELT(out, 5, Rf_ScalarInteger(0));
  SET_VECTOR_ELT(out, 6, Rf_ScalarReal(0.0));
  SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(0));
  SET_VECTOR_ELT(out, 8, Rf_ScalarInteger(0));
  SET_VECTOR_ELT(out, 10, Rf_ScalarInteger(0));
  FitList f{out,
            INTEGER(VECTOR_ELT(out, 0)),
            REAL(VECTOR_ELT(out, 1)),
            reinterpret_cast<double **>(R_alloc(k > 0 ? k : 1, sizeof(double *))),
            INTEGER(VECTOR_ELT(out, 2)),
            REAL(VECTOR_ELT(out, 3)),
            INTEGER(VECTOR_ELT(out, 4)),
            INTEGER(VECTOR_ELT(out, 5)),
            REAL(VECTOR_ELT(out, 6)),
            INTEGER(VECTOR_ELT(out, 7)),
            INTEGER(VECTOR_ELT(out, 8)),
            INTEGER(VECTOR_ELT(out, 10))};
  for (int i = 0; i < n; ++i) f.labels[i] = 0;
  for (R_xlen_t i = 0; i < static_cast<R_xlen_t>(k) * p; ++i) f.centers[i] = 0.0;
  for (int l = 0; l < k; ++l) f.centre_rows[l] = f.centers + static_cast<size_t>(l) * p;
  for (int l = 0; l < k; ++l) {
    f.sizes[l] = 0;
    f.rbar[l] = 0.0;
  }
  return f;
}

// The library part of a fit entry, into the result list out: the given
// starting centres (column-major, p rows) copied into the centres, then
// fit() (the library's fit of the entry's rows), whose run status is kept.
// R's functions leave no file behind: thrown starts are counted in memory;
// what the fit tells goes to sink.  The library's holders live only in here.
template <class Fit>
void run_fit(const FitArguments &a, int p, const orv_trace::Sink *sink, const FitList &out,
             Fit fit) {
  const orv_seed_counter::CountInMemory count_in_memory;
  const orv_trace::Scope console(a.trace, sink);
  if (a.given != nullptr)
    for (int l = 0; l < a.k; ++l)
      for (int j = 0; j < p; ++j)
        out.centre_rows[l][j] = a.given[static_cast<size_t>(j) * a.k + l];
  *out.status = fit();
}

#endif  // ORVANE_R_FIT_H
