// Row stores for the exact rules: the few operations on the data rows that
// the rules need, against dense k x p centres.
//
//   dot(i, c)            x_i . c, summed over the coordinates in order
//   dots2(i, c0, c1, out), dots4(i, c, out)
//                        two or four such products at once (each in the
//                        same order, so each is bit for bit dot(i, c[q]))
//   panel_products(i, cells, k, out)
//                        the products with the k centres of centre panels
//                        (rules.h, CentrePanels), by the widest vector unit
//                        of the CPU (kernels.h), every sum in the
//                        coordinate order of dot
//   panel_products_rows(i, rows, cells, k, out, stride)
//                        the same for rows i .. i + rows - 1, row i + r's
//                        products at out + r * stride
//   sqnorm(i)            |x_i|^2, computed once per fit
//   add(i, v), sub(i, v) v += x_i, v -= x_i
//   each_column(i, f)    f(j) for the coordinates j that add and sub touch
//   sqdist(i, c, cc)     the squared distance of x_i to the dense point c,
//                        whose squared length is cc
//   compare(a, b)        -1, 0 or 1 as row a comes before, equals or comes
//                        after row b, coordinate by coordinate
//   finite(i)            whether every coordinate of x_i is finite
//   pass_work()          the work of a pass over the rows with one centre
//   kPairsFromPanels     whether the rules form a row's products with a few
//                        centres from the centre panels (SparseRows, with
//                        dots2_strided, dots4_strided and dot_strided: the
//                        same sums with coordinate j of a centre at c[j * w])
//                        rather than from the centres' rows (DenseRows)
//
// Every fit on a store reaches its rows through these operations only
// (fit_pipeline.h), so that a new store is one struct offering them.
//
// DenseRows reads row-pointer matrices; SparseRows compressed rows, whose
// sums run over the stored entries of a row in column order.  A coordinate
// the sparse row does not store is a zero of the dense row, whose product
// (and whose addition to a sum or a centre) changes nothing, so both stores
// give the same bits for the same rows.
#ifndef ORVANE_ROWS_H
#define ORVANE_ROWS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels.h"

namespace hw {

struct DenseRows {
  static constexpr bool kPairsFromPanels = false;  // see SparseRows
  double **x;
  int n, p;
  const double *ss;  // |x_i|^2 of every row

  double dot(int i, const double *c) const {
    const double *xi = x[i];
    double s = 0.0;
    for (int j = 0; j < p; ++j) s += xi[j] * c[j];
    return s;
  }
  void dots4(int i, const double *const *c, double *out) const {
    const double *xi = x[i];
    const double *c0 = c[0], *c1 = c[1], *c2 = c[2], *c3 = c[3];
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int j = 0; j < p; ++j) {
      const double v = xi[j];
      s0 += v * c0[j];
      s1 += v * c1[j];
      s2 += v * c2[j];
      s3 += v * c3[j];
    }
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
    out[3] = s3;
  }
  void dots2(int i, const double *c0, const double *c1, double *out) const {
    const double *xi = x[i];
    Pair a = {0.0, 0.0};
    for (int j = 0; j < p; ++j) {
      const Pair v = {xi[j], xi[j]};
      const Pair c = {c0[j], c1[j]};
      a += v * c;
    }
    store_pair(out, a);
  }
  void panel_products(int i, const double *cells, int k, double *out) const {
    kernels().dense_panels(x[i], p, cells, k, out);
  }
  void panel_products_rows(int i, int rows, const double *cells, int k, double *out,
                           size_t stride) const {
    kernels().dense_panels_rows(x + i, rows, p, cells, k, out, stride);
  }
  double sqnorm(int i) const { return ss[i]; }
  // f(j) for every coordinate j that row i may change.
  template <class F>
  void each_column(int, F f) const {
    for (int j = 0; j < p; ++j) f(j);
  }
  void add(int i, double *v) const {
    const double *xi = x[i];
    for (int j = 0; j < p; ++j) v[j] += xi[j];
  }
  void sub(int i, double *v) const {
    const double *xi = x[i];
    for (int j = 0; j < p; ++j) v[j] -= xi[j];
  }
  // Summed over the coordinates in order as sum((x_i - c)^2), the arithmetic
  // of the Euclidean k-means and of the random starts (cc is not needed).
  double sqdist(int i, const double *c, double) const {
    const double *xi = x[i];
    double s = 0.0;
    for (int j = 0; j < p; ++j) {
      const double t = xi[j] - c[j];
      s += t * t;
    }
    return s;
  }
  int compare(int a, int b) const {
    const double *xa = x[a], *xb = x[b];
    for (int j = 0; j < p; ++j) {
      if (xa[j] < xb[j]) return -1;
      if (xb[j] < xa[j]) return 1;
    }
    return 0;
  }
  bool finite(int i) const {
    const double *xi = x[i];
    for (int j = 0; j < p; ++j)
      if (!std::isfinite(xi[j])) return false;
    return true;
  }
  double pass_work() const { return static_cast<double>(n) * p; }
  // |x_i|^2 of every row into ss.
  static void squares(double **x, int n, int p, double *ss) {
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int j = 0; j < p; ++j) s += x[i][j] * x[i][j];
      ss[i] = s;
    }
  }
};

