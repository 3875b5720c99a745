// Fuzz target: Euclidean k-means and hierarchical clustering.
//
// kmeans from centres of the input's choosing; hc with every linkage number
// (valid or not), hclass on the merge sequences that hc writes, on those
// sequences with some merges overwritten by arbitrary indices, and
// hclassify.  Results that the routines claim must be well formed: labels
// in range, sizes adding up to n, merge pairs with ia < ib; a sequence that
// names an element outside 0..n-1 must be refused with a report and the
// labels left as they were.
#include <string>

#include "fuzz_input.h"

namespace {

// An index for a sequence of n elements: mostly near the valid range (a few
// below 0 and at or above n), sometimes any 32-bit value.
int any_index(fuzz::Input &in, int n) {
  if (!in.flag()) return in.range(-3, n + 3);
  uint32_t bits = 0;
  for (int b = 0; b < 4; ++b) bits = (bits << 8) | in.byte();
  int v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void euclidean_kmeans(fuzz::Input &in) {
  const int n = in.range(-1, 24), p = in.range(-1, 5), k = in.range(-2, 10);
  const int iter = in.range(-1, 12);
  fuzz::Matrix x(n, p), c(k, p);
  x.fill(in);
  c.fill(in);
  fuzz::Array<int> ic1(n, -7), nc(k, -7);
  fuzz::Array<double> wss(k, -1.0);
  int ifault = -9;
  fuzz::begin();
  kmeans(x.ptr(), n, p, c.ptr(), k, ic1.ptr(), nc.ptr(), iter, wss.ptr(), &ifault);
  fuzz::end("kmeans");
  if (ifault == 3) {
    fuzz::check_untouched(ic1, -7, "kmeans wrote labels with fault 3");
    return;
  }
  if (ifault == 0 || ifault == 2) fuzz::check_partition(ic1.ptr(), n, k, nc.ptr(), "kmeans");
}

void hierarchical(fuzz::Input &in) {
  const int n = in.range(-1, 40), p = in.range(-1, 5), method = in.range(-1, 9);
  const int g = in.range(-2, 42);
  fuzz::Matrix x(n, p);
  x.fill(in);
  const bool direct = in.flag();
  fuzz::Array<int> labels(n, -7);
  fuzz::begin();
  if (!direct) {
    hclassify(n, p, x.ptr(), method, g, labels.ptr());
    fuzz::end("hclassify");
  } else {
    const long long m = n > 1 ? n - 1 : 0;
    fuzz::Array<int> ia(m, -1), ib(m, -1);
    fuzz::Array<double> crit(m, -1.0);
    hc(n, p, method, x.ptr(), ia.ptr(), ib.ptr(), crit.ptr());
    fuzz::end("hc");
    if (n < 2) return;
    std::vector<bool> absorbed(static_cast<size_t>(n), false);
    for (long long s = 0; s < m; ++s) {
      if (ia[s] < 0 || ib[s] >= n || ia[s] >= ib[s]) fuzz::fail("hc wrote a malformed merge");
      if (absorbed[static_cast<size_t>(ib[s])]) fuzz::fail("hc absorbed an element twice");
      absorbed[static_cast<size_t>(ib[s])] = true;
    }
    // Some merges overwritten with arbitrary indices.
    const int edits = in.range(0, 3);
    for (int e = 0; e < edits; ++e) {
      const int at = in.range(0, static_cast<int>(m) - 1);
      (in.flag() ? ia : ib)[at] = any_index(in, n);
    }
    bool valid = true;
    for (long long s = 0; s < m; ++s)
      valid = valid && ia[s] >= 0 && ia[s] < n && ib[s] >= 0 && ib[s] < n;
    fuzz::begin();
    hclass(n, ia.ptr(), ib.ptr(), g, labels.ptr());
    const std::string printed = standin::printed();
    fuzz::end("hclass");
    if (!valid) {
      fuzz::check_untouched(labels, -7, "hclass wrote labels for a sequence outside 0..n-1");
      if (printed.find("hclass: merge ") != 0) fuzz::fail("hclass refused without a report");
      return;
    }
    if (!printed.empty()) fuzz::fail("hclass reported on a sequence inside 0..n-1");
  }
  if (n >= 1) {
    const int groups = g < 1 ? 1 : (g > n ? n : g);
    fuzz::check_labels_in_range(labels.ptr(), n, groups, direct ? "hclass" : "hclassify");
  }
}

}  // namespace

// An odd first byte picks kmeans.
ORVANE_FUZZ_ENTRIES(hierarchical, euclidean_kmeans)
