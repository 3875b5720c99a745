// Cutting a merge sequence into groups.
#include "orvane.h"

#include "host.h"

extern "C" void hclass(int n, const int *ia, const int *ib, int g, int *labels) {
  (void)ia; (void)ib; (void)g;
  for (int i = 0; i < n; ++i) labels[i] = 0;
}

extern "C" void hclassify(int n, int p, double **x, int method, int g, int *labels) {
  (void)p; (void)x; (void)method; (void)g;
  for (int i = 0; i < n; ++i) labels[i] = 0;
}
