// How much a fit tells, and where it goes.  Direct callers of the library
// get the closing line of the random starts and nothing else (kLibrary);
// the fit entries of the R layer set the level for the length of one fit:
// 0 tells nothing, 1 also the progress of the descents, 2 every step of it.
//
// Without a sink the lines go to R's console (REprintf) and the progress
// as a line "orvane: descents done: <done> of <total>" about once a second.
// The R layer installs a sink for its fits: lines and progress are then
// handed to it, always from the thread that called into the library, so
// that it can call R.  Worker threads only count (descent_done); the
// calling thread passes the counts on when it polls for interrupts.
#ifndef ORVANE_TRACE_H
#define ORVANE_TRACE_H

namespace orv_trace {

constexpr int kLibrary = -1;

int level();

// Where the reports of one fit go.  Each function returns false when the
// host wants the fit to end (as after an interrupt); it is then not called
// again during the fit.
struct Sink {
  void *data;
  // One line of text, ending in a newline.
  bool (*line)(void *data, const char *text);
  // done of total descents finished, the best criterion of those finished
  // (NaN while there is none); last is true for the closing report.
  bool (*progress)(void *data, int done, int total, double best, bool last);
};

// Sets the level (and the sink, when one is given) until it goes out of
// scope; then the previous ones again.
class Scope {
 public:
  explicit Scope(int level, const Sink *sink = nullptr);
  ~Scope();
  Scope(const Scope &) = delete;
  Scope &operator=(const Scope &) = delete;

 private:
  int previous_;
  const Sink *previous_sink_;
};

// A report of the start routines (printf-style), left out when the fit is
// quiet: the R layer then gives its own message for the status.
void report(const char *format, ...);

// "Finished Random Starts", when the level asks for it.
void finished_random_starts();

// A line of the step-by-step level (printf-style), shown at level 2 only.
void step(const char *format, ...);

// The descents of one best-of-starts search: begin sets the count and the
// rule's direction (higher is better for the cosine rule), descent_done
// counts one (any thread), end gives the closing report (calling thread).
void begin_descents(int total, bool higher_is_better);
void descent_done(double value, bool kept);
void end_descents();

// Called on the calling thread wherever it looks for interrupts: passes on
// the lines held back and, when due, the progress.  False when the sink
// asked to end the fit.
bool poll();

// True when the sink has asked to end the fit.
bool stopped();

}  // namespace orv_trace

#endif  // ORVANE_TRACE_H
