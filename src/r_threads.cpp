// The default thread count for R: what orvane_default_threads() returns
// before R CMD check's limit.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include "threads.h"

// option: NULL, or the count getOption("orvane.threads") asks for (an
// integer of at least 1, checked by the caller).  In a child made by fork()
// the option, set for the parent, is not followed: the default is 1.
extern "C" SEXP R_orvane_default_threads(SEXP option) {
  int threads;
  if (orv::forked_child())
    threads = 1;
  else if (option == R_NilValue)
    threads = orv::default_threads();
  else
    threads = orv::clamp_threads(Rf_asInteger(option));
  return Rf_ScalarInteger(threads);
}
