// The fits behind the exported fit routines, which also give the number of
// optimal-transfer passes of the descent they keep (0 where nothing was
// iterated: one cluster, or no descent could be kept).  The .Call entries
// hand that number to R; the exported routines keep their signatures and
// call these.  Arguments as in orvane.h.
#ifndef ORVANE_COUNTED_FITS_H
#define ORVANE_COUNTED_FITS_H

#include <cstdint>

namespace orv {

// The mean-direction iteration of orvane().
void dispersion_descent(double **x, int n, int p, double **c, int k, int *ic1, int *nc,
                        int iter, int *ifault, double *rbar, int *passes);

// orvane_fit_rule.
int fit_rule(double **x, int n, int p, double **centres, int k, int *labels, int iter,
             double *rbar, int *sizes, int nstart, int start, int rule, int *ifault,
             double *criterion, int *reseeded, int threads, int trace, int *passes);

// orvane_fit_sparse.
int fit_sparse(int n, int p, const int64_t *ptr, const int *col, const double *val,
               double **centres, int k, int *labels, int iter, double *rbar, int *sizes,
               int nstart, int start, int rule, int *ifault, double *criterion, int threads,
               int trace, int *passes);

}  // namespace orv

#endif  // ORVANE_COUNTED_FITS_H
