// .C entry points over the polar coordinates, the singular value
// decomposition and the start routines, for R tests and direct callers.
// Matrices arrive column-major; the row-pointer copies the library needs are
// taken from R_alloc, so that R reclaims them even when the call ends in an
// error.
#include "host.h"
#include "orvane.h"
#include "r_glue.h"

extern "C" {

// x m x n; d receives min(m, n) values, u the m x min(m, n) and v the
// n x min(m, n) singular vectors (column-major), info the decomposition's code.
// svdd can end the call through Rf_error; everything here comes from
// R_alloc and nothing has a destructor, so the jump skips no release.
void R_svdd(double *x, int *m, int *n, double *d, double *u, double *v, int *info) {
  const int q = *m < *n ? *m : *n;
  double **a = glue_rows(x, *m, *n);
  double **ur = glue_rows(nullptr, *m, q);
  double **vr = glue_rows(nullptr, *n, q);
  *info = svdd(a, *m, *n, d, ur, vr);
  glue_columns(ur, *m, q, u);
  glue_columns(vr, *n, q, v);
}

void R_polaroid(int *p, double *x, double *r, double *theta, int *result) {
  *result = polaroid(*p, x, r, theta);
}

void R_euclid(int *p, double *x, double *r, double *theta) { euclid(*p, x, *r, theta); }

// The start routine on its own: labels (0-based) of the chosen start and its status.
void R_jumpstarters(double *x, int *n, int *p, int *k, int *projection, int *polar, int *nstart,
                    int *labels, int *status) {
  double **rows = glue_rows(x, *n, *p);
  int *sizes = reinterpret_cast<int *>(R_alloc(static_cast<size_t>(*k > 0 ? *k : 1), sizeof(int)));
  *status = jumpstarters(*n, *p, rows, *k, sizes, labels, *projection, *polar, *nstart);
}

}  // extern "C"
