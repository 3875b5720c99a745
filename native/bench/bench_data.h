// The data of the native benchmarks (rows scattered around k axes) and
// the quality of a labelling, computed from the rows and labels alone.
#ifndef ORVANE_BENCH_DATA_H
#define ORVANE_BENCH_DATA_H

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

// k random unit axes of p coordinates (row l at l * p), drawn from z.
inline std::vector<double> unit_axes(std::mt19937 &gen, std::normal_distribution<double> &z,
                                     int k, int p) {
  std::vector<double> axes(static_cast<size_t>(k) * p);
  for (int l = 0; l < k; ++l) {
    double *a = &axes[static_cast<size_t>(l) * p], s = 0.0;
    for (int j = 0; j < p; ++j) {
      a[j] = z(gen);
      s += a[j] * a[j];
    }
    for (int j = 0; j < p; ++j) a[j] /= std::sqrt(s);
  }
  return axes;
}

// n unit rows of p coordinates into block (x[i] points at row i): each is
// one of the k axes (k x p, by rows), drawn uniformly, plus spread times
// standard normal noise, scaled to unit length.  x has n + 1 entries, the
// last one null.
inline void rows_around_axes(std::mt19937 &gen, std::normal_distribution<double> &z,
                             const std::vector<double> &axes, int n, int p, int k, double spread,
                             std::vector<double> &block, std::vector<double *> &x) {
  block.assign(static_cast<size_t>(n) * p, 0.0);
  x.assign(static_cast<size_t>(n) + 1, nullptr);
  for (int i = 0; i < n; ++i) {
    double *row = &block[static_cast<size_t>(i) * p];
    const int g = static_cast<int>(gen() % static_cast<unsigned>(k));
    double s = 0.0;
    for (int j = 0; j < p; ++j) {
      row[j] = axes[static_cast<size_t>(g) * p + j] + spread * z(gen);
      s += row[j] * row[j];
    }
    for (int j = 0; j < p; ++j) row[j] /= std::sqrt(s);
    x[static_cast<size_t>(i)] = row;
  }
}

// Both criteria of a labelling of unit rows: wss = sum of m - |S|^2 / m
// over the clusters and cosine = sum of |S|.
struct Quality {
  double wss = 0.0, cosine = 0.0;
};

inline Quality quality(const std::vector<double *> &x, int p, const std::vector<int> &labels,
                       int k) {
  std::vector<double> s(static_cast<size_t>(k) * p, 0.0);
  std::vector<int> m(static_cast<size_t>(k), 0);
  for (size_t i = 0; i < labels.size(); ++i) {
    const int l = labels[i];
    m[static_cast<size_t>(l)] += 1;
    for (int j = 0; j < p; ++j) s[static_cast<size_t>(l) * p + j] += x[i][j];
  }
  Quality q;
  for (int l = 0; l < k; ++l) {
    double ss = 0.0;
    for (int j = 0; j < p; ++j) ss += s[static_cast<size_t>(l) * p + j] * s[static_cast<size_t>(l) * p + j];
    if (m[static_cast<size_t>(l)] > 0) q.wss += m[static_cast<size_t>(l)] - ss / m[static_cast<size_t>(l)];
    q.cosine += std::sqrt(ss);
  }
  return q;
}

#endif
