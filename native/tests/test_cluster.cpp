// Mean-direction clustering: the iteration, its two transfer stages, the
// cluster summaries and the normalisations of rows and vectors.
#include "support/fixture.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using orvtest::HostTest;
using orvtest::is_oom_report;
using orvtest::Matrix;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kPi = 3.14159265358979323846;

// Rows (cos a, sin a) for angles a in degrees.
void fill_circle(Matrix &m, const std::vector<double> &degrees) {
  for (size_t i = 0; i < degrees.size(); ++i) {
    m[static_cast<int>(i)][0] = std::cos(degrees[i] * kPi / 180.0);
    m[static_cast<int>(i)][1] = std::sin(degrees[i] * kPi / 180.0);
  }
}

// The sum of the rows carrying label l.
std::vector<double> member_sum(Matrix &x, const std::vector<int> &labels, int l) {
  std::vector<double> s(static_cast<size_t>(x.cols()), 0.0);
  for (int i = 0; i < x.rows(); ++i)
    if (labels[static_cast<size_t>(i)] == l)
      for (int j = 0; j < x.cols(); ++j) s[static_cast<size_t>(j)] += x[i][j];
  return s;
}

double norm2(const std::vector<double> &v) {
  double s = 0.0;
  for (double e : v) s += e * e;
  return s;
}

// Checks that sizes, centres and lengths describe the partition in labels:
// centre l is the unit-length mean of its members and rbar[l] the length of
// that mean.
void expect_consistent(Matrix &x, Matrix &c, const std::vector<int> &labels,
                       const std::vector<int> &nc, const std::vector<double> &rbar) {
  for (int l = 0; l < c.rows(); ++l) {
    int m = 0;
    for (int lab : labels) m += lab == l;
    EXPECT_EQ(nc[static_cast<size_t>(l)], m) << "cluster " << l;
    std::vector<double> mean = member_sum(x, labels, l);
    for (double &e : mean) e /= m;
    const double len = std::sqrt(norm2(mean));
    EXPECT_NEAR(rbar[static_cast<size_t>(l)], len, 1e-12) << "cluster " << l;
    for (int j = 0; j < x.cols(); ++j)
      EXPECT_NEAR(c[l][j], mean[static_cast<size_t>(j)] / len, 1e-12) << "cluster " << l;
  }
}

// Result of one call of the iteration.
struct Outcome {
  std::vector<int> labels, nc;
  std::vector<double> rbar;
  int ifault = -99;
};

Outcome run_orvane_iter(Matrix &x, Matrix &c, int iter) {
  Outcome r;
  r.labels.assign(static_cast<size_t>(x.rows()), -7);
  r.nc.assign(static_cast<size_t>(c.rows()), -7);
  r.rbar.assign(static_cast<size_t>(c.rows()), -7.0);
  orvane(x.ptr(), x.rows(), x.cols(), c.ptr(), c.rows(), r.labels.data(), r.nc.data(), iter,
         &r.ifault, r.rbar.data());
  return r;
}

class ClusterTest : public HostTest {};

}  // namespace

// ---------------------------------------------------------------------------
// Small vector routines

TEST_F(ClusterTest, UnitnormSphereScalesAndReturnsLength) {
  struct Case {
    std::vector<double> v, expected;
    int p;
    double length;
  };
  const Case cases[] = {
      {{3, 4}, {0.6, 0.8}, 2, 5},
      {{0, -2, 0}, {0, -1, 0}, 3, 2},
      {{3, 4}, {3, 4}, 0, 0},         // p = 0: nothing happens
      {{0, 0, 0}, {0, 0, 0}, 3, 0},   // no direction: left as it is, not 0/0
  };
  for (const Case &t : cases) {
    std::vector<double> v = t.v;
    EXPECT_EQ(unitnorm_sphere(v.data(), t.p), t.length);
    for (size_t j = 0; j < v.size(); ++j) EXPECT_EQ(v[j], t.expected[j]);
  }
}

TEST_F(ClusterTest, Dotproduct) {
  const double a[] = {1, 2, 3}, b[] = {4, -5, 6};
  EXPECT_EQ(dotproduct(a, b, 3), 12.0);
  EXPECT_EQ(dotproduct(a, b, 1), 4.0);
  EXPECT_EQ(dotproduct(a, b, 0), 0.0);
  EXPECT_EQ(dotproduct(a, b, -2), 0.0);
}

// ---------------------------------------------------------------------------
// The iteration: initial assignment and fault codes

// With an iteration limit of 0 the labels are the closest-centre assignment;
// the ties follow fixed rules.
TEST_F(ClusterTest, InitialAssignmentTies) {
  struct Case {
    const char *what;
    std::vector<std::vector<double>> centres;
    int expected;  // label of observation 0 at (0, 0)
  };
  const Case cases[] = {
      {"0 and 1 tie: 1 wins", {{1, 0}, {0, 1}, {5, 5}}, 1},
      {"0 nearest", {{1, 0}, {0, 2}, {5, 5}}, 0},
      {"2 at the smallest distance stays second", {{1, 0}, {0, 2}, {-1, 0}}, 0},
      {"2 at the tied smallest distance of 0 and 1", {{1, 0}, {0, 1}, {0, -1}}, 1},
      {"2 strictly nearest", {{1, 0}, {0, 2}, {0.5, 0}}, 2},
      {"3 nearest, after 2 became second", {{3, 0}, {0, 3}, {0, 2}, {0, -1}}, 3},
  };
  for (const Case &t : cases) {
    const int k = static_cast<int>(t.centres.size());
    // Observation 0 is probed; one observation sits on each centre so that no
    // cluster is empty.
    Matrix x(k + 1, 2);
    Matrix c(k, 2);
    for (int l = 0; l < k; ++l) {
      c[l][0] = t.centres[static_cast<size_t>(l)][0];
      c[l][1] = t.centres[static_cast<size_t>(l)][1];
      x[l + 1][0] = c[l][0];
      x[l + 1][1] = c[l][1];
    }
    Outcome r = run_orvane_iter(x, c, 0);
    EXPECT_EQ(r.labels[0], t.expected) << t.what;
    EXPECT_EQ(r.ifault, 2) << t.what;
  }
}

