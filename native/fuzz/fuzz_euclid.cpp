// Fuzz target: Euclidean k-means and hierarchical clustering.
//
// kmeans from centres of the input's choosing; hc with every linkage number
// (valid or not), hclass on the merge sequences that hc writes, and
// hclassify.  Results that the routines claim must be well formed: labels
// in range, sizes adding up to n, merge pairs with ia < ib.
#include "fuzz_input.h"

namespace {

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
    fuzz::begin();
    hclass(n, ia.ptr(), ib.ptr(), g, labels.ptr());
    fuzz::end("hclass");
  }
  if (n >= 1) {
    const int groups = g < 1 ? 1 : (g > n ? n : g);
    fuzz::check_labels_in_range(labels.ptr(), n, groups, direct ? "hclass" : "hclassify");
  }
}

}  // namespace

// An odd first byte picks kmeans.
ORVANE_FUZZ_ENTRIES(hierarchical, euclidean_kmeans)
