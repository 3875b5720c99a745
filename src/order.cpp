// Comparators and the routines that return a sorting permutation.
//
// The permutation comes from qsort over (index, address, comparator) items,
// so equal elements come out in whatever relative order qsort leaves them.
// The index vector is handed to the caller, who releases it with orv_free.
// Nothing is printed when an allocation fails: the result is then NULL.
#include "array.h"
#include "orvane.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host.h"

namespace {

// Bytes for n elements of size elem, or 0 when the product does not fit.
size_t bytes_for(uint64_t n, size_t elem) {
  if (n == 0) return elem;  // an empty result is still a real block
  if (n > SIZE_MAX / elem) return 0;
  return static_cast<size_t>(n) * elem;
}

}  // namespace

extern "C" {

int intCompare(const void *a, const void *b) {
  int x = *static_cast<const int *>(a);
  int y = *static_cast<const int *>(b);
  if (x < y) return -1;
  if (x == y) return 0;
  return 1;
}

// The one ordering of doubles, exported under the three names that callers
// know.  An unordered pair (NaN on either side) answers +1 in both
// directions.
int doubleCompare(const void *a, const void *b) {
  double x = *static_cast<const double *>(a);
  double y = *static_cast<const double *>(b);
  if (x < y) return -1;
  if (x == y) return 0;
  return 1;
}

int compareDouble(const void *a, const void *b) { return doubleCompare(a, b); }

int CompareDouble(const void *a, const void *b) { return doubleCompare(a, b); }

int stringCompare(const void *a, const void *b) {
  return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

int comparePairs(const void *a, const void *b) {
  const orderPair *x = static_cast<const orderPair *>(a);
  const orderPair *y = static_cast<const orderPair *>(b);
  return x->compare(x->element, y->element);
}

uint64_t *order(const void *base, uint64_t n, uint64_t stride, orv_comparator compare) {
  size_t index_bytes = bytes_for(n, sizeof(uint64_t));
  size_t pair_bytes = bytes_for(n, sizeof(orderPair));
  if (index_bytes == 0 || pair_bytes == 0) return nullptr;
  OwnedBlock<uint64_t> index(static_cast<uint64_t *>(ORV_SYS_MALLOC(index_bytes)));
  if (!index) return nullptr;
  OwnedBlock<orderPair> pairs(static_cast<orderPair *>(ORV_SYS_MALLOC(pair_bytes)));
  if (!pairs) return nullptr;
  const char *bytes = static_cast<const char *>(base);
  for (uint64_t i = 0; i < n; ++i) {
    pairs[i].index = i;
    pairs[i].element = bytes + i * stride;
    pairs[i].compare = compare;
  }
  std::qsort(pairs.get(), static_cast<size_t>(n), sizeof(orderPair), comparePairs);
  for (uint64_t i = 0; i < n; ++i) index[i] = pairs[i].index;
  return index.release();  // the caller's to free
}

uint64_t *orderInt(const int *values, uint64_t n) {
  return order(values, n, sizeof(int), intCompare);
}

uint64_t *orderDouble(const double *values, uint64_t n) {
  return order(values, n, sizeof(double), doubleCompare);
}

uint64_t *orderString(const char *const *strings, uint64_t n) {
  return order(strings, n, sizeof(char *), stringCompare);
}

}  // extern "C"
