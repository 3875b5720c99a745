// Projection of points onto the leading right singular vectors of a data
// matrix, and the size of the smallest cluster of a labelling.
#include "orvane.h"

#include "host.h"

namespace {

const char *const kUnit = "infomatrix";

}  // namespace

extern "C" {

// Returns nz (0 when nz <= 0), or -1 when scratch storage could not be had,
// in which case nothing is written.
int sphere_proj(double **x, double **y, int n, int p, double **z, double **w, int nz) {
  const char *const func = "sphere_proj";
  const int result = nz > 0 ? nz : 0;
  const int r = n < p ? n : p;
  if (r < 1) return result;  // no rows or no columns: no direction to project onto

  double **work = ORV_DMAT(r, p, kUnit, func);
  double **left = ORV_DMAT(r, p, kUnit, func);
  double **right = ORV_DMAT(p, p, kUnit, func);
  double *values = ORV_DVEC(p, kUnit, func);
  if (work == nullptr || left == nullptr || right == nullptr || values == nullptr) {
    orv_free(values);
    orv_free_matrix(right);
    orv_free_matrix(left);
    orv_free_matrix(work);
    return -1;
  }
  for (int i = 0; i < r; ++i)
    for (int c = 0; c < p; ++c) work[i][c] = x[i][c];
  // With fewer rows than p-1 the decomposition yields fewer vectors than the
  // projection reads; the missing ones read as zero rather than as garbage.
  for (int c = 0; c < p; ++c)
    for (int j = 0; j < p; ++j) right[c][j] = 0.0;

  int info = svdd(work, r, p, values, left, right);
  orv_free_matrix(work);
  orv_free_matrix(left);
  orv_free(values);
  if (info >= 0) {  // a negative code only means svdd lacked scratch
    // Each row times the first p-1 right singular vectors.
    multiply(x, n, p, right, p, p - 1, y);
    if (nz > 0) multiply(z, nz, p, right, p, p - 1, w);
  }
  orv_free_matrix(right);
  return info >= 0 ? result : -1;
}

// Returns the size of the smallest of k clusters (0 for an empty one), or -1
// when the counters could not be had.  Labels outside 0..k-1 are not counted.
int print_nc_min(const int *labels, int n, int k) {
  int *counts = ORV_IVEC(k, kUnit, "print_nc_min");
  if (counts == nullptr) return -1;
  for (int j = 0; j < k; ++j) counts[j] = 0;
  for (int i = 0; i < n; ++i)
    if (labels[i] >= 0 && labels[i] < k) ++counts[labels[i]];
  int smallest = n + 1;
  for (int j = 0; j < k; ++j)
    if (counts[j] < smallest) smallest = counts[j];
  orv_free(counts);
  return smallest;
}

}  // extern "C"
