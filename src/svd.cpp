// Singular value decomposition of a row-pointer matrix through LAPACK's
// divide-and-conquer dgesdd: x = u diag(d) v', singular values largest first.
#include "orvane.h"

#include <cmath>

#include "host.h"
#include "lapack.h"

namespace {

const char *const kUnit = "svd";
const char *const kFunc = "svdd";

// Result when scratch storage could not be had.  LAPACK itself never answers
// -1 here: that would mean an illegal first argument, and the job letter is
// always 'S'.
const int kNoScratch = -1;

// Result for a matrix with a NaN or infinite entry: LAPACK's code for an
// illegal fourth argument.
const int kIllegalMatrix = -4;

}  // namespace

extern "C" {

int svdd(double **x, int m, int n, double *d, double **u, double **v) {
  const int q = m < n ? m : n;
  const long long mm = m, nn = n, qq = q;

  // Column-major copy for LAPACK to overwrite: (i, j) at j*m + i.
  double *a = ORV_DVEC(mm * nn, kUnit, kFunc);
  if (a == nullptr) return kNoScratch;
  bool finite = true;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      const double e = x[i][j];
      a[static_cast<long long>(j) * m + i] = e;
      if (!std::isfinite(e)) finite = false;
    }
  // dgesdd does not return on a matrix holding NaN or an infinite value:
  // such a matrix is refused as LAPACK refuses an illegal argument A (the
  // fourth), and u, v and d are left unwritten.
  if (!finite) {
    orv_free(a);
    return kIllegalMatrix;
  }

  double *ublock = ORV_DVEC(mm * qq, kUnit, kFunc);
  double *vtblock = ublock == nullptr ? nullptr : ORV_DVEC(qq * nn, kUnit, kFunc);
  int *iwork = vtblock == nullptr ? nullptr : ORV_IVEC(8 * qq, kUnit, kFunc);
  if (iwork == nullptr) {
    orv_free(vtblock);
    orv_free(ublock);
    orv_free(a);
    return kNoScratch;
  }

  const char jobz = 'S';
  const int lda = m, ldu = m;
  int info = 0;

  // Workspace query.  With the leading dimensions used here it can fail only
  // for an empty or negative shape; that case is settled before LAPACK is
  // entered, because LAPACK's own error handler may end the call itself (R's
  // does, through an error of its own) with our scratch still allocated.
  double optimal = 0.0;
  const bool shape_ok = m >= 1 && n >= 1;
  if (shape_ok) {
    const int ldvt = n, query = -1;
    dgesdd_(&jobz, &m, &n, a, &lda, d, ublock, &ldu, vtblock, &ldvt, &optimal, &query, iwork,
            &info, 1);
  }
  if (!shape_ok || info != 0) {
    orv_free(iwork);
    orv_free(vtblock);
    orv_free(ublock);
    orv_free(a);
    Rf_error("Error allocating LWORK in svdd.");
  }

  int lwork = workspace_size(optimal);
  double *work = ORV_DVEC(lwork, kUnit, kFunc);
  if (work == nullptr) {
    orv_free(iwork);
    orv_free(vtblock);
    orv_free(ublock);
    orv_free(a);
    return kNoScratch;
  }

  const int ldvt = q;
  dgesdd_(&jobz, &m, &n, a, &lda, d, ublock, &ldu, vtblock, &ldvt, work, &lwork, iwork, &info, 1);
  orv_free(a);
  orv_free(work);
  orv_free(iwork);

  for (int i = 0; i < m; ++i)
    for (int j = 0; j < q; ++j) u[i][j] = ublock[static_cast<long long>(j) * m + i];
  // The block holds v' with leading dimension q: v[r][i] = v'(i, r).
  for (int r = 0; r < n; ++r)
    for (int i = 0; i < q; ++i) v[r][i] = vtblock[static_cast<long long>(r) * q + i];
  orv_free(vtblock);
  orv_free(ublock);
  return info;
}

}  // extern "C"
