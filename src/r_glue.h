// The .C entry points that the R layer calls (besides R_orvane, declared
// with the library's routines).  Each takes pointers into R vectors only.
#ifndef ORVANE_RGLUE_H
#define ORVANE_RGLUE_H

#include <cstddef>

#include "host.h"

// R's matrices arrive column-major; the library takes row-pointer matrices.
// A row-pointer matrix of r rows and c columns from R_alloc (R reclaims it
// when the call returns, also after an error), with a closing null slot;
// filled from the column-major block src when one is given.
inline double **glue_rows(const double *src, int r, int c) {
  const int rows = r > 0 ? r : 0, cols = c > 0 ? c : 0;
  double **m = reinterpret_cast<double **>(R_alloc(static_cast<size_t>(rows) + 1, sizeof(double *)));
  for (int i = 0; i < rows; ++i) {
    m[i] = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(cols > 0 ? cols : 1), sizeof(double)));
    if (src != nullptr)
      for (int j = 0; j < cols; ++j) m[i][j] = src[static_cast<size_t>(j) * rows + i];
  }
  m[rows] = nullptr;
  return m;
}

// The r x c row-pointer matrix m written column-major into dst.
inline void glue_columns(double **m, int r, int c, double *dst) {
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) dst[static_cast<size_t>(j) * r + i] = m[i][j];
}

extern "C" {
/* the fit entry for .C callers (Rorvane): labels 0-based, centers k x p column-major,
   ifault of the iteration, status of the run (enum orv_status in orvane.h) */
void R_orvane_fit(const double *x, const int *n, const int *p, const int *k, const int *nstart,
                  const int *iter_max, const int *projection, const int *polar, int *labels,
                  double *centers, int *sizes, double *rbar, int *ifault, int *status);
/* polar coordinates, singular value decomposition, the start routine (r_polar) */
void R_svdd(double *x, int *m, int *n, double *d, double *u, double *v, int *info);
void R_polaroid(int *p, double *x, double *r, double *theta, int *result);
void R_euclid(int *p, double *x, double *r, double *theta);
void R_jumpstarters(double *x, int *n, int *p, int *k, int *projection, int *polar, int *nstart,
                    int *labels, int *status);
/* linear algebra, chi-square forms, normal and directional densities (r_linalg) */
void R_eigend(double *ap, int *n, double *vecs, double *vals, int *info);
void R_eigens(double *ap, int *n, double *vecs, double *vals, int *info);
void R_symeigens(double *a, int *n, double *vals, double *vecs, int *info);
void R_LP_sym_eigvecs(double *a, int *n, double *w, double *z, int *info);
void R_matinv(int *n, double *a, double *det);
void R_posymatinv(int *n, double *a, double *det);
void R_pposymatinv(int *n, double *ap, char **uplo, double *det, int *info);
void R_pposymatdet(int *n, double *ap, char **uplo, double *det);
void R_determinant(double *ap, int *n, double *det);
void R_multiply(double *a, int *n, int *p, double *b, int *q, double *c);
void R_matxvec(double *a, int *n, int *p, double *x, double *y);
void R_matrpose(double *a, int *n, int *p, double *b);
void R_dEnorm(double *x, int *n, double *out);
void R_quadratic(double *a, double *x, int *n, double *out);
void R_ltquadratic(double *s, double *x, int *n, double *out);
void R_ar(int *n, double *rho, double *r);
void R_arinv(int *n, double *rho, double *r);
void R_dhilbert(int *n, int *p, double *h, int *ok);
void R_fminmax(double *a, double *b, int *len, double *ours_min, double *ours_max,
               double *libc_min, double *libc_max, double *folded, int *found);
void R_chisqstat(int *p, double *x, int *n, double *mu, double *S, double *stat, double *det);
void R_chisqstatinv(int *p, double *x, int *n, double *mu, double *Sinv, double *stat);
void R_chisqstatlt(int *p, double *x, int *n, double *mu, double *S, double *stat, double *det);
void R_chisqstatltinv(int *p, double *x, int *n, double *mu, double *Sinv, double *stat);
void R_dlmvnorm(double *x, int *n, int *p, double *mu, double *S, double *out);
void R_dlmvnorm_singular(double *x, int *n, int *p, double *mu, double *S, double *out);
void R_logdeterminant(double *S, int *p, double *out);
void R_mixllhd(double *x, int *n, int *p, int *k, double *pi, double *mus, double *Sigmas, double *out);
void R_lnlikelihood(double *x, int *n, int *p, int *k, double *pi, double *mus, double *Sigmas, double *out);
void R_classify(double *x, int *n, int *p, int *k, double *pi, double *mus, double *Sigmas, int *out);
void R_make_unit(double *x, int *n, int *p);
void R_besselI(double *x, double *nu, double *expo, int *len, double *out);
void R_Iaprx(double *kappa, double *nu, int *logflag, int *len, double *out);
void R_adk(double *d, double *kappa, int *len, double *out);
void R_dunit_sphere(int *p, int *len, double *out);
void R_logdlang(double *x, int *n, int *p, double *mu, double *kappa, double *logc, double *out);
void R_llikecoL(double *x, int *n, int *p, double *mu, double *kappa, double *out);
/* random deviates from the library's own source (r_random) */
void R_orv_draw(int *which, double *par1, double *par2, int *seed, int *n, double *out);
/* Euclidean clustering, ordering and quantiles (r_euclid) */
void R_kmeans(double *x, int *n, int *p, double *centers, int *k, int *iter, int *cluster,
              int *nc, double *centers_out, double *wss, int *ifault);
void R_hc(double *x, int *n, int *p, int *method, int *ia, int *ib, double *crit);
void R_hclass(int *n, int *ia, int *ib, int *g, int *labels);
void R_hclassify(double *x, int *n, int *p, int *method, int *g, int *labels);
void R_quantile(int *n, double *x, double *probs, int *nprobs, double *q);
void R_trimmed_mean(int *n, double *x, double *lo, double *hi, double *result);
void R_orderDouble(double *x, int *n, double *idx);
void R_orderInt(int *x, int *n, double *idx);
void R_orderString(char **s, int *n, double *idx);
void R_sort(int *n, double *x, double *out);
void R_unique(int *n, double *x, int *count, double *distinct);
void R_mdimsort(double *x, int *n, int *p, int *col, double *out);
}

#endif
