// The product kernels under every vector unit this CPU has: each product
// and each squared distance has the bits of the plain loop over the
// coordinates in order (a sum taken in another order, or a fused
// multiply-add, would change them on these data), for every shape of the
// centre panels, one row or a block of rows at once, dense and compressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels.h"
#include "rules.h"

namespace {

// Values of full mantissas over many magnitudes, some zero: a product
// rounded before its sum and a sum taken in coordinate order give bits
// that any other grouping or a fused multiply-add miss.
std::vector<double> spread_values(size_t m, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> e(-6, 6);
  std::vector<double> v(m);
  for (double &x : v) x = (gen() % 7 == 0) ? 0.0 : std::ldexp(u(gen), e(gen));
  return v;
}

double plain_dot(const double *a, const double *b, int p) {
  double s = 0.0;
  for (int j = 0; j < p; ++j) s += a[j] * b[j];
  return s;
}

double plain_sqdist(const double *a, const double *b, int p) {
  double s = 0.0;
  for (int j = 0; j < p; ++j) {
    const double d = a[j] - b[j];
    s += d * d;
  }
  return s;
}

std::vector<hw::Isa> units() {
  std::vector<hw::Isa> out;
  for (hw::Isa isa : {hw::Isa::kSse2, hw::Isa::kAvx2, hw::Isa::kAvx512})
    if (hw::isa_available(isa)) out.push_back(isa);
  return out;
}

// Rows, centres in panels and seeds transposed, for k centres of p
// coordinates.
struct Fixture {
  int n, p, k;
  std::vector<double> x, centres, cells, t;
  std::vector<double *> rows, cp;
  hw::CentrePanels panels;
  // compressed copy of the rows (their zeros left out)
  std::vector<int64_t> ptr;
  std::vector<int> col;
  std::vector<double> val, ss;

  Fixture(int n_, int p_, int k_, unsigned seed) : n(n_), p(p_), k(k_) {
    // (a cell at least, so that with p = 0 every row and centre is a valid
    // pointer to nothing)
    x = spread_values(std::max<size_t>(1, static_cast<size_t>(n) * p), seed);
    centres = spread_values(std::max<size_t>(1, static_cast<size_t>(k) * p), seed + 1);
    for (int i = 0; i < n; ++i) rows.push_back(x.data() + static_cast<size_t>(i) * p);
    for (int l = 0; l < k; ++l) cp.push_back(centres.data() + static_cast<size_t>(l) * p);
    cells.assign(static_cast<size_t>(hw::CentrePanels::size(k, p)), -7.0);
    panels.cells = cells.data();
    panels.p = p;
    panels.k = k;
    panels.place_all(cp.data());
    t.resize(std::max<size_t>(1, static_cast<size_t>(k) * p));
    for (int c = 0; c < p; ++c)
      for (int l = 0; l < k; ++l) t[static_cast<size_t>(c) * k + l] = centres[static_cast<size_t>(l) * p + c];
    ptr.push_back(0);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < p; ++j)
        if (x[static_cast<size_t>(i) * p + j] != 0.0) {
          col.push_back(j);
          val.push_back(x[static_cast<size_t>(i) * p + j]);
        }
      ptr.push_back(static_cast<int64_t>(col.size()));
    }
    ss.assign(static_cast<size_t>(n), 1.0);
  }
  hw::DenseRows dense() { return hw::DenseRows{rows.data(), n, p, ss.data()}; }
  hw::SparseRows sparse() const { return hw::SparseRows{ptr.data(), col.data(), val.data(), n, p, ss.data()}; }
};

class KernelsTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = hw::kernels().isa; }
  void TearDown() override { hw::use_isa(before_); }

 private:
  hw::Isa before_ = hw::Isa::kSse2;
};

}  // namespace

// ORVANE_ISA picks the set in use (never one the CPU lacks); unset, the
// widest is used.  CTest runs this under each setting.
TEST(KernelsChoice, TheEnvironmentPicksTheUnit) {
  const char *asked = std::getenv("ORVANE_ISA");
  hw::Isa want = hw::widest_isa();
  if (asked != nullptr && std::strcmp(asked, "sse2") == 0) want = hw::Isa::kSse2;
  if (asked != nullptr && std::strcmp(asked, "avx2") == 0 && hw::isa_available(hw::Isa::kAvx2))
    want = hw::Isa::kAvx2;
  EXPECT_EQ(hw::kernels().isa, want) << "ORVANE_ISA=" << (asked ? asked : "(unset)");
  std::printf("vector unit in use: %s (widest on this CPU: %s)\n", hw::isa_name(hw::kernels().isa),
              hw::isa_name(hw::widest_isa()));
}

TEST_F(KernelsTest, UseIsaNeverGoesBeyondTheCpu) {
  EXPECT_TRUE(hw::isa_available(hw::Isa::kSse2));
  hw::use_isa(hw::Isa::kAvx512);
  EXPECT_EQ(hw::kernels().isa, hw::widest_isa());
  hw::use_isa(hw::Isa::kSse2);
  EXPECT_EQ(hw::kernels().isa, hw::Isa::kSse2);
  EXPECT_STREQ(hw::isa_name(hw::Isa::kAvx2), "avx2");
}

