// Fuzz target: quantiles, median, trimmed mean, distinct values and sorting.
//
// Any counts (zero and negative included), probabilities and cuts outside
// [0, 1], NaN and infinite values, many ties.  The input vector must come
// back unchanged; distinct values must be ascending and at most n of them;
// a sort must be a permutation into ascending order when no NaN is present.
#include <algorithm>

#include "fuzz_input.h"

namespace {

void fill(fuzz::Input &in, fuzz::Array<double> &v) {
  for (size_t i = 0; i < v.size(); ++i)
    v[static_cast<long long>(i)] = in.flag() && i > 0 ? v[static_cast<long long>(in.range(0, static_cast<int>(i) - 1))] : in.value();
}

void quantiles(fuzz::Input &in) {
  const int n = in.range(-2, 40), np = in.range(0, 8);
  fuzz::Array<double> v(n), probs(np), q(np, -1.0);
  fill(in, v);
  for (int i = 0; i < np; ++i) probs[i] = in.flag() ? in.range(0, 16) / 16.0 : in.value();
  std::vector<double> before(v.ptr(), v.ptr() + v.size());
  fuzz::begin();
  quantile(n, v.ptr(), probs.ptr(), q.ptr(), np);
  fuzz::end("quantile");
  fuzz::begin();
  const double med = n >= 1 ? median(n, v.ptr()) : 0.0;
  fuzz::end("median");
  const double lo = in.value(), hi = in.value();
  fuzz::begin();
  const double tm = trimmed_mean(n, v.ptr(), lo, hi);
  fuzz::end("trimmed_mean");
  (void)med;
  (void)tm;
  if (!fuzz::unchanged(v.ptr(), before.data(), v.size())) fuzz::fail("quantile routines changed their input");
  // Within [0, 1] and without NaN data a quantile lies between min and max.
  bool has_nan = false;
  for (size_t i = 0; i < v.size(); ++i) has_nan |= std::isnan(v[static_cast<long long>(i)]);
  if (n >= 1 && !has_nan) {
    const double mn = *std::min_element(before.begin(), before.end());
    const double mx = *std::max_element(before.begin(), before.end());
    // s[j] (1 - f) + s[j+1] f may round one unit past the data.
    const double slack =
        4 * DBL_EPSILON * std::fmax(std::fabs(mn), std::fabs(mx)) + 2 * 4.9406564584124654e-324;
    for (int i = 0; i < np; ++i)
      if (probs[i] >= 0.0 && probs[i] <= 1.0 && std::isfinite(q[i]) &&
          (q[i] < mn - slack || q[i] > mx + slack))
        fuzz::fail("quantile outside the range of the data");
  }
}

void distinct_and_sort(fuzz::Input &in) {
  const int n = in.range(-2, 40);
  fuzz::Array<double> v(n), out(n, -1.0);
  fill(in, v);
  std::vector<double> before(v.ptr(), v.ptr() + v.size());
  int count = -5;
  fuzz::begin();
  unique(n, v.ptr(), &count, out.ptr());
  fuzz::end("unique");
  if (count < 0 || count > (n > 0 ? n : 0)) fuzz::fail("unique count out of range");
  if (n >= 1 && count < 1) fuzz::fail("unique found no value");
  bool has_nan = false;
  for (size_t i = 0; i < v.size(); ++i) {
    has_nan |= std::isnan(v[static_cast<long long>(i)]);
    if (!fuzz::same_value(v[static_cast<long long>(i)], before[i])) fuzz::fail("unique changed its input");
  }
  if (!has_nan)
    for (int i = 1; i < count; ++i)
      if (!(out[i - 1] < out[i])) fuzz::fail("unique values not strictly ascending");

  fuzz::Array<double> s(n);
  for (size_t i = 0; i < s.size(); ++i) s[static_cast<long long>(i)] = before[i];
  fuzz::begin();
  sort(n, s.ptr());
  fuzz::end("sort");
  if (!has_nan) {
    std::vector<double> expect(before);
    std::sort(expect.begin(), expect.end());
    for (size_t i = 0; i < s.size(); ++i)
      if (!(s[static_cast<long long>(i)] == expect[i])) fuzz::fail("sort is not ascending");
  }
}

// A column for p columns: mostly near the valid range (a few below 0 and at
// or above p), sometimes any 32-bit value.
int any_column(fuzz::Input &in, int p) {
  if (!in.flag()) return in.range(-3, p + 3);
  uint32_t bits = 0;
  for (int b = 0; b < 4; ++b) bits = (bits << 8) | in.byte();
  int v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void row_sort(fuzz::Input &in) {
  const int n = in.range(0, 20), p = in.range(0, 4);
  const int col = any_column(in, p);
  fuzz::Matrix x(n, p);
  x.fill(in);
  std::vector<double> before;
  for (int i = 0; i < n; ++i) before.insert(before.end(), x[i], x[i] + p);
  fuzz::begin();
  const int status = mdimsort(n, p, x.ptr(), col);
  const bool reported = !standin::printed().empty();
  fuzz::end("mdimsort");
  const bool in_range = col >= 0 && col < p;
  if (n >= 1 && !in_range) {
    if (status != 1 || !reported) fuzz::fail("mdimsort took a column outside the rows");
    for (int i = 0; i < n; ++i)
      if (!fuzz::unchanged(x[i], before.data() + static_cast<size_t>(i) * p, static_cast<size_t>(p)))
        fuzz::fail("mdimsort moved rows for a column outside them");
  } else {
    if (status != 0 || reported) fuzz::fail("mdimsort refused a column inside the rows");
    bool has_nan = false;
    for (int i = 0; i < n && in_range; ++i) has_nan |= std::isnan(x[i][col]);
    if (in_range && !has_nan)
      for (int i = 1; i < n; ++i)
        if (x[i - 1][col] > x[i][col]) fuzz::fail("mdimsort left the column out of order");
  }
  fuzz::Array<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = p > 0 ? x[i][0] : 0.0;
  fuzz::begin();
  uint64_t *idx = orderDouble(v.ptr(), static_cast<uint64_t>(n));
  if (idx != nullptr) {
    std::vector<bool> seen(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
      if (idx[i] >= static_cast<uint64_t>(n) || seen[idx[i]]) fuzz::fail("orderDouble is not a permutation");
      seen[idx[i]] = true;
    }
  }
  orv_free(idx);
  fuzz::end("orderDouble");
}

}  // namespace

ORVANE_FUZZ_ENTRIES(quantiles, distinct_and_sort, row_sort)
