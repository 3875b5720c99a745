// Fuzz target: the grid partition of angle vectors and its helpers, and the
// polar coordinates they are built from.
//
// starts_in_polar_domain over any n, d, k (sizes kept small enough that the
// grid m^d stays in the thousands), eliminulls with any candidate count and
// threshold, get_polars_range_for_last_angl, polaroid and euclid, break_down
// and minmax.  Status 0 must come with labels in 0..k-1; status 1 must leave
// the labels as they were.
#include "fuzz_input.h"

namespace {

void grid_partition(fuzz::Input &in) {
  const int n = in.range(-1, 18), d = in.range(-1, 7);
  const int k = in.flag() ? in.range(-1, n + 2) : in.range(2, n > 2 ? n : 2);
  fuzz::Matrix y(n, d);
  y.fill(in);
  fuzz::Array<int> sizes(k, -7), labels(n, -7);
  fuzz::begin();
  const int status = starts_in_polar_domain(n, d, y.ptr(), k, sizes.ptr(), labels.ptr());
  fuzz::end("starts_in_polar_domain");
  if (status == 0) {
    fuzz::check_labels_in_range(labels.ptr(), n, k, "starts_in_polar_domain");
  } else if (status == 1) {
    fuzz::check_untouched(labels, -7, "grid status 1 touched the labels");
  } else {
    fuzz::fail("unexpected status from starts_in_polar_domain");
  }
}

void thinning(fuzz::Input &in) {
  const int n = in.range(-1, 20), d = in.range(0, 5), c = in.range(-1, 30);
  const int threshold = in.range(-2, 4);
  fuzz::Matrix x(n, d), cand(c, d);
  x.fill(in);
  cand.fill(in);
  int count = c;
  fuzz::begin();
  double **kept = eliminulls(x.ptr(), n, d, &count, cand.ptr(), threshold);
  if (kept != nullptr) {
    if (count < 0 || count > (c > 0 ? c : 0)) fuzz::fail("eliminulls count out of range");
    for (int r = 0; r < count; ++r)
      if (kept[r] == nullptr) fuzz::fail("eliminulls returned too few rows");
    if (kept[count] != nullptr) fuzz::fail("eliminulls matrix not closed after count rows");
  }
  orv_free_matrix(kept);
  fuzz::end("eliminulls");
}

void angles(fuzz::Input &in) {
  const int n = in.range(-1, 16), q = in.range(-1, 6);
  fuzz::Matrix y(n, q), a(n, q > 1 ? q - 1 : 0);
  y.fill(in);
  double range[2] = {-1.0, -1.0};
  fuzz::begin();
  const int wide = get_polars_range_for_last_angl(n, q, y.ptr(), a.ptr(), range);
  fuzz::end("get_polars_range_for_last_angl");
  if (wide != 0 && wide != 1) fuzz::fail("get_polars_range_for_last_angl result not 0 or 1");

  // One vector there and back.
  const int p = in.range(-1, 8);
  fuzz::Array<double> x(p), theta(p > 1 ? p - 1 : 0), back(p);
  for (int j = 0; j < p; ++j) x[j] = in.value();
  double r = -1.0;
  fuzz::begin();
  const int got = polaroid(p, x.ptr(), &r, theta.ptr());
  fuzz::end("polaroid");
  if (got < 0 || got > (p > 0 ? p : 0)) fuzz::fail("polaroid result out of range");
  if (p >= 2) euclid(p, back.ptr(), r, theta.ptr());
}

void small_helpers(fuzz::Input &in) {
  const int count = in.range(0, 8);
  fuzz::Array<int> radices(count), digits(count, -1);
  for (int j = 0; j < count; ++j) radices[j] = in.range(1, 9);
  const int a = in.range(0, 70000);
  break_down(a, radices.ptr(), digits.ptr(), count);
  for (int j = 0; j < count; ++j)
    if (digits[j] < 0 || digits[j] >= radices[j]) fuzz::fail("break_down digit out of range");

  const int n = in.range(1, 12);
  fuzz::Array<double> v(n);
  for (int j = 0; j < n; ++j) v[j] = in.value();
  double range[2];
  minmax(n, v.ptr(), range);
}

}  // namespace

ORVANE_FUZZ_ENTRIES(grid_partition, thinning, angles, small_helpers)
