// Singular value decomposition of a row-pointer matrix through LAPACK's
// divide-and-conquer dgesdd: x = u diag(d) v', singular values largest first;
// and the projection of points onto the leading right singular vectors of a
// data matrix.
#include "orvane.h"

#include <climits>
#include <cmath>

#include "host.h"
#include "lapack.h"

namespace {

const char *const kUnit = "svd";
const char *const kFunc = "svdd";

// The unit named in the projection's out-of-memory reports; the report keeps
// the name callers know.
const char *const kProjUnit = "infomatrix";

// Result when scratch storage could not be had.  LAPACK itself never answers
// -1 here: that would mean an illegal first argument, and the job letter is
// always 'S'.
const int kNoScratch = -1;

// Result for a matrix with a NaN or infinite entry: LAPACK's code for an
// illegal fourth argument.
const int kIllegalMatrix = -4;

// Result of decompose when the workspace query failed, a code LAPACK never
// answers; svdd then ends the call.
const int kQueryFailed = INT_MIN;

// The decomposition behind svdd, with every scratch block it obtains held
// here, so that each return releases them.  It never ends the call itself.
int decompose(double **x, int m, int n, double *d, double **u, double **v) {
  const int q = m < n ? m : n;
  const long long mm = m, nn = n, qq = q;

  // Column-major copy for LAPACK to overwrite: (i, j) at j*m + i.
  Scratch<double> a = ORV_SCRATCH(double, mm * nn, kUnit, kFunc);
  if (!a) return kNoScratch;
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
  if (!finite) return kIllegalMatrix;

  Scratch<double> ublock = ORV_SCRATCH(double, mm * qq, kUnit, kFunc);
  if (!ublock) return kNoScratch;
  Scratch<double> vtblock = ORV_SCRATCH(double, qq * nn, kUnit, kFunc);
  if (!vtblock) return kNoScratch;
  Scratch<int> iwork = ORV_SCRATCH(int, 8 * qq, kUnit, kFunc);
  if (!iwork) return kNoScratch;

  const char jobz = 'S';
  const int lda = m, ldu = m;
  int info = 0;

  // Workspace query.  With the leading dimensions used here it can fail only
  // for an empty or negative shape; that case is settled before LAPACK is
  // entered, because LAPACK's own error handler may end the call itself (R's
  // does, through an error of its own) with our scratch still allocated.
  if (m < 1 || n < 1) return kQueryFailed;
  double optimal = 0.0;
  {
    const int ldvt = n, query = -1;
    dgesdd_(&jobz, &m, &n, a.get(), &lda, d, ublock.get(), &ldu, vtblock.get(), &ldvt, &optimal,
            &query, iwork.get(), &info, 1);
  }
  if (info != 0) return kQueryFailed;

  int lwork = workspace_size(optimal);
  Scratch<double> work = ORV_SCRATCH(double, lwork, kUnit, kFunc);
  if (!work) return kNoScratch;

  const int ldvt = q;
  dgesdd_(&jobz, &m, &n, a.get(), &lda, d, ublock.get(), &ldu, vtblock.get(), &ldvt, work.get(),
          &lwork, iwork.get(), &info, 1);

  for (int i = 0; i < m; ++i)
    for (int j = 0; j < q; ++j) u[i][j] = ublock[static_cast<long long>(j) * m + i];
  // The block holds v' with leading dimension q: v[r][i] = v'(i, r).
  for (int r = 0; r < n; ++r)
    for (int i = 0; i < q; ++i) v[r][i] = vtblock[static_cast<long long>(r) * q + i];
  return info;
}

}  // namespace

extern "C" {

int svdd(double **x, int m, int n, double *d, double **u, double **v) {
  // Rf_error jumps past destructors: the scratch is held in decompose, which
  // has released it by the time the error is raised here.
  const int info = decompose(x, m, n, d, u, v);
  if (info == kQueryFailed) Rf_error("Error allocating LWORK in svdd.");
  return info;
}

// Returns nz (0 when nz <= 0), or -1 when scratch storage could not be had,
// in which case nothing is written.
int sphere_proj(double **x, double **y, int n, int p, double **z, double **w, int nz) {
  const char *const func = "sphere_proj";
  const int result = nz > 0 ? nz : 0;
  const int r = n < p ? n : p;
  if (r < 1) return result;  // no rows or no columns: no direction to project onto

  RowMatrix right;
  int info;
  {
    RowMatrix work = ORV_ROWS(r, p, kProjUnit, func);
    RowMatrix left = ORV_ROWS(r, p, kProjUnit, func);
    right = ORV_ROWS(p, p, kProjUnit, func);
    Scratch<double> values = ORV_SCRATCH(double, p, kProjUnit, func);
    if (!work || !left || !right || !values) return -1;
    for (int i = 0; i < r; ++i)
      for (int c = 0; c < p; ++c) work[i][c] = x[i][c];
    // With fewer rows than p-1 the decomposition yields fewer vectors than the
    // projection reads; the missing ones read as zero rather than as garbage.
    for (int c = 0; c < p; ++c)
      for (int j = 0; j < p; ++j) right[c][j] = 0.0;
    // svdd ends the call through Rf_error only for an empty shape, which
    // r >= 1 rules out: the holders here never meet that jump.
    info = svdd(work.get(), r, p, values.get(), left.get(), right.get());
  }
  if (info >= 0) {  // a negative code: svdd lacked scratch or met a non-finite entry
    // Each row times the first p-1 right singular vectors.
    multiply(x, n, p, right.get(), p, p - 1, y);
    if (nz > 0) multiply(z, nz, p, right.get(), p, p - 1, w);
  }
  return info >= 0 ? result : -1;
}

}  // extern "C"
