// .C entry points for the Euclidean clustering, ordering and quantile
// routines.  R hands over column-major matrices; each wrapper builds the
// row-pointer copies the routines expect, writes results only into its
// output arguments and never changes its input arguments.
//
// The copies are held by RowMatrix, which releases them on every return.
// None of the routines called here ends the call through Rf_error, so no
// holder is ever skipped by a jump.  The wrappers that refuse an argument
// with Rf_error do so before any holder exists; the holders then live in a
// helper that is only called once the arguments have passed.
#include <cstring>
#include <limits>
#include <memory>

#include "array.h"
#include "host.h"
#include "orvane.h"
#include "r_glue.h"

namespace {

const char *const kUnit = "r_euclid";

// Row-pointer copy of an n x p column-major block, or an empty holder after
// a report.
RowMatrix rows_from_columns(const double *x, int n, int p, const char *func) {
  RowMatrix m = ORV_ROWS(n, p, kUnit, func);
  if (!m) return m;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) m[i][j] = x[i + static_cast<long long>(n) * j];
  return m;
}


// mdimsort on a row-pointer copy of x, the sorted rows written to out.
void mdimsort_copy(const double *x, int n, int p, int col, double *out) {
  RowMatrix xr = rows_from_columns(x, n, p, "R_mdimsort");
  if (!xr) return;
  mdimsort(n, p, xr.get(), col);
  glue_columns(xr.get(), n, p, out);
}

}  // namespace

extern "C" {

// kmeans from the k x p centres `centers`; the final means go to `centers_out`.
// ifault -1 means the wrapper could not copy its inputs.
void R_kmeans(double *x, int *n, int *p, double *centers, int *k, int *iter, int *cluster,
              int *nc, double *centers_out, double *wss, int *ifault) {
  *ifault = -1;
  RowMatrix xr = rows_from_columns(x, *n, *p, "R_kmeans");
  RowMatrix cr = rows_from_columns(centers, *k, *p, "R_kmeans");
  if (!xr || !cr) return;
  kmeans(xr.get(), *n, *p, cr.get(), *k, cluster, nc, *iter, wss, ifault);
  glue_columns(cr.get(), *k, *p, centers_out);
}

void R_hc(double *x, int *n, int *p, int *method, int *ia, int *ib, double *crit) {
  RowMatrix xr = rows_from_columns(x, *n, *p, "R_hc");
  if (xr) hc(*n, *p, *method, xr.get(), ia, ib, crit);
}

// ia and ib hold at least n-1 merges; one that names an element outside
// 0..n-1 ends the call with an error before any label is written.
void R_hclass(int *n, int *ia, int *ib, int *g, int *labels) {
  const int nn = *n;
  for (int k = 0; k + 1 < nn; ++k)
    if (ia[k] < 0 || ia[k] >= nn || ib[k] < 0 || ib[k] >= nn)
      Rf_error("hclass: merge %d joins elements %d and %d, outside 0..%d", k + 1, ia[k], ib[k],
               nn - 1);
  hclass(nn, ia, ib, *g, labels);
}

void R_hclassify(double *x, int *n, int *p, int *method, int *g, int *labels) {
  RowMatrix xr = rows_from_columns(x, *n, *p, "R_hclassify");
  if (xr) hclassify(*n, *p, xr.get(), *method, *g, labels);
}

void R_quantile(int *n, double *x, double *probs, int *nprobs, double *q) {
  quantile(*n, x, probs, q, *nprobs);
}

void R_trimmed_mean(int *n, double *x, double *lo, double *hi, double *result) {
  *result = trimmed_mean(*n, x, *lo, *hi);
}

// Order permutations come back 0-based as doubles (R has no 64-bit integers);
// all entries are NaN when the permutation could not be built.  The
// permutation is ours to free.
static void index_out(uint64_t *permutation, int n, double *out) {
  const OwnedBlock<uint64_t> idx(permutation);
  for (int i = 0; i < n; ++i)
    out[i] = idx ? static_cast<double>(idx.get()[i]) : std::numeric_limits<double>::quiet_NaN();
}

void R_orderDouble(double *x, int *n, double *idx) {
  index_out(orderDouble(x, static_cast<uint64_t>(*n)), *n, idx);
}

void R_orderInt(int *x, int *n, double *idx) {
  index_out(orderInt(x, static_cast<uint64_t>(*n)), *n, idx);
}

void R_orderString(char **s, int *n, double *idx) {
  index_out(orderString(s, static_cast<uint64_t>(*n)), *n, idx);
}

void R_sort(int *n, double *x, double *out) {
  std::memcpy(out, x, static_cast<size_t>(*n > 0 ? *n : 0) * sizeof(double));
  sort(*n, out);
}

void R_unique(int *n, double *x, int *count, double *distinct) { unique(*n, x, count, distinct); }

// col is 0-based; one outside 0..p-1 ends the call with an error.
void R_mdimsort(double *x, int *n, int *p, int *col, double *out) {
  if (*col < 0 || *col >= *p)
    Rf_error("mdimsort: column %d is outside 0..%d", *col, *p - 1);
  mdimsort_copy(x, *n, *p, *col, out);
}

}  // extern "C"
