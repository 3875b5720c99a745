// Registration of the native routines with R: the .C entry points that the
// R layer calls, and (for other packages) every exported routine as a
// C-callable.
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "orvane.h"
#include "rglue.h"

#define CDEF(name, n) {#name, (DL_FUNC) &name, n, nullptr}

static const R_CMethodDef c_methods[] = {
    /* @@CMETHODS-ENTRY@@ */
    /* @@CMETHODS-POLAR@@ */
    /* @@CMETHODS-LINALG@@ */
    /* @@CMETHODS-RANDOM@@ */
    /* @@CMETHODS-ORDER@@ */
    {nullptr, nullptr, 0, nullptr}};

// Registers every exported routine for other packages' C code (callable.cpp).
void orv_register_callables(void);

extern "C" void attribute_visible R_init_orvane(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
  orv_register_callables();
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, FALSE);
}
