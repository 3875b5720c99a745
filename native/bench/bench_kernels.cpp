// Times the product kernels under every vector unit the CPU has: the
// products of n rows with k centres by panels (one row at a time, and
// several rows at once), the same on compressed rows, and the squared
// distances to transposed seeds; beside each time the sum of all products
// (the same for every unit: the kernels give the same bits).
//
//   bench_kernels [n] [reps]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "kernels.h"
#include "rules.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Case {
  int p, k;
};

}  // namespace

int main(int argc, char **argv) {
  // Both counts need to be positive: the times are divided by n at the end, and with no repetition
  // the starting 1e300 would be printed as a time.
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  const Case cases[] = {{20, 5}, {20, 10}, {50, 10}, {100, 20}, {500, 50}, {40, 3}, {300, 13}};
  // One generator feeds all cases in turn, so changing n or the list of cases changes the data of
  // the later ones, and sums compare only between runs with the same set-up.
  std::mt19937 gen(3);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::printf("widest vector unit: %s\n", hw::isa_name(hw::widest_isa()));
  std::printf("%-8s %5s %4s %7s %12s %12s %12s %12s  %s\n", "unit", "p", "k", "", "row ns",
              "rows ns", "sparse ns", "seeds ns", "sum of products");
  for (const Case &c : cases) {
    const int p = c.p, k = c.k;
    std::vector<double> block(static_cast<size_t>(n) * p), centres(static_cast<size_t>(k) * p);
    for (double &v : block) v = z(gen);
    for (double &v : centres) v = z(gen);
    std::vector<double *> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = &block[static_cast<size_t>(i) * p];
    std::vector<double *> cp(static_cast<size_t>(k));
    for (int l = 0; l < k; ++l) cp[static_cast<size_t>(l)] = &centres[static_cast<size_t>(l) * p];
    // The vector owns the storage and the panels hold only a pointer to it, so it has to outlive
    // them.
    std::vector<double> cells(static_cast<size_t>(hw::CentrePanels::size(k, p)));
    hw::CentrePanels panels;
    panels.cells = cells.data();
    panels.p = p;
    panels.k = k;
    panels.place_all(cp.data());
    // compressed rows: about a tenth of the coordinates of each row stored
    std::vector<int64_t> ptr(1, 0);
    // Row i owns entries ptr[i] up to but excluding ptr[i + 1]; a row that drew no coordinate
    // gives two equal offsets.
    std::vector<int> col;
    std::vector<double> val;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < p; ++j)
        if (u(gen) < 0.1) {
          col.push_back(j);
          val.push_back(block[static_cast<size_t>(i) * p + j]);
        }
      ptr.push_back(static_cast<int64_t>(col.size()));
    }
    // Ones stand in place of the rows' squared lengths, which are not computed for this data.
    std::vector<double> ss(static_cast<size_t>(n), 1.0);
    const hw::DenseRows dense{x.data(), n, p, ss.data()};
    const hw::SparseRows sparse{ptr.data(), col.data(), val.data(), n, p, ss.data()};
    std::vector<double> t(static_cast<size_t>(k) * p);
    // Coordinate q of all k centres lies together: with p 20 and k 5, coordinate 2 of centre 3
    // moves from centres[62] to t[13].
    for (int q = 0; q < p; ++q)
      for (int l = 0; l < k; ++l) t[static_cast<size_t>(q) * k + l] = centres[static_cast<size_t>(l) * p + q];
    // Eight spare cells follow the k products of each row and stay out of the sums; with k 13, row
    // 2 starts at cell 42.
    const size_t stride = static_cast<size_t>(k) + 8;
    std::vector<double> dots(static_cast<size_t>(n) * stride);
    for (hw::Isa isa : {hw::Isa::kSse2, hw::Isa::kAvx2, hw::Isa::kAvx512}) {
      if (!hw::isa_available(isa)) continue;
      hw::use_isa(isa);
      // The fastest repetition counts for each column, in the order row, rows, sparse, seeds,
      // which drops runs slowed by other load.
      double best[4] = {1e300, 1e300, 1e300, 1e300};
      double sum = 0.0;
      for (int r = 0; r < reps; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) panels.products(dense, i, &dots[static_cast<size_t>(i) * stride]);
        double s = seconds_since(t0);
        if (s < best[0]) best[0] = s;
        // Summed after the clock is read, and before the next kernel overwrites dots.
        sum = 0.0;
        for (int i = 0; i < n; ++i)
          for (int l = 0; l < k; ++l) sum += dots[static_cast<size_t>(i) * stride + l];
        t0 = std::chrono::steady_clock::now();
        // Blocks of 64 rows, the last one shorter: with n 20000 it starts at row 19968 and has 32
        // rows.
        for (int i = 0; i < n; i += 64)
          panels.products_rows(dense, i, n - i < 64 ? n - i : 64, &dots[static_cast<size_t>(i) * stride], stride);
        s = seconds_since(t0);
        if (s < best[1]) best[1] = s;
        double check = 0.0;
        for (int i = 0; i < n; ++i)
          for (int l = 0; l < k; ++l) check += dots[static_cast<size_t>(i) * stride + l];
        // Exact comparison is meant here, since both sums add the cells in the same order and
        // equal bits give equal sums.
        if (check != sum) std::printf("  rows at once differ from one row at a time\n");
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) panels.products(sparse, i, &dots[static_cast<size_t>(i) * stride]);
        s = seconds_since(t0);
        if (s < best[2]) best[2] = s;
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
          hw::kernels().seed_distances(x[static_cast<size_t>(i)], p, k, t.data(), &dots[static_cast<size_t>(i) * stride]);
        s = seconds_since(t0);
        if (s < best[3]) best[3] = s;
      }
      // Times are nanoseconds per row, not per product; 17 digits tell any two different doubles
      // apart, so the sums can be compared between units.
      std::printf("%-8s %5d %4d %7s %12.1f %12.1f %12.1f %12.1f  %.17g\n", hw::isa_name(isa), p, k,
                  "", 1e9 * best[0] / n, 1e9 * best[1] / n, 1e9 * best[2] / n, 1e9 * best[3] / n, sum);
    }
  }
  return 0;
}
