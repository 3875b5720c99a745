// The clustering driver: the one-cluster shortcut, or starting centres
// followed by the mean-direction iteration.
#include <cmath>

#include "host.h"
#include "orvane.h"

namespace {

// Every label 0, centre 0 the mean of all rows scaled to unit length.
// Returns 1 when n > p, else 0 (ORV_STATUS_NOMEM when the mean could not be
// formed); the length of the mean before scaling goes to *length when asked.
// The covariance of the rows is not needed and is not computed.
int one_cluster(double **x, int n, int p, double **centres, int *labels, int *sizes,
                double *length) {
  for (int i = 0; i < n; ++i) labels[i] = 0;
  const int status = initials(x, n, p, 1, sizes, centres, nullptr, labels);
  if (length != nullptr) {
    double s = 0.0;
    for (int j = 0; j < p; ++j) s += centres[0][j] * centres[0][j];
    *length = std::sqrt(s);
  }
  spherize(centres, 1, p);
  return status;
}

// Status of the run from the start status and the iteration's fault code:
// a failure of the iteration to get scratch or an interrupt outweighs the
// start's own status.
int run_status(int start_status, int ifault) {
  if (ifault == ORV_IFAULT_NOMEM) return ORV_STATUS_NOMEM;
  if (ifault == ORV_IFAULT_INTERRUPTED) return ORV_STATUS_INTERRUPTED;
  return start_status;
}

}  // namespace

extern "C" {

int run_orvane(double **x, int n, int p, double **centres, int k, int *labels, int iter,
               double *rbar, int *sizes, int nstart) {
  // With one cluster the status tells whether n > p; otherwise the run is the
  // fit from random starts only.
  if (k == 1) return one_cluster(x, n, p, centres, labels, sizes, nullptr);
  int ifault = 0;
  return run_orvane_fit(x, n, p, centres, k, labels, iter, rbar, sizes, nstart, 0, 0, &ifault);
}

int run_orvane_fit(double **x, int n, int p, double **centres, int k, int *labels, int iter,
                   double *rbar, int *sizes, int nstart, int projection, int polar,
                   int *ifault) {
  if (k == 1) {
    *ifault = 0;
    const int status = one_cluster(x, n, p, centres, labels, sizes, rbar);
    return status < 0 ? status : 0;
  }
  const int status = orvanestarts(n, p, k, x, centres, projection, polar, nstart);
  if (status < 0) return status;  // no starting centres to iterate from
  orvane(x, n, p, centres, k, labels, sizes, iter, ifault, rbar);
  return run_status(status, *ifault);
}

}  // extern "C"