TEST_F(ClusterTest, LimitZeroGivesAssignmentAndItsSummaries) {
  Matrix x{{1, 0}, {0.8, 0.6}, {0, 1}, {-0.6, 0.8}, {0, -1}};
  for (int iter : {0, -3}) {
    Matrix cc{{1, 0}, {0, 1}, {0, -1}};
    Outcome r = run_orvane_iter(x, cc, iter);
    EXPECT_EQ(r.ifault, 2);
    EXPECT_EQ(r.labels, (std::vector<int>{0, 0, 1, 1, 2}));
    expect_consistent(x, cc, r.labels, r.nc, r.rbar);
  }
}

TEST_F(ClusterTest, RefusesTooFewObservationsOrClusters) {
  struct Case {
    int n, k;
  };
  const Case cases[] = {{3, 3}, {2, 3}, {4, 1}, {4, 0}, {0, 2}};
  for (const Case &t : cases) {
    Matrix x(t.n, 2, 0.5);
    Matrix c(t.k > 0 ? t.k : 1, 2, 0.25);
    std::vector<int> labels(static_cast<size_t>(t.n) + 1, -7), nc(4, -7);
    std::vector<double> rbar(4, -7.0);
    int ifault = -99;
    orvane(x.ptr(), t.n, 2, c.ptr(), t.k, labels.data(), nc.data(), 10, &ifault, rbar.data());
    EXPECT_EQ(ifault, 3) << "n=" << t.n << " k=" << t.k;
    for (int v : labels) EXPECT_EQ(v, -7);
    for (int v : nc) EXPECT_EQ(v, -7);
    for (double v : rbar) EXPECT_EQ(v, -7.0);
    EXPECT_EQ(c[0][0], 0.25);
  }
}

TEST_F(ClusterTest, SmallestRunningSizeIsOneMoreThanK) {
  Matrix x{{1, 0}, {0, 1}, {0.6, 0.8}};
  Matrix c{{1, 0}, {0, 1}};
  Outcome r = run_orvane_iter(x, c, 10);
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.nc[0] + r.nc[1], 3);
}

// An empty cluster after the assignment: labels and sizes of the assignment,
// the centres before the empty one final, the later ones still sums.
TEST_F(ClusterTest, EmptyClusterAfterAssignment) {
  Matrix x{{1, 0}, {0.6, 0.8}, {0, -1}, {0.6, -0.8}};
  Matrix c{{1, 0}, {-1, 0}, {0, -1}};
  Outcome r = run_orvane_iter(x, c, 10);
  EXPECT_EQ(r.ifault, 1);
  EXPECT_EQ(r.labels, (std::vector<int>{0, 0, 2, 2}));
  EXPECT_EQ(r.nc, (std::vector<int>{2, 0, 2}));
  EXPECT_NEAR(c[0][0], 0.8 / std::sqrt(0.8), 1e-15);  // mean (0.8, 0.4) at unit length
  EXPECT_NEAR(c[0][1], 0.4 / std::sqrt(0.8), 1e-15);
  EXPECT_NEAR(r.rbar[0], std::sqrt(0.8), 1e-15);
  EXPECT_EQ(c[1][0], 0.0);  // the empty cluster's sum
  EXPECT_EQ(c[2][0], 0.6);  // the sum of rows 2 and 3
  EXPECT_DOUBLE_EQ(c[2][1], -1.8);
  EXPECT_EQ(r.rbar[1], -7.0);
  EXPECT_EQ(r.rbar[2], -7.0);
}

// ---------------------------------------------------------------------------
// The iteration: runs to the end

TEST_F(ClusterTest, RecoversSeparatedGroups) {
  // Three groups of directions in 3 dimensions around the axes, started from
  // centres that lie between the groups.
  const double g[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double jitter[4][3] = {{0.1, 0.05, 0}, {-0.05, 0.1, 0.05}, {0, -0.1, 0.1}, {0.05, 0, -0.1}};
  Matrix x(12, 3);
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 3; ++j) x[i][j] = g[i % 3][j] + jitter[i / 3][j];
  Matrix c{{0.8, 0.6, 0}, {0, 0.8, 0.6}, {0.6, 0, 0.8}};
  spherize(c.ptr(), 3, 3);
  Outcome r = run_orvane_iter(x, c, 20);
  EXPECT_EQ(r.ifault, 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(r.labels[static_cast<size_t>(i)], r.labels[static_cast<size_t>(i % 3)]);
  EXPECT_NE(r.labels[0], r.labels[1]);
  EXPECT_NE(r.labels[1], r.labels[2]);
  EXPECT_NE(r.labels[0], r.labels[2]);
  expect_consistent(x, c, r.labels, r.nc, r.rbar);
}

// Whatever the data, a finished run leaves sizes, centres and lengths that
// describe its labels.
TEST_F(ClusterTest, FinalSummariesDescribeTheLabels) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unif(-0.5, 0.5);
    const int n = 30, p = 3, k = 2 + static_cast<int>(seed % 4);
    Matrix x(n, p);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < p; ++j) x[i][j] = unif(rng);
    spherize(x.ptr(), n, p);
    Matrix c(k, p);
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < p; ++j) c[l][j] = x[l][j];
    Outcome r = run_orvane_iter(x, c, 50);
    ASSERT_TRUE(r.ifault == 0 || r.ifault == 2) << "seed " << seed;
    for (int lab : r.labels) ASSERT_TRUE(lab >= 0 && lab < k);
    expect_consistent(x, c, r.labels, r.nc, r.rbar);
  }
}

