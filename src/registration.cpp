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
    CDEF(R_orv_draw, 6),
    /* @@CMETHODS-ORDER@@ */
    CDEF(R_kmeans, 11),
    CDEF(R_hc, 7),
    CDEF(R_hclass, 5),
    CDEF(R_hclassify, 6),
    CDEF(R_quantile, 5),
    CDEF(R_trimmed_mean, 5),
    CDEF(R_orderDouble, 3),
    CDEF(R_orderInt, 3),
    CDEF(R_orderString, 3),
    CDEF(R_sort, 3),
    CDEF(R_unique, 4),
    CDEF(R_mdimsort, 5),
    {nullptr, nullptr, 0, nullptr}};

// Registers every exported routine for other packages' C code (callable.cpp).
void orv_register_callables(void);

extern "C" void attribute_visible R_init_orvane(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
  orv_register_callables();
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, FALSE);
}
