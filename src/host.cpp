// Interrupt polling that never jumps out of C++ frames.
#include "host.h"

#ifdef ORVANE_STANDALONE

extern "C" int orvane_host_interrupt_pending(void);
extern "C" int orv_interrupt_pending(void) { return orvane_host_interrupt_pending(); }

#else

#include <Rinternals.h>

// R_CheckUserInterrupt jumps when an interrupt is pending; R_ToplevelExec
// catches that jump at a top-level context of its own, so we only learn of it.
static void check_interrupt(void *) { R_CheckUserInterrupt(); }

extern "C" int orv_interrupt_pending(void) {
  return R_ToplevelExec(check_interrupt, nullptr) ? 0 : 1;
}

#endif