// k = 2 ends after a quick pass that moves nothing, as converged, even when
// that round was the last the limit allows; with k = 3 the same limit is
// used up.
TEST_F(ClusterTest, TwoClustersEndAfterAQuickPassThatMovesNothing) {
  // Observation 3 starts with centre 0 and moves in the first stage; the
  // quick pass after it moves nothing.
  Matrix x{{1, 0}, {0.95, 0.31}, {0.6, 0.8}, {0.5, 0.87}, {-0.2, 0.98}};
  for (int iter : {1, 5}) {
    Matrix c{{0.8, 0.6}, {-0.6, 0.8}};
    Outcome r = run_orvane_iter(x, c, iter);
    EXPECT_EQ(r.ifault, 0) << "iter " << iter;
    expect_consistent(x, c, r.labels, r.nc, r.rbar);
  }
  Matrix x3{{1, 0}, {0.95, 0.31}, {0.6, 0.8}, {0.5, 0.87}, {-0.2, 0.98}, {0, -1}, {0.1, -0.99}};
  Matrix c3{{0.8, 0.6}, {-0.6, 0.8}, {0, -1}};
  Outcome r3 = run_orvane_iter(x3, c3, 1);
  EXPECT_EQ(r3.ifault, 2);
  Matrix c3b{{0.8, 0.6}, {-0.6, 0.8}, {0, -1}};
  Outcome r3b = run_orvane_iter(x3, c3b, 50);
  EXPECT_EQ(r3b.ifault, 0);
}

// The transfer rule weighs the dispersions of the two clusters as they would
// be after the move.  Observation 0 sits with an orthogonal partner; moving
// it to the tight group beside it would lower the total dispersion, but its
// removal value (0) is below the insertion value, so it stays.
TEST_F(ClusterTest, TransferRuleComparesTheClustersAfterTheMove) {
  Matrix x(5, 2);
  fill_circle(x, {0, 90, -40, -45, -50});
  Matrix c(2, 2);
  fill_circle(c, {45, -60});
  Outcome r = run_orvane_iter(x, c, 20);
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.labels, (std::vector<int>{0, 0, 1, 1, 1}));
  // The total dispersion, sum of m (1 - rbar^2) = sum of m - |S|^2 / m, would fall.
  auto total = [&](const std::vector<int> &lab) {
    double t = 0;
    for (int l = 0; l < 2; ++l) {
      int m = 0;
      for (int v : lab) m += v == l;
      t += m - norm2(member_sum(x, lab, l)) / m;
    }
    return t;
  };
  EXPECT_LT(total({1, 0, 1, 1, 1}), total(r.labels));
}

// A cluster whose members cancel has no mean direction: its centre stays the
// zero vector with length 0, and nothing in the output becomes NaN.
TEST_F(ClusterTest, CancellingClusterKeepsAZeroCentre) {
  Matrix x{{0, 0, 1}, {0, 0.1, 0.995}, {1, 0, 0}, {-1, 0, 0}};
  Matrix c{{0, 0, 1}, {0, 1, 0}};
  Outcome r = run_orvane_iter(x, c, 10);
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.labels, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(r.rbar[1], 0.0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(c[1][j], 0.0);
  for (int l = 0; l < 2; ++l) {
    EXPECT_TRUE(std::isfinite(r.rbar[static_cast<size_t>(l)]));
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(c[l][j]));
  }
}

// Observation 0 is alone in cluster 2 through the first optimal-transfer
// stage, observation 1 joins it during the quick-transfer stage, and the
// second optimal-transfer stage needs observation 0's removal value, which no
// stage had computed before.  It is computed there (0 for two unit rows), so
// observation 0 stays with its new partner.
TEST_F(ClusterTest, RemovalValueOfAGrownSingletonIsComputedWhenFirstNeeded) {
  Matrix x(6, 2);
  fill_circle(x, {91, 33, 20, 246, -39, 2});
  Matrix c(3, 2);
  fill_circle(c, {27, 2, 105});
  Outcome r = run_orvane_iter(x, c, 50);
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.labels, (std::vector<int>{2, 2, 0, 1, 0, 1}));
  expect_consistent(x, c, r.labels, r.nc, r.rbar);
}

TEST_F(ClusterTest, OutOfMemoryReportsOnceAndLeavesNothing) {
  // Allocation 1 is ic2 (before anything is written); 2..7 the rest of the
  // scratch, after the assignment has written the labels.
  for (long fail = 1; fail <= 7; ++fail) {
    standin::reset();
    Matrix x{{1, 0}, {0.8, 0.6}, {0, 1}, {-0.6, 0.8}, {0, -1}};
    Matrix c{{1, 0}, {0, 1}, {0, -1}};
    standin::fail_allocation(fail);
    Outcome r = run_orvane_iter(x, c, 10);
    EXPECT_EQ(r.ifault, ORV_IFAULT_NOMEM) << "fail " << fail;
    EXPECT_TRUE(is_oom_report(standin::printed(), "orvane", "orvane")) << standin::printed();
    EXPECT_EQ(standin::allocations_live(), 0) << "fail " << fail;
    if (fail == 1)
      EXPECT_EQ(r.labels[0], -7);
    else
      EXPECT_EQ(r.labels, (std::vector<int>{0, 0, 1, 1, 2}));
    EXPECT_EQ(r.nc[0], -7);
    EXPECT_EQ(c[1][1], 1.0);
  }
}

