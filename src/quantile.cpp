// Sample quantiles by linear interpolation between order statistics, the
// median and the trimmed mean.  They work on a sorted copy; the caller's
// data is only read.
#include "array.h"
#include "orvane.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "host.h"

extern "C" {

// A new block the caller releases with orv_free; NULL (and no message) when
// the allocation fails.
double *copyArray(const double *values, int n) {
  size_t len = n > 0 ? static_cast<size_t>(n) : 1;
  OwnedBlock<double> out(static_cast<double *>(ORV_SYS_MALLOC(len * sizeof(double))));
  if (out && n > 0) std::memcpy(out.get(), values, static_cast<size_t>(n) * sizeof(double));
  return out.release();  // the caller's to free
}

static OwnedBlock<double> sorted_copy(int n, const double *values) {
  OwnedBlock<double> s(copyArray(values, n));
  if (s) sort(n, s.get());
  return s;
}

// Probabilities outside [0, 1] (or NaN), an empty vector and a failed copy
// give NaN rather than a read outside the sorted copy.
int quantile(int n, const double *values, const double *probs, double *q, int nprobs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const OwnedBlock<double> s = n >= 1 ? sorted_copy(n, values) : nullptr;
  for (int i = 0; i < nprobs; ++i) {
    double p = probs[i];
    if (s == nullptr || !(p >= 0.0 && p <= 1.0)) {
      q[i] = nan;
      continue;
    }
    double h = p * static_cast<double>(n - 1);
    int j = static_cast<int>(std::floor(h));
    double f = h - j;
    if (f == 0.0 || j >= n - 1)
      q[i] = s[j];
    else
      q[i] = s[j] * (1.0 - f) + s[j + 1] * f;
  }
  return 0;
}

// Averages s[m] for trunc(lo*n) <= m < hi*n; positions outside 0..n-1 are
// not visited.  No position in range gives 0/0, a NaN.
double trimmed_mean(int n, const double *values, double lo, double hi) {
  const OwnedBlock<double> s = sorted_copy(n, values);
  if (!s) return std::numeric_limits<double>::quiet_NaN();
  double startd = lo * n;  // truncated toward zero below
  double bound = hi * n;
  // Cuts outside [0, 1] are clamped to the positions that exist.
  int start = startd > 0.0 ? (startd < n ? static_cast<int>(startd) : n) : 0;
  double sum = 0.0;
  double count = 0.0;
  if (bound > start) {
    for (int m = start; m < n && m < bound; ++m) {
      sum += s[m];
      count += 1.0;
    }
  }
  return sum / count;
}

double median(int n, const double *values) {
  const double half = 0.5;
  double q = 0.0;
  quantile(n, values, &half, &q, 1);
  return q;
}

}  // extern "C"
