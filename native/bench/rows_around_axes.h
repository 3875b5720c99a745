// The data of the native benchmarks: rows scattered around k axes.
#ifndef ORVANE_BENCH_ROWS_AROUND_AXES_H
#define ORVANE_BENCH_ROWS_AROUND_AXES_H

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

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

#endif
