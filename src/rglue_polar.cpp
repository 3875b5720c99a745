// .C entry points over the polar coordinates, the singular value
// decomposition and the start routines, for R tests and direct callers.
// Matrices arrive column-major; the row-pointer copies the library needs are
// taken from R_alloc, so that R reclaims them even when the call ends in an
// error.
#include "host.h"
#include "orvane.h"
#include "rglue.h"

namespace {

// A row-pointer matrix of r rows and c columns from R_alloc (with the closing
// null slot), filled from the column-major block src when it is given.
double **transient_matrix(int r, int c, const double *src) {
  const int rows = r > 0 ? r : 0, cols = c > 0 ? c : 1;
  double **m = reinterpret_cast<double **>(R_alloc(static_cast<size_t>(rows) + 1, sizeof(double *)));
  for (int i = 0; i < rows; ++i) {
    m[i] = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(cols), sizeof(double)));
    if (src != nullptr)
      for (int j = 0; j < c; ++j) m[i][j] = src[static_cast<size_t>(j) * rows + i];
  }
  m[rows] = nullptr;
  return m;
}

}  // namespace

extern "C" {

// x m x n; d receives min(m, n) values, u the m x min(m, n) and v the
// n x min(m, n) singular vectors (column-major), info the decomposition's code.
void R_svdd(double *x, int *m, int *n, double *d, double *u, double *v, int *info) {
  const int q = *m < *n ? *m : *n;
  double **a = transient_matrix(*m, *n, x);
  double **ur = transient_matrix(*m, q, nullptr);
  double **vr = transient_matrix(*n, q, nullptr);
  *info = svdd(a, *m, *n, d, ur, vr);
  for (int j = 0; j < q; ++j) {
    for (int i = 0; i < *m; ++i) u[static_cast<size_t>(j) * *m + i] = ur[i][j];
    for (int r = 0; r < *n; ++r) v[static_cast<size_t>(j) * *n + r] = vr[r][j];
  }
}

void R_polaroid(int *p, double *x, double *r, double *theta, int *result) {
  *result = polaroid(*p, x, r, theta);
}

void R_euclid(int *p, double *x, double *r, double *theta) { euclid(*p, x, *r, theta); }

// The start routine on its own: labels (0-based) of the chosen start and its status.
void R_jumpstarters(double *x, int *n, int *p, int *k, int *projection, int *polar, int *nstart,
                    int *labels, int *status) {
  double **rows = transient_matrix(*n, *p, x);
  int *sizes = reinterpret_cast<int *>(R_alloc(static_cast<size_t>(*k > 0 ? *k : 1), sizeof(int)));
  *status = jumpstarters(*n, *p, rows, *k, sizes, labels, *projection, *polar, *nstart);
}

}  // extern "C"
