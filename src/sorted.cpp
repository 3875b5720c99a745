// In-place ascending sort of doubles, and reordering matrix rows by a column.
#include "orvane.h"

#include <cstdlib>
#include <cstring>

#include "host.h"

extern "C" {

int sort(int n, double *values) {
  if (n > 0) std::qsort(values, static_cast<size_t>(n), sizeof(double), compareDouble);
  return 0;
}

// Rows move by value: the row pointers of x keep their addresses.
int mdimsort(int n, int p, double **x, int col) {
  if (n <= 0) return 0;
  double *key = ORV_DVEC(n, "sorted", "mdimsort");
  if (key == nullptr) return 0;
  for (int i = 0; i < n; ++i) key[i] = x[i][col];
  uint64_t *ord = orderDouble(key, static_cast<uint64_t>(n));
  if (ord == nullptr) {  // no permutation: leave the rows where they are
    orv_free(key);
    return 0;
  }
  double **tmp = ORV_DMAT(n, p, "sorted", "mdimsort");
  if (tmp != nullptr) {
    if (p > 0) {
      size_t row_bytes = static_cast<size_t>(p) * sizeof(double);
      for (int i = 0; i < n; ++i) std::memcpy(tmp[i], x[ord[i]], row_bytes);
      for (int i = 0; i < n; ++i) std::memcpy(x[i], tmp[i], row_bytes);
    }
    orv_free_matrix(tmp);
  }
  orv_free(key);
  orv_free(ord);
  return 0;
}

}  // extern "C"
