// The R side of a traced fit's reports (see r_console.h).
#include "r_console.h"

#include <csetjmp>

namespace {

struct Report {
  SEXP fun;
  int kind;  // 1 a line, 2 progress, 3 the closing progress
  int done, total;
  double best;
  const char *text;
};

// Builds and evaluates fun(kind, done, total, best, text).  Everything it
// allocates is R's; an allocation error is a jump like any other.
SEXP call_report(void *data) {
  const Report *r = static_cast<const Report *>(data);
  SEXP call = PROTECT(Rf_allocList(6));
  SET_TYPEOF(call, LANGSXP);
  SEXP arg = call;
  SETCAR(arg, r->fun);
  arg = CDR(arg);
  SETCAR(arg, Rf_ScalarInteger(r->kind));
  arg = CDR(arg);
  SETCAR(arg, Rf_ScalarInteger(r->done));
  arg = CDR(arg);
  SETCAR(arg, Rf_ScalarInteger(r->total));
  arg = CDR(arg);
  SETCAR(arg, Rf_ScalarReal(r->best));
  arg = CDR(arg);
  SETCAR(arg, Rf_mkString(r->text));
  Rf_eval(call, R_GlobalEnv);
  UNPROTECT(1);
  return R_NilValue;
}

// Called by R_UnwindProtect on the way out; on a jump it returns to the
// setjmp of send() instead of letting the jump go on through the library.
void on_exit_of_report(void *jump_buffer, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf *>(jump_buffer), 1);
}

bool send(RConsole *console, const Report &report) {
  if (console->jumped) return false;
  std::jmp_buf jump_buffer;
  if (setjmp(jump_buffer)) {
    console->jumped = true;
    return false;
  }
  R_UnwindProtect(call_report, const_cast<Report *>(&report), on_exit_of_report, &jump_buffer,
                  console->token);
  return true;
}

bool sink_line(void *data, const char *text) {
  RConsole *console = static_cast<RConsole *>(data);
  return send(console, Report{console->report, 1, 0, 0, 0.0, text});
}

bool sink_progress(void *data, int done, int total, double best, bool last) {
  RConsole *console = static_cast<RConsole *>(data);
  return send(console, Report{console->report, last ? 3 : 2, done, total, best, ""});
}

}  // namespace

void r_console_init(RConsole *console, SEXP report, SEXP token) {
  console->report = report;
  console->token = token;
  console->jumped = false;
  console->sink = orv_trace::Sink{console, sink_line, sink_progress};
}

const orv_trace::Sink *r_console_sink(RConsole *console) {
  return Rf_isFunction(console->report) ? &console->sink : nullptr;
}

void r_console_finish(RConsole *console) {
  if (console->jumped) R_ContinueUnwind(console->token);
}
