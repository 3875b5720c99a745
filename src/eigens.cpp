// All eigenvalues and eigenvectors of a real symmetric matrix through LAPACK,
// handed back largest first.  Two independent roads: the packed
// divide-and-conquer driver (eigend), and the relatively robust
// representations driver on a full matrix (LP_sym_eigvecs, ascending), whose
// results symeigens reverses and eigens reaches from packed storage.
//
// Eigenvector j is the n doubles starting at j*n: column j of a column-major
// matrix, row j of a row-major one; its sign is whatever LAPACK produced.
// On any non-zero result the value and vector outputs of eigend, symeigens
// and eigens are left unwritten.  Leading dimensions are never below 1, so an
// order of 0 is a quick return; a negative order is answered with the info
// LAPACK would give, without calling it (its error handler would end the
// whole host call).  A matrix holding NaN or an infinite value is never handed
// to LAPACK: both roads refuse it as an illegal matrix argument, with the info
// that names that argument (-4, AP of dspevd, from eigend; -5, A of dsyevr,
// from LP_sym_eigvecs and so symeigens and eigens) and their usual report.
// dspevd would otherwise return 0 with NaN values, or fail at random, and
// dsyevr would not return at all.
#include <cmath>
#include <cstring>
#include <memory>

#include "array.h"
#include "host.h"
#include "lapack.h"
#include "orvane.h"

static const char *const kUnit = "eigens";

// Result when scratch storage could not be had: no LAPACK info is negative
// beyond the count of its arguments, and none is this small.
static const int kNoMemory = -100;

namespace {


// `count` elements of T from the host allocator; null, with no report, when
// they could not be had.
template <class T>
OwnedBlock<T> host_block(size_t count) {
  return OwnedBlock<T>(static_cast<T *>(ORV_SYS_MALLOC(count * sizeof(T))));
}

}  // namespace

// Copies the n ascending eigenvalues w and their eigenvectors z (vector j at
// z + j*n) into vals and vecs, largest first.
static void copy_descending(const double *w, const double *z, int n, double *vals,
                            double *vecs) {
  for (int j = 0; j < n; ++j) {
    vals[j] = w[n - 1 - j];
    const double *from = z + static_cast<long long>(n - 1 - j) * n;
    double *to = vecs + static_cast<long long>(j) * n;
    for (int i = 0; i < n; ++i) to[i] = from[i];
  }
}

extern "C" {

int eigend(const double *ap, double *vecs, double *vals, int n) {
  if (n < 0) return -3;  // LAPACK's info for an illegal order
  const char jobz = 'V', uplo = 'U';
  long long npacked = static_cast<long long>(n) * (n + 1) / 2;
  long long nn = static_cast<long long>(n) * n;
  for (long long i = 0; i < npacked; ++i) {
    if (!std::isfinite(ap[i])) {
      const int refused = -4;  // an illegal AP, as LAPACK would number it
      REprintf("error in dspvd at calculation stage: Error code %d\n", refused);
      return refused;
    }
  }
  Scratch<double> copy = ORV_SCRATCH(double, npacked, kUnit, "eigend");
  Scratch<double> w = ORV_SCRATCH(double, n, kUnit, "eigend");
  Scratch<double> z = ORV_SCRATCH(double, nn, kUnit, "eigend");
  if (!copy || !w || !z) return kNoMemory;
  if (npacked > 0) std::memcpy(copy.get(), ap, static_cast<size_t>(npacked) * sizeof(double));
  int ldz = n > 1 ? n : 1;
  double work_query = 0.0;
  int iwork_query = 0;
  int lwork = -1, liwork = -1;
  int info = 0;
  dspevd_(&jobz, &uplo, &n, copy.get(), w.get(), z.get(), &ldz, &work_query, &lwork,
          &iwork_query, &liwork, &info, 1, 1);
  if (info != 0) return info;
  lwork = workspace_size(work_query);
  liwork = iwork_query > 1 ? iwork_query : 1;
  Scratch<double> work = ORV_SCRATCH(double, lwork, kUnit, "eigend");
  Scratch<int> iwork = ORV_SCRATCH(int, liwork, kUnit, "eigend");
  if (!work || !iwork) return kNoMemory;
  dspevd_(&jobz, &uplo, &n, copy.get(), w.get(), z.get(), &ldz, work.get(), &lwork, iwork.get(),
          &liwork, &info, 1, 1);
  if (info != 0)
    REprintf("error in dspvd at calculation stage: Error code %d\n", info);
  else
    copy_descending(w.get(), z.get(), n, vals, vecs);
  return info;
}

// True when dsyevr can be trusted to return on the lower triangle (the part
// it reads) of the n x n block a.  It does not return on NaN or infinite
// entries, and on rare matrices whose nonzero entries span nearly the whole
// range of doubles (a magnitude ratio near 1e307, whatever the overall scale)
// its bisection never ends either.  Entries that far apart carry no usable
// information about each other, so a spread beyond 2^1000 (about 1e301) is
// refused too.
static bool dsyevr_can_take(const double *a, int n) {
  double largest = 0.0, smallest = INFINITY;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      const double v = std::fabs(a[static_cast<long long>(j) * n + i]);
      if (!std::isfinite(v)) return false;
      if (v > largest) largest = v;
      if (v > 0.0 && v < smallest) smallest = v;
    }
  return largest == 0.0 || smallest >= std::ldexp(largest, -1000);
}

