// How much a fit tells on R's console.  Direct callers of the library get
// the closing line of the random starts and nothing else (kLibrary); the
// fit entry of the R layer sets the level for the length of one fit: 0
// prints nothing, 1 also reports the progress of the starts and descents
// at most about once a second, 2 every step of it.  Only the calling thread
// prints.
#ifndef ORVANE_TRACE_H
#define ORVANE_TRACE_H

namespace orv_trace {

constexpr int kLibrary = -1;

int level();

// Sets the level until it goes out of scope (then the previous one again).
class Scope {
 public:
  explicit Scope(int level);
  ~Scope();
  Scope(const Scope &) = delete;
  Scope &operator=(const Scope &) = delete;

 private:
  int previous_;
};

// A report of the start routines (printf-style), left out when the fit is
// quiet: the R layer then gives its own message for the status.
void report(const char *format, ...);

// "Finished Random Starts", when the level asks for it.
void finished_random_starts();

// A progress line "orvane: <what> <done> of <total>" at level 1 when at
// least a second has passed since the last one or force is true, at level
// 2 always.  Call it from the calling thread only.
void progress(const char *what, int done, int total, bool force);

}  // namespace orv_trace

#endif  // ORVANE_TRACE_H
