// Inputs that once crashed, hung or misbehaved under the fuzz targets, kept
// as plain cases (the raw inputs are replayed by scripts/fuzz.sh too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using orvtest::counter_file;
using orvtest::ScratchDir;

// The random starts write their counter file into the working directory.
using RegressionTest = orvtest::ScratchDirTest;

// Random starts whose criterion is NaN or overflows never became the best
// start, and the labels were then copied from never-written scratch.  Each
// label must name one of the k seeds.
TEST_F(RegressionTest, RandomStartsWithoutFiniteCriterionKeepValidLabels) {
  struct Case {
    const char *what;
    std::vector<std::vector<double>> rows;
    int k;
  };
  const std::vector<Case> cases = {
      {"one NaN row, k = 1", {{kNaN, kNaN}}, 1},
      {"distances overflow", {{1e200, 0}, {-1e200, 0}, {3e200, 0}, {0, 2e200}}, 2},
      {"NaN beside finite rows", {{1, 0}, {kNaN, 1}, {0, 1}, {1, 1}}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.rows.size()), p = 2;
    orvtest::Matrix x(n, p), seeds(c.k, p);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < p; ++j) x[i][j] = c.rows[static_cast<size_t>(i)][static_cast<size_t>(j)];
    std::vector<int> labels(static_cast<size_t>(n), -7);
    double best = 0.0;
    const int status = rand_inits(x.ptr(), n, p, c.k, seeds.ptr(), labels.data(), 3, &best);
    EXPECT_EQ(status, 0);
    for (int l : labels) {
      EXPECT_GE(l, 0);
      EXPECT_LT(l, c.k);
    }
  }
}

// Data that admit no start giving every seed a member are given up after
// the first thrown-away start.  Rows with a NaN or an infinite coordinate
// can only ever fall to the first seed, and rows of no coordinates are all
// the same row; both were once counted as distinct rows, so the redrawing
// ran to its bound of ten thousand thrown-away starts.
TEST_F(RegressionTest, HopelessRandomStartsAreGivenUpAtOnce) {
  struct Case {
    const char *what;
    std::vector<std::vector<double>> rows;
    int p, k;
  };
  const std::vector<Case> cases = {
      {"one finite row among NaN rows, k = 3", {{kNaN, 0}, {kNaN, 1}, {1, kNaN}, {1, 2}}, 2, 3},
      {"infinite rows, k = 3", {{kInf, 0}, {-kInf, 0}, {0, kInf}, {1, 1}}, 2, 3},
      {"rows of no coordinates, k = 2", {{}, {}, {}, {}}, -1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;  // a fresh counter file for each case
    ASSERT_TRUE(scratch.ok());
    const int n = static_cast<int>(c.rows.size());
    const int cols = c.p > 0 ? c.p : 0;
    orvtest::Matrix x(n, cols), seeds(c.k, cols);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < cols; ++j) x[i][j] = c.rows[static_cast<size_t>(i)][static_cast<size_t>(j)];
    std::vector<int> labels(static_cast<size_t>(n), 0);
    double best = 0.0;
    const int status = rand_inits(x.ptr(), n, c.p, c.k, seeds.ptr(), labels.data(), 2, &best);
    EXPECT_EQ(status, ORV_STATUS_NOSEEDS);
    EXPECT_EQ(counter_file(), "1 1\n") << "more than one start was thrown away";
    EXPECT_EQ(best, 1e140);
  }
}

// k < 1 seeds: no start can be made; nothing is read through the empty seed
// matrix and the labels are left alone.
TEST_F(RegressionTest, RandomStartsWithoutSeedsMakeNoStart) {
  orvtest::Matrix x{{1, 0}, {0, 1}, {1, 1}};
  for (int k : {0, -2}) {
    SCOPED_TRACE(k);
    orvtest::Matrix seeds(0, 2);
    std::vector<int> labels(3, -7);
    double best = 0.0;
    EXPECT_EQ(rand_inits(x.ptr(), 3, 2, k, seeds.ptr(), labels.data(), 3, &best),
              ORV_STATUS_NOSEEDS);
    EXPECT_EQ(best, 1e140);
    EXPECT_EQ(labels, std::vector<int>(3, -7));
  }
}

// LAPACK's dsyevr never returned on a matrix holding NaN or an infinite
// value.  Such a matrix is refused as an illegal argument, with LAPACK's
// message, and the outputs stay unwritten.
TEST_F(RegressionTest, EigenDecompositionRefusesNonFiniteMatrices) {
  const std::vector<std::vector<double>> packed = {
      {1, kNaN, 2},             // NaN off the diagonal
      {kInf, 0, 1},             // infinite diagonal
      {kNaN, -8, -8, -8, -8, -8, -8, -8, -8, -8},  // the fuzz input, 4 x 4
  };
  for (const auto &ap : packed) {
    const int n = ap.size() == 3 ? 2 : 4;
    std::vector<double> vecs(static_cast<size_t>(n * n), -1.0), vals(static_cast<size_t>(n), -1.0);
    standin::clear_printed();
    EXPECT_EQ(eigens(ap.data(), vecs.data(), vals.data(), n), -5);
    EXPECT_NE(standin::printed().find("info = -5"), std::string::npos);
    EXPECT_EQ(vals, std::vector<double>(static_cast<size_t>(n), -1.0));
    EXPECT_EQ(vecs, std::vector<double>(static_cast<size_t>(n * n), -1.0));
    // logdeterminant goes through the same decomposition.
    standin::clear_printed();
    EXPECT_EQ(logdeterminant(ap.data(), n), 0.0);
    EXPECT_NE(standin::printed().find("Serious error in log-determinant calculations"),
              std::string::npos);
  }
}

