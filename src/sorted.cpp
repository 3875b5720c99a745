// In-place ascending sort of doubles, and reordering matrix rows by a column.
#include "array.h"
#include "orvane.h"

#include <cstdlib>
#include <cstring>

#include "host.h"

extern "C" {

int sort(int n, double *values) {
  if (n > 0) std::qsort(values, static_cast<size_t>(n), sizeof(double), compareDouble);
  return 0;
}

// Rows move by value: the row pointers of x keep their addresses.  A column
// outside 0..p-1 is refused with a report before any row is read: the result
// is then 1 and the rows stay where they are.  Otherwise 0, also when
// scratch could not be had (the rows then stay too).
int mdimsort(int n, int p, double **x, int col) {
  if (n <= 0) return 0;
  if (col < 0 || col >= p) {
    REprintf("mdimsort: column %d is outside 0..%d; rows left in place\n", col, p - 1);
    return 1;
  }
  Scratch<double> key = ORV_SCRATCH(double, n, "sorted", "mdimsort");
  if (!key) return 0;
  for (int i = 0; i < n; ++i) key[i] = x[i][col];
  OwnedBlock<uint64_t> ord(orderDouble(key.get(), static_cast<uint64_t>(n)));
  if (!ord) return 0;  // no permutation: leave the rows where they are
  RowMatrix tmp = ORV_ROWS(n, p, "sorted", "mdimsort");
  if (tmp && p > 0) {
    size_t row_bytes = static_cast<size_t>(p) * sizeof(double);
    for (int i = 0; i < n; ++i) std::memcpy(tmp[i], x[ord[i]], row_bytes);
    for (int i = 0; i < n; ++i) std::memcpy(x[i], tmp[i], row_bytes);
  }
  return 0;
}

}  // extern "C"
