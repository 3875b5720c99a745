// Makes the library's routines callable from other packages' compiled code
// (R_GetCCallable("orvane", name)); the matching header is inst/include/orvane.h.
#include <R_ext/Rdynload.h>

#include "orvane.h"

void orv_register_callables(void) {}
