// Small dense-matrix and vector routines over row-pointer matrices and plain
// vectors: products, transposition, copies, quadratic forms over full and
// packed symmetric storage, a scaled Euclidean norm, the Hilbert matrix, the
// first-order autoregressive correlation matrix and its closed-form inverse,
// and two printers that write to standard output.
//
// None of them checks its counts or pointers: a count of 0 or less makes the
// corresponding loop empty.  Sums run in the order written, which the callers'
// exact results rely on.
#include <cmath>
#include <cstdio>

#include "array.h"
#include "host.h"
#include "orvane.h"

static const char *const kUnit = "mat_vec";

extern "C" {

double **dhilbert(int n, int p) {
  RowMatrix h = ORV_ROWS(n, p, kUnit, "dhilbert");
  if (!h) return nullptr;  // the report is printed; rows made so far are released
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) h[i][j] = 1.0 / (j + (i + 1.0));
  return h.release();  // the caller frees it with orv_free_matrix
}

int multiply(double **a, int n, int p, double **b, int nb, int q, double **c) {
  (void)nb;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < q; ++j) {
      double s = 0.0;
      for (int k = 0; k < p; ++k) s += b[k][j] * a[i][k];
      c[i][j] = s;
    }
  }
  return 0;
}

int matxvec(double **a, int n, int p, const double *x, int nx, double *y) {
  (void)nx;
  for (int i = 0; i < n; ++i) y[i] = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) y[i] += a[i][j] * x[j];
  return 0;
}

void print_dmatrix(double **a, int n, int p, const char *format) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < p; ++j) std::printf(format, a[i][j]);
    std::putchar('\n');
  }
}

void print_dvector(const double *x, int n, const char *format) {
  for (int i = 0; i < n; ++i) std::printf(format, x[i]);
}

void matrpose(double **a, int n, int p, double **b) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) b[j][i] = a[i][j];
}

// Sum of squares kept as scale^2 * ssq with scale the largest magnitude seen,
// so that neither squaring overflows nor tiny elements underflow.
double dEnorm(const double *x, int n) {
  if (n <= 0) return 0.0;
  if (n == 1) return std::fabs(x[0]);
  double scale = 0.0, ssq = 1.0;
  for (int k = 0; k < n; ++k) {
    if (x[k] == 0.0) continue;  // a NaN compares unequal and is not skipped
    double t = std::fabs(x[k]);
    if (scale > t) {
      double r = x[k] / scale;
      ssq += r * r;
    } else {
      double r = scale / t;
      ssq = 1.0 + ssq * (r * r);
      scale = t;
    }
  }
  return scale * std::sqrt(ssq);
}

int cpy(double **a, int n, int p, double **b) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) b[i][j] = a[i][j];
  return 0;
}

double quadratic(double **a, const double *x, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s += (x[j] * x[i]) * a[i][j];
  return s;
}

// s holds the lower triangle by rows: (i, j), j <= i, at i(i+1)/2 + j.
double ltquadratic(const double *s, const double *x, int n) {
  double q = 0.0;
  for (int i = 0; i < n; ++i) {
    q += x[i] * x[i] * s[orv_packed_index(i, i)];
    for (int j = 0; j < i; ++j) q += x[j] * (2 * x[i]) * s[orv_packed_index(i, j)];
  }
  return q;
}

int ar(double **r, int n, double rho) {
  if (n < 1) return 0;
  Scratch<double> power = ORV_SCRATCH(double, n, kUnit, "ar");
  if (!power) return 0;  // reported; r is left as it was
  power[0] = 1.0;
  for (int k = 1; k < n; ++k) power[k] = power[k - 1] * rho;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r[i][j] = power[i > j ? i - j : j - i];
  return 0;
}

// The inverse of rho^|i-j| is tridiagonal; no check is made that |rho| < 1.
int arinv(double **r, int n, double rho) {
  double d = 1.0 - rho * rho;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double v;
      if (i == j)
        v = (i == 0 || i == n - 1) ? 1.0 / d : (rho * rho + 1.0) / d;
      else if (i - j == 1 || j - i == 1)
        v = -rho / d;
      else
        v = 0.0;
      r[i][j] = v;
    }
  }
  return 0;
}

}  // extern "C"
