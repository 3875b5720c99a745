// .C entry points over the linear-algebra, chi-square, normal-density and
// directional routines.  R hands over column-major matrices; these wrappers
// build the row-pointer and packed shapes that the library takes (from
// R_alloc, which R reclaims when the call returns), call the routine, and
// copy results back into R's vectors.  .C works on copies of its arguments,
// so a routine that overwrites its input never touches the caller's data.
//
// Conventions: a matrix argument is n x p column-major; "packed" is the lower
// triangle by rows, p(p+1)/2 doubles; a set of k packed covariances is a
// p(p+1)/2 x k matrix, one covariance a column; k means form a k x p matrix.
// Routines over points take n points as the rows of an n x p matrix and
// return one value per point.
#include <dlfcn.h>

#include <cmath>

#include "array.h"
#include "host.h"
#include "orvane.h"
#include "r_glue.h"

namespace {

// k packed matrices of p(p+1)/2 doubles stored one after another.
double **packed_set(double *data, int k, int p) {
  long long len = static_cast<long long>(p) * (p + 1) / 2;
  double **s = reinterpret_cast<double **>(R_alloc(static_cast<size_t>(k > 0 ? k : 0) + 1, sizeof(double *)));
  for (int i = 0; i < k; ++i) s[i] = data + len * i;
  s[k > 0 ? k : 0] = nullptr;
  return s;
}

char letter(char **uplo) { return uplo[0][0]; }

}  // namespace

