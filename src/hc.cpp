// Agglomerative hierarchical clustering with Lance-Williams updates.
#include "orvane.h"

#include "host.h"

extern "C" void hc(int n, int p, int method, double **x, int *ia, int *ib, double *crit) {
  (void)n; (void)p; (void)method; (void)x; (void)ia; (void)ib; (void)crit;
}