// The data of these tests tell the sums apart: the same products fused
// into multiply-adds, or summed in another order, come out different.
TEST(KernelsData, TellFusedAndReorderedSumsApart) {
  Fixture f(21, 64, 5, 6400 + 5);
  int fused = 0, reordered = 0;
  for (int i = 0; i < f.n; ++i) {
    const double *a = f.rows[static_cast<size_t>(i)], *b = f.cp[0];
    double s = 0.0, r = 0.0;
    for (int j = 0; j < 64; ++j) s = std::fma(a[j], b[j], s);
    for (int j = 63; j >= 0; --j) r += a[j] * b[j];
    const double want = plain_dot(a, b, 64);
    fused += s != want;
    reordered += r != want;
  }
  EXPECT_GT(fused, f.n / 3) << fused << " of " << f.n << " rows";
  EXPECT_GT(reordered, f.n / 3) << reordered << " of " << f.n << " rows";
}

// Every panel shape: whole groups of wide panels, 0 to 3 wide ones left,
// a narrow last panel of 2 or 4, a last panel of 5 to 7 in a wide one.
TEST_F(KernelsTest, PanelProductsHaveTheBitsOfThePlainLoop) {
  for (hw::Isa isa : units()) {
    hw::use_isa(isa);
    for (int p : {0, 1, 3, 17, 64}) {
      for (int k = 1; k <= 41; ++k) {
        Fixture f(21, p, k, static_cast<unsigned>(100 * p + k));
        const hw::DenseRows dense = f.dense();
        const hw::SparseRows sparse = f.sparse();
        const size_t stride = static_cast<size_t>(k) + 8;
        std::vector<double> one(stride), block(static_cast<size_t>(f.n) * stride), sp(stride);
        // every block length from 1 to n, so that the rows left over after
        // whole blocks of the unit's width are covered too
        for (int m = 1; m <= f.n; m += 4)
          f.panels.products_rows(dense, 0, m, block.data(), stride);
        f.panels.products_rows(dense, 0, f.n, block.data(), stride);
        for (int i = 0; i < f.n; ++i) {
          f.panels.products(dense, i, one.data());
          f.panels.products(sparse, i, sp.data());
          for (int l = 0; l < k; ++l) {
            const double want = plain_dot(f.rows[static_cast<size_t>(i)], f.cp[static_cast<size_t>(l)], p);
            const std::string where = std::string(hw::isa_name(isa)) + ", p = " + std::to_string(p) +
                                      ", k = " + std::to_string(k) + ", row " + std::to_string(i) +
                                      ", centre " + std::to_string(l);
            ASSERT_EQ(one[static_cast<size_t>(l)], want) << "one row, " << where;
            ASSERT_EQ(block[static_cast<size_t>(i) * stride + l], want) << "block, " << where;
            ASSERT_EQ(sp[static_cast<size_t>(l)], want) << "compressed, " << where;
          }
        }
      }
    }
  }
}

TEST_F(KernelsTest, SeedDistancesHaveTheBitsOfThePlainLoop) {
  for (hw::Isa isa : units()) {
    hw::use_isa(isa);
    for (int p : {0, 1, 5, 33}) {
      for (int k = 1; k <= 41; ++k) {
        Fixture f(19, p, k, static_cast<unsigned>(7 * p + k));
        std::vector<double> one(static_cast<size_t>(k)), block(static_cast<size_t>(f.n) * k);
        hw::kernels().seed_distances_rows(f.rows.data(), f.n, p, k, f.t.data(), block.data(),
                                          static_cast<size_t>(k));
        for (int i = 0; i < f.n; ++i) {
          hw::kernels().seed_distances(f.rows[static_cast<size_t>(i)], p, k, f.t.data(), one.data());
          for (int l = 0; l < k; ++l) {
            const double want = plain_sqdist(f.rows[static_cast<size_t>(i)], f.cp[static_cast<size_t>(l)], p);
            ASSERT_EQ(one[static_cast<size_t>(l)], want)
                << hw::isa_name(isa) << ", p = " << p << ", k = " << k << ", row " << i << ", seed " << l;
            ASSERT_EQ(block[static_cast<size_t>(i) * k + l], want)
                << "block, " << hw::isa_name(isa) << ", p = " << p << ", k = " << k << ", row " << i;
          }
        }
      }
    }
  }
}

// A block of rows reads only the rows it is given: a block that starts
// inside the data and ends at its last row leaves the other products alone.
TEST_F(KernelsTest, ABlockWritesOnlyItsRows) {
  for (hw::Isa isa : units()) {
    hw::use_isa(isa);
    Fixture f(23, 9, 13, 5);
    const hw::DenseRows dense = f.dense();
    const size_t stride = 13 + 8;
    std::vector<double> block(static_cast<size_t>(f.n) * stride, -1.0);
    f.panels.products_rows(dense, 5, f.n - 5, block.data() + 5 * stride, stride);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(block[static_cast<size_t>(i) * stride], -1.0) << hw::isa_name(isa);
    for (int i = 5; i < f.n; ++i)
      EXPECT_EQ(block[static_cast<size_t>(i) * stride + 12], plain_dot(f.rows[static_cast<size_t>(i)], f.cp[12], 9))
          << hw::isa_name(isa) << ", row " << i;
  }
}