TEST_F(ClusterTest, InterruptEndsTheRunBetweenStages) {
  Matrix x{{1, 0}, {0.8, 0.6}, {0, 1}, {-0.6, 0.8}, {0, -1}};
  Matrix c{{1, 0}, {0, 1}, {0, -1}};
  standin::set_interrupt_pending(true);
  Outcome r = run_orvane_iter(x, c, 10);
  EXPECT_EQ(r.ifault, ORV_IFAULT_INTERRUPTED);
  EXPECT_EQ(r.labels, (std::vector<int>{0, 0, 1, 1, 2}));
  expect_consistent(x, c, r.labels, r.nc, r.rbar);
}

// ---------------------------------------------------------------------------
// The stages, called directly on a prepared state

namespace {

// The bookkeeping of the iteration for a given labelling and second choices,
// as the iteration sets it up before its first stage.
struct State {
  Matrix &x;
  int n, p, k;
  Matrix c;
  std::vector<int> ic1, ic2, nc, ncp, itran, live;
  std::vector<double> an1, an2, d, rbar;
  int indx = 0;

  State(Matrix &data, int clusters, std::vector<int> labels, std::vector<int> second)
      : x(data), n(data.rows()), p(data.cols()), k(clusters), c(clusters, data.cols()),
        ic1(std::move(labels)), ic2(std::move(second)), nc(static_cast<size_t>(clusters)),
        ncp(static_cast<size_t>(clusters), -1), itran(static_cast<size_t>(clusters), 1),
        live(static_cast<size_t>(clusters), 0), an1(static_cast<size_t>(clusters)),
        an2(static_cast<size_t>(clusters)), d(static_cast<size_t>(data.rows()), kNaN),
        rbar(static_cast<size_t>(clusters)) {
    for (int l = 0; l < k; ++l) {
      std::vector<double> s = member_sum(x, ic1, l);
      int m = 0;
      for (int v : ic1) m += v == l;
      nc[static_cast<size_t>(l)] = m;
      const double len = std::sqrt(norm2(s)) / m;
      rbar[static_cast<size_t>(l)] = len;
      for (int j = 0; j < p; ++j) c[l][j] = s[static_cast<size_t>(j)] / m / len;
      const double dm = m, r = len;
      an2[static_cast<size_t>(l)] = (dm + 1) - dm * dm * r * r / (dm + 1) - 1 / (dm + 1);
      an1[static_cast<size_t>(l)] = m <= 1 ? 1e40 : (dm - 1) - dm * dm * r * r / (dm - 1) - 1 / (dm - 1);
    }
  }
  void optra() {
    dir_optra(x.ptr(), n, p, c.ptr(), k, ic1.data(), ic2.data(), nc.data(), an1.data(), an2.data(),
              ncp.data(), d.data(), itran.data(), live.data(), &indx, rbar.data());
  }
  void qtran() {
    dir_qtran(x.ptr(), n, p, c.ptr(), k, ic1.data(), ic2.data(), nc.data(), an1.data(), an2.data(),
              ncp.data(), d.data(), itran.data(), &indx, rbar.data());
  }
};

}  // namespace

// Among candidates with equal insertion values the current second-closest
// cluster wins, then the lowest index.
TEST_F(ClusterTest, OptraCandidateTies) {
  // Cluster 0 = observations 0, 1 at (1, 0); clusters 1 and 2 mirror images
  // at (0, 1) and (0, -1); cluster 3 at (-1, 0) is worse for observation 0.
  Matrix x{{1, 0}, {1, 0}, {0, 1}, {0, 1}, {0, -1}, {0, -1}, {-1, 0}, {-1, 0}};
  struct Case {
    int second, expected;
  };
  const Case cases[] = {{2, 2}, {1, 1}, {3, 1}};
  for (const Case &t : cases) {
    State s(x, 4, {0, 0, 1, 1, 2, 2, 3, 3}, {t.second, 1, 0, 0, 0, 0, 0, 0});
    s.optra();
    EXPECT_EQ(s.ic1[0], 0);
    EXPECT_EQ(s.ic2[0], t.expected) << "second " << t.second;
    EXPECT_EQ(s.d[0], 0.0);
  }
}

// A pass without a transfer returns as soon as indx reaches n: the live set
// and the transfer flags stay as the pass found them.
TEST_F(ClusterTest, OptraWithoutTransferReturnsAtN) {
  Matrix x{{1, 0}, {1, 0}, {0, 1}, {0, 1}};
  State s(x, 2, {0, 0, 1, 1}, {1, 1, 0, 0});
  s.optra();
  EXPECT_EQ(s.indx, 4);
  EXPECT_EQ(s.itran, (std::vector<int>{1, 1}));
  EXPECT_EQ(s.live, (std::vector<int>{5, 5}));
  EXPECT_EQ(s.ic1, (std::vector<int>{0, 0, 1, 1}));
}

