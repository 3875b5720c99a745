// The .Call form of the fit entry, which orvane() uses: it reads R's data
// vector in place, where .C would first duplicate it, so a fit holds one
// copy of the data less.  Results come back as a list.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include "r_glue.h"

extern "C" SEXP R_orvane_fit_call(SEXP x, SEXP n, SEXP p, SEXP k, SEXP nstart, SEXP iter_max,
                                  SEXP projection, SEXP polar) {
  const int nn = Rf_asInteger(n), pp = Rf_asInteger(p), kk = Rf_asInteger(k);
  if (TYPEOF(x) != REALSXP || nn < 0 || pp < 0 || kk < 0 ||
      XLENGTH(x) != static_cast<R_xlen_t>(nn) * pp)
    Rf_error("R_orvane_fit_call: 'x' must be a double vector of n * p values");
  const int ns = Rf_asInteger(nstart), it = Rf_asInteger(iter_max);
  const int proj = Rf_asInteger(projection), pol = Rf_asInteger(polar);

  // Every result vector exists before the library runs, so that nothing it
  // allocates is alive if R has to end the call while allocating them.
  const char *names[] = {"cluster", "centers", "size", "rbar", "ifault", "status", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_allocVector(INTSXP, nn));
  SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, static_cast<R_xlen_t>(kk) * pp));
  SET_VECTOR_ELT(out, 2, Rf_allocVector(INTSXP, kk));
  SET_VECTOR_ELT(out, 3, Rf_allocVector(REALSXP, kk));
  SET_VECTOR_ELT(out, 4, Rf_allocVector(INTSXP, 1));
  SET_VECTOR_ELT(out, 5, Rf_allocVector(INTSXP, 1));
  for (int e = 0; e < 4; ++e) {
    SEXP v = VECTOR_ELT(out, e);
    if (TYPEOF(v) == INTSXP)
      for (R_xlen_t i = 0; i < XLENGTH(v); ++i) INTEGER(v)[i] = 0;
    else
      for (R_xlen_t i = 0; i < XLENGTH(v); ++i) REAL(v)[i] = 0.0;
  }

  R_orvane_fit(REAL(x), &nn, &pp, &kk, &ns, &it, &proj, &pol, INTEGER(VECTOR_ELT(out, 0)),
               REAL(VECTOR_ELT(out, 1)), INTEGER(VECTOR_ELT(out, 2)),
               REAL(VECTOR_ELT(out, 3)), INTEGER(VECTOR_ELT(out, 4)),
               INTEGER(VECTOR_ELT(out, 5)));
  UNPROTECT(1);
  return out;
}
