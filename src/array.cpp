// Allocation and release of the shared storage shapes, written once.
#include "array.h"

#include <climits>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "host.h"

extern "C" {

void orv_oom_report(const char *unit, const char *func, int line) {
  REprintf("*** in file %s, function %s(), line %d: out of memory!\n", unit, func, line);
}

void *orv_malloc(size_t size, const char *unit, const char *func, int line) {
  // malloc(0) may return NULL, which callers would take for a failure, so an empty request asks
  // for one byte.
  void *p = ORV_SYS_MALLOC(size == 0 ? 1 : size);
  if (p == nullptr) orv_oom_report(unit, func, line);
  return p;
}

void orv_free(void *ptr) {
  if (ptr != nullptr) ORV_SYS_FREE(ptr);
}

// Bytes for len elements of size elem, or 0 when that does not fit in size_t.
static size_t block_bytes(long long len, size_t elem) {
  if (len <= 0) return elem;
  // Dividing the limit instead of multiplying the length keeps the test itself from wrapping. With
  // a 64-bit size_t and 8-byte elements, a len of 2^61 - 1 passes and 2^61 gives 0.
  if (static_cast<unsigned long long>(len) > SIZE_MAX / elem) return 0;
  return static_cast<size_t>(len) * elem;
}

static void *block(long long len, size_t elem, const char *unit, const char *func, int line) {
  size_t bytes = block_bytes(len, elem);
  if (bytes == 0) {  // too large to ask for at all: the same report as a refusal
    orv_oom_report(unit, func, line);
    return nullptr;
  }
  return orv_malloc(bytes, unit, func, line);
}

double *orv_dvector(long long len, const char *unit, const char *func, int line) {
  return static_cast<double *>(block(len, sizeof(double), unit, func, line));
}

int *orv_ivector(long long len, const char *unit, const char *func, int line) {
  return static_cast<int *>(block(len, sizeof(int), unit, func, line));
}

static double **rows_of(int r, long long c, const char *unit, const char *func, int line) {
  long long nrows = r < 0 ? 0 : r;
  double **m = static_cast<double **>(block(nrows + 1, sizeof(double *), unit, func, line));
  if (m == nullptr) return nullptr;
  // Every slot is nulled before any row is obtained, because the release walk stops at the first
  // NULL: if row 3 fails, rows 0 to 2 and the pointer array are freed and no unset slot is read.
  for (long long i = 0; i <= nrows; ++i) m[i] = nullptr;
  for (long long i = 0; i < nrows; ++i) {
    m[i] = static_cast<double *>(block(c, sizeof(double), unit, func, line));
    if (m[i] == nullptr) {
      orv_free_matrix(m);
      return nullptr;
    }
  }
  return m;
}

double **orv_dmatrix(int r, int c, const char *unit, const char *func, int line) {
  return rows_of(r, c, unit, func, line);
}

double **orv_packed_array(int k, int p, const char *unit, const char *func, int line) {
  // Widened before multiplying: p = 70000 needs 2450035000 doubles a matrix, more than a 32-bit
  // int holds.
  long long pp = p < 0 ? 0 : p;
  return rows_of(k, pp * (pp + 1) / 2, unit, func, line);
}

void orv_free_matrix(double **m) {
  if (m == nullptr) return;
  for (long long i = 0; m[i] != nullptr; ++i) {
    orv_free(m[i]);
    m[i] = nullptr;
  }
  orv_free(m);
}

}  // extern "C"

void orv::ask_for_large_pages(void *block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  // The start is rounded up and the end down to 2 MB, so the advice never touches memory outside
  // the block. A 4 MB block at address 3 MB gives 4 MB to 6 MB; one that holds no whole large page
  // gives to <= from and is skipped.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLarge - 1);
  if (to > from) (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}
