// Inverses of square matrices through LAPACK, with the determinant found on
// the way: a general matrix by LU factorisation, a symmetric positive definite
// one by Cholesky factorisation in full or packed storage.  Determinants are
// plain values, not logarithms.
//
// Full matrices are copied into one column-major block for LAPACK and copied
// back.  Leading dimensions are never below 1 and the inverse's workspace
// never shorter than one element, so an order of 0 is a quick return rather
// than an illegal-argument stop inside LAPACK; a negative order or an unknown
// triangle letter is answered with the info code LAPACK would give, without
// calling it (its error handler would end the whole host call).
#include <climits>

#include "array.h"
#include "host.h"
#include "lapack.h"
#include "orvane.h"

static const char *const kUnit = "inverse";

// LAPACK's own reading of a triangle letter: case does not matter.
static int upper_letter(char uplo) { return uplo == 'U' || uplo == 'u'; }
static int lower_letter(char uplo) { return uplo == 'L' || uplo == 'l'; }

// Position of diagonal element i of a packed n x n triangle.
static long long packed_diagonal(int n, int i, int upper) {
  if (upper) return orv_packed_index(i, i);
  return i + static_cast<long long>(i) * (2LL * n - 1 - i) / 2;
}

// Info of a packed Cholesky call that LAPACK would refuse, or 0.
static int packed_argument_check(int n, char uplo) {
  if (!upper_letter(uplo) && !lower_letter(uplo)) return -1;
  if (n < 0) return -2;
  return 0;
}

// Cholesky factorisation of the packed matrix ap in place; a non-zero info is
// reported under the calling routine's name.
static int packed_cholesky(int n, double *ap, char uplo, const char *name) {
  int info = packed_argument_check(n, uplo);
  if (info == 0) dpptrf_(&uplo, &n, ap, &info, 1);
  if (info != 0) REprintf("Problem in %s: dpptrf error %d\n", name, info);
  return info;
}

// det = product of the squared diagonal of a Cholesky factor, taken in
// diagonal order: from a column-major n x n block, and from packed storage.
static double full_squared_diagonal(const double *block, int n) {
  double d = 1.0;
  for (int i = 0; i < n; ++i) {
    double f = block[static_cast<long long>(i) * n + i];
    d *= f * f;
  }
  return d;
}

static double packed_squared_diagonal(const double *ap, int n, char uplo) {
  int upper = upper_letter(uplo);
  double d = 1.0;
  for (int i = 0; i < n; ++i) {
    double f = ap[packed_diagonal(n, i, upper)];
    d *= f * f;
  }
  return d;
}

extern "C" {

int matinv(int n, double **a, double *det) {
  long long nn = n > 0 ? static_cast<long long>(n) * n : 0;
  Scratch<double> block = ORV_SCRATCH(double, nn, kUnit, "matinv");
  Scratch<double> work = ORV_SCRATCH(double, nn, kUnit, "matinv");
  Scratch<int> ipiv = ORV_SCRATCH(int, n, kUnit, "matinv");
  // Reported; without its scratch nothing is factored and a and det stay as they were.
  if (!block || !work || !ipiv) return 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) block[static_cast<long long>(j) * n + i] = a[i][j];

  int lda = n > 1 ? n : 1;
  int info = 0;
  if (n < 0)
    info = -1;
  else
    dgetrf_(&n, &n, block.get(), &lda, ipiv.get(), &info);
  if (info != 0) {
    REprintf("Problem in matinv: dgetrf error %d\n", info);
  } else {
    double sign = 1.0, prod = 1.0;
    for (int i = 0; i < n; ++i) {
      if (ipiv[i] != i + 1) sign = -sign;
    }
    for (int i = 0; i < n; ++i) prod *= block[static_cast<long long>(i) * n + i];
    *det = sign * prod;
    int lwork = nn < 1 ? 1 : (nn > INT_MAX ? INT_MAX : static_cast<int>(nn));
    dgetri_(&n, block.get(), &lda, ipiv.get(), work.get(), &lwork, &info);
    if (info != 0) REprintf("Problem in matinv: dgetri error %d\n", info);
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = block[static_cast<long long>(j) * n + i];
  return 0;
}

int posymatinv(int n, double **a, double *det) {
  long long nn = n > 0 ? static_cast<long long>(n) * n : 0;
  Scratch<double> block = ORV_SCRATCH(double, nn, kUnit, "posymatinv");
  if (!block) return 0;  // reported; a and det stay as they were
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) block[static_cast<long long>(j) * n + i] = a[i][j];

  const char uplo = 'L';
  int lda = n > 1 ? n : 1;
  int info = 0;
  if (n < 0)
    info = -2;
  else
    dpotrf_(&uplo, &n, block.get(), &lda, &info, 1);
  if (info != 0) {
    REprintf("Problem in posymatinv: dpotrf error %d\n", info);
  } else {
    *det = full_squared_diagonal(block.get(), n);
    dpotri_(&uplo, &n, block.get(), &lda, &info, 1);
    if (info != 0) REprintf("Problem in posymatinv: dpotri error %d\n", info);
  }
  // Rebuild both triangles from the lower one, which is all LAPACK wrote.
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      double v = block[static_cast<long long>(j) * n + i];
      a[i][j] = v;
      a[j][i] = v;
    }
  }
  return 0;
}

int pposymatinv(int n, double *ap, char uplo, double *det) {
  int info = packed_cholesky(n, ap, uplo, "pposymatinv");
  if (info != 0) return info;
  *det = packed_squared_diagonal(ap, n, uplo);
  dpptri_(&uplo, &n, ap, &info, 1);
  if (info != 0) REprintf("Problem in pposymatinv: dpptri error %d\n", info);
  return info;
}

double pposymatdet(int n, double *ap, char uplo) {
  if (packed_cholesky(n, ap, uplo, "pposymatdet") != 0) return 0.0;
  return packed_squared_diagonal(ap, n, uplo);
}

double determinant(double *ap, int n) { return pposymatdet(n, ap, 'U'); }

}  // extern "C"
