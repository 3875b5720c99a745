// Densities and statistics: chi-square quadratic forms, normal and
// normal-mixture densities, classification, and densities on the sphere.
#include "support/fixture.h"

#include "host.h"

#include <cmath>
#include <string>
#include <vector>

using orvtest::fill_full;
using orvtest::HostTest;
using orvtest::Matrix;
using orvtest::oom;

namespace {

// Passed to Rf_bessel_i to show that a NaN argument comes back as NaN.
const double kNaN = std::nan("");
const double kUnset = -12345.0;  // marks an output that must stay unwritten
// The logarithm is taken of 2 pi rounded to six decimals, as the library does. It exceeds the
// exact log 2 pi by about 1.1e-7, so expectations with tolerances near 1e-14 have to use this
// constant and not the exact one.
const double kLog2Pi = std::log(6.283186);
const double kPi = 3.14159265358979323846;

// A fixed symmetric positive definite 3 x 3 covariance, packed (lower by rows),
// and its full form.
const std::vector<double> kCov3 = {2.0, 0.3, 1.0, -0.4, 0.2, 1.5};

}  // namespace

// ---- chi-square forms ---------------------------------------------------------

class ChisqTest : public HostTest {};

// In the diag(4, 9) case x - mu is (2, 3), so the form is 4/4 + 9/9 = 2 and the determinant 36. In
// the first case the determinant is 4 * 9 - 1 * 1 = 35, which is the divisor of every entry of its
// inverse.
TEST_F(ChisqTest, WorkedExamplesAgreeAcrossTheFourForms) {
  struct Case {
    const char *name;
    int p;
    std::vector<double> packed, inverse_packed, x, mu;
    double stat, det;
  };
  const std::vector<Case> cases = {
      {"x equal to mu", 2, {4, 1, 9}, {9.0 / 35, -1.0 / 35, 4.0 / 35}, {1, 2}, {1, 2}, 0, 35},
      {"identity", 3, {1, 0, 1, 0, 0, 1}, {1, 0, 1, 0, 0, 1}, {1, 2, 3}, {0, 4, 1}, 9, 1},
      {"diag(4, 9)", 2, {4, 0, 9}, {0.25, 0, 1.0 / 9}, {3, 4}, {1, 1}, 2, 36},
      {"one dimension", 1, {4}, {0.25}, {5}, {2}, 9.0 / 4, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Matrix s(c.p, c.p), sinv(c.p, c.p);
    fill_full(c.packed, c.p, s);
    fill_full(c.inverse_packed, c.p, sinv);
    double det_full = kUnset, det_packed = kUnset;
    // A separate copy goes to the packed routine, so that comparing it with c.packed afterwards
    // shows whether the routine wrote to its input.
    std::vector<double> packed = c.packed;
    EXPECT_NEAR(chisqstat(c.p, c.x.data(), c.mu.data(), s.ptr(), &det_full), c.stat, 1e-14);
    EXPECT_NEAR(chisqstatlt(c.p, c.x.data(), c.mu.data(), packed.data(), &det_packed), c.stat, 1e-14);
    EXPECT_NEAR(chisqstatinv(c.p, c.x.data(), c.mu.data(), sinv.ptr()), c.stat, 1e-14);
    EXPECT_NEAR(chisqstatltinv(c.p, c.x.data(), c.mu.data(), c.inverse_packed.data()), c.stat, 1e-14);
    EXPECT_NEAR(det_full, c.det, 1e-12);
    EXPECT_NEAR(det_packed, c.det, 1e-12);
    EXPECT_EQ(packed, c.packed) << "the caller's packed S is kept";
    // Entry (i, j) of the lower triangle sits at i(i+1)/2 + j in packed storage, so (2, 1) is
    // element 4. The comparison is exact because the full matrix must come back untouched, not
    // merely close.
    for (int i = 0; i < c.p; ++i)
      for (int j = 0; j <= i; ++j) EXPECT_EQ(s[i][j], c.packed[i * (i + 1) / 2 + j]);
  }
  // Successful calls are silent, so one check after the loop covers all the cases.
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(ChisqTest, FullAndPackedAgreeOnAGeneralCovariance) {
  // Two copies are filled because matinv overwrites g with the inverse, while s must still hold
  // the covariance for chisqstat.
  Matrix s(3, 3), g(3, 3);
  fill_full(kCov3, 3, s);
  fill_full(kCov3, 3, g);
  double det_lu = 0;
  matinv(3, g.ptr(), &det_lu);  // the inverse by another road
  // The lower triangle of the inverse is gathered row by row, the same order as kCov3, which is
  // the layout chisqstatltinv is given.
  std::vector<double> ginv_packed;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j) ginv_packed.push_back(g[i][j]);
  const double x[3] = {1.5, -0.5, 2.0}, mu[3] = {0.2, 0.1, -0.3};
  double d1 = 0, d2 = 0;
  double full = chisqstat(3, x, mu, s.ptr(), &d1);
  double packed = chisqstatlt(3, x, mu, kCov3.data(), &d2);
  EXPECT_NEAR(full, packed, 1e-13);
  EXPECT_NEAR(full, chisqstatinv(3, x, mu, g.ptr()), 1e-13);
  EXPECT_NEAR(full, chisqstatltinv(3, x, mu, ginv_packed.data()), 1e-13);
  // Both factorisation routes must report the determinant of the covariance itself, not that of
  // its inverse; matinv supplies the reference value.
  EXPECT_NEAR(d1, det_lu, 1e-13);
  EXPECT_NEAR(d2, det_lu, 1e-13);
}

TEST_F(ChisqTest, CovarianceNotPositiveDefiniteGivesNoStatistic) {
  // This symmetric matrix has eigenvalues 3 and -1. The Cholesky factorisation passes the first
  // pivot, 1, and stops at the second, 1 - 2 * 2 = -3, which is why the messages below end in
  // error 2.
  Matrix s{{1, 2}, {2, 1}};
  const std::vector<double> packed = {1, 2, 1};
  const double x[2] = {1, 0}, mu[2] = {0, 0};
  double det = kUnset;
  EXPECT_TRUE(std::isnan(chisqstat(2, x, mu, s.ptr(), &det)));
  // A failed factorisation leaves the caller's determinant unwritten. The same variable goes to
  // the packed routine afterwards, so the second check still starts from the marker.
  EXPECT_EQ(det, kUnset);
  EXPECT_EQ(standin::printed(), "Problem in posymatinv: dpotrf error 2\n");
  EXPECT_EQ(s[1][1], 1) << "the caller's S is kept";
  // Without this the second message would be appended to the first and the exact comparison below
  // would not hold.
  standin::clear_printed();
  EXPECT_TRUE(std::isnan(chisqstatlt(2, x, mu, packed.data(), &det)));
  EXPECT_EQ(det, kUnset);
  EXPECT_EQ(standin::printed(), "Problem in pposymatinv: dpptrf error 2\n");
}

TEST_F(ChisqTest, OutOfMemoryGivesNoStatistic) {
  // Here fail is the ordinal of the allocation that is made to fail, and unit and func are the
  // names that the resulting message must carry. They show which nested routine noticed the
  // failure, so chisqstat with fail 5 is reported by chisqstatinv.
  struct Case {
    const char *routine;
    long fail;
    const char *unit, *func;
  };
  const std::vector<Case> cases = {
      {"chisqstat", 1, "chisqstat", "chisqstat"},      // row pointers
      {"chisqstat", 3, "chisqstat", "chisqstat"},      // second row
      {"chisqstat", 4, "inverse", "posymatinv"},       // the inverse's block
      {"chisqstat", 5, "chisqstat", "chisqstatinv"},   // the difference vector
      {"chisqstatlt", 1, "chisqstat", "chisqstatlt"},
      {"chisqstatlt", 2, "chisqstat", "chisqstatltinv"},
      {"chisqstatinv", 1, "chisqstat", "chisqstatinv"},
      {"chisqstatltinv", 1, "chisqstat", "chisqstatltinv"},
  };
  Matrix s{{4, 0}, {0, 9}};
  const double packed[3] = {4, 0, 9}, x[2] = {3, 4}, mu[2] = {1, 1};
  for (const auto &c : cases) {
    const std::string r = c.routine;
    SCOPED_TRACE(r + " failing allocation " + std::to_string(c.fail));
    standin::reset();
    double det = kUnset, q;
    standin::fail_allocation(c.fail);
    if (r == "chisqstat")
      q = chisqstat(2, x, mu, s.ptr(), &det);
    else if (r == "chisqstatlt")
      q = chisqstatlt(2, x, mu, packed, &det);
    else if (r == "chisqstatinv")
      q = chisqstatinv(2, x, mu, s.ptr());
    else
      q = chisqstatltinv(2, x, mu, packed);
    EXPECT_TRUE(std::isnan(q));
    // Calling rfind with position 0 is a prefix test: the message must open the output, though
    // more text may follow it.
    EXPECT_EQ(standin::printed().rfind(oom(c.unit, c.func), 0), 0u) << standin::printed();
    // The determinant is written once the factorisation has succeeded.
    bool factored = (r == "chisqstat" && c.fail == 5) || (r == "chisqstatlt" && c.fail == 2);
    // When only the later difference vector fails, the determinant is already out: 4 * 9 = 36. At
    // every earlier failure it keeps the marker, so a caller may find a valid determinant beside a
    // NaN statistic.
    EXPECT_EQ(det, factored ? 36 : kUnset);
    // Each early return has to release what was allocated before the failing request.
    EXPECT_EQ(standin::allocations_live(), 0);
  }
}

// ---- normal densities -------------------------------------------------------

class NormalTest : public HostTest {};

// The log-density is -q/2 - (p/2) log 2 pi - (1/2) log det. For diag(4, 9) at (2, 3) with mean 0,
// q = 4/4 + 9/9 = 2, which gives the -1, and with p = 2 the constant enters once in full.
TEST_F(NormalTest, LogDensityUsesTheLibrarysLogTwoPi) {
  struct Case {
    const char *name;
    int p;
    std::vector<double> x, mu, packed;
    double expected;
  };
  const std::vector<Case> cases = {
      {"standard at 0", 1, {0}, {0}, {1}, -0.9189385883375665},
      {"standard at 2", 1, {2}, {0}, {1}, -2 - 0.5 * kLog2Pi},
      {"diag(4, 9)", 2, {2, 3}, {0, 0}, {4, 0, 9}, -1 - kLog2Pi - 0.5 * std::log(36.0)},
      {"shifted mean", 2, {3, 4}, {1, 1}, {4, 0, 9}, -1 - kLog2Pi - 0.5 * std::log(36.0)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(dlmvnorm(c.x.data(), c.p, c.mu.data(), c.packed.data()), c.expected, 1e-15);
  }
  double zero = 0, one = 1;
  double exact_constant = -0.5 * std::log(2 * kPi);
  // Half of the 1.1e-7 difference in the logarithm, about 5.5e-8, separates the two constants. A
  // library moved to the exact 2 pi would fail here, as a reminder that published values change
  // with it.
  EXPECT_GT(std::fabs(dlmvnorm(&zero, 1, &zero, &one) - exact_constant), 1e-8)
      << "log 2 pi is taken from 2 pi rounded to 6.283186";
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(NormalTest, LogDensityOfACovarianceThatCannotBeInvertedIsNaN) {
  const double packed[3] = {1, 2, 1}, x[2] = {0, 0};
  // The same array serves as point and mean, so the quadratic form would be zero and the NaN can
  // come only from the failed factorisation.
  EXPECT_TRUE(std::isnan(dlmvnorm(x, 2, x, packed)));
  EXPECT_EQ(standin::printed(), "Problem in pposymatinv: dpptrf error 2\n");
}

// Only positive eigenvalues count. For diag(2, 3, 0) the zero is left out and the result is log 2
// + log 3 = log 6; the matrix (2.5, 1.5; 1.5, 2.5) has eigenvalues 4 and 1 and gives log 4. With
// no positive eigenvalue, as for the zero matrix or order 0, the result is -1e140.
TEST_F(NormalTest, LogDeterminantOfPositiveEigenvalues) {
  struct Case {
    const char *name;
    int p;
    std::vector<double> packed;
    double expected;
  };
  const std::vector<Case> cases = {
      {"diag(2, 3, 0)", 3, {2, 0, 3, 0, 0, 0}, 1.791759469228055},
      {"zero matrix", 2, {0, 0, 0}, -1e140},
      {"full rank", 2, {2.5, 1.5, 2.5}, std::log(4.0)},
      {"order 0", 0, {0}, -1e140},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // At -1e140 neighbouring doubles lie far more than 1e-14 apart, so for those cases this
    // tolerance demands the exact value.
    EXPECT_NEAR(logdeterminant(c.packed.data(), c.p), c.expected, 1e-14);
  }
  Matrix full(3, 3);
  fill_full(kCov3, 3, full);
  double det = 0;
  matinv(3, full.ptr(), &det);
  // For a positive definite matrix all the eigenvalues are counted, so the sum must equal the log
  // of the determinant found by matinv.
  EXPECT_NEAR(logdeterminant(kCov3.data(), 3), std::log(det), 1e-13);
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(NormalTest, LogDeterminantFailures) {
  const double packed[3] = {2.5, 1.5, 2.5};
  // Failure of the routine's own storage gives NaN, while the failed decomposition further down
  // gives 0 and a second message. A caller that looks only for NaN sees just the first kind.
  standin::fail_allocation(1);
  EXPECT_TRUE(std::isnan(logdeterminant(packed, 2)));
  EXPECT_EQ(standin::printed().rfind(oom("dlmvnorm", "logdeterminant"), 0), 0u);
  EXPECT_EQ(standin::allocations_live(), 0);
  // Allocation 3 is the eigen-decomposition's own: its failure is a failed decomposition.
  standin::reset();
  standin::fail_allocation(3);
  EXPECT_EQ(logdeterminant(packed, 2), 0.0);
  const std::string out = standin::printed();
  EXPECT_EQ(out.rfind(oom("eigens", "eigens"), 0), 0u) << out;
  EXPECT_NE(out.find("\nSerious error in log-determinant calculations\n"), std::string::npos) << out;
}

// The density lives on the subspace spanned by the eigenvectors with positive eigenvalues. For (1,
// 0; 0, 0) only the first coordinate counts, so (1, 5) and (1, -7) both give -1/2 - (1/2) log 2 pi
// = -1.4189. With no positive eigenvalue all the mass is at mu: 0 there and -1e140 elsewhere. In
// the full rank case (1, 1) lies along the eigenvector for 4, so q = 2/4 and the exponent is
// -0.25.
TEST_F(NormalTest, SingularLogDensity) {
  struct Case {
    const char *name;
    int p;
    std::vector<double> x, mu, packed;
    double expected;
  };
  const std::vector<Case> cases = {
      {"zero matrix at mu", 2, {1, 2}, {1, 2}, {0, 0, 0}, 0},
      {"zero matrix elsewhere", 2, {1, 2.5}, {1, 2}, {0, 0, 0}, -1e140},
      {"rank one", 2, {1, 5}, {0, 0}, {1, 0, 0}, -1.4189385883375665},
      {"rank one, other coordinate", 2, {1, -7}, {0, 0}, {1, 0, 0}, -1.4189385883375665},
      {"full rank", 2, {1, 1}, {0, 0}, {2.5, 1.5, 2.5}, -0.5 * std::log(4.0) - 0.25 - kLog2Pi},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(dlmvnorm_singular(c.x.data(), c.p, c.mu.data(), c.packed.data()), c.expected, 1e-14);
  }
  // Full rank: the same as the ordinary log-density.
  const double x[3] = {0.3, -1.2, 0.8}, mu[3] = {0, 0.5, 0};
  EXPECT_NEAR(dlmvnorm_singular(x, 3, mu, kCov3.data()), dlmvnorm(x, 3, mu, kCov3.data()), 1e-13);
  // A negative definite matrix is no covariance.
  const double negative[3] = {-1, 0, -2}, z[2] = {0, 0};
  // The point equals the mean, so the NaN depends on the matrix alone. Unlike a failed Cholesky
  // factorisation, this rejection prints nothing, as the check below confirms.
  EXPECT_TRUE(std::isnan(dlmvnorm_singular(z, 2, z, negative)));
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(NormalTest, SingularLogDensityWithoutADecomposition) {
  const double packed[3] = {2.5, 1.5, 2.5}, x[2] = {1, 1};
  // The first two allocations belong to dlmvnorm_singular and the third to the
  // eigen-decomposition, so the names in the message change at 3 while the result stays NaN.
  for (long fail = 1; fail <= 3; ++fail) {
    SCOPED_TRACE(fail);
    standin::reset();
    standin::fail_allocation(fail);
    EXPECT_TRUE(std::isnan(dlmvnorm_singular(x, 2, x, packed)));
    EXPECT_EQ(standin::printed().rfind(oom(fail < 3 ? "dlmvnorm" : "eigens",
                                           fail < 3 ? "dlmvnorm_singular" : "eigens"), 0), 0u);
    EXPECT_EQ(standin::allocations_live(), 0);
  }
}

TEST_F(NormalTest, MixtureDensityAndLikelihood) {
  Matrix mus{{0, 0}, {3, 1}};
  // One row per component, each holding a packed lower triangle: p(p+1)/2 = 3 entries for p = 2.
  // The block comes from the library's allocator and has to be given back with orv_free_matrix at
  // the end.
  double **sig = ORV_PACKED(2, 2, "test", "test");
  ASSERT_NE(sig, nullptr);
  const double s0[3] = {1, 0, 1}, s1[3] = {2, 0.5, 1};
  for (int j = 0; j < 3; ++j) {
    sig[0][j] = s0[j];
    sig[1][j] = s1[j];
  }
  const double x[2] = {1, 0.5};
  const double one[1] = {1};
  // One component with weight 1 reduces the mixture to the plain normal density, which ties
  // mixllhd to dlmvnorm before any weighting is involved.
  EXPECT_DOUBLE_EQ(mixllhd(2, 1, x, one, mus.ptr(), sig), std::exp(dlmvnorm(x, 2, mus[0], s0)));
  const double pi[2] = {0.3, 0.7};
  const double mix = 0.3 * std::exp(dlmvnorm(x, 2, mus[0], s0)) + 0.7 * std::exp(dlmvnorm(x, 2, mus[1], s1));
  EXPECT_DOUBLE_EQ(mixllhd(2, 2, x, pi, mus.ptr(), sig), mix);

  Matrix data{{1, 0.5}, {-1, 2}, {3, 3}};
  double total = 0;
  for (int o = 0; o < 3; ++o) total += std::log(mixllhd(2, 2, data[o], pi, mus.ptr(), sig));
  // The log-likelihood is the sum over observations of the log of the mixture density. With n = 1
  // only the first row is read, and that row equals x, so the next check expects exactly log(mix).
  EXPECT_DOUBLE_EQ(lnlikelihood(3, 2, 2, pi, data.ptr(), mus.ptr(), sig), total);
  EXPECT_DOUBLE_EQ(lnlikelihood(1, 2, 2, pi, data.ptr(), mus.ptr(), sig), std::log(mix));
  orv_free_matrix(sig);
}

// Mixtures of components with diagonal covariance D, against the closed form
// exp(-sum (x_i - mu_i)^2 / (2 D_i)) / ((2 pi)^(p/2) sqrt(det D)), with 2 pi as
// the library rounds it: a wrong normaliser or weighting shows here even where
// it is shared with the single-component density.
TEST_F(NormalTest, MixtureDensityMatchesTheClosedForm) {
  struct Component {
    std::vector<double> mu, diag;
  };
  struct Case {
    const char *name;
    int p;
    std::vector<double> pi;
    std::vector<Component> comps;
    std::vector<std::vector<double>> points;
  };
  const std::vector<Case> cases = {
      {"two identity components in the plane", 2, {0.3, 0.7},
       {{{0, 0}, {1, 1}}, {{3, 1}, {1, 1}}},
       {{1, 0.5}, {-1, 2}, {3, 3}}},
      {"identity and diag(4, 9)", 2, {0.6, 0.4},
       {{{0, 0}, {1, 1}}, {{1, -2}, {4, 9}}},
       {{1, 0.5}, {0, 0}, {2, -5}}},
      {"one identity component in three dimensions", 3, {1},
       {{{1, 2, 3}, {1, 1, 1}}},
       {{0, 0, 0}, {1, 2, 3}, {1.5, 2, 2}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int k = static_cast<int>(c.comps.size());
    const int n = static_cast<int>(c.points.size());
    Matrix mus(k, c.p), data(n, c.p);
    double **sig = ORV_PACKED(k, c.p, "test", "test");
    ASSERT_NE(sig, nullptr);
    for (int m = 0; m < k; ++m) {
      for (int i = 0; i < c.p; ++i) {
        mus[m][i] = c.comps[m].mu[i];
        // Diagonal entry i lands at i(i+1)/2 + i, so the variances for p = 2 go to elements 0 and
        // 2. The zeros are written explicitly so that no entry depends on what the allocator left
        // there.
        for (int j = 0; j <= i; ++j) sig[m][i * (i + 1) / 2 + j] = i == j ? c.comps[m].diag[i] : 0;
      }
    }
    double loglik = 0;
    for (int o = 0; o < n; ++o) {
      double want = 0;
      for (int m = 0; m < k; ++m) {
        double q = 0, det = 1;
        for (int i = 0; i < c.p; ++i) {
          // The point is copied again for each component, which is harmless, but it must be in
          // place before mixllhd reads data[o] after the component loop.
          data[o][i] = c.points[o][i];
          const double d = c.points[o][i] - c.comps[m].mu[i];
          q += d * d / c.comps[m].diag[i];
          det *= c.comps[m].diag[i];
        }
        // For the point (1, 0.5) and an identity component at the origin, q = 1.25 and the term is
        // pi * exp(-0.625 - log 2 pi). Keeping the normaliser inside the exponent lets it use the
        // rounded constant for any p.
        want += c.pi[m] * std::exp(-q / 2 - c.p * kLog2Pi / 2) / std::sqrt(det);
      }
      // The tolerance is relative because densities shrink quickly with distance, and a fixed one
      // would accept a wrong value far from the means.
      EXPECT_NEAR(mixllhd(c.p, k, data[o], c.pi.data(), mus.ptr(), sig), want, 1e-14 * want)
          << "point " << o;
      loglik += std::log(want);
    }
    EXPECT_NEAR(lnlikelihood(n, c.p, k, c.pi.data(), data.ptr(), mus.ptr(), sig), loglik,
                1e-14 * std::fabs(loglik));
    orv_free_matrix(sig);
  }
  EXPECT_EQ(standin::printed(), "");
}

// All three covariances are the identity, and components 0 and 2 coincide, so with equal weights
// 0.2 they tie exactly and the lower index must win. The point (2, 2) is at squared distance 8
// from both (0, 0) and (4, 4), so there the weights alone decide. With k = 0 the answer is 0,
// which is therefore no proof that a component exists.
TEST_F(NormalTest, ClassifyPicksTheMostProbableComponent) {
  Matrix mus{{0, 0}, {4, 4}, {0, 0}};
  double **sig = ORV_PACKED(3, 2, "test", "test");
  ASSERT_NE(sig, nullptr);
  for (int i = 0; i < 3; ++i) {
    sig[i][0] = 1;
    sig[i][1] = 0;
    sig[i][2] = 1;
  }
  struct Case {
    const char *name;
    std::vector<double> x, pi;
    int k, expected;
  };
  const std::vector<Case> cases = {
      {"near component 1", {3.5, 4.2}, {0.5, 0.5, 0}, 2, 1},
      {"near component 0", {0.1, -0.3}, {0.5, 0.5, 0}, 2, 0},
      {"identical components tie to the lower index", {0.2, 0.2}, {0.2, 0.6, 0.2}, 3, 0},
      {"weight 0 never wins", {0, 0}, {0, 1, 0}, 2, 1},
      {"a heavier weight can outweigh distance", {2, 2}, {0.01, 0.99, 0}, 2, 1},
      {"no components", {0, 0}, {1}, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify(c.x.data(), 2, c.k, c.pi.data(), mus.ptr(), sig), c.expected);
  }
  // A component whose covariance cannot be inverted scores NaN and never wins.
  sig[0][1] = 2;  // (1, 2; 2, 1)
  // The point lies on the mean of component 0, which would win if its covariance were usable;
  // choosing 1 shows that a NaN score is passed over even when it comes first.
  const double x[2] = {0, 0}, pi[2] = {0.5, 0.5};
  EXPECT_EQ(classify(x, 2, 2, pi, mus.ptr(), sig), 1);
  EXPECT_EQ(standin::printed(), "Problem in pposymatinv: dpptrf error 2\n");
  sig[0][1] = 0;
  // Without its scratch storage it reads the components directly.
  standin::clear_printed();
  const double y[2] = {3.5, 4.2};
  // Losing the scratch storage costs a message but not the answer: (3.5, 4.2) is still assigned to
  // the component at (4, 4).
  standin::fail_allocation(1);
  EXPECT_EQ(classify(y, 2, 2, pi, mus.ptr(), sig), 1);
  EXPECT_EQ(standin::printed().rfind(oom("classify", "classify"), 0), 0u);
  orv_free_matrix(sig);
}

// ---- directional densities --------------------------------------------------

class DirectionalTest : public HostTest {};

// Each row is divided by its length, so (3, 4) with length 5 becomes (0.6, 0.8). A zero row has no
// direction and turns into NaN, which callers must expect. With zero columns nothing is written.
TEST_F(DirectionalTest, MakeUnitScalesRows) {
  Matrix x{{3, 4}, {0, 0}, {-1, 0}};
  make_unit(x.ptr(), 3, 2);
  EXPECT_DOUBLE_EQ(x[0][0], 0.6);
  EXPECT_DOUBLE_EQ(x[0][1], 0.8);
  EXPECT_TRUE(std::isnan(x[1][0]) && std::isnan(x[1][1]));
  EXPECT_EQ(x[2][0], -1);
  Matrix y{{3, 4}};
  make_unit(y.ptr(), 1, 0);
  EXPECT_EQ(y[0][0], 3);
}

// Arguments below 1e-5, zero and negatives included, are replaced by 1e-4, while 1e-5 itself
// passes unchanged. The result therefore is not monotone near the threshold: 1e-6 is evaluated at
// a larger argument than 5e-5.
TEST_F(DirectionalTest, BesselArgumentGuard) {
  struct Case { double x, reaches; };
  for (const Case &c : std::vector<Case>{{1e-6, 1e-4}, {-3, 1e-4}, {0, 1e-4}, {5e-5, 5e-5}, {1e-5, 1e-5}, {2.5, 2.5}}) {
    SCOPED_TRACE(c.x);
    // The last argument picks the form: 1 is the plain function, 2 the one multiplied by exp(-x).
    for (double expo : {1.0, 2.0}) EXPECT_EQ(besselI(c.x, 1.5, expo), Rf_bessel_i(c.reaches, 1.5, expo));
  }
}

TEST_F(DirectionalTest, HostBesselFunctionMatchesClosedForms) {
  // Half-integer orders in closed form, unscaled and exponentially scaled:
  //  I_1/2 = c sinh x, I_-1/2 = c cosh x, I_3/2 = c (cosh x - sinh x / x), c = sqrt(2 / (pi x)).
  for (double x : {1e-4, 0.5, 3.0, 50.0, 700.0, 1000.0, 5000.0, 12000.0, 1e5}) {
    SCOPED_TRACE(x);
    // Working with exp(-2x) keeps the references finite where sinh and cosh themselves would
    // overflow, as they do at x = 1000.
    double c = std::sqrt(2 / (kPi * x)), e = std::exp(-2 * x);
    double sh = (1 - e) / 2, ch = (1 + e) / 2;  // sinh and cosh times exp(-x)
    // For x = 1e-4 the difference 1 - exp(-2x) is about 2e-4 and has lost some four digits, too
    // many for a relative tolerance of 1e-13, so sinh is called directly.
    if (x < 1e-3) sh = std::sinh(x) * std::exp(-x);
    EXPECT_NEAR(Rf_bessel_i(x, 0.5, 2), c * sh, 1e-13 * c * sh);
    EXPECT_NEAR(Rf_bessel_i(x, -0.5, 2), c * ch, 1e-13 * c * ch);
    if (x >= 0.5) {  // below, the closed form itself loses digits to cancellation
      double three_halves = x < 1 ? c * std::exp(-x) * (std::cosh(x) - std::sinh(x) / x) : c * (ch - sh / x);
      EXPECT_NEAR(Rf_bessel_i(x, 1.5, 2), three_halves, 1e-13 * three_halves);
    }
    // The unscaled function grows like exp(x), which leaves the double range near x = 709. It is
    // finite at 700 and must be infinite from the next tested argument, 1000, onwards.
    if (x <= 700) {
      EXPECT_NEAR(Rf_bessel_i(x, 0.5, 1), c * std::sinh(x), 1e-13 * c * std::sinh(x));
      EXPECT_NEAR(Rf_bessel_i(x, -0.5, 1), c * std::cosh(x), 1e-13 * c * std::cosh(x));
    } else {
      EXPECT_TRUE(std::isinf(Rf_bessel_i(x, 0.5, 1)));
    }
  }
  EXPECT_TRUE(std::isnan(Rf_bessel_i(-1, 0.5, 1)));
  EXPECT_TRUE(std::isnan(Rf_bessel_i(kNaN, 0.5, 1)));
  EXPECT_DOUBLE_EQ(Rf_bessel_i(2, -2, 1), Rf_bessel_i(2, 2, 1)) << "integer orders are symmetric";
}

TEST_F(DirectionalTest, HostScaledBesselHoldsItsRecurrenceForLargeArguments) {
  // I_{nu-1} - I_{nu+1} = (2 nu / x) I_nu, for orders small and large beside x.
  for (double x : {800.0, 10999.0, 11001.0, 20000.0, 3e5}) {
    for (double nu : {1.0, 7.5, 100.0, 300.0, 2000.0}) {
      if (nu > x) continue;  // exp(-x) I_nu(x) would underflow
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(nu));
      double lo = Rf_bessel_i(x, nu - 1, 2), mid = Rf_bessel_i(x, nu, 2), hi = Rf_bessel_i(x, nu + 1, 2);
      ASSERT_TRUE(std::isfinite(mid) && mid > 0);
      // Dividing by the middle term removes the overall scale, so this checks the ratios between
      // orders. For x = 800 and nu = 1 the expected value is 0.0025.
      EXPECT_NEAR((lo - hi) / mid, 2 * nu / x, 1e-9 * (2 * nu / x));
    }
  }
  for (double nu : {0.0, 50.0, 300.0}) {  // no step where the method changes
    // The two arguments are adjacent doubles, so the function itself hardly moves and any visible
    // jump comes from the change of method.
    double at = Rf_bessel_i(11000, nu, 2), beyond = Rf_bessel_i(std::nextafter(11000.0, 2e4), nu, 2);
    EXPECT_NEAR(beyond / at, 1, 1e-14) << nu;
  }
}

TEST_F(DirectionalTest, LargeArgumentApproximation) {
  // Order 1/2: the series is exactly 1 and the leading term is returned.
  for (double k : {0.1, 2.0, 30.0}) {
    SCOPED_TRACE(k);
    // The third argument selects the form: 0 returns the value and 1 its logarithm. Both carry the
    // rounded 2 pi.
    EXPECT_DOUBLE_EQ(Iaprx(k, 0.5, 0), (1 / std::sqrt(6.283186 * k)) * std::exp(k));
    EXPECT_DOUBLE_EQ(Iaprx(k, 0.5, 1), k - 0.5 * std::log(6.283186 * k));
  }
  // The series is not positive: the host's function, unscaled when nu >= kappa ...
  EXPECT_EQ(Iaprx(1, 10, 0), Rf_bessel_i(1, 10, 1));
  EXPECT_EQ(Iaprx(1, 10, 1), std::log(Rf_bessel_i(1, 10, 1)));
  EXPECT_EQ(Iaprx(1e-6, 10, 0), Rf_bessel_i(1e-4, 10, 1)) << "guarded argument";
  // ... and scaled back otherwise.
  EXPECT_NEAR(Iaprx(10, 6, 0), std::cyl_bessel_i(6.0, 10.0), 1e-12 * std::cyl_bessel_i(6.0, 10.0));
  EXPECT_NEAR(Iaprx(10, 6, 1), std::log(std::cyl_bessel_i(6.0, 10.0)), 1e-12);
  // exp(900) is beyond the double range, so the logarithm has to be built as the log of the scaled
  // value plus 900, not by taking the log of the product.
  EXPECT_NEAR(Iaprx(900, 60, 1), std::log(Rf_bessel_i(900, 60, 2)) + 900, 1e-12)
      << "the log form does not overflow";
  // Positive series: the approximation, close to the function for a large argument.
  double approx = Iaprx(50, 10, 0), exact = std::cyl_bessel_i(10.0, 50.0);
  // Inequality shows that the series was used and not the host's function; the next check bounds
  // the price of that at ten percent.
  EXPECT_NE(approx, exact);
  EXPECT_NEAR(approx / exact, 1, 0.1);
  // A large argument: the function itself, but for the rounded 2 pi in its leading term.
  const double rounding = 0.5 * (kLog2Pi - std::log(2 * kPi));
  EXPECT_NEAR(Iaprx(2000, 1, 1), std::log(Rf_bessel_i(2000, 1, 2)) + 2000 - rounding, 1e-11);
}

TEST_F(DirectionalTest, MeanResultantRatio) {
  // d = 3: both orders take the series, giving 1 - 1/kappa.
  EXPECT_NEAR(adk(3, 20), 0.95, 1e-13);
  EXPECT_NEAR(adk(3, 100), 0.99, 1e-13);
  // d = 2 at a large kappa: close to I_1 / I_0.
  double k = 200;
  // The leading terms cancel in the ratio, and with them the rounding of 2 pi, so no correction is
  // needed here.
  EXPECT_NEAR(adk(2, k), std::cyl_bessel_i(1.0, k) / std::cyl_bessel_i(0.0, k), 1e-9);
}

TEST_F(DirectionalTest, UnitSphereConstant) {
  struct Case { int p; double expected; };
  for (const Case &c : std::vector<Case>{{2, -1.837877176675133},
                                         {4, -2.9826071727903205},
                                         {1, -1.7328679513998633},
                                         {3, -3.165280019966832},
                                         {0, 0}}) {
    // For even p this is log((p/2)!) - (p/2) log 2 pi with the rounded constant: p = 4 gives log 2
    // - 2 * 1.837877 = -2.982607.
    EXPECT_NEAR(dunit_sphere(c.p), c.expected, 1e-14) << c.p;
  }
  // Up to p = 341 the product (p/2)(p/2 - 1)... is finite and its log is the
  // result to the last bit, also in the dimensions just below the overflow.
  for (const Case &c : std::vector<Case>{{300, 329.33852934815371},
                                         {319, 359.11193174943293},
                                         {330, 377.70368536224049},
                                         {336, 387.54399941239171},
                                         {341, 395.09195728239104}}) {
    // Equality is exact on purpose. Even a reordering of the multiplications can move the last bit
    // and fail this check.
    EXPECT_EQ(dunit_sphere(c.p), c.expected) << c.p;
  }
  // Every dimension, and the large ones stay finite: log Gamma(p/2 + 1) -
  // (p/2) LOG2PI, odd p with the library's Gamma(3/2).
  const double odd = std::log(0.8862269743130142 / std::sqrt(kPi));
  // The list spans the point where the product overflows: p = 340 gives 170!, about 7.3e306 and
  // still a finite double, whereas 171! is not, so larger dimensions need a route through
  // logarithms.
  for (int p : {300, 319, 330, 336, 340, 341, 344, 400, 1001, 5000}) {
    double h = 0.5 * p;
    double expected = std::lgamma(h + 1) - h * kLog2Pi + (p % 2 ? odd : 0);
    EXPECT_NEAR(dunit_sphere(p), expected, 1e-12 * std::fabs(expected)) << p;
  }
}

TEST_F(DirectionalTest, LangevinLogDensities) {
  const double x[2] = {1, 0}, mu[2] = {0.6, 0.8};
  EXPECT_EQ(logdlang(x, mu, 0, -1.25, 2), -1.25);
  // The log-density is the given constant plus kappa times the dot product: 2 * 0.6 = 1.2. With
  // kappa = 0, as above, only the constant remains.
  EXPECT_DOUBLE_EQ(logdlang(x, mu, 2, -1, 2), -1 + 1.2);
  // p = 3: the constant of a 2-component vector (von Mises): 1 / (2 pi I_0(kappa)),
  // taken through the series, which is accurate for a large kappa.
  const double x3[3] = {0.6, 0.8, 0}, mu3[3] = {1, 0, 0};
  double k = 50;
  const double rounding = 0.5 * (kLog2Pi - std::log(2 * kPi));  // of 2 pi in the series' leading term
  // The rounding is added here because the log of the Bessel function enters the constant with a
  // minus sign.
  EXPECT_NEAR(llikecoL(x3, mu3, k, 3),
              k * 0.6 - kLog2Pi - std::log(std::cyl_bessel_i(0.0, k)) + rounding, 3e-8);
  // p = 4: kappa / (4 pi sinh kappa) for 3-component vectors.
  const double x4[4] = {0, 1, 0, 0}, mu4[4] = {0, 0.5, 0.5, 0};
  k = 10;
  // The series drops the exp(-kappa) part of sinh, a relative error near exp(-20) at kappa = 10,
  // and the rounded 2 pi adds about 5.5e-8; the tolerance covers both. Only the dot product 0.5
  // enters the expectation, so mu4 need not have unit length.
  EXPECT_NEAR(llikecoL(x4, mu4, k, 4), k * 0.5 + std::log(k / (4 * kPi * std::sinh(k))), 1e-6);
  EXPECT_EQ(standin::printed(), "");
}
