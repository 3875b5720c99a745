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
/* @@SECTION-ENTRY@@ */

/* ---- Subsystem 2: mean-direction clustering (orvane, initialize, sphere) ---- */
/* @@SECTION-CLUSTER@@ */

/* ---- Subsystem 3: starting configurations (initialize, randomstarts, polaroid, hc,
        hclassify, kmeans) ---- */
/* @@SECTION-STARTS@@ */

/* ---- Subsystem 3, deterministic start (initialize, polaroid, hc, hclassify, kmeans) ---- */
/* @@SECTION-POLAR@@ */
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

/* ---- Subsystem 4: linear algebra (eigens, inverse, svd, infomatrix, mat_vec, arith) ---- */
/* @@SECTION-LINALG@@ */

/* ---- Subsystem 5: densities and statistics (chisqstat, dlmvnorm, classify, directional) ---- */
/* @@SECTION-DENSITY@@ */

/* ---- Subsystem 6: random deviates (random) ---- */
/* @@SECTION-RANDOM@@ */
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
/* @@SECTION-ORDER@@ */
/* comparators and order routines (order) */
typedef int (*orv_comparator)(const void *, const void *);
typedef struct orderPair {
  uint64_t index;          /* 0-based position of the element */
  const void *element;     /* its address */
  orv_comparator compare;  /* the comparator that applies to it */
} orderPair;
int intCompare(const void *a, const void *b);
int doubleCompare(const void *a, const void *b);
int stringCompare(const void *a, const void *b);
int comparePairs(const void *a, const void *b);
uint64_t *order(const void *base, uint64_t n, uint64_t stride, orv_comparator compare);
uint64_t *orderInt(const int *values, uint64_t n);
uint64_t *orderDouble(const double *values, uint64_t n);
uint64_t *orderString(const char *const *strings, uint64_t n);
/* sorting (sorted) and distinct values (unique) */
int compareDouble(const void *a, const void *b);
int sort(int n, double *values);
int mdimsort(int n, int p, double **x, int col);
void unique(int n, const double *values, int *count, double *distinct);
/* quantiles and trimmed mean (quantile) */
int CompareDouble(const void *a, const void *b);
double *copyArray(const double *values, int n);
int quantile(int n, const double *values, const double *probs, double *q, int nprobs);
double trimmed_mean(int n, const double *values, double lo, double hi);

}  // extern "C"

#endif  // ORVANE_ORVANE_H