// Compressed rows: row i holds the values val[e] at the columns col[e] for
// ptr[i] <= e < ptr[i + 1], columns increasing.  The offsets are 64-bit, so
// that a store may hold more than 2^31 entries.
struct SparseRows {
  // A row's entries reach the centres at scattered coordinates: its pair
  // products read the centre panels, whose lines its products with every
  // centre keep near, rather than the centres' own rows.
  static constexpr bool kPairsFromPanels = true;
  const int64_t *ptr;
  const int *col;
  const double *val;
  int n, p;
  const double *ss;  // |x_i|^2 of every row

  double dot(int i, const double *c) const { return dot_strided(i, c, 1); }
  void dots4(int i, const double *const *c, double *out) const {
    const size_t unit[4] = {1, 1, 1, 1};
    dots4_strided(i, c, unit, out);
  }
  void dots2(int i, const double *c0, const double *c1, double *out) const {
    dots2_strided(i, c0, 1, c1, 1, out);
  }
  // The same with coordinate j of centre q at c[q][j * w[q]] (columns of
  // centre panels).
  void dots4_strided(int i, const double *const *c, const size_t *w, double *out) const {
    const double *c0 = c[0], *c1 = c[1], *c2 = c[2], *c3 = c[3];
    const size_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int64_t e = ptr[i], end = ptr[i + 1]; e < end; ++e) {
      const double v = val[e];
      const size_t j = static_cast<size_t>(col[e]);
      s0 += v * c0[j * w0];
      s1 += v * c1[j * w1];
      s2 += v * c2[j * w2];
      s3 += v * c3[j * w3];
    }
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
    out[3] = s3;
  }
  void dots2_strided(int i, const double *c0, size_t w0, const double *c1, size_t w1,
                     double *out) const {
    Pair a = {0.0, 0.0};
    for (int64_t e = ptr[i], end = ptr[i + 1]; e < end; ++e) {
      const size_t j = static_cast<size_t>(col[e]);
      const Pair v = {val[e], val[e]};
      const Pair c = {c0[j * w0], c1[j * w1]};
      a += v * c;
    }
    store_pair(out, a);
  }
  double dot_strided(int i, const double *c, size_t w) const {
    double s = 0.0;
    for (int64_t e = ptr[i], end = ptr[i + 1]; e < end; ++e)
      s += val[e] * c[static_cast<size_t>(col[e]) * w];
    return s;
  }
  void panel_products(int i, const double *cells, int k, double *out) const {
    const int64_t from = ptr[i];
    kernels().sparse_panels(col + from, val + from, ptr[i + 1] - from, p, cells, k, out);
  }
  void panel_products_rows(int i, int rows, const double *cells, int k, double *out,
                           size_t stride) const {
    const Kernels &use = kernels();
    for (int r = 0; r < rows; ++r) {
      const int64_t from = ptr[i + r];
      use.sparse_panels(col + from, val + from, ptr[i + r + 1] - from, p, cells, k,
                        out + static_cast<size_t>(r) * stride);
    }
  }
  double sqnorm(int i) const { return ss[i]; }
  // f(j) for every column j where row i holds an entry.
  template <class F>
  void each_column(int i, F f) const {
    for (int64_t e = ptr[i], end = ptr[i + 1]; e < end; ++e) f(col[e]);
  }
  void add(int i, double *v) const {
    for (int64_t e = ptr[i], end = ptr[i + 1]; e < end; ++e) v[col[e]] += val[e];
  }
  void sub(int i, double *v) const {
    for (int64_t e = ptr[i], end = ptr[i + 1]; e < end; ++e) v[col[e]] -= val[e];
  }
  // |x|^2 - 2 x.c + |c|^2: one sum over the stored entries, not over all p.
  double sqdist(int i, const double *c, double cc) const {
    return ss[i] - 2.0 * dot(i, c) + cc;
  }
  // As dense rows: a coordinate a row does not store is a zero.
  int compare(int a, int b) const {
    int64_t e = ptr[a], f = ptr[b];
    const int64_t e_end = ptr[a + 1], f_end = ptr[b + 1];
    while (e < e_end || f < f_end) {
      const int ja = e < e_end ? col[e] : p, jb = f < f_end ? col[f] : p;
      double va = 0.0, vb = 0.0;
      if (ja <= jb) va = val[e++];
      if (jb <= ja) vb = val[f++];
      if (va < vb) return -1;
      if (vb < va) return 1;
    }
    return 0;
  }
  bool finite(int i) const {
    for (int64_t e = ptr[i], end = ptr[i + 1]; e < end; ++e)
      if (!std::isfinite(val[e])) return false;
    return true;
  }
  double pass_work() const { return static_cast<double>(ptr[n]) + n; }
  // |x_i|^2 of every row into ss, each summed over the stored entries in order.
  static void squares(const int64_t *ptr, const double *val, int n, double *ss) {
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int64_t e = ptr[i], end = ptr[i + 1]; e < end; ++e) s += val[e] * val[e];
      ss[i] = s;
    }
  }
};

}  // namespace hw

#endif  // ORVANE_ROWS_H
