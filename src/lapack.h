// The LAPACK routines that the linear-algebra units call, declared here rather
// than through R's headers so that the standalone build sees the same
// prototypes.  gfortran calling convention: every argument by address, and
// for each character argument a trailing hidden length (pass 1).
#ifndef ORVANE_LAPACK_H
#define ORVANE_LAPACK_H

#include <climits>
#include <cstddef>

// A workspace size from a LAPACK size query, truncated toward zero and kept
// within 1 ... INT_MAX (a NaN answer gives 1).
inline int workspace_size(double optimal) {
  if (!(optimal >= 1.0)) return 1;
  if (optimal >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(optimal);
}

extern "C" {

/* symmetric eigen-decomposition: packed divide and conquer, and relatively
   robust representations on a full matrix */
void dspevd_(const char *jobz, const char *uplo, const int *n, double *ap, double *w, double *z,
             const int *ldz, double *work, const int *lwork, int *iwork, const int *liwork,
             int *info, size_t jobz_len, size_t uplo_len);
void dsyevr_(const char *jobz, const char *range, const char *uplo, const int *n, double *a,
             const int *lda, const double *vl, const double *vu, const int *il, const int *iu,
             const double *abstol, int *m, double *w, double *z, const int *ldz, int *isuppz,
             double *work, const int *lwork, int *iwork, const int *liwork, int *info,
             size_t jobz_len, size_t range_len, size_t uplo_len);

/* LU factorisation and inverse of a general matrix */
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
void dgetri_(const int *n, double *a, const int *lda, const int *ipiv, double *work,
             const int *lwork, int *info);

/* Cholesky factorisation and inverse, full and packed storage */
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info,
             size_t uplo_len);
void dpotri_(const char *uplo, const int *n, double *a, const int *lda, int *info,
             size_t uplo_len);
void dpptrf_(const char *uplo, const int *n, double *ap, int *info, size_t uplo_len);
void dpptri_(const char *uplo, const int *n, double *ap, int *info, size_t uplo_len);

/* singular value decomposition by divide and conquer */
void dgesdd_(const char *jobz, const int *m, const int *n, double *a, const int *lda, double *s,
             double *u, const int *ldu, double *vt, const int *ldvt, double *work,
             const int *lwork, int *iwork, int *info, size_t jobz_len);

}  // extern "C"

#endif  // ORVANE_LAPACK_H
