// The mean-direction clustering iteration and its two stages: the
// Hartigan-Wong driver of iteration.h run with the dispersion rule of
// rules.h.  Also the closest-centre assignment that both partitioning
// iterations start from, and the dot product.
#include "orvane.h"

#include "counted_fits.h"
#include "iteration.h"
#include "rules.h"

namespace {

const char *const kUnit = "orvane";

}  // namespace

extern "C" {

double dotproduct(const double *a, const double *b, int p) { return hw::dot(a, b, p); }

void closest_two_centres(double **x, int n, int p, double **c, int k, int *ic1, int *ic2) {
  hw::assign_two_closest(x, n, p, c, k, ic1, ic2);
}

void dir_optra(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
               double *an1, double *an2, int *ncp, double *d, int *itran, int *live,
               int *indx, double *rbar) {
  const hw::Books b{ic1, ic2, nc, an1, an2, d, itran, live, ncp};
  hw::DispersionRule rule{x, p, c, b, rbar};
  hw::optimal_transfer(rule, n, k, b, indx);
}

void dir_qtran(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
               double *an1, double *an2, int *ncp, double *d, int *itran, int *indx,
               double *rbar) {
  (void)k;
  const hw::Books b{ic1, ic2, nc, an1, an2, d, itran, nullptr, ncp};
  hw::DispersionRule rule{x, p, c, b, rbar};
  hw::quick_transfer(rule, n, b, indx);
}

void orvane(double **x, int n, int p, double **c, int k, int *ic1, int *nc, int iter,
            int *ifault, double *rbar) {
  orv::dispersion_descent(x, n, p, c, k, ic1, nc, iter, ifault, rbar, nullptr);
}

}  // extern "C"

void orv::dispersion_descent(double **x, int n, int p, double **c, int k, int *ic1, int *nc,
                             int iter, int *ifault, double *rbar, int *passes) {
  if (passes != nullptr) *passes = 0;
  if (n > (1 << 30)) {  // the step numbers run up to 2n
    REprintf("orvane: %d observations are too many (at most 2^30); no iteration\n", n);
    *ifault = ORV_IFAULT_BADSIZE;
    return;
  }
  hw::InterruptPoll poll;
  hw::hartigan_wong(x, n, p, c, k, ic1, nc, iter, ifault, kUnit, "orvane",
                    hw::DriverCodes{ORV_IFAULT_NOMEM, &poll},
                    [&](const hw::Books &b) { return hw::DispersionRule{x, p, c, b, rbar}; },
                    passes);
}