int LP_sym_eigvecs(double *a, int n, double *w, double *z) {
  const char jobz = 'V', range = 'A', uplo = 'L';
  const double vl = 0.0, vu = 0.0, abstol = -1.0;  // vl, vu, il, iu unused with range 'A'
  const int il = 0, iu = 0;
  int lda = n > 1 ? n : 1, ldz = lda;
  int m = 0, info = 0;
  double work_query = 0.0;
  int iwork_query = 0;
  int lwork = -1, liwork = -1;
  if (n < 0)
    info = -4;  // LAPACK's info for an illegal order
  else if (!dsyevr_can_take(a, n))
    info = -5;  // a matrix dsyevr may never return on: refuse A
  else
    dsyevr_(&jobz, &range, &uplo, &n, a, &lda, &vl, &vu, &il, &iu, &abstol, &m, w, nullptr,
            &ldz, nullptr, &work_query, &lwork, &iwork_query, &liwork, &info, 1, 1, 1);
  if (info != 0) {
    REprintf("trouble in file __FILE__, line __LINE__: info = %d\n", info);
    return info;
  }
  lwork = workspace_size(work_query);
  liwork = iwork_query > 1 ? iwork_query : 1;
  // These three report in words of their own rather than the usual report,
  // so they come straight from the host allocator.
  size_t nsupport = 2 * static_cast<size_t>(n > 1 ? n : 1);
  OwnedBlock<double> work = host_block<double>(static_cast<size_t>(lwork));
  OwnedBlock<int> iwork = host_block<int>(static_cast<size_t>(liwork));
  OwnedBlock<int> isuppz = host_block<int>(nsupport);
  if (!work || !iwork || !isuppz) {
    REprintf("trouble in file __FILE__, line __LINE__: out of memory!\n");
    return kNoMemory;
  }
  dsyevr_(&jobz, &range, &uplo, &n, a, &lda, &vl, &vu, &il, &iu, &abstol, &m, w, z, &ldz,
          isuppz.get(), work.get(), &lwork, iwork.get(), &liwork, &info, 1, 1, 1);
  if (info != 0) REprintf("trouble in file __FILE__, line __LINE__: info = %d\n", info);
  return info;
}

int symeigens(double *a, int n, double *vals, double *vecs) {
  long long nn = n > 0 ? static_cast<long long>(n) * n : 0;
  Scratch<double> w = ORV_SCRATCH(double, n, kUnit, "symeigens");
  Scratch<double> z = ORV_SCRATCH(double, nn, kUnit, "symeigens");
  if (!w || !z) return kNoMemory;
  int result = LP_sym_eigvecs(a, n, w.get(), z.get());
  if (result == 0 && n > 0) copy_descending(w.get(), z.get(), n, vals, vecs);
  return result;
}

int eigens(const double *ap, double *vecs, double *vals, int n) {
  long long nn = n > 0 ? static_cast<long long>(n) * n : 0;
  Scratch<double> block = ORV_SCRATCH(double, nn, kUnit, "eigens");
  if (!block) return kNoMemory;
  for (int i = 0; i < n; ++i) {
    block[static_cast<long long>(i) * n + i] = ap[orv_packed_index(i, i)];
    for (int j = 0; j < i; ++j) {
      block[static_cast<long long>(i) * n + j] = ap[orv_packed_index(i, j)];
      block[static_cast<long long>(j) * n + i] = ap[orv_packed_index(i, j)];
    }
  }
  return symeigens(block.get(), n, vals, vecs);
}

}  // extern "C"
