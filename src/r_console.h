// The sink of the .Call fit entries: what a traced fit reports is handed to
// an R function, on the calling thread, under R_UnwindProtect.  When that
// function leaves the call instead of returning (a tryCatch() handler, an
// error, an interrupt in R code) the jump is held, the sink asks the fit to
// end, and the entry continues the jump once nothing of the library is
// held any more.
#ifndef ORVANE_R_CONSOLE_H
#define ORVANE_R_CONSOLE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include "trace.h"

// Plain data: nothing to destroy where the jump is continued.
struct RConsole {
  SEXP report;  // function(kind, done, total, best, text), or R_NilValue
  SEXP token;   // holds a jump to continue
  bool jumped;
  orv_trace::Sink sink;
};

// The console of an entry: report as given to it, token from
// R_MakeUnwindCont() (protected by the caller).
void r_console_init(RConsole *console, SEXP report, SEXP token);

// The sink to install, null when the fit reports nothing to R.
const orv_trace::Sink *r_console_sink(RConsole *console);

// Continues the jump that the report function began, if it did (then it
// does not return).  Call it when the library holds nothing.
void r_console_finish(RConsole *console);

#endif  // ORVANE_R_CONSOLE_H