// dsyevr did not return on some finite matrices whose entries span nearly
// the whole range of doubles, at any overall scale.  They are refused like the
// non-finite ones; a wide spread short of 2^1000 is still decomposed.
TEST_F(RegressionTest, EigenDecompositionRefusesEntriesSpanningTheDoubleRange) {
  const double kMax = std::numeric_limits<double>::max();
  struct Case {
    const char *what;
    int n;
    std::vector<double> packed;  // lower triangle by rows
  };
  const std::vector<Case> refused = {
      {"the fuzz input, 6 x 6", 6,
       {1966080, 1e154, -kMax, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8, -8}},
      {"3 x 3 near overflow", 3, {5.75, -3.375, -kMax, -1e154, 5.375, -kMax}},
      {"3 x 3 near underflow", 3,
       {1.4404960087564492e-292, -8.4550852687878539e-293, -4503599627370495.5, -2.5052104500112161e-139,
        1.3465506168810286e-292, -4503599627370495.5}},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.what);
    std::vector<double> vecs(static_cast<size_t>(c.n * c.n), -1.0), vals(static_cast<size_t>(c.n), -1.0);
    standin::clear_printed();
    EXPECT_EQ(eigens(c.packed.data(), vecs.data(), vals.data(), c.n), -5);
    EXPECT_NE(standin::printed().find("info = -5"), std::string::npos);
    EXPECT_EQ(vals, std::vector<double>(static_cast<size_t>(c.n), -1.0));
  }
  // diag(2^500, 2^-499): a spread of 2^999, still taken, eigenvalues exact.
  const std::vector<double> wide = {std::ldexp(1.0, 500), 0.0, std::ldexp(1.0, -499)};
  std::vector<double> vecs(4, -1.0), vals(2, -1.0);
  EXPECT_EQ(eigens(wide.data(), vecs.data(), vals.data(), 2), 0);
  EXPECT_EQ(vals, (std::vector<double>{std::ldexp(1.0, 500), std::ldexp(1.0, -499)}));
}

// dgesdd did not return either on such a matrix; the polar start with
// projection reached it from the clustering entry with NaN data.
TEST_F(RegressionTest, SingularValueDecompositionRefusesNonFiniteMatrices) {
  for (double bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    orvtest::Matrix x{{1, 2, 3}, {4, bad, 6}, {7, 8, 10}};
    orvtest::Matrix u(3, 3, -1.0), v(3, 3, -1.0);
    std::vector<double> d(3, -1.0);
    EXPECT_EQ(svdd(x.ptr(), 3, 3, d.data(), u.ptr(), v.ptr()), -4);
    EXPECT_EQ(d, std::vector<double>(3, -1.0));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(v[i][j], -1.0);
  }
  // The whole road: polar start with projection on NaN data.  The
  // projection's decomposition refuses the NaN row, so the polar start fails
  // (status 1) and the best random start stands.  The cluster holding the
  // NaN row has a NaN mean direction that no row is closest to, so the
  // iteration finds it empty (fault 1).
  orvtest::Matrix x{{kNaN, kNaN, kNaN}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
  orvtest::Matrix centres(2, 3);
  std::vector<int> labels(5, -7), sizes(2, -7);
  std::vector<double> rbar(2, -1.0);
  int ifault = -9;
  const int status = run_orvane_fit(x.ptr(), 5, 3, centres.ptr(), 2, labels.data(), 10,
                                    rbar.data(), sizes.data(), 2, 1, 1, &ifault);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ifault, 1);
  EXPECT_EQ(standin::printed(), "Finished Random Starts\n");
}

// The deviates' rejection loops never accepted with a NaN shape: the first
// inputs the deviates target made hung in rstudent (with a cached normal
// deviate waiting) and in rbeta.  They return NaN at once, without a draw and
// leaving the cache alone; an alarm ends the program should one hang again.
TEST_F(RegressionTest, DeviatesWithNaNParametersReturnAtOnce) {
  struct Case {
    const char *what;
    double (*call)();
    bool nan;  // NaN, or else INT_MIN (the counts' "no value")
  };
  const std::vector<Case> cases = {
      {"rstudent(NaN)", [] { return rstudent(kNaN); }, true},
      {"rbeta(NaN, NaN)", [] { return rbeta(kNaN, kNaN); }, true},
      {"rf(NaN, NaN)", [] { return rf(kNaN, kNaN); }, true},
      {"rpois(NaN)", [] { return double(rpois(kNaN)); }, false},
  };
  alarm(20);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setseed(0);
    ixxx1 = 1;
    rxxx1 = 0.25;
    const double v = c.call();
    EXPECT_TRUE(c.nan ? std::isnan(v) : v == double(INT_MIN)) << v;
    EXPECT_EQ(ixxx1, 1);
    EXPECT_EQ(rxxx1, 0.25);
    setseed(0);
    const int first = genseed();
    setseed(0);
    c.call();
    EXPECT_EQ(genseed(), first) << "no draw";
  }
  alarm(0);
  ixxx1 = 0;
}

}  // namespace
