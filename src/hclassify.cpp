// Cutting a merge sequence into groups, and clustering straight into groups.
#include "orvane.h"

#include "host.h"
#include "polar_start.h"

// Label 0 is the group of observation 0; label L >= 1 the group whose
// representative was absorbed at merge n-1-L.  The last g-1 merges are
// undone, and for each the earlier merges are walked backwards in time so
// that everything absorbed (directly or through intermediate clusters) into
// the undone representative gets its label.
//
// The merge indices are used to index labels, so every one of the n-1
// merges is checked first: a sequence naming an element outside 0..n-1 is
// refused with a report and the labels are left as they were.
extern "C" void hclass(int n, const int *ia, const int *ib, int g, int *labels) {
  for (int k = 0; k + 1 < n; ++k) {
    if (ia[k] < 0 || ia[k] >= n || ib[k] < 0 || ib[k] >= n) {
      REprintf("hclass: merge %d joins elements %d and %d, outside 0..%d; no groups formed\n",
               k + 1, ia[k], ib[k], n - 1);
      return;
    }
  }
  for (int i = 0; i < n; ++i) labels[i] = 0;
  if (n < 2) return;
  // Group counts outside 1..n are brought into range rather than read
  // outside the merge sequence.
  if (g < 1) g = 1;
  if (g > n) g = n;
  for (int k = n - g; k <= n - 2; ++k) {
    const int label = n - 1 - k;
    labels[ib[k]] = label;
    for (int j = n - g - 1; j >= 0; --j)
      if (labels[ia[j]] == label) labels[ib[j]] = label;
  }
}

namespace {

// hclassify, answering an interrupt when interruptible: true when the user
// asked to interrupt, the labels then untouched.
bool cut_tree(int n, int p, double **x, int method, int g, int *labels, bool interruptible) {
  Scratch<int> ia = ORV_SCRATCH(int, n, "hclassify", "hclassify");
  Scratch<int> ib = ORV_SCRATCH(int, n, "hclassify", "hclassify");
  Scratch<double> crit = ORV_SCRATCH(double, n, "hclassify", "hclassify");
  if (!ia || !ib || !crit) {
    // No merge sequence: one group.
    for (int i = 0; i < n; ++i) labels[i] = 0;
    return false;
  }
  if (interruptible) {
    if (orv::hc_interruptible(n, p, method, x, ia.get(), ib.get(), crit.get())) return true;
  } else {
    hc(n, p, method, x, ia.get(), ib.get(), crit.get());
  }
  hclass(n, ia.get(), ib.get(), g, labels);
  return false;
}

}  // namespace

extern "C" void hclassify(int n, int p, double **x, int method, int g, int *labels) {
  cut_tree(n, p, x, method, g, labels, false);
}

bool orv::hclassify_interruptible(int n, int p, double **x, int method, int g, int *labels) {
  return cut_tree(n, p, x, method, g, labels, true);
}
