// The .C entry points that the R layer calls (besides R_orvane, declared
// with the library's routines).  Each takes pointers into R vectors only.
#ifndef ORVANE_RGLUE_H
#define ORVANE_RGLUE_H

extern "C" {
/* @@GLUE-ENTRY@@ */
/* @@GLUE-POLAR@@ */
/* @@GLUE-LINALG@@ */
/* @@GLUE-RANDOM@@ */
/* random deviates from the library's own source (rglue_random) */
void R_orv_draw(int *which, double *par1, double *par2, int *seed, int *n, double *out);
/* @@GLUE-ORDER@@ */
/* Euclidean clustering, ordering and quantiles (rglue_euclid) */
void R_kmeans(double *x, int *n, int *p, double *centers, int *k, int *iter, int *cluster,
              int *nc, double *centers_out, double *wss, int *ifault);
void R_hc(double *x, int *n, int *p, int *method, int *ia, int *ib, double *crit);
void R_hclass(int *n, int *ia, int *ib, int *g, int *labels);
void R_hclassify(double *x, int *n, int *p, int *method, int *g, int *labels);
void R_quantile(int *n, double *x, double *probs, int *nprobs, double *q);
void R_trimmed_mean(int *n, double *x, double *lo, double *hi, double *result);
void R_orderDouble(double *x, int *n, double *idx);
void R_orderInt(int *x, int *n, double *idx);
void R_orderString(char **s, int *n, double *idx);
void R_sort(int *n, double *x, double *out);
void R_unique(int *n, double *x, int *count, double *distinct);
void R_mdimsort(double *x, int *n, int *p, int *col, double *out);
}

#endif
