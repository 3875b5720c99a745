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
    for (size_t i = 0; i < ic1.size(); ++i)
      if (ic1[static_cast<long long>(i)] != -7) fuzz::fail("kmeans wrote labels with fault 3");
    return;
  }
  if (ifault == 0 || ifault == 2) {
    long long total = 0;
    std::vector<int> count(static_cast<size_t>(k), 0);
    for (int i = 0; i < n; ++i) {
      if (ic1[i] < 0 || ic1[i] >= k) fuzz::fail("kmeans label out of range");
      ++count[static_cast<size_t>(ic1[i])];
    }
    for (int l = 0; l < k; ++l) {
      if (count[static_cast<size_t>(l)] != nc[l]) fuzz::fail("kmeans sizes disagree with labels");
      total += nc[l];
    }
    if (total != n) fuzz::fail("kmeans sizes do not add up to n");
  }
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
    for (int i = 0; i < n; ++i)
      if (labels[i] < 0 || labels[i] >= groups) fuzz::fail("group label out of range");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  if (in.byte() & 1) euclidean_kmeans(in);
  else hierarchical(in);
  return 0;
}
