// The one way the library reaches its host.
//
// Inside R the entry points are R's own.  In the standalone build
// (ORVANE_STANDALONE) they are provided by native/host/, a small stand-in
// that also lets tests capture what was printed, fail a chosen allocation
// and script the uniform stream.  Only the few R entry points the library
// needs are declared, and they are declared here rather than through Rmath.h,
// whose remapping macros (rbeta, rgamma, ...) would clash with names that
// this library exports.
#ifndef ORVANE_HOST_H
#define ORVANE_HOST_H

#include <cstddef>
#include <cstdlib>

#ifdef ORVANE_STANDALONE

extern "C" {
void REprintf(const char *format, ...);
char *R_alloc(size_t n, int size);
[[noreturn]] void Rf_error(const char *format, ...);
void GetRNGstate(void);
void PutRNGstate(void);
double unif_rand(void);
double Rf_bessel_i(double x, double nu, double expo);
void R_CheckUserInterrupt(void);

// Allocation goes through the stand-in so that tests can count and fail it.
void *orvane_host_malloc(size_t size);
void orvane_host_free(void *ptr);
}

#define ORV_SYS_MALLOC(size) orvane_host_malloc(size)
#define ORV_SYS_FREE(ptr) orvane_host_free(ptr)

#else  // built inside R

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#ifndef STRICT_R_HEADERS
#define STRICT_R_HEADERS
#endif
#include <R_ext/Print.h>
#include <R_ext/Memory.h>
#include <R_ext/Error.h>
#include <R_ext/Random.h>
#include <R_ext/Utils.h>

extern "C" double Rf_bessel_i(double x, double nu, double expo);

#define ORV_SYS_MALLOC(size) std::malloc(size)
#define ORV_SYS_FREE(ptr) std::free(ptr)

#endif

// True once the user has asked to interrupt (Ctrl-C in R).  It never jumps, so
// callers can release their scratch and return normally; the R layer then
// reports the interrupt.  Implemented in host.cpp.
extern "C" int orv_interrupt_pending(void);

#endif  // ORVANE_HOST_H
