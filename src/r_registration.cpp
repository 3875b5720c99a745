// Registration of the native routines with R.  The R layer itself calls
// only the .Call entries (the dense and sparse fits, the dense and sparse
// unit rows,
// the table of codes, the default thread count, the EM pass of the
// mixtures and the fits over the workers of a cluster); the .C entries below are
// the specified interface for R code of other callers (.C("R_orvane") and
// the toolkit's wrappers), and every exported routine is registered as a
// C-callable for other packages' C code.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "orvane.h"
#include "r_glue.h"
#include "threads.h"

// Routines of every signature are registered as DL_FUNC; the cast goes
// through a plain function pointer type so that it is an explicit, silent one.
using orv_plain_fn = void (*)(void);
#define AS_DL_FUNC(f) reinterpret_cast<DL_FUNC>(reinterpret_cast<orv_plain_fn>(&f))
#define CDEF(name, n) {#name, AS_DL_FUNC(name), n, nullptr}

static const R_CMethodDef c_methods[] = {
    /* the fit entries */
    CDEF(R_orvane, 7), CDEF(R_orvane_fit, 14),
    /* polar coordinates, singular value decomposition, the start routine (r_polar) */
    CDEF(R_svdd, 7),
    CDEF(R_polaroid, 5),
    CDEF(R_euclid, 4),
    CDEF(R_jumpstarters, 9),
    /* linear algebra, chi-square forms, normal and directional densities (r_linalg) */
    CDEF(R_eigend, 5),
    CDEF(R_eigens, 5),
    CDEF(R_symeigens, 5),
    CDEF(R_LP_sym_eigvecs, 5),
    CDEF(R_matinv, 3),
    CDEF(R_posymatinv, 3),
    CDEF(R_pposymatinv, 5),
    CDEF(R_pposymatdet, 4),
    CDEF(R_determinant, 3),
    CDEF(R_multiply, 6),
    CDEF(R_matxvec, 5),
    CDEF(R_matrpose, 4),
    CDEF(R_dEnorm, 3),
    CDEF(R_quadratic, 4),
    CDEF(R_ltquadratic, 4),
    CDEF(R_ar, 3),
    CDEF(R_arinv, 3),
    CDEF(R_dhilbert, 4),
    CDEF(R_fminmax, 9),
    CDEF(R_chisqstat, 7),
    CDEF(R_chisqstatinv, 6),
    CDEF(R_chisqstatlt, 7),
    CDEF(R_chisqstatltinv, 6),
    CDEF(R_dlmvnorm, 6),
    CDEF(R_dlmvnorm_singular, 6),
    CDEF(R_logdeterminant, 3),
    CDEF(R_mixllhd, 8),
    CDEF(R_lnlikelihood, 8),
    CDEF(R_classify, 8),
    CDEF(R_make_unit, 3),
    CDEF(R_besselI, 5),
    CDEF(R_Iaprx, 5),
    CDEF(R_adk, 4),
    CDEF(R_dunit_sphere, 3),
    CDEF(R_logdlang, 7),
    CDEF(R_llikecoL, 6),
    /* random deviates from the library's own source (r_random) */
    CDEF(R_orv_draw, 6),
    /* Euclidean clustering, ordering and quantiles (r_euclid) */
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

// The .Call form of the fit entry (r_fit.cpp).
extern "C" SEXP R_orvane_fit_call(SEXP x, SEXP k, SEXP nstart, SEXP iter_max, SEXP start,
                                  SEXP rule, SEXP threads, SEXP trace, SEXP given,
                                  SEXP report);
// The fit and the unit rows of sparse data (r_sparse.cpp).
extern "C" SEXP R_orvane_sparse_fit_call(SEXP form, SEXP ptr, SEXP idx, SEXP val, SEXP dims,
                                         SEXP k, SEXP nstart, SEXP iter_max, SEXP start,
                                         SEXP rule, SEXP threads, SEXP trace, SEXP given,
                                         SEXP report);
extern "C" SEXP R_orvane_sparse_unit_call(SEXP form, SEXP ptr, SEXP idx, SEXP val, SEXP dims);
// Rows scaled to unit length as the fit scales them (r_fit.cpp).
extern "C" SEXP R_orvane_unit_rows_call(SEXP x);
// The library's codes by name (r_codes.cpp).
extern "C" SEXP R_orvane_codes(void);
// The default number of threads (r_threads.cpp).
extern "C" SEXP R_orvane_default_threads(SEXP option);
// Fits with case weights (r_weighted.cpp).
extern "C" SEXP R_orvane_weighted_fit_call(SEXP rows, SEXP weights, SEXP k, SEXP nstart,
                                           SEXP iter_max, SEXP start, SEXP rule, SEXP threads,
                                           SEXP trace, SEXP given, SEXP report);
// One EM pass of the mixture fits (r_mixture.cpp).
extern "C" SEXP R_orvane_mixture_step_call(SEXP rows, SEXP centers, SEXP log_weight,
                                           SEXP log_const, SEXP kappa, SEXP hard,
                                           SEXP memberships, SEXP case_weights, SEXP threads,
                                           SEXP resultants);
// Fits over rows held by the workers of an R cluster (r_shards.cpp).
extern "C" SEXP R_orvane_shard_unit_rows(SEXP x);
extern "C" SEXP R_orvane_shard_assign(SEXP shard, SEXP centres, SEXP rule);
extern "C" SEXP R_orvane_shard_round(SEXP shard, SEXP labels, SEXP ic2, SEXP before_labels,
                                     SEXP before_ic2, SEXP resultants, SEXP sizes, SEXP rule,
                                     SEXP bounds);
extern "C" SEXP R_orvane_shard_restore(SEXP to, SEXP from);
extern "C" SEXP R_orvane_shard_held(SEXP shard);
extern "C" SEXP R_orvane_shard_bounds(SEXP n, SEXP k, SEXP p);
extern "C" SEXP R_orvane_shard_bounds_forget(SEXP bounds);
extern "C" SEXP R_orvane_shard_seed_counts(SEXP shard, SEXP seeds);
extern "C" SEXP R_orvane_shard_own_seeds(SEXP seeds, SEXP sparse);
extern "C" SEXP R_orvane_shard_nearest(SEXP shard, SEXP candidates, SEXP nearest, SEXP rule,
                                       SEXP threads);
extern "C" SEXP R_orvane_shard_oversample(SEXP nearest, SEXP seed, SEXP first, SEXP ell,
                                          SEXP total);
extern "C" SEXP R_orvane_shard_weights(SEXP shard, SEXP candidates, SEXP rule, SEXP threads);
extern "C" SEXP R_orvane_shard_samples(SEXP n, SEXP k, SEXP count);
extern "C" SEXP R_orvane_shard_redraw_bound(SEXP nstart);
extern "C" SEXP R_orvane_socket_nodelay(void);
extern "C" SEXP R_orvane_release_memory(void);
extern "C" SEXP R_orvane_shard_summary(SEXP resultants, SEXP sizes, SEXP rule);

static const R_CallMethodDef call_methods[] = {
    {"R_orvane_fit_call", AS_DL_FUNC(R_orvane_fit_call), 10},
    {"R_orvane_sparse_fit_call", AS_DL_FUNC(R_orvane_sparse_fit_call), 14},
    {"R_orvane_sparse_unit_call", AS_DL_FUNC(R_orvane_sparse_unit_call), 5},
    {"R_orvane_codes", AS_DL_FUNC(R_orvane_codes), 0},
    {"R_orvane_unit_rows_call", AS_DL_FUNC(R_orvane_unit_rows_call), 1},
    {"R_orvane_default_threads", AS_DL_FUNC(R_orvane_default_threads), 1},
    {"R_orvane_weighted_fit_call", AS_DL_FUNC(R_orvane_weighted_fit_call), 11},
    {"R_orvane_mixture_step_call", AS_DL_FUNC(R_orvane_mixture_step_call), 10},
    {"R_orvane_shard_unit_rows", AS_DL_FUNC(R_orvane_shard_unit_rows), 1},
    {"R_orvane_shard_assign", AS_DL_FUNC(R_orvane_shard_assign), 3},
    {"R_orvane_shard_round", AS_DL_FUNC(R_orvane_shard_round), 9},
    {"R_orvane_shard_restore", AS_DL_FUNC(R_orvane_shard_restore), 2},
    {"R_orvane_shard_held", AS_DL_FUNC(R_orvane_shard_held), 1},
    {"R_orvane_shard_bounds", AS_DL_FUNC(R_orvane_shard_bounds), 3},
    {"R_orvane_shard_bounds_forget", AS_DL_FUNC(R_orvane_shard_bounds_forget), 1},
    {"R_orvane_shard_seed_counts", AS_DL_FUNC(R_orvane_shard_seed_counts), 2},
    {"R_orvane_shard_own_seeds", AS_DL_FUNC(R_orvane_shard_own_seeds), 2},
    {"R_orvane_shard_nearest", AS_DL_FUNC(R_orvane_shard_nearest), 5},
    {"R_orvane_shard_oversample", AS_DL_FUNC(R_orvane_shard_oversample), 5},
    {"R_orvane_shard_weights", AS_DL_FUNC(R_orvane_shard_weights), 4},
    {"R_orvane_shard_samples", AS_DL_FUNC(R_orvane_shard_samples), 3},
    {"R_orvane_shard_redraw_bound", AS_DL_FUNC(R_orvane_shard_redraw_bound), 1},
    {"R_orvane_socket_nodelay", AS_DL_FUNC(R_orvane_socket_nodelay), 0},
    {"R_orvane_release_memory", AS_DL_FUNC(R_orvane_release_memory), 0},
    {"R_orvane_shard_summary", AS_DL_FUNC(R_orvane_shard_summary), 3},
    {nullptr, nullptr, 0}};

// Registers every exported routine for other packages' C code (r_callable.cpp).
void orv_register_callables(void);

extern "C" void attribute_visible R_init_orvane(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
  orv_register_callables();
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, FALSE);
  // A child forked after threaded fits (parallel::mclapply) fits on one
  // thread unless told otherwise.
  orv::watch_forks();
}