extern "C" {

/* eigen-decomposition: *info receives the routine's result */
void R_eigend(double *ap, int *n, double *vecs, double *vals, int *info) {
  *info = eigend(ap, vecs, vals, *n);
}
void R_eigens(double *ap, int *n, double *vecs, double *vals, int *info) {
  *info = eigens(ap, vecs, vals, *n);
}
void R_symeigens(double *a, int *n, double *vals, double *vecs, int *info) {
  *info = symeigens(a, *n, vals, vecs);
}
void R_LP_sym_eigvecs(double *a, int *n, double *w, double *z, int *info) {
  *info = LP_sym_eigvecs(a, *n, w, z);
}

/* inverses and determinants; a is n x n column-major, replaced as the routine replaces it */
void R_matinv(int *n, double *a, double *det) {
  double **m = glue_rows(a, *n, *n);
  matinv(*n, m, det);
  glue_columns(m, *n, *n, a);
}
void R_posymatinv(int *n, double *a, double *det) {
  double **m = glue_rows(a, *n, *n);
  posymatinv(*n, m, det);
  glue_columns(m, *n, *n, a);
}
void R_pposymatinv(int *n, double *ap, char **uplo, double *det, int *info) {
  *info = pposymatinv(*n, ap, letter(uplo), det);
}
void R_pposymatdet(int *n, double *ap, char **uplo, double *det) {
  *det = pposymatdet(*n, ap, letter(uplo));
}
void R_determinant(double *ap, int *n, double *det) { *det = determinant(ap, *n); }

/* matrix and vector utilities */
void R_multiply(double *a, int *n, int *p, double *b, int *q, double *c) {
  double **ma = glue_rows(a, *n, *p), **mb = glue_rows(b, *p, *q), **mc = glue_rows(c, *n, *q);
  multiply(ma, *n, *p, mb, *p, *q, mc);
  glue_columns(mc, *n, *q, c);
}
void R_matxvec(double *a, int *n, int *p, double *x, double *y) {
  matxvec(glue_rows(a, *n, *p), *n, *p, x, *p, y);
}
void R_matrpose(double *a, int *n, int *p, double *b) {
  double **mb = glue_rows(b, *p, *n);
  matrpose(glue_rows(a, *n, *p), *n, *p, mb);
  glue_columns(mb, *p, *n, b);
}
void R_dEnorm(double *x, int *n, double *out) { *out = dEnorm(x, *n); }
void R_quadratic(double *a, double *x, int *n, double *out) {
  *out = quadratic(glue_rows(a, *n, *n), x, *n);
}
void R_ltquadratic(double *s, double *x, int *n, double *out) { *out = ltquadratic(s, x, *n); }
void R_ar(int *n, double *rho, double *r) {
  double **m = glue_rows(r, *n, *n);
  ar(m, *n, *rho);
  glue_columns(m, *n, *n, r);
}
void R_arinv(int *n, double *rho, double *r) {
  double **m = glue_rows(r, *n, *n);
  arinv(m, *n, *rho);
  glue_columns(m, *n, *n, r);
}
void R_dhilbert(int *n, int *p, double *h, int *ok) {
  const RowMatrix m(dhilbert(*n, *p));  // the matrix is ours to free
  *ok = m ? 1 : 0;
  if (!m) return;
  glue_columns(m.get(), *n, *p, h);
}

// Our fmin/fmax as the library's own calls reach them, on R's values and on
// constant arguments the compiler could have folded (NaN, 1) and (1, NaN):
// folded = fmin(NaN, 1), fmin(1, NaN), fmax(NaN, 1), fmax(1, NaN).  libc_min
// and libc_max come from the functions that a symbol lookup in the process's
// global scope finds, as any other code in the process would; *found is 0
// when that lookup fails.
void R_fminmax(double *a, double *b, int *len, double *ours_min, double *ours_max,
               double *libc_min, double *libc_max, double *folded, int *found) {
  typedef double (*binary)(double, double);
  binary gmin = reinterpret_cast<binary>(dlsym(RTLD_DEFAULT, "fmin"));
  binary gmax = reinterpret_cast<binary>(dlsym(RTLD_DEFAULT, "fmax"));
  *found = gmin != nullptr && gmax != nullptr;
  for (int i = 0; i < *len; ++i) {
    ours_min[i] = fmin(a[i], b[i]);
    ours_max[i] = fmax(a[i], b[i]);
    libc_min[i] = *found ? gmin(a[i], b[i]) : NAN;
    libc_max[i] = *found ? gmax(a[i], b[i]) : NAN;
  }
  folded[0] = fmin(NAN, 1.0);
  folded[1] = fmin(1.0, NAN);
  folded[2] = fmax(NAN, 1.0);
  folded[3] = fmax(1.0, NAN);
}

/* chi-square forms, one per row of the n x p matrix x; det as the routine leaves it */
void R_chisqstat(int *p, double *x, int *n, double *mu, double *S, double *stat, double *det) {
  double **rows = glue_rows(x, *n, *p), **ms = glue_rows(S, *p, *p);
  for (int i = 0; i < *n; ++i) stat[i] = chisqstat(*p, rows[i], mu, ms, det);
}
void R_chisqstatinv(int *p, double *x, int *n, double *mu, double *Sinv, double *stat) {
  double **rows = glue_rows(x, *n, *p), **ms = glue_rows(Sinv, *p, *p);
  for (int i = 0; i < *n; ++i) stat[i] = chisqstatinv(*p, rows[i], mu, ms);
}
void R_chisqstatlt(int *p, double *x, int *n, double *mu, double *S, double *stat, double *det) {
  double **rows = glue_rows(x, *n, *p);
  for (int i = 0; i < *n; ++i) stat[i] = chisqstatlt(*p, rows[i], mu, S, det);
}
void R_chisqstatltinv(int *p, double *x, int *n, double *mu, double *Sinv, double *stat) {
  double **rows = glue_rows(x, *n, *p);
  for (int i = 0; i < *n; ++i) stat[i] = chisqstatltinv(*p, rows[i], mu, Sinv);
}

/* normal densities and mixtures, one value per row of x (except lnlikelihood) */
void R_dlmvnorm(double *x, int *n, int *p, double *mu, double *S, double *out) {
  double **rows = glue_rows(x, *n, *p);
  for (int i = 0; i < *n; ++i) out[i] = dlmvnorm(rows[i], *p, mu, S);
}
void R_dlmvnorm_singular(double *x, int *n, int *p, double *mu, double *S, double *out) {
  double **rows = glue_rows(x, *n, *p);
  for (int i = 0; i < *n; ++i) out[i] = dlmvnorm_singular(rows[i], *p, mu, S);
}
void R_logdeterminant(double *S, int *p, double *out) { *out = logdeterminant(S, *p); }
void R_mixllhd(double *x, int *n, int *p, int *k, double *pi, double *mus, double *Sigmas,
               double *out) {
  double **rows = glue_rows(x, *n, *p), **m = glue_rows(mus, *k, *p);
  double **s = packed_set(Sigmas, *k, *p);
  for (int i = 0; i < *n; ++i) out[i] = mixllhd(*p, *k, rows[i], pi, m, s);
}
void R_lnlikelihood(double *x, int *n, int *p, int *k, double *pi, double *mus, double *Sigmas,
                    double *out) {
  double **rows = glue_rows(x, *n, *p), **m = glue_rows(mus, *k, *p);
  *out = lnlikelihood(*n, *p, *k, pi, rows, m, packed_set(Sigmas, *k, *p));
}
void R_classify(double *x, int *n, int *p, int *k, double *pi, double *mus, double *Sigmas,
                int *out) {
  double **rows = glue_rows(x, *n, *p), **m = glue_rows(mus, *k, *p);
  double **s = packed_set(Sigmas, *k, *p);
  for (int i = 0; i < *n; ++i) out[i] = classify(rows[i], *p, *k, pi, m, s);
}

/* directional densities; vector arguments of one length are taken element by element */
void R_make_unit(double *x, int *n, int *p) {
  double **rows = glue_rows(x, *n, *p);
  make_unit(rows, *n, *p);
  glue_columns(rows, *n, *p, x);
}
void R_besselI(double *x, double *nu, double *expo, int *len, double *out) {
  for (int i = 0; i < *len; ++i) out[i] = besselI(x[i], nu[i], expo[i]);
}
void R_Iaprx(double *kappa, double *nu, int *logflag, int *len, double *out) {
  for (int i = 0; i < *len; ++i) out[i] = Iaprx(kappa[i], nu[i], *logflag);
}
void R_adk(double *d, double *kappa, int *len, double *out) {
  for (int i = 0; i < *len; ++i) out[i] = adk(d[i], kappa[i]);
}
void R_dunit_sphere(int *p, int *len, double *out) {
  for (int i = 0; i < *len; ++i) out[i] = dunit_sphere(p[i]);
}
void R_logdlang(double *x, int *n, int *p, double *mu, double *kappa, double *logc, double *out) {
  double **rows = glue_rows(x, *n, *p);
  for (int i = 0; i < *n; ++i) out[i] = logdlang(rows[i], mu, *kappa, *logc, *p);
}
void R_llikecoL(double *x, int *n, int *p, double *mu, double *kappa, double *out) {
  double **rows = glue_rows(x, *n, *p);
  for (int i = 0; i < *n; ++i) out[i] = llikecoL(rows[i], mu, *kappa, *p);
}

}  // extern "C"
