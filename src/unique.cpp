// The distinct values of a vector, ascending.
#include "orvane.h"

#include <cstring>

#include "host.h"

extern "C" void unique(int n, const double *values, int *count, double *distinct) {
  *count = 0;
  if (n <= 0) return;
  Scratch<double> s = ORV_SCRATCH(double, n, "unique", "unique");
  if (!s) return;  // count stays 0, distinct untouched
  std::memcpy(s.get(), values, static_cast<size_t>(n) * sizeof(double));
  sort(n, s.get());
  int m = 0;
  double current = s[0];
  distinct[m++] = current;
  for (int i = 1; i < n; ++i) {
    // Exact equality: a NaN never equals the current value and so always
    // starts an entry of its own.
    if (!(s[i] == current)) {
      current = s[i];
      distinct[m++] = current;
    }
  }
  *count = m;
}