TEST_F(ClusterTest, OptraTransferBookkeeping) {
  // Observation 0 at (0.1, 0.995) starts in cluster 0 with (1, 0) and
  // (0.6, -0.8), which are spread (removal value 0.4), and goes to the two rows
  // at (0, 1) (insertion value about 0.007).
  Matrix x{{0.1, 0.995}, {1, 0}, {0.6, -0.8}, {0, 1}, {0, 1}};
  State s(x, 2, {0, 0, 0, 1, 1}, {1, 1, 1, 0, 0});
  s.optra();
  EXPECT_EQ(s.ic1, (std::vector<int>{1, 0, 0, 1, 1}));
  EXPECT_EQ(s.ic2[0], 0);
  EXPECT_EQ(s.ncp, (std::vector<int>{1, 1}));    // changed at step 1
  EXPECT_EQ(s.live, (std::vector<int>{1, 1}));   // n + 1, then less n
  EXPECT_EQ(s.itran, (std::vector<int>{0, 0}));
  EXPECT_EQ(s.indx, 4);                          // steps 2 to 5 since the transfer
  expect_consistent(x, s.c, s.ic1, s.nc, s.rbar);
}

// An observation alone in its cluster is never moved, by either stage.
TEST_F(ClusterTest, SingletonIsNeverMoved) {
  Matrix x{{0.1, 0.995}, {1, 0}, {1, 0}, {1, 0}};
  for (bool quick : {false, true}) {
    State s(x, 2, {0, 1, 1, 1}, {1, 0, 0, 0});
    if (quick) {
      s.ncp = {5, 5};
      s.qtran();
    } else {
      s.optra();
    }
    EXPECT_EQ(s.ic1[0], 0) << (quick ? "quick" : "optimal");
    EXPECT_EQ(s.nc[0], 1);
    EXPECT_TRUE(std::isnan(s.d[0]));
  }
}

// Equal removal and insertion values mean no transfer.  Observation 0 is
// orthogonal to the centre of cluster 1, so its insertion value is exactly
// the insertion base; the stored removal value is set to it, or just above.
TEST_F(ClusterTest, EqualValuesMeanNoTransfer) {
  Matrix x{{1, 0}, {0.6, -0.8}, {0, 1}, {0, 1}};
  for (bool quick : {false, true}) {
    for (int above : {0, 1}) {
      State s(x, 2, {0, 0, 1, 1}, {1, 1, 0, 0});
      double stored = s.an2[1];
      if (above) stored = std::nextafter(stored, 1e300);
      s.d[0] = stored;
      if (quick) {
        s.ncp = {0, 9};  // step 1: removal value kept, cluster 1 recently changed
        s.qtran();
      } else {
        s.ncp = {0, 0};  // removal value kept
        s.optra();
      }
      EXPECT_EQ(s.ic1[0], above ? 1 : 0) << (quick ? "quick " : "optimal ") << above;
      if (above) {
        EXPECT_EQ(s.indx, quick ? 0 : 3);
        expect_consistent(x, s.c, s.ic1, s.nc, s.rbar);
      }
    }
  }
}

TEST_F(ClusterTest, QtranTransferBookkeeping) {
  Matrix x{{0.1, 0.995}, {1, 0}, {0.6, -0.8}, {0, 1}, {0, 1}};
  State s(x, 2, {0, 0, 0, 1, 1}, {1, 1, 1, 0, 0});
  s.ncp = {3, 3};
  s.indx = 4;
  s.itran = {0, 0};
  s.qtran();
  EXPECT_EQ(s.ic1, (std::vector<int>{1, 0, 0, 1, 1}));
  EXPECT_EQ(s.ic2[0], 0);
  EXPECT_EQ(s.ncp, (std::vector<int>{6, 6}));  // step 1 + n
  EXPECT_EQ(s.itran, (std::vector<int>{1, 1}));
  EXPECT_EQ(s.indx, 0);
  expect_consistent(x, s.c, s.ic1, s.nc, s.rbar);
}

