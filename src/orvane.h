// Every routine the library exports, with C linkage, and its two globals.
//
// Sections follow the subsystems.  Each routine lives in the source unit
// named in its section comment.
#ifndef ORVANE_ORVANE_H
#define ORVANE_ORVANE_H

#include <cstddef>
#include <cstdint>

#include "array.h"

extern "C" {

/* ---- Subsystem 1: entry and driver (Rorvane, run_orvane) ---- */
/* host entry (Rorvane) and clustering driver (run_orvane).  R_orvane copies R's
   column-major data and returns only the labels; run_orvane returns the status of
   the start selection (negative codes below when no run could be made). */
void R_orvane(const double *x, const int *n, const int *p, const int *k, const int *nstart,
              const int *iter_max, int *labels);
int run_orvane(double **x, int n, int p, double **centres, int k, int *labels, int iter,
               double *rbar, int *sizes, int nstart);
/* The driver with the start flags and the iteration's fault code, behind the second
   R entry: k = 1 also fills rbar[0]; returns the run status (0, 1 = the polar start
   failed and the best random start was used, or a negative code below). */
int run_orvane_fit(double **x, int n, int p, double **centres, int k, int *labels, int iter,
                   double *rbar, int *sizes, int nstart, int projection, int polar,
                   int *ifault);
/* The one vocabulary of outcomes.  Run statuses, returned by the start
   routines and the drivers: 0 a run was made, 1 the polar-domain start could
   not be formed and the best random start was used, negative when no run
   could be made.  Fault codes, reported by the partitioning iterations
   through their ifault argument.  kmeans reports missing scratch as 4, the
   mean-direction iteration as -1 (its 4 is an interrupt). */
enum orv_status {
  ORV_STATUS_OK = 0,
  ORV_STATUS_POLAR_FAILED = 1, /* the polar-domain start could not be formed */
  ORV_STATUS_NOMEM = -1,       /* scratch could not be had (report printed) */
  ORV_STATUS_NOSEEDS = -2,     /* no random start kept a member for every seed */
  ORV_STATUS_INTERRUPTED = -3, /* the user asked to interrupt */
  ORV_STATUS_NOSTART = -4      /* nstart < 1 and no polar-domain start */
};
enum orv_fault {
  ORV_IFAULT_OK = 0,
  ORV_IFAULT_EMPTY = 1,       /* a cluster empty after the initial assignment */
  ORV_IFAULT_ITERLIMIT = 2,   /* the iteration limit was used up */
  ORV_IFAULT_BADSIZE = 3,     /* k <= 1, n <= k, or n > 2^30 (step numbers n + s) */
  ORV_IFAULT_INTERRUPTED = 4, /* the user asked to interrupt */
  ORV_IFAULT_NOMEM = -1,      /* scratch could not be had (report printed) */
  ORV_KMEANS_IFAULT_NOMEM = 4 /* the same, as kmeans reports it */
};

/* Fits by a chosen rule.  ORV_RULE_DISPERSION is the mean-direction iteration
   above (select the best random start, then descend); the two exact rules
   descend from every start and keep the best final partition: the criterion
   rule lowers sum(size * (1 - rbar^2)) (the within-cluster sum of squares of
   unit rows), the cosine rule raises sum(size * rbar).  Starts: random (the
   draws of rand_inits), the polar-domain start with or without projection,
   or D^2 seeding (exact rules only).  orvane_descent is one descent from the
   centres c (unit rows in, unit mean directions out) and, for the exact
   rules, writes the rule's criterion; orvane_fit_rule returns a run status
   and writes the fault code of the kept descent and its criterion.  Where
   the closest-centre assignment of the dispersion rule's start empties a
   cluster, orvane_fit_rule moves that centre to the farthest row and starts
   again (counted in *reseeded); the other entries keep fault 1.  The
   labelling of the random starts, the D^2 seeding and the descents of the
   exact rules run on up to threads threads: never more than the CPUs the
   process may run on, OMP_THREAD_LIMIT and 64, and one where their work is
   small (any count is taken); the fit is the same for every thread count.
   trace: 0 prints nothing, 1 the closing line
   of the random starts and the progress of the descents about once a
   second, 2 every step of it. */
enum orv_rule { ORV_RULE_DISPERSION = 0, ORV_RULE_CRITERION = 1, ORV_RULE_COSINE = 2 };
/* What makes rows of the data unusable as directions, as the fit entries
   for R report it (the sparse entries add two faults of the store). */
enum orv_row_fault {
  ORV_ROWS_FINE = 0,
  ORV_ROW_NOT_FINITE = 1, /* a row holds NA, NaN or an infinite value */
  ORV_ROW_ZERO = 2        /* a row has zero length */
};
enum orv_start {
  ORV_START_RANDOM = 0,
  ORV_START_POLAR = 1,
  ORV_START_POLAR_PROJECTED = 2,
  ORV_START_SPREAD = 3,
  ORV_START_GIVEN = 4 /* the k centres already in the centre matrix; nothing drawn */
};
void orvane_descent(double **x, int n, int p, double **c, int k, int *labels, int *nc,
                    int iter, int *ifault, double *rbar, int rule, double *criterion);
int orvane_fit_rule(double **x, int n, int p, double **centres, int k, int *labels, int iter,
                    double *rbar, int *sizes, int nstart, int start, int rule, int *ifault,
                    double *criterion, int *reseeded, int threads, int trace);

/* ---- Subsystem 2: mean-direction clustering (orvane, summaries, sphere) ---- */
/* mean-direction iteration and its stages (orvane; the driver is iteration.h) */
void orvane(double **x, int n, int p, double **c, int k, int *ic1, int *nc, int iter,
            int *ifault, double *rbar);
double unitnorm_sphere(double *v, int p);
double dotproduct(const double *a, const double *b, int p);
void dir_optra(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
               double *an1, double *an2, int *ncp, double *d, int *itran, int *live,
               int *indx, double *rbar);
void dir_qtran(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
               double *an1, double *an2, int *ncp, double *d, int *itran, int *indx,
               double *rbar);
/* closest and second-closest centre of every row, shared with kmeans */
void closest_two_centres(double **x, int n, int p, double **c, int k, int *ic1, int *ic2);
/* cluster means, dispersions and the smallest cluster size (summaries) */
void meandispersion(double **x, int n, int p, double *mean, double *dispersion);
void meandispersion_dir(double **x, int n, int p, double *mean, double *dispersion);
int initials(double **x, int n, int p, int k, int *sizes, double **centres,
             double **dispersions, int *labels);
int initials_dir(double **x, int n, int p, int k, int *sizes, double **centres,
                 double **dispersions, int *labels);
int print_nc_min(const int *labels, int n, int k);
/* normalisation of rows and vectors (sphere; unitnorm_sphere above lives there too) */
void spherize(double **x, int n, int p);
void unitize(double *v, int p);
void standardize(double **x, int n, int p);
void make_unit(double **x, int n, int p);

/* ---- Subsystem 3: starting configurations (starts, randomstarts, seed_counter,
        polar_grid, polaroid, hc, hclassify, kmeans) ---- */
/* start selection (starts) */
int orvanestarts(int n, int p, int k, double **x, double **centres, int projection, int polar,
                 int nstart);
int jumpstarters(int n, int p, double **x, int k, int *sizes, int *labels, int projection,
                 int polar, int nstart);
/* random starts (randomstarts) */
int rand_inits(double **x, int n, int p, int k, double **seeds, int *labels, int nstart,
               double *best);
int srswor(int n, int k, int *sample);
int assign_closest(const double *point, int p, int k, double **centres);
double obj_function(double **x, double **centres, int *labels, int n, int p);

/* ---- Subsystem 3, deterministic start (polar_grid, polaroid, hc, hclassify, kmeans) ---- */
/* polar-domain starts and the grid partition of angle vectors (polar_grid) */
int get_polars_range_for_last_angl(int n, int q, double **Y, double **A, double *range);
int starts_in_polar_domain(int n, int d, double **Y, int k, int *sizes, int *labels);
double **eliminulls(double **X, int n, int d, int *count, double **candidates, int threshold);
void break_down(int a, const int *radices, int *digits, int count);
void minmax(int n, const double *x, double *range);
void partialfill(double **dst, double **src, int unused, int count, int p);
/* hyperspherical polar coordinates (polaroid) */
int polaroid(int p, const double *x, double *r, double *theta);
void euclid(int p, double *x, double r, const double *theta);
/* hierarchical clustering and Euclidean k-means */
void hc(int n, int p, int method, double **x, int *ia, int *ib, double *crit);
void hclass(int n, const int *ia, const int *ib, int g, int *labels);
void hclassify(int n, int p, double **x, int method, int g, int *labels);
void kmeans(double **x, int n, int p, double **c, int k, int *ic1, int *nc, int iter,
            double *wss, int *ifault);
void optra(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
           double *an1, double *an2, int *ncp, double *d, int *itran, int *live, int *indx);
void qtran(double **x, int n, int p, double **c, int k, int *ic1, int *ic2, int *nc,
           double *an1, double *an2, int *ncp, double *d, int *itran, int *indx);

/* ---- Subsystem 4: linear algebra (eigens, inverse, svd, mat_vec, arith) ---- */
/* singular value decomposition and sphere projection (svd) */
int svdd(double **x, int m, int n, double *d, double **u, double **v);
int sphere_proj(double **x, double **y, int n, int p, double **z, double **w, int nz);
/* symmetric eigen-decomposition (eigens); results largest eigenvalue first except
   LP_sym_eigvecs (ascending).  Non-zero results are LAPACK's info, or -100 when
   scratch storage could not be had; the outputs are then left unwritten. */
int eigend(const double *ap, double *vecs, double *vals, int n);
int LP_sym_eigvecs(double *a, int n, double *w, double *z);
int symeigens(double *a, int n, double *vals, double *vecs);
int eigens(const double *ap, double *vecs, double *vals, int n);
/* inverses and determinants (inverse) */
int matinv(int n, double **a, double *det);
int posymatinv(int n, double **a, double *det);
int pposymatinv(int n, double *ap, char uplo, double *det);
double pposymatdet(int n, double *ap, char uplo);
double determinant(double *ap, int n);
/* matrix and vector utilities (mat_vec) */
double **dhilbert(int n, int p);
int multiply(double **a, int n, int p, double **b, int nb, int q, double **c);
int matxvec(double **a, int n, int p, const double *x, int nx, double *y);
void print_dmatrix(double **a, int n, int p, const char *format);
void print_dvector(const double *x, int n, const char *format);
void matrpose(double **a, int n, int p, double **b);
double dEnorm(const double *x, int n);
int cpy(double **a, int n, int p, double **b);
double quadratic(double **a, const double *x, int n);
double ltquadratic(const double *s, const double *x, int n);
int ar(double **r, int n, double rho);
int arinv(double **r, int n, double rho);
/* integer and double minimum and maximum, pair offset (arith).  fmin and fmax
   share their names with the C library's but not its NaN rule: the result comes
   from one ordered comparison.  They are declared as the C library declares its
   own, so that both declarations can meet in one unit. */
#ifdef __THROW
#define ORV_LIBC_SPEC __THROW
#else
#define ORV_LIBC_SPEC
#endif
int ioffset(int n, int i, int j);
int imin(int a, int b);
int imax(int a, int b);
double fmin(double a, double b) ORV_LIBC_SPEC;
double fmax(double a, double b) ORV_LIBC_SPEC;

/* ---- Subsystem 5: densities and statistics (chisqstat, dlmvnorm, classify, directional) ---- */
/* chi-square quadratic forms (chisqstat); det receives det(S), not its log */
double chisqstatinv(int p, const double *x, const double *mu, double **Sinv);
double chisqstat(int p, const double *x, const double *mu, double **S, double *det);
double chisqstatltinv(int p, const double *x, const double *mu, const double *Sinv);
double chisqstatlt(int p, const double *x, const double *mu, const double *S, double *det);
/* normal densities and mixtures (dlmvnorm); covariances packed */
double dlmvnorm(const double *x, int p, const double *mu, const double *S);
double logdeterminant(const double *S, int p);
double dlmvnorm_singular(const double *x, int p, const double *mu, const double *S);
double mixllhd(int p, int k, const double *x, const double *pi, double **mus, double **Sigmas);
double lnlikelihood(int n, int p, int k, const double *pi, double **X, double **mus,
                    double **Sigmas);
/* mixture classification (classify) */
int classify(const double *x, int p, int k, const double *pi, double **mus, double **Sigmas);
/* directional densities (directional) */
double besselI(double x, double nu, double expo);
double Iaprx(double kappa, double nu, int logflag);
double adk(double d, double kappa);
double dunit_sphere(int p);
double logdlang(const double *x, const double *mu, double kappa, double logc, int p);
double llikecoL(const double *x, const double *mu, double kappa, int p);

/* ---- Subsystem 6: random deviates (random) ---- */
/* seeds, uniform and normal deviates, other deviates (random) */
extern int ixxx1;     /* 1 while a cached standard normal deviate waits in rxxx1 */
extern double rxxx1;  /* the cached deviate, not yet scaled */
void setseed(int seed);
int genseed(void);
double runi(void);
double runir(double a, double b);
int runii(int a, int b);
double rnor(double mean, double sd);
int rpois(double mu);
double rexp(double rate);
double rcauchy(double location, double scale);
double rncauchy(double location, double scale);
double rgamma(double a);
double rbeta(double a, double b);
double rlogistic(void);
double rlnorm(double mean, double sd);
int rbin(int n, double p);
double rweibull(double k);
double rchisq(double nu);
double rf(double nu1, double nu2);
double rstudent(double nu);

/* ---- Subsystem 7: ordering, sorting, quantiles (order, sorted, unique, quantile) ---- */
/* comparators and order routines (order); the three double comparators are one */
typedef int (*orv_comparator)(const void *, const void *);
typedef struct orderPair {
  uint64_t index;          /* 0-based position of the element */
  const void *element;     /* its address */
  orv_comparator compare;  /* the comparator that applies to it */
} orderPair;
int intCompare(const void *a, const void *b);
int doubleCompare(const void *a, const void *b);
int compareDouble(const void *a, const void *b);
int CompareDouble(const void *a, const void *b);
int stringCompare(const void *a, const void *b);
int comparePairs(const void *a, const void *b);
uint64_t *order(const void *base, uint64_t n, uint64_t stride, orv_comparator compare);
uint64_t *orderInt(const int *values, uint64_t n);
uint64_t *orderDouble(const double *values, uint64_t n);
uint64_t *orderString(const char *const *strings, uint64_t n);
/* sorting (sorted) and distinct values (unique) */
int sort(int n, double *values);
int mdimsort(int n, int p, double **x, int col);
void unique(int n, const double *values, int *count, double *distinct);
/* quantiles, median and trimmed mean (quantile) */
double median(int n, const double *values);
double *copyArray(const double *values, int n);
int quantile(int n, const double *values, const double *probs, double *q, int nprobs);
double trimmed_mean(int n, const double *values, double lo, double hi);

/* ---- Subsystem 8: compressed sparse rows (sparse_fit) ---- */
/* A store of n rows in p columns holds row i as the values val[e] at the
   columns col[e] for ptr[i] <= e < ptr[i + 1]: 64-bit offsets from 0,
   columns increasing along each row.  orvane_sparse_unit_rows checks the
   store and its values and scales every row to unit length in place, with
   the arithmetic of the dense fit entry; it returns a fault code below and
   lists up to six rows at fault (1-based) in bad, their number in *nbad
   (for a malformed store, the first malformed row).  orvane_fit_sparse fits
   such unit rows by an exact rule as orvane_fit_rule does, from random
   starts (the same draws), D^2 seedings or the centres given in centres
   (ORV_START_GIVEN), without forming the n x p matrix; centres is k x p.
   Polar starts and the dispersion rule need dense rows: they give
   ORV_STATUS_DENSE_ONLY. */
enum orv_sparse_fault {
  ORV_SPARSE_FINE = ORV_ROWS_FINE,
  ORV_SPARSE_NOT_FINITE = ORV_ROW_NOT_FINITE, /* a row holds NA, NaN or an infinite value */
  ORV_SPARSE_ZERO_ROW = ORV_ROW_ZERO,         /* a row has zero length */
  ORV_SPARSE_BAD_OFFSETS = 3, /* offsets not from 0, or decreasing */
  ORV_SPARSE_BAD_COLUMNS = 4  /* a column outside 0..p-1, or not increasing */
};
enum orv_sparse_status { ORV_STATUS_DENSE_ONLY = -5 };
int orvane_sparse_unit_rows(int n, int p, const int64_t *ptr, const int *col, double *val,
                            int *bad, int *nbad);
int orvane_fit_sparse(int n, int p, const int64_t *ptr, const int *col, const double *val,
                      double **centres, int k, int *labels, int iter, double *rbar, int *sizes,
                      int nstart, int start, int rule, int *ifault, double *criterion,
                      int threads, int trace);

}  // extern "C"

#endif  // ORVANE_ORVANE_H
