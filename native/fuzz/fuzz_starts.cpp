// Fuzz target: the random starts and the start selection.
//
// srswor, rand_inits, orvanestarts and jumpstarters (with and without the
// polar-domain start and the projection), over any sizes, duplicate rows and
// non-finite values.  A sample must hold k distinct indices below n; a kept
// start must label every observation with one of its k seeds.
#include "fuzz_input.h"

namespace {

void sample(fuzz::Input &in) {
  const int n = in.range(-2, 60);
  const int k = in.flag() ? in.range(-2, n + 2) : in.range(-2, 70);
  fuzz::Array<int> s(k, -1);
  fuzz::begin();
  const int status = srswor(n, k, s.ptr());
  fuzz::end("srswor");
  if (k > n) {
    if (status != 1) fuzz::fail("srswor accepted k > n");
    fuzz::check_untouched(s, -1, "srswor wrote a refused sample");
    return;
  }
  if (status != 0) fuzz::fail("srswor refused k <= n");
  std::vector<bool> seen(static_cast<size_t>(n > 0 ? n : 0), false);
  for (int j = 0; j < k; ++j) {
    if (s[j] < 0 || s[j] >= n) fuzz::fail("srswor index out of range");
    if (seen[static_cast<size_t>(s[j])]) fuzz::fail("srswor drew an index twice");
    seen[static_cast<size_t>(s[j])] = true;
  }
}

void random_starts(fuzz::Input &in) {
  const int n = in.range(-1, 20), p = in.range(-1, 5);
  const int k = in.flag() ? in.range(-2, n + 2) : in.range(1, n > 1 ? n : 1);
  const int nstart = in.range(-1, 3);
  fuzz::Matrix x(n, p), seeds(k, p);
  x.fill(in);
  fuzz::Array<int> labels(n, -7);
  double best = -1.0;
  fuzz::begin();
  const int status = rand_inits(x.ptr(), n, p, k, seeds.ptr(), labels.ptr(), nstart, &best);
  fuzz::end("rand_inits");
  if (status == 0 && nstart >= 1 && k >= 1) fuzz::check_labels_in_range(labels.ptr(), n, k, "rand_inits");
}

void start_selection(fuzz::Input &in) {
  const int n = in.range(-1, 16), p = in.range(-1, 5);
  const int k = in.flag() ? in.range(-2, n + 2) : in.range(1, n > 1 ? n : 1);
  const int nstart = in.range(-1, 3);
  const int projection = in.flag(), polar = in.flag();
  const bool whole = in.flag();
  fuzz::Matrix x(n, p), centres(k, p);
  x.fill(in);
  fuzz::begin();
  if (whole) {
    orvanestarts(n, p, k, x.ptr(), centres.ptr(), projection, polar, nstart);
    fuzz::end("orvanestarts");
    return;
  }
  fuzz::Array<int> sizes(k, -7), labels(n, -7);
  const int status =
      jumpstarters(n, p, x.ptr(), k, sizes.ptr(), labels.ptr(), projection, polar, nstart);
  fuzz::end("jumpstarters");
  if ((status == 0 || status == 1) && k >= 1 && (nstart >= 1 || status == 0))
    fuzz::check_labels_in_range(labels.ptr(), n, k, "jumpstarters");
}

}  // namespace

ORVANE_FUZZ_IN_SCRATCH_DIR()
ORVANE_FUZZ_ENTRIES(sample, random_starts, start_selection)