// Without a transfer the quick-transfer stage changes nothing but the
// removal values it recomputes, up to and including the step ncp names.
TEST_F(ClusterTest, QtranWithoutTransferTouchesOnlyRemovalValues) {
  Matrix x{{1, 0}, {1, 0}, {0, 1}, {0, 1}};
  State s(x, 2, {0, 0, 1, 1}, {1, 1, 0, 0});
  s.ncp = {4, 4};
  s.indx = 2;
  s.d = {5, 5, 5, 5};  // stale values from an earlier stage
  const std::vector<double> an1 = s.an1, an2 = s.an2, rbar = s.rbar;
  s.qtran();
  EXPECT_EQ(s.ic1, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(s.ic2, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(s.ncp, (std::vector<int>{4, 4}));
  EXPECT_EQ(s.itran, (std::vector<int>{1, 1}));
  EXPECT_EQ(s.indx, 2);
  EXPECT_EQ(s.an1, an1);
  EXPECT_EQ(s.an2, an2);
  EXPECT_EQ(s.rbar, rbar);
  for (double v : s.d) EXPECT_EQ(v, 0.0);
}

// The quick-transfer stage weighs a pair only while one of its clusters
// changed after the current step: at the step where the own cluster last
// changed, with the other unchanged, the favourable move is not made.
TEST_F(ClusterTest, QtranSkipsPairsNotChangedSinceTheStep) {
  Matrix x{{0.1, 0.995}, {1, 0}, {0.6, -0.8}, {0, 1}, {0, 1}};
  struct Case {
    std::vector<int> ncp;
    int label;
  };
  const Case cases[] = {{{1, 0}, 0}, {{1, 1}, 0}, {{2, 0}, 1}, {{0, 2}, 1}};
  for (const Case &t : cases) {
    State s(x, 2, {0, 0, 0, 1, 1}, {1, 1, 1, 0, 0});
    s.ncp = t.ncp;
    s.qtran();
    EXPECT_EQ(s.ic1[0], t.label) << t.ncp[0] << "," << t.ncp[1];
  }
}

// In the optimal-transfer stage a candidate cluster is weighed unless
// neither it nor the observation's own cluster is live at the step.
TEST_F(ClusterTest, OptraLiveSet) {
  // Observation 0 in cluster 0 (with a spread partner); cluster 1 is its
  // second choice (not good enough to move to), cluster 2 the far better one.
  Matrix x{{0.1, 0.995}, {1, 0}, {0.6, -0.8}, {-1, 0}, {-1, 0}, {0, 1}, {0, 1}};
  struct Case {
    std::vector<int> live;
    int label;
  };
  const Case cases[] = {{{9, 0, 0}, 2}, {{0, 0, 9}, 2}, {{0, 0, 1}, 0}, {{1, 9, 1}, 0}};
  for (const Case &t : cases) {
    State s(x, 3, {0, 0, 0, 1, 1, 2, 2}, {1, 2, 2, 0, 0, 0, 0});
    s.itran = {0, 0, 0};
    s.live = t.live;
    s.optra();
    EXPECT_EQ(s.ic1[0], t.label) << t.live[0] << "," << t.live[1] << "," << t.live[2];
  }
}

// A removal value that was never computed is computed where a stage first
// needs it, from the observation's current cluster, in both stages.
TEST_F(ClusterTest, NeverComputedRemovalValueIsComputed) {
  // Observation 0 at (1, 0) with a partner at (0.8, 0.6); cluster 1 at (0, 1).
  Matrix x{{1, 0}, {0.8, 0.6}, {0, 1}, {0, 1}};
  const double expected = 1.0 - (0.8 * 0.8 + 0.6 * 0.6);  // (m-1) - |S - x|^2/(m-1)
  for (bool quick : {false, true}) {
    State s(x, 2, {0, 0, 1, 1}, {1, 1, 0, 0});
    s.ncp = quick ? std::vector<int>{0, 9} : std::vector<int>{0, 0};
    if (quick)
      s.qtran();
    else
      s.optra();
    EXPECT_NEAR(s.d[0], expected, 1e-15) << (quick ? "quick" : "optimal");
    EXPECT_EQ(s.ic1[0], 0);
  }
}

// ---------------------------------------------------------------------------
// Cluster summaries

TEST_F(ClusterTest, MeandispersionOfFourCorners) {
  Matrix x{{0, 0}, {2, 0}, {0, 2}, {2, 2}};
  double mean[2], disp[3];
  meandispersion(x.ptr(), 4, 2, mean, disp);
  EXPECT_EQ(mean[0], 1.0);
  EXPECT_EQ(mean[1], 1.0);
  EXPECT_DOUBLE_EQ(disp[0], 4.0 / 3.0);
  EXPECT_EQ(disp[1], 0.0);
  EXPECT_DOUBLE_EQ(disp[2], 4.0 / 3.0);
}

TEST_F(ClusterTest, MeandispersionPackedOrderAndOneRow) {
  // Three rows in 3 dimensions: the lower triangle row after row.
  Matrix x{{1, 2, 0}, {3, 0, 1}, {2, 4, 5}};
  double mean[3], disp[6];
  meandispersion(x.ptr(), 3, 3, mean, disp);
  const double m[3] = {2, 2, 2};
  const double expected[6] = {
      ((1 - m[0]) * (1 - m[0]) + (3 - m[0]) * (3 - m[0]) + 0) / 2,                          // (0,0)
      ((2 - m[1]) * (1 - m[0]) + (0 - m[1]) * (3 - m[0]) + (4 - m[1]) * (2 - m[0])) / 2,    // (1,0)
      ((2 - m[1]) * (2 - m[1]) + (0 - m[1]) * (0 - m[1]) + (4 - m[1]) * (4 - m[1])) / 2,    // (1,1)
      ((0 - m[2]) * (1 - m[0]) + (1 - m[2]) * (3 - m[0]) + (5 - m[2]) * (2 - m[0])) / 2,    // (2,0)
      ((0 - m[2]) * (2 - m[1]) + (1 - m[2]) * (0 - m[1]) + (5 - m[2]) * (4 - m[1])) / 2,    // (2,1)
      ((0 - m[2]) * (0 - m[2]) + (1 - m[2]) * (1 - m[2]) + (5 - m[2]) * (5 - m[2])) / 2};   // (2,2)
  for (int j = 0; j < 3; ++j) EXPECT_EQ(mean[j], m[j]);
  for (int e = 0; e < 6; ++e) EXPECT_DOUBLE_EQ(disp[e], expected[e]) << "entry " << e;

  double one_mean[3], one_disp[6];
  meandispersion(x.ptr() + 2, 1, 3, one_mean, one_disp);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(one_mean[j], x[2][j]);
  for (double v : one_disp) EXPECT_EQ(v, 0.0);
}

TEST_F(ClusterTest, MeandispersionDirMeasuresFromTheUnitizedMean) {
  Matrix x{{0, 2, 4}, {2, 2, 2}};  // mean (1, 2, 3), unitized (-1/sqrt2, 0, 1/sqrt2)
  double mean[3], disp[6];
  meandispersion_dir(x.ptr(), 2, 3, mean, disp);
  const double h = 1 / std::sqrt(2.0);
  EXPECT_NEAR(mean[0], -h, 1e-15);
  EXPECT_NEAR(mean[1], 0.0, 1e-15);
  EXPECT_NEAR(mean[2], h, 1e-15);
  // entry (0,0): (0 + h)^2 + (2 + h)^2 over n - 1 = 1
  EXPECT_NEAR(disp[0], h * h + (2 + h) * (2 + h), 1e-13);
  // entry (2,0): (4 - h)(0 + h) + (2 - h)(2 + h)
  EXPECT_NEAR(disp[3], (4 - h) * h + (2 - h) * (2 + h), 1e-13);
}

TEST_F(ClusterTest, InitialsSizesMeansAndStatus) {
  struct Case {
    std::vector<int> labels;
    int status;
  };
  // p = 2: clusters of 3 and 3 have more than p members each; 3 and 2 do not.
  Matrix x{{1, 0}, {2, 0}, {3, 0}, {0, 1}, {0, 2}, {0, 3}};
  const Case cases[] = {{{0, 0, 0, 1, 1, 1}, 1}, {{0, 0, 0, 1, 1, 7}, 0}, {{0, 0, 0, 1, 1, -1}, 0}};
  for (const Case &t : cases) {
    std::vector<int> sizes(2, -7);
    Matrix c(2, 2);
    double **disp = ORV_PACKED(2, 2, "test", "test");
    std::vector<int> labels = t.labels;
    EXPECT_EQ(initials(x.ptr(), 6, 2, 2, sizes.data(), c.ptr(), disp, labels.data()), t.status);
    const int m1 = t.status ? 3 : 2;  // the out-of-range label is counted nowhere
    EXPECT_EQ(sizes, (std::vector<int>{3, m1}));
    EXPECT_EQ(c[0][0], 2.0);
    EXPECT_EQ(c[0][1], 0.0);
    EXPECT_EQ(c[1][1], t.status ? 2.0 : 1.5);
    EXPECT_EQ(disp[0][0], 1.0);  // variance of 1, 2, 3
    orv_free_matrix(disp);
  }
}

TEST_F(ClusterTest, InitialsEmptyClusterAndMissingDispersions) {
  Matrix x{{1, 0}, {0, 1}};
  std::vector<int> labels{0, 0}, sizes(2, -7);
  Matrix c(2, 2, 5.0);
  double **disp = ORV_PACKED(2, 2, "test", "test");
  EXPECT_EQ(initials(x.ptr(), 2, 2, 2, sizes.data(), c.ptr(), disp, labels.data()), 0);
  EXPECT_EQ(sizes, (std::vector<int>{2, 0}));
  EXPECT_TRUE(std::isnan(c[1][0]));  // 0 / 0
  for (int e = 0; e < 3; ++e) EXPECT_EQ(disp[1][e], 0.0);
  spherize(c.ptr() + 1, 1, 2);
  EXPECT_TRUE(std::isnan(c[1][0]));  // left unchanged
  orv_free_matrix(disp);

  // Without a dispersion array only the means are computed.
  Matrix c2(2, 2);
  labels = {0, 1};
  EXPECT_EQ(initials(x.ptr(), 2, 2, 2, sizes.data(), c2.ptr(), nullptr, labels.data()), 0);
  EXPECT_EQ(c2[1][1], 1.0);
  // k <= 0: nothing is written.
  sizes = {-7, -7};
  EXPECT_EQ(initials(x.ptr(), 2, 2, 0, sizes.data(), c2.ptr(), nullptr, labels.data()), 1);
  EXPECT_EQ(sizes[0], -7);
}

TEST_F(ClusterTest, InitialsDirUsesUnitizedMeans) {
  Matrix x{{0, 2, 4}, {2, 2, 2}, {5, 5, 6}};
  std::vector<int> labels{0, 0, 1}, sizes(2);
  Matrix c(2, 3);
  EXPECT_EQ(initials_dir(x.ptr(), 3, 3, 2, sizes.data(), c.ptr(), nullptr, labels.data()), 0);
  const double h = 1 / std::sqrt(2.0);
  EXPECT_NEAR(c[0][0], -h, 1e-15);
  EXPECT_NEAR(c[0][2], h, 1e-15);
  EXPECT_NEAR(c[1][0], -1 / std::sqrt(6.0), 1e-15);
}

TEST_F(ClusterTest, InitialsOutOfMemoryMarksTheMissingMean) {
  for (bool dir : {false, true}) {
    standin::reset();
    Matrix x{{1, 0}, {0, 1}, {0, 2}};
    std::vector<int> labels{0, 1, 1}, sizes(2);
    Matrix c(2, 2);
    standin::fail_allocation(2);  // the members of cluster 1
    const int status = dir ? initials_dir(x.ptr(), 3, 2, 2, sizes.data(), c.ptr(), nullptr, labels.data())
                           : initials(x.ptr(), 3, 2, 2, sizes.data(), c.ptr(), nullptr, labels.data());
    EXPECT_EQ(status, ORV_STATUS_NOMEM);
    EXPECT_TRUE(is_oom_report(standin::printed(), "initialize", dir ? "initials_dir" : "initials"))
        << standin::printed();
    EXPECT_EQ(sizes, (std::vector<int>{1, 2}));
    EXPECT_TRUE(std::isnan(c[1][0]));
    EXPECT_EQ(standin::allocations_live(), 0);
  }
}

// ---------------------------------------------------------------------------
// Normalisations

TEST_F(ClusterTest, SpherizeUnitizeStandardize) {
  Matrix rows{{3, 4}, {0, 0}, {0, -0.5}};
  spherize(rows.ptr(), 3, 2);
  EXPECT_EQ(rows[0][0], 0.6);
  EXPECT_EQ(rows[0][1], 0.8);
  EXPECT_EQ(rows[1][0], 0.0);
  EXPECT_EQ(rows[1][1], 0.0);
  EXPECT_EQ(rows[2][1], -1.0);

  const double h = 1 / std::sqrt(2.0);
  double v[3] = {1, 2, 3};
  unitize(v, 3);
  EXPECT_DOUBLE_EQ(v[0], -h);
  EXPECT_EQ(v[1], 0.0);
  EXPECT_DOUBLE_EQ(v[2], h);
  double same[2] = {4, 4};
  unitize(same, 2);  // nothing to scale: 0 / 0
  EXPECT_TRUE(std::isnan(same[0]));
  double untouched[1] = {7};
  unitize(untouched, 0);
  EXPECT_EQ(untouched[0], 7.0);

  Matrix s{{1, 2, 3}, {5, 5, 5}};
  standardize(s.ptr(), 2, 3);
  EXPECT_DOUBLE_EQ(s[0][0], -h);
  EXPECT_NEAR(s[0][1], 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(s[0][2], h);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(s[1][j], 0.0);
}

// Every normaliser on the rows (3, -4, 1) * scale and (1, 1) * scale, at
// scales where the plain sum of squares overflows, underflows to a
// subnormal or to 0: the result is that of the unscaled row (the same bits
// for powers of two, for which the scaling is exact) and unitnorm_sphere's
// length scales with the row.
TEST_F(ClusterTest, NormalisersKeepTheDirectionOfHugeAndTinyRows) {
  // Each applies one normaliser to v as a vector or a one-row matrix and
  // returns the length it reports (0 for those that report none).
  using Normaliser = double (*)(std::vector<double> &);
  struct Named {
    const char *name;
    Normaliser apply;
  };
  const Named normalisers[] = {
      {"unitnorm_sphere",
       [](std::vector<double> &v) { return unitnorm_sphere(v.data(), static_cast<int>(v.size())); }},
      {"spherize",
       [](std::vector<double> &v) {
         double *r[] = {v.data(), nullptr};
         spherize(r, 1, static_cast<int>(v.size()));
         return 0.0;
       }},
      {"make_unit",
       [](std::vector<double> &v) {
         double *r[] = {v.data(), nullptr};
         make_unit(r, 1, static_cast<int>(v.size()));
         return 0.0;
       }},
      {"unitize",
       [](std::vector<double> &v) {
         unitize(v.data(), static_cast<int>(v.size()));
         return 0.0;
       }},
      {"standardize",
       [](std::vector<double> &v) {
         double *r[] = {v.data(), nullptr};
         standardize(r, 1, static_cast<int>(v.size()));
         return 0.0;
       }},
  };
  struct Scale {
    double factor;
    bool exact;  // a power of two
  };
  const Scale scales[] = {{std::ldexp(1.0, 900), true},  {std::ldexp(1.0, -560), true},
                          {std::ldexp(1.0, -520), true}, {1e300, false},
                          {1e154, false},                {1e-170, false}};
  const std::vector<std::vector<double>> rows = {{3, -4, 1}, {1, -1}};
  for (const Named &f : normalisers) {
    for (const std::vector<double> &row : rows) {
      std::vector<double> plain = row;
      const double plain_len = f.apply(plain);
      for (const Scale &sc : scales) {
        SCOPED_TRACE(std::string(f.name) + " at scale " + std::to_string(std::log2(sc.factor)));
        std::vector<double> v = row;
        for (double &e : v) e *= sc.factor;
        const double len = f.apply(v);
        for (size_t j = 0; j < v.size(); ++j) {
          if (sc.exact) {
            EXPECT_EQ(v[j], plain[j]) << "entry " << j;
          } else {
            EXPECT_NEAR(v[j], plain[j], 1e-15) << "entry " << j;
          }
        }
        if (sc.exact) {
          EXPECT_EQ(len, plain_len * sc.factor);
        } else {
          EXPECT_NEAR(len / sc.factor, plain_len, 1e-14 * plain_len);
        }
      }
    }
  }
  // A length beyond the largest double: the direction is still found, the
  // length handed back is infinite.
  std::vector<double> big{DBL_MAX, -DBL_MAX};
  EXPECT_EQ(unitnorm_sphere(big.data(), 2), INFINITY);
  EXPECT_DOUBLE_EQ(big[0], std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(big[1], -std::sqrt(0.5));
  // The smallest subnormal alone is a direction too.
  Matrix tiny{{0.0, -4.9406564584124654e-324}};
  make_unit(tiny.ptr(), 1, 2);
  EXPECT_EQ(tiny[0][0], 0.0);
  EXPECT_EQ(tiny[0][1], -1.0);
  // Rows with an infinite or NaN entry keep the plain arithmetic: divided
  // by an infinite length, or left as they are.
  Matrix odd{{INFINITY, 1.0}, {kNaN, 1.0}};
  spherize(odd.ptr(), 2, 2);
  EXPECT_TRUE(std::isnan(odd[0][0]));
  EXPECT_EQ(odd[0][1], 0.0);
  EXPECT_TRUE(std::isnan(odd[1][0]));
  EXPECT_EQ(odd[1][1], 1.0);
}

// ---------------------------------------------------------------------------
// Median

TEST_F(ClusterTest, Median) {
  struct Case {
    std::vector<double> values;
    double expected;
  };
  const Case cases[] = {{{5, 1, 3}, 3}, {{4, 1, 3, 2}, 2.5}, {{7}, 7}, {{2, 2, 1, 9}, 2}};
  for (const Case &t : cases) {
    std::vector<double> v = t.values;
    EXPECT_EQ(median(static_cast<int>(v.size()), v.data()), t.expected);
    EXPECT_EQ(v, t.values);  // the caller's order is kept
  }
}
