// Euclidean k-means by optimal and quick transfers.
#include "orvane.h"

#include "host.h"

extern "C" void optra(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
                      double *an1, double *an2, int *ncp, double *d, int *itran, int *live,
                      int *indx) {
  (void)x; (void)n; (void)p; (void)c; (void)k; (void)ic1; (void)ic2; (void)nc; (void)an1;
  (void)an2; (void)ncp; (void)d; (void)itran; (void)live; (void)indx;
}

extern "C" void qtran(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
                      double *an1, double *an2, int *ncp, double *d, int *itran, int *indx) {
  (void)x; (void)n; (void)p; (void)c; (void)k; (void)ic1; (void)ic2; (void)nc; (void)an1;
  (void)an2; (void)ncp; (void)d; (void)itran; (void)indx;
}

extern "C" void kmeans(double **x, int n, int p, double **c, int k, int *ic1, int *nc, int iter,
                       double *wss, int *ifault) {
  (void)x; (void)n; (void)p; (void)c; (void)k; (void)ic1; (void)nc; (void)iter; (void)wss;
  *ifault = 3;
}
