// Times one fit of each rule on generated overlapping directions at equal
// starts, beside the library's Euclidean k-means on the same unit rows from
// the same seeds, and prints the criterion each reaches (the within-cluster
// sum of squares of the unit rows, from the labels).
//
//   bench_rules [n p k nstart threads spread only]
//     spread 1.5: overlapping, 0.3: separated; only: one rule (0 dispersion,
//     1 criterion, 2 cosine) and no kmeans
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "host_standin.h"
#include "bench_data.h"
#include "orvane.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int p = argc > 2 ? std::atoi(argv[2]) : 50;
  const int k = argc > 3 ? std::atoi(argv[3]) : 10;
  const int nstart = argc > 4 ? std::atoi(argv[4]) : 10;
  const int threads = argc > 5 ? std::atoi(argv[5]) : 1;
  const double spread = argc > 6 ? std::atof(argv[6]) : 1.5;
  const int only = argc > 7 ? std::atoi(argv[7]) : -1;  // one rule, or -1 for all and kmeans
  std::mt19937 gen(1);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> axes(static_cast<size_t>(k) * p), block(static_cast<size_t>(n) * p);
  for (double &a : axes) a = z(gen);
  std::vector<double *> x;
  rows_around_axes(gen, z, axes, n, p, k, spread, block, x);
  std::printf("n %d, p %d, k %d, nstart %d, threads %d, spread %g\n", n, p, k, nstart, threads,
              spread);
  const char *names[] = {"dispersion", "criterion", "cosine"};
  for (int rule = 0; rule < 3; ++rule) {
    if (only >= 0 && rule != only) continue;
    std::vector<double> cbuf(static_cast<size_t>(k) * p);
    std::vector<double *> c(static_cast<size_t>(k) + 1, nullptr);
    for (int l = 0; l < k; ++l) c[static_cast<size_t>(l)] = &cbuf[static_cast<size_t>(l) * p];
    std::vector<int> labels(static_cast<size_t>(n)), sizes(static_cast<size_t>(k));
    std::vector<double> rbar(static_cast<size_t>(k));
    int ifault = 0, reseeded = 0;
    double crit = 0.0;
    standin::seed_uniform(7);
    const auto t0 = std::chrono::steady_clock::now();
    const int status = orvane_fit_rule(x.data(), n, p, c.data(), k, labels.data(), 100,
                                       rbar.data(), sizes.data(), nstart, ORV_START_RANDOM, rule,
                                       &ifault, &crit, &reseeded, threads, 0);
    const double t = seconds_since(t0);
    std::printf("%-10s %8.3f s  status %d ifault %d  sum of squares %.3f\n", names[rule], t,
                status, ifault, quality(x, p, labels, k).wss);
  }
  if (only >= 0) return 0;
  // Euclidean k-means on the unit rows, one run per start from the same
  // seeds as the random starts (k rows drawn by srswor), the best kept.
  standin::seed_uniform(7);
  std::vector<int> sample(static_cast<size_t>(k)), labels(static_cast<size_t>(n)),
      best(static_cast<size_t>(n)), nc(static_cast<size_t>(k));
  std::vector<double> cbuf(static_cast<size_t>(k) * p), w(static_cast<size_t>(k));
  std::vector<double *> c(static_cast<size_t>(k) + 1, nullptr);
  for (int l = 0; l < k; ++l) c[static_cast<size_t>(l)] = &cbuf[static_cast<size_t>(l) * p];
  double best_v = INFINITY;
  const auto t0 = std::chrono::steady_clock::now();
  for (int s = 0; s < nstart; ++s) {
    srswor(n, k, sample.data());
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < p; ++j) c[static_cast<size_t>(l)][j] = x[static_cast<size_t>(sample[static_cast<size_t>(l)])][j];
    int ifault = 0;
    kmeans(x.data(), n, p, c.data(), k, labels.data(), nc.data(), 100, w.data(), &ifault);
    double v = 0.0;
    for (double e : w) v += e;
    if (v < best_v) {
      best_v = v;
      best = labels;
    }
  }
  std::printf("%-10s %8.3f s  (one thread)       sum of squares %.3f\n", "kmeans",
              seconds_since(t0), quality(x, p, best, k).wss);
  return 0;
}
