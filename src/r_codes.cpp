// The codes the library reports and takes, by name, for the R layer: run
// statuses, fault codes of the iterations, faults of the rows, start and
// rule codes.  R builds its table of outcomes and its arguments from this
// vector, so that each code is written down once, in orvane.h.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include "orvane.h"

namespace {

struct NamedCode {
  const char *name;
  int code;
};

const NamedCode kCodes[] = {
    {"status_ok", ORV_STATUS_OK},
    {"status_polar_failed", ORV_STATUS_POLAR_FAILED},
    {"status_nomem", ORV_STATUS_NOMEM},
    {"status_noseeds", ORV_STATUS_NOSEEDS},
    {"status_interrupted", ORV_STATUS_INTERRUPTED},
    {"status_nostart", ORV_STATUS_NOSTART},
    {"status_dense_only", ORV_STATUS_DENSE_ONLY},
    {"ifault_ok", ORV_IFAULT_OK},
    {"ifault_empty", ORV_IFAULT_EMPTY},
    {"ifault_iterlimit", ORV_IFAULT_ITERLIMIT},
    {"ifault_badsize", ORV_IFAULT_BADSIZE},
    {"ifault_interrupted", ORV_IFAULT_INTERRUPTED},
    {"ifault_nomem", ORV_IFAULT_NOMEM},
    {"row_fine", ORV_ROWS_FINE},
    {"row_not_finite", ORV_ROW_NOT_FINITE},
    {"row_zero", ORV_ROW_ZERO},
    {"row_bad_offsets", ORV_SPARSE_BAD_OFFSETS},
    {"row_bad_columns", ORV_SPARSE_BAD_COLUMNS},
    {"start_random", ORV_START_RANDOM},
    {"start_polar", ORV_START_POLAR},
    {"start_polar_projected", ORV_START_POLAR_PROJECTED},
    {"start_spread", ORV_START_SPREAD},
    {"start_given", ORV_START_GIVEN},
    {"rule_dispersion", ORV_RULE_DISPERSION},
    {"rule_criterion", ORV_RULE_CRITERION},
    {"rule_cosine", ORV_RULE_COSINE},
};

}  // namespace

extern "C" SEXP R_orvane_codes(void) {
  const int count = static_cast<int>(sizeof kCodes / sizeof kCodes[0]);
  SEXP codes = PROTECT(Rf_allocVector(INTSXP, count));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, count));
  for (int q = 0; q < count; ++q) {
    INTEGER(codes)[q] = kCodes[q].code;
    SET_STRING_ELT(names, q, Rf_mkChar(kCodes[q].name));
  }
  Rf_setAttrib(codes, R_NamesSymbol, names);
  UNPROTECT(2);
  return codes;
}
