// Hierarchical clustering (hc, hclass, hclassify) and Euclidean k-means
// (kmeans, optra, qtran).
#include "support/fixture.h"

#include "polar_start.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using orvtest::count_of;
using orvtest::HostTest;
using orvtest::Matrix;

namespace {

// A one-column matrix from a list of values.
void fill_column(Matrix &m, const std::vector<double> &v) {
  for (size_t i = 0; i < v.size(); ++i) m[static_cast<int>(i)][0] = v[i];
}

struct Merges {
  std::vector<int> ia, ib;
  std::vector<double> crit;
  explicit Merges(int n) : ia(static_cast<size_t>(n), -7), ib(static_cast<size_t>(n), -7),
                           crit(static_cast<size_t>(n), -7.0) {}
};

Merges run_hc(Matrix &x, int method) {
  Merges m(x.rows());
  hc(x.rows(), x.cols(), method, x.ptr(), m.ia.data(), m.ib.data(), m.crit.data());
  return m;
}

// Three shifted normal clouds, filled into x.
void random_points(Matrix &x, unsigned seed) {
  const int n = x.rows(), p = x.cols();
  std::mt19937 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) x[i][j] = z(gen) + 3.0 * (i % 3);
}

}  // namespace

class HcTest : public HostTest {};

TEST_F(HcTest, SingleLinkChainAndItsThreeGroups) {
  Matrix x(5, 1);
  fill_column(x, {0, 1, 3, 7, 15});
  Merges m = run_hc(x, 2);
  EXPECT_EQ(std::vector<int>(m.ia.begin(), m.ia.begin() + 4), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<int>(m.ib.begin(), m.ib.begin() + 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<double>(m.crit.begin(), m.crit.begin() + 4),
            (std::vector<double>{1, 2, 4, 8}));
  EXPECT_EQ(m.ia[4], -7) << "only n-1 entries are written";

  std::vector<int> labels(5, -1);
  hclass(5, m.ia.data(), m.ib.data(), 3, labels.data());
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 0, 2, 1}));
  hclassify(5, 1, x.ptr(), 2, 3, labels.data());
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 0, 2, 1}));
}

TEST_F(HcTest, TwoRowsMergeAtTheirDissimilarity) {
  // Rows at distance 3: half the squared distance for Ward's method, the
  // distance for every other number, including ones outside 1..7.
  struct Case {
    int method;
    double crit;
  } cases[] = {{1, 4.5}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {0, 3}, {8, 3}};
  for (const Case &c : cases) {
    Matrix x{{1.0, 2.0}, {1.0, 5.0}};
    Merges m = run_hc(x, c.method);
    EXPECT_EQ(m.ia[0], 0) << "method " << c.method;
    EXPECT_EQ(m.ib[0], 1) << "method " << c.method;
    EXPECT_EQ(m.crit[0], c.crit) << "method " << c.method;
    EXPECT_EQ(m.ia[1], -7);
  }
}

TEST_F(HcTest, OneObservationWritesNothing) {
  Matrix x{{4.0}};
  Merges m = run_hc(x, 2);
  EXPECT_EQ(m.ia[0], -7);
  EXPECT_EQ(m.ib[0], -7);
  EXPECT_EQ(m.crit[0], -7.0);
  EXPECT_EQ(standin::allocations_made(), 0);
}

TEST_F(HcTest, UpdateRulesOfEachMethodOnALine) {
  // 0, 1, 3, 7, 15 on a line: every method merges the next point into the
  // growing cluster; the heights follow from the update formulas (Ward on
  // half the squared distances).  A method outside 1..7 keeps the initial
  // distances, so each height is the distance from point 0.
  struct Case {
    int method;
    std::vector<double> crit;
  } cases[] = {
      {1, {0.5, 25.0 / 6.0, 289.0 / 12.0, 120.05}},
      {2, {1, 2, 4, 8}},
      {3, {1, 3, 7, 15}},
      {4, {1, 2.5, 17.0 / 3.0, 12.25}},
      {5, {1, 2.5, 5.25, 10.625}},
      {6, {1, 2.25, 4.5625, 9.140625}},
      {7, {1, 2.25, 5, 10.8125}},
      {0, {1, 3, 7, 15}},
  };
  for (const Case &c : cases) {
    Matrix x(5, 1);
    fill_column(x, {0, 1, 3, 7, 15});
    Merges m = run_hc(x, c.method);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(m.ia[k], 0) << "method " << c.method << " merge " << k;
      EXPECT_EQ(m.ib[k], k + 1) << "method " << c.method << " merge " << k;
      EXPECT_NEAR(m.crit[k], c.crit[k], 1e-12) << "method " << c.method << " merge " << k;
    }
  }
}

TEST_F(HcTest, EqualClosestPairsGoToTheLowestIndex) {
  // Point 0 is at distance 1 from both 1 and 2: its initial neighbour is 1.
  Matrix a(3, 1);
  fill_column(a, {0, 1, -1});
  Merges m = run_hc(a, 2);
  EXPECT_EQ(m.ia[0], 0);
  EXPECT_EQ(m.ib[0], 1);

  // Three equal gaps: the pair with the lowest element merges first, then
  // the closest-pair scan again prefers element 0 over element 2.
  Matrix b(4, 1);
  fill_column(b, {0, 1, 2, 3});
  m = run_hc(b, 2);
  EXPECT_EQ((std::vector<int>{m.ia[0], m.ib[0], m.ia[1], m.ib[1], m.ia[2], m.ib[2]}),
            (std::vector<int>{0, 1, 0, 2, 0, 3}));
}

TEST_F(HcTest, NeighbourRepairPrefersTheHigherOfTwoEqualCandidates) {
  // 1 and 2 merge first.  Point 0 then lies at distance 2 from the merged
  // cluster (represented by 1) and from point 3; its rescan takes the higher
  // index, so 0 joins 3 before the cluster of 1.
  Matrix x(4, 1);
  fill_column(x, {0, 2, 2.5, -2});
  Merges m = run_hc(x, 2);
  EXPECT_EQ((std::vector<int>{m.ia[0], m.ib[0], m.ia[1], m.ib[1], m.ia[2], m.ib[2]}),
            (std::vector<int>{1, 2, 0, 3, 0, 1}));
  EXPECT_EQ((std::vector<double>{m.crit[0], m.crit[1], m.crit[2]}),
            (std::vector<double>{0.5, 2, 2}));
  std::vector<int> labels(4);
  hclass(4, m.ia.data(), m.ib.data(), 2, labels.data());
  EXPECT_EQ(labels, (std::vector<int>{0, 1, 1, 0}));
}

TEST_F(HcTest, MergeSequenceShapeAndIndependentChecks) {
  // On scattered points: ia < ib, every element but 0 absorbed exactly
  // once, the last merge involves 0.  Single-link heights are the edges of
  // a minimum spanning tree (Prim's algorithm here), and Ward's heights on
  // half squared distances add up to the total sum of squares.
  const int n = 60, p = 3;
  Matrix x(n, p);
  random_points(x, 11);
  for (int method = 1; method <= 7; ++method) {
    Merges m = run_hc(x, method);
    std::vector<int> absorbed(n, 0);
    for (int k = 0; k < n - 1; ++k) {
      EXPECT_LT(m.ia[k], m.ib[k]);
      ASSERT_GE(m.ia[k], 0);
      ASSERT_LT(m.ib[k], n);
      ++absorbed[static_cast<size_t>(m.ib[k])];
      EXPECT_EQ(absorbed[static_cast<size_t>(m.ia[k])], 0) << "absorbed element reused";
    }
    EXPECT_EQ(absorbed[0], 0);
    for (int i = 1; i < n; ++i) EXPECT_EQ(absorbed[static_cast<size_t>(i)], 1);
    EXPECT_EQ(m.ia[n - 2], 0);

    if (method == 2) {
      std::vector<double> best(n, INFINITY), edges;
      std::vector<bool> in(n, false);
      best[0] = 0;
      for (int step = 0; step < n; ++step) {
        int u = -1;
        for (int i = 0; i < n; ++i)
          if (!in[i] && (u < 0 || best[i] < best[u])) u = i;
        in[u] = true;
        if (step > 0) edges.push_back(best[u]);
        for (int v = 0; v < n; ++v) {
          double s = 0;
          for (int j = 0; j < p; ++j) s += (x[u][j] - x[v][j]) * (x[u][j] - x[v][j]);
          if (!in[v]) best[v] = std::min(best[v], std::sqrt(s));
        }
      }
      std::sort(edges.begin(), edges.end());
      std::vector<double> heights(m.crit.begin(), m.crit.begin() + n - 1);
      std::sort(heights.begin(), heights.end());
      for (int k = 0; k < n - 1; ++k) EXPECT_NEAR(heights[k], edges[k], 1e-12);
    }
    if (method == 1) {
      double total = 0, sum = 0;
      for (int j = 0; j < p; ++j) {
        double mean = 0;
        for (int i = 0; i < n; ++i) mean += x[i][j];
        mean /= n;
        for (int i = 0; i < n; ++i) total += (x[i][j] - mean) * (x[i][j] - mean);
      }
      for (int k = 0; k < n - 1; ++k) sum += m.crit[k];
      EXPECT_NEAR(sum, total, 1e-9 * total);
    }
  }
}

TEST_F(HcTest, TooManyObservationsAreRefusedWithoutAllocating) {
  // 46342 * 46341 exceeds the largest 32-bit integer.
  const int n = 46342;
  Matrix x(n, 1);
  Merges m(n);
  hc(n, 1, 2, x.ptr(), m.ia.data(), m.ib.data(), m.crit.data());
  EXPECT_EQ(standin::allocations_made(), 0);
  EXPECT_NE(standin::printed().find("hc: 46342 observations are too many"), std::string::npos)
      << standin::printed();
  // The outputs still form a merge sequence, so cutting it is safe.
  for (int k = 0; k < n - 1; ++k) {
    ASSERT_EQ(m.ia[k], 0);
    ASSERT_EQ(m.ib[k], k + 1);
    ASSERT_TRUE(std::isnan(m.crit[k]));
  }
  std::vector<int> labels(n, -1);
  hclassify(n, 1, x.ptr(), 2, 3, labels.data());
  EXPECT_EQ(count_of(standin::printed(), "too many"), 2u);
  EXPECT_EQ(labels[0], 0);
  EXPECT_EQ(labels[n - 1], 1);
  EXPECT_EQ(labels[n - 2], 2);
  EXPECT_EQ(labels[n - 3], 0);
}

TEST_F(HcTest, LargestAcceptedSizeGetsAsFarAsAllocating) {
  // 46341 * 46340 still fits: no refusal, the (failed) request for the
  // dissimilarities is the first allocation.
  const int n = 46341;
  Matrix x(n, 1);
  Merges m(n);
  standin::fail_allocation(1);
  hc(n, 1, 2, x.ptr(), m.ia.data(), m.ib.data(), m.crit.data());
  EXPECT_EQ(standin::printed().find("too many"), std::string::npos);
  EXPECT_EQ(count_of(standin::printed(), "*** in file hc, function hc(), line "), 1u);
  EXPECT_EQ(m.ib[n - 2], n - 1);
}

TEST_F(HcTest, FailedAllocationReportsAndLeavesADefinedSequence) {
  Matrix x(5, 1);
  fill_column(x, {0, 1, 3, 7, 15});
  for (long fail = 1; fail <= 5; ++fail) {
    standin::reset();
    standin::fail_allocation(fail);
    Merges m = run_hc(x, 2);
    EXPECT_EQ(count_of(standin::printed(), "*** in file hc, function hc(), line "), 1u)
        << "allocation " << fail;
    EXPECT_EQ(standin::allocations_live(), 0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(m.ia[k], 0);
      EXPECT_EQ(m.ib[k], k + 1);
    }
  }
}

TEST_F(HcTest, HclassifyFailedAllocationGivesOneGroup) {
  // Allocations 1-3 are hclassify's own, 4-8 those of hc.
  Matrix x(5, 1);
  fill_column(x, {0, 1, 3, 7, 15});
  for (long fail = 1; fail <= 8; ++fail) {
    standin::reset();
    standin::fail_allocation(fail);
    std::vector<int> labels(5, -1);
    hclassify(5, 1, x.ptr(), 2, 3, labels.data());
    const char *unit = fail <= 3 ? "*** in file hclassify, function hclassify(), line "
                                 : "*** in file hc, function hc(), line ";
    EXPECT_EQ(count_of(standin::printed(), unit), 1u) << "allocation " << fail;
    EXPECT_EQ(count_of(standin::printed(), "out of memory"), 1u);
    EXPECT_EQ(standin::allocations_live(), 0);
    for (int l : labels) EXPECT_TRUE(l >= 0 && l < 3) << "allocation " << fail;
    if (fail <= 3) {
      EXPECT_EQ(labels, std::vector<int>(5, 0));
    }
  }
}

TEST_F(HcTest, PairOffsetsAreFormedWithoutOverflow) {
  // The offset of pair (i, j) among n elements, whose products n i and
  // (i+1)(i+2) pass the int range for n > 46341: formed in 64 bits, and
  // reported as -1 when the offset itself does not fit an int.
  struct Case {
    int n, i, j, offset;
  } cases[] = {
      {46342, 46340, 46341, 1073767310},  // the last pair: n(n-1)/2 - 1
      {65536, 1, 65535, 131068},
      {100000, 99998, 99999, -1},         // 4999949999 pairs
      {INT_MAX, INT_MAX - 2, INT_MAX - 1, -1},
  };
  for (const Case &c : cases) {
    standin::reset();
    EXPECT_EQ(ioffset(c.n, c.i, c.j), c.offset) << c.n << " " << c.i << " " << c.j;
    EXPECT_EQ(standin::printed().empty(), c.offset >= 0) << standin::printed();
  }
  EXPECT_EQ(standin::printed(),
            "ioffset: the offset 2305843005992468480 of pair (2147483645, 2147483646) of "
            "2147483647 elements is beyond the int range\n");
}

TEST_F(HcTest, InterruptibleVariantAnswersDuringTheMerges) {
  // 1200 rows: the dissimilarities, the neighbour lists and the merges each
  // cost about a million units of work, so polls come inside them.  An
  // interrupt at any poll leaves the placeholder sequence and nothing
  // allocated; without one the merges are those of hc.
  const int n = 1200;
  Matrix x(n, 3);
  random_points(x, 5);
  Merges plain = run_hc(x, 2);
  long after = 1;
  for (;; ++after) {
    standin::reset();
    standin::set_interrupt_after(after);
    Merges m(n);
    const bool stopped = orv::hc_interruptible(n, 3, 2, x.ptr(), m.ia.data(), m.ib.data(), m.crit.data());
    EXPECT_EQ(standin::allocations_live(), 0) << "poll " << after;
    if (!stopped) {
      EXPECT_EQ(m.ia, plain.ia);
      EXPECT_EQ(m.ib, plain.ib);
      EXPECT_EQ(m.crit, plain.crit);
      break;
    }
    for (int k = 0; k + 1 < n; ++k) {
      ASSERT_EQ(m.ia[k], 0) << "poll " << after;
      ASSERT_EQ(m.ib[k], k + 1) << "poll " << after;
      ASSERT_TRUE(std::isnan(m.crit[k]));
    }
  }
  EXPECT_GT(after, 3);
}

class HclassTest : public HostTest {};

TEST_F(HclassTest, CutsAtEveryGroupCount) {
  // Merges of 5 elements in which 3 absorbs 4, and then 1 absorbs 3, before
  // 1 itself is absorbed: the backward walk must follow the chain.
  const std::vector<int> ia{3, 1, 0, 0}, ib{4, 3, 2, 1};
  struct Case {
    int g;
    std::vector<int> labels;
  } cases[] = {
      {1, {0, 0, 0, 0, 0}},
      {2, {0, 1, 0, 1, 1}},
      {3, {0, 1, 2, 1, 1}},
      {4, {0, 1, 2, 3, 3}},
      {5, {0, 1, 2, 3, 4}},
      {0, {0, 0, 0, 0, 0}},  // below range: treated as one group
      {9, {0, 1, 2, 3, 4}},  // above range: treated as n groups
  };
  for (const Case &c : cases) {
    std::vector<int> labels(5, -1);
    hclass(5, ia.data(), ib.data(), c.g, labels.data());
    EXPECT_EQ(labels, c.labels) << "g = " << c.g;
  }
}

TEST_F(HclassTest, MergeIndicesOutsideTheElementsAreRefused) {
  // A merge sequence that names an element outside 0..n-1 anywhere in its
  // n-1 merges (also one an actual cut would not reach) is refused before
  // any label is written.
  struct Case {
    const char *what;
    std::vector<int> ia, ib;
    int g;
    const char *report;
  } cases[] = {
      {"ib far above n", {0, 0, 0, 0}, {1, 2, 3, 1000000}, 2,
       "hclass: merge 4 joins elements 0 and 1000000, outside 0..4; no groups formed\n"},
      {"ib negative", {0, 0, 0, 0}, {1, 2, 3, -4}, 3,
       "hclass: merge 4 joins elements 0 and -4, outside 0..4; no groups formed\n"},
      {"ib equal to n", {0, 0, 0, 0}, {5, 2, 3, 1}, 1,
       "hclass: merge 1 joins elements 0 and 5, outside 0..4; no groups formed\n"},
      {"ia negative in a merge no cut reads", {0, 0, 0, -1}, {1, 2, 3, 4}, 5,
       "hclass: merge 4 joins elements -1 and 4, outside 0..4; no groups formed\n"},
      {"ia the largest int", {0, INT_MAX, 0, 0}, {1, 2, 3, 4}, 2,
       "hclass: merge 2 joins elements 2147483647 and 2, outside 0..4; no groups formed\n"},
  };
  for (const Case &c : cases) {
    standin::reset();
    std::vector<int> labels(5, -3);
    hclass(5, c.ia.data(), c.ib.data(), c.g, labels.data());
    EXPECT_EQ(labels, std::vector<int>(5, -3)) << c.what;
    EXPECT_EQ(standin::printed(), c.report) << c.what;
  }
}

class KmeansTest : public HostTest {};

namespace {

struct KmResult {
  std::vector<int> ic1, nc;
  std::vector<double> centres, wss;
  int ifault;
};

KmResult run_kmeans(Matrix &x, std::vector<std::vector<double>> centres, int iter) {
  const int k = static_cast<int>(centres.size());
  const int p = x.cols();
  Matrix c(k, p);
  for (int l = 0; l < k; ++l)
    for (int j = 0; j < p; ++j) c[l][j] = centres[static_cast<size_t>(l)][static_cast<size_t>(j)];
  KmResult r{std::vector<int>(static_cast<size_t>(x.rows()), -5),
             std::vector<int>(static_cast<size_t>(k), -5), {}, std::vector<double>(static_cast<size_t>(k), -5.0),
             -9};
  kmeans(x.ptr(), x.rows(), p, c.ptr(), k, r.ic1.data(), r.nc.data(), iter, r.wss.data(), &r.ifault);
  for (int l = 0; l < k; ++l)
    for (int j = 0; j < p; ++j) r.centres.push_back(c[l][j]);
  return r;
}

}  // namespace

TEST_F(KmeansTest, TwoPairsOnALine) {
  Matrix x(4, 1);
  fill_column(x, {0, 1, 10, 11});
  KmResult r = run_kmeans(x, {{0}, {11}}, 10);
  EXPECT_EQ(r.ifault, 0);
  EXPECT_EQ(r.ic1, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(r.nc, (std::vector<int>{2, 2}));
  EXPECT_EQ(r.centres, (std::vector<double>{0.5, 10.5}));
  EXPECT_EQ(r.wss, (std::vector<double>{0.5, 0.5}));
}

TEST_F(KmeansTest, InitialAssignmentTieRules) {
  // iter = 0 leaves the initial assignment in place and, for every k,
  // reports the limit as used up.
  struct Case {
    const char *what;
    std::vector<double> points;
    std::vector<std::vector<double>> centres;
    std::vector<int> labels;
    int ifault;
  } cases[] = {
      {"equidistant from centres 0 and 1 goes to 1", {5, 0, 10}, {{0}, {10}}, {1, 0, 1}, 2},
      {"a later centre at the smallest distance is not the closest",
       {0, -1, 10, 1}, {{-1}, {10}, {1}}, {0, 0, 1, 2}, 2},
      {"a later centre strictly closer wins", {0.9, -1, 10, 1}, {{-1}, {10}, {1}}, {2, 0, 1, 2}, 2},
  };
  for (const Case &c : cases) {
    Matrix x(static_cast<int>(c.points.size()), 1);
    fill_column(x, c.points);
    KmResult r = run_kmeans(x, c.centres, 0);
    EXPECT_EQ(r.ic1, c.labels) << c.what;
    EXPECT_EQ(r.ifault, c.ifault) << c.what;
  }
}

TEST_F(KmeansTest, NoIterationsStillSummarisesTheStart) {
  Matrix x(6, 1);
  fill_column(x, {0, 1, 2, 10, 11, 30});
  for (int k : {2, 3}) {
    std::vector<std::vector<double>> centres{{1.9}, {11}};
    if (k == 3) centres.push_back({29});
    for (int iter : {0, -3}) {
      KmResult r = run_kmeans(x, centres, iter);
      EXPECT_EQ(r.ifault, 2) << "k " << k << " iter " << iter;
      if (k == 2) {
        EXPECT_EQ(r.ic1, (std::vector<int>{0, 0, 0, 1, 1, 1}));
        EXPECT_EQ(r.centres, (std::vector<double>{1, 17}));
        EXPECT_EQ(r.wss, (std::vector<double>{2, 254}));
      } else {
        EXPECT_EQ(r.ic1, (std::vector<int>{0, 0, 0, 1, 1, 2}));
        EXPECT_EQ(r.centres, (std::vector<double>{1, 10.5, 30}));
        EXPECT_EQ(r.wss, (std::vector<double>{2, 0.5, 0}));
      }
    }
  }
}

TEST_F(KmeansTest, TooFewPointsOrClustersTouchesOnlyTheFaultCode) {
  struct Case {
    int n, k;
  } cases[] = {{3, 3}, {2, 3}, {4, 1}, {4, 0}};
  for (const Case &c : cases) {
    Matrix x(c.n, 1);
    std::vector<std::vector<double>> centres;
    for (int l = 0; l < c.k; ++l) centres.push_back({static_cast<double>(l)});
    for (int i = 0; i < c.n; ++i) x[i][0] = i;
    KmResult r = run_kmeans(x, centres, 10);
    EXPECT_EQ(r.ifault, 3) << c.n << " " << c.k;
    EXPECT_EQ(r.ic1, std::vector<int>(static_cast<size_t>(c.n), -5));
    EXPECT_EQ(r.nc, std::vector<int>(static_cast<size_t>(c.k), -5));
    EXPECT_EQ(r.wss, std::vector<double>(static_cast<size_t>(c.k), -5.0));
    for (int l = 0; l < c.k; ++l) EXPECT_EQ(r.centres[static_cast<size_t>(l)], l);
  }
}

TEST_F(KmeansTest, EmptyStartingClusterIsFaultOne) {
  Matrix x(4, 1);
  fill_column(x, {0, 1, 10, 11});
  KmResult r = run_kmeans(x, {{0}, {100}, {11}}, 10);
  EXPECT_EQ(r.ifault, 1);
  EXPECT_EQ(r.ic1, (std::vector<int>{0, 0, 2, 2}));
  EXPECT_EQ(r.nc, (std::vector<int>{2, 0, 2}));
  // Clusters before the empty one are means, the rest still sums.
  EXPECT_EQ(r.centres, (std::vector<double>{0.5, 0, 21}));
  EXPECT_EQ(r.wss, std::vector<double>(3, -5.0));
}

TEST_F(KmeansTest, SummaryMatchesThePartition) {
  // Sizes, centres and wss are those of the final labels, on scattered data.
  const int n = 300, p = 4, k = 5;
  Matrix x(n, p);
  random_points(x, 7);
  std::vector<std::vector<double>> centres;
  for (int l = 0; l < k; ++l) centres.emplace_back(x[l * 7], x[l * 7] + p);
  KmResult r = run_kmeans(x, centres, 50);
  ASSERT_EQ(r.ifault, 0);
  std::vector<double> sum(static_cast<size_t>(k * p), 0.0), wss(k, 0.0);
  std::vector<int> nc(k, 0);
  for (int i = 0; i < n; ++i) {
    ++nc[static_cast<size_t>(r.ic1[i])];
    for (int j = 0; j < p; ++j) sum[static_cast<size_t>(r.ic1[i] * p + j)] += x[i][j];
  }
  EXPECT_EQ(nc, r.nc);
  for (int l = 0; l < k; ++l)
    for (int j = 0; j < p; ++j)
      EXPECT_NEAR(r.centres[static_cast<size_t>(l * p + j)], sum[static_cast<size_t>(l * p + j)] / nc[l], 1e-12);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) {
      double t = x[i][j] - r.centres[static_cast<size_t>(r.ic1[i] * p + j)];
      wss[static_cast<size_t>(r.ic1[i])] += t * t;
    }
  for (int l = 0; l < k; ++l) EXPECT_NEAR(wss[l], r.wss[l], 1e-9 * (1 + wss[l]));
}

TEST_F(KmeansTest, FailedAllocationReportsAndReleases) {
  Matrix x(4, 1);
  fill_column(x, {0, 1, 10, 11});
  for (long fail = 1; fail <= 7; ++fail) {
    standin::reset();
    standin::fail_allocation(fail);
    KmResult r = run_kmeans(x, {{0}, {11}}, 10);
    EXPECT_EQ(r.ifault, 4) << "allocation " << fail;
    EXPECT_EQ(count_of(standin::printed(), "*** in file kmeans, function kmeans(), line "), 1u);
    EXPECT_EQ(standin::allocations_live(), 0);
    EXPECT_EQ(r.wss, std::vector<double>(2, -5.0));
    if (fail > 1) {
      EXPECT_EQ(r.ic1, (std::vector<int>{0, 0, 1, 1}));
    }
  }
  standin::reset();
  standin::fail_allocation(8);  // no eighth allocation: a normal run
  EXPECT_EQ(run_kmeans(x, {{0}, {11}}, 10).ifault, 0);
}

TEST_F(KmeansTest, BothIterationsRefuseMoreRowsThanTheirStepNumbersHold) {
  // The step numbers run up to 2n: beyond 2^30 rows both iterations refuse
  // with fault 3 and a report, before any row is read or anything is
  // obtained.  2^30 itself is taken (its first allocation, failed here, is
  // the iteration's scratch).
  Matrix x(3, 1), c{{0.0}, {1.0}};
  const int big[] = {(1 << 30) + 1, INT_MAX};
  for (int n : big) {
    for (const char *routine : {"kmeans", "orvane"}) {
      standin::reset();
      int label = -5, nc[2] = {-5, -5}, ifault = -9;
      double wss[2] = {-5, -5};
      if (std::string(routine) == "kmeans")
        kmeans(x.ptr(), n, 1, c.ptr(), 2, &label, nc, 10, wss, &ifault);
      else
        orvane(x.ptr(), n, 1, c.ptr(), 2, &label, nc, 10, &ifault, wss);
      EXPECT_EQ(ifault, ORV_IFAULT_BADSIZE) << routine << " " << n;
      EXPECT_EQ(standin::printed(), std::string(routine) + ": " + std::to_string(n) +
                                        " observations are too many (at most 2^30); no iteration\n");
      EXPECT_EQ(standin::allocations_made(), 0);
      EXPECT_EQ(label, -5);
      EXPECT_EQ(nc[0], -5);
      EXPECT_EQ(c[1][0], 1.0);
    }
  }
  standin::reset();
  standin::fail_allocation(1);
  int label = -5, nc[2], ifault = -9;
  double wss[2];
  kmeans(x.ptr(), 1 << 30, 1, c.ptr(), 2, &label, nc, 10, wss, &ifault);
  EXPECT_EQ(ifault, ORV_KMEANS_IFAULT_NOMEM);
  EXPECT_EQ(standin::printed().find("too many"), std::string::npos);
}

TEST_F(KmeansTest, InterruptibleVariantGivesKmeansResultsWithoutAnInterrupt) {
  // The variant the polar start runs: the same labels, sizes, centres,
  // sums of squares and fault codes as kmeans where nobody interrupts.
  Matrix big(300, 4);
  random_points(big, 7);
  std::vector<std::vector<double>> big_centres;
  for (int l = 0; l < 5; ++l) big_centres.emplace_back(big[l * 7], big[l * 7] + 4);
  Matrix line(6, 1);
  fill_column(line, {0, 1, 2, 10, 11, 30});
  struct Case {
    const char *what;
    Matrix *x;
    std::vector<std::vector<double>> centres;
    int iter;
  } cases[] = {
      {"converges", &big, big_centres, 50},
      {"iteration limit", &big, big_centres, 1},
      {"no iteration", &line, {{1.9}, {11}, {29}}, 0},
      {"empty cluster", &line, {{1.9}, {100}, {11}}, 10},
      {"k = n", &line, {{0}, {1}, {2}, {3}, {4}, {5}}, 10},
      {"k = 1", &line, {{0}}, 10},
  };
  for (const Case &c : cases) {
    KmResult want = run_kmeans(*c.x, c.centres, c.iter);
    const int k = static_cast<int>(c.centres.size()), p = c.x->cols(), n = c.x->rows();
    Matrix cm(k, p);
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < p; ++j) cm[l][j] = c.centres[static_cast<size_t>(l)][static_cast<size_t>(j)];
    KmResult got{std::vector<int>(static_cast<size_t>(n), -5), std::vector<int>(static_cast<size_t>(k), -5),
                 {}, std::vector<double>(static_cast<size_t>(k), -5.0), -9};
    EXPECT_FALSE(orv::kmeans_interruptible(c.x->ptr(), n, p, cm.ptr(), k, got.ic1.data(),
                                           got.nc.data(), c.iter, got.wss.data(), &got.ifault));
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < p; ++j) got.centres.push_back(cm[l][j]);
    EXPECT_EQ(got.ifault, want.ifault) << c.what;
    EXPECT_EQ(got.ic1, want.ic1) << c.what;
    EXPECT_EQ(got.nc, want.nc) << c.what;
    EXPECT_EQ(got.centres, want.centres) << c.what;
    EXPECT_EQ(got.wss, want.wss) << c.what;
  }
}

TEST_F(KmeansTest, InterruptibleVariantAnswersInsideItsStages) {
  // 3000 rows, 300 centres of 4 coordinates: the initial assignment and
  // every optimal-transfer pass cost several polls' worth of work, so with
  // two iterations the polls far outnumber the driver's two per iteration.
  // An interrupt at any of them stops the run with every label in range
  // and nothing allocated.
  const int n = 3000, p = 4, k = 300, iter = 2;
  Matrix x(n, p);
  random_points(x, 3);
  std::vector<std::vector<double>> centres;
  for (int l = 0; l < k; ++l) centres.emplace_back(x[l * 10], x[l * 10] + p);
  const KmResult want = run_kmeans(x, centres, iter);
  long after = 1;
  for (;; ++after) {
    standin::reset();
    standin::set_interrupt_after(after);
    Matrix cm(k, p);
    for (int l = 0; l < k; ++l)
      for (int j = 0; j < p; ++j) cm[l][j] = centres[static_cast<size_t>(l)][static_cast<size_t>(j)];
    std::vector<int> ic1(n, -5), nc(k, -5);
    std::vector<double> wss(k, -5.0);
    int ifault = -9;
    const bool stopped = orv::kmeans_interruptible(x.ptr(), n, p, cm.ptr(), k, ic1.data(), nc.data(),
                                                   iter, wss.data(), &ifault);
    EXPECT_EQ(standin::allocations_live(), 0) << "poll " << after;
    if (!stopped) {
      EXPECT_EQ(ic1, want.ic1);
      EXPECT_EQ(ifault, want.ifault);
      break;
    }
    for (int l : ic1) ASSERT_TRUE(l >= 0 && l < k) << "poll " << after;
  }
  EXPECT_GT(after, 2 * iter + 4);
}

TEST_F(KmeansTest, OptraMovesOnlyOutOfClustersWithTwoOrMoreMembers) {
  // Point 0 sits at 0 but its cluster's centre is stale at 100; cluster 1
  // holds points at 1 and 2.  As the sole member of cluster 0 it stays; with
  // a second member at 100 it moves to cluster 1.
  for (int members : {1, 2}) {
    const int n = members + 2;
    Matrix x(n, 1);
    std::vector<int> ic1, ic2;
    if (members == 1) {
      fill_column(x, {0, 1, 2});
      ic1 = {0, 1, 1};
    } else {
      fill_column(x, {0, 100, 1, 2});
      ic1 = {0, 0, 1, 1};
    }
    ic2.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) ic2[static_cast<size_t>(i)] = 1 - ic1[static_cast<size_t>(i)];
    Matrix c(2, 1);
    c[0][0] = members == 1 ? 100 : 50;
    c[1][0] = 1.5;
    std::vector<int> nc{members, 2}, ncp{-1, -1}, itran{1, 1}, live{0, 0};
    std::vector<double> an1{members > 1 ? 2.0 : 1e40, 2.0}, an2{members / (members + 1.0), 2.0 / 3.0};
    std::vector<double> d(static_cast<size_t>(n), 0.0);
    int indx = 0;
    optra(x.ptr(), n, 1, c.ptr(), 2, ic1.data(), ic2.data(), nc.data(), an1.data(), an2.data(),
          ncp.data(), d.data(), itran.data(), live.data(), &indx);
    if (members == 1) {
      EXPECT_EQ(ic1[0], 0);
      EXPECT_EQ(nc, (std::vector<int>{1, 2}));
      EXPECT_EQ(an1[0], 1e40);
    } else {
      EXPECT_EQ(ic1[0], 1);
      EXPECT_EQ(nc, (std::vector<int>{1, 3}));
      EXPECT_EQ(c[0][0], 100);
      EXPECT_EQ(c[1][0], 1);
      EXPECT_EQ(an1[0], 1e40) << "a cluster left with one member";
      EXPECT_EQ(an2[0], 0.5);
      EXPECT_EQ(an1[1], 1.5);
      EXPECT_EQ(an2[1], 0.75);
    }
  }
}

// A removal loss never written (NaN in d) is computed by whichever stage
// first needs it, even where the change marks say the cached value is
// current; a point alone in its cluster when the cache was last refreshed
// reaches that state once its cluster grows.
TEST_F(KmeansTest, RemovalLossNeverWrittenIsComputedWhenFirstNeeded) {
  // {0, 1} (mean 0.5) and {9, 10, 11} (mean 10): nothing should move.
  Matrix x(5, 1);
  fill_column(x, {0, 1, 9, 10, 11});
  const std::vector<double> loss{0.5, 0.5, 1.5, 0.0, 1.5};  // an1 * squared distance
  for (const char *stage : {"optra", "qtran"}) {
    SCOPED_TRACE(stage);
    Matrix c(2, 1);
    c[0][0] = 0.5;
    c[1][0] = 10.0;
    std::vector<int> ic1{0, 0, 1, 1, 1}, ic2{1, 1, 0, 0, 0}, nc{2, 3}, ncp{0, 0}, itran{0, 0},
        live{0, 0};
    std::vector<double> an1{2.0, 1.5}, an2{2.0 / 3.0, 0.75}, d(5, std::nan(""));
    int indx = 0;
    if (std::string(stage) == "optra")
      optra(x.ptr(), 5, 1, c.ptr(), 2, ic1.data(), ic2.data(), nc.data(), an1.data(), an2.data(),
            ncp.data(), d.data(), itran.data(), live.data(), &indx);
    else
      qtran(x.ptr(), 5, 1, c.ptr(), 2, ic1.data(), ic2.data(), nc.data(), an1.data(), an2.data(),
            ncp.data(), d.data(), itran.data(), &indx);
    EXPECT_EQ(d, loss);
    EXPECT_EQ(ic1, (std::vector<int>{0, 0, 1, 1, 1}));
    EXPECT_EQ(nc, (std::vector<int>{2, 3}));
  }
}

TEST_F(KmeansTest, QtranMovesAPointWhoseClustersChangedRecently) {
  // Point 2 (at 9) belongs to cluster 0 (0, 1, 9; mean 10/3) with cluster 1
  // (10, 11; mean 10.5) second.  Both clusters changed within the last n
  // steps (ncp beyond the step numbers), so the pass tests and moves it.
  Matrix x(5, 1);
  fill_column(x, {0, 1, 9, 10, 11});
  Matrix c(2, 1);
  c[0][0] = 10.0 / 3.0;
  c[1][0] = 10.5;
  std::vector<int> ic1{0, 0, 0, 1, 1}, ic2{1, 1, 1, 0, 0}, nc{3, 2}, ncp{9, 9}, itran{0, 0};
  std::vector<double> an1{1.5, 2.0}, an2{0.75, 2.0 / 3.0}, d(5, 0.0);
  int indx = 3;
  qtran(x.ptr(), 5, 1, c.ptr(), 2, ic1.data(), ic2.data(), nc.data(), an1.data(), an2.data(),
        ncp.data(), d.data(), itran.data(), &indx);
  EXPECT_EQ(ic1, (std::vector<int>{0, 0, 1, 1, 1}));
  EXPECT_EQ(ic2[2], 0);
  EXPECT_EQ(nc, (std::vector<int>{2, 3}));
  EXPECT_EQ(indx, 0);
  EXPECT_EQ(itran, (std::vector<int>{1, 1}));
  EXPECT_EQ(ncp, (std::vector<int>{8, 8}));  // step 3 + n
  EXPECT_DOUBLE_EQ(c[0][0], 0.5);
  EXPECT_DOUBLE_EQ(c[1][0], 10.0);

  // The same state with both change marks at 0: nothing is tested and
  // nothing moves, although point 2 would move if it were tested.  The
  // removal losses are the true ones, since a mark of 0 leaves them cached.
  std::vector<int> ic1b{0, 0, 0, 1, 1}, ic2b{1, 1, 1, 0, 0}, ncpb{0, 0}, ncb{3, 2}, itranb{0, 0};
  std::vector<double> an1b{1.5, 2.0}, an2b{0.75, 2.0 / 3.0}, db(5);
  c[0][0] = 10.0 / 3.0;
  c[1][0] = 10.5;
  for (size_t i = 0; i < 5; ++i) {
    const double t = x[static_cast<int>(i)][0] - c[ic1b[i]][0];
    db[i] = an1b[static_cast<size_t>(ic1b[i])] * t * t;
  }
  const std::vector<double> db_before = db;
  int indxb = 3;
  qtran(x.ptr(), 5, 1, c.ptr(), 2, ic1b.data(), ic2b.data(), ncb.data(), an1b.data(), an2b.data(),
        ncpb.data(), db.data(), itranb.data(), &indxb);
  EXPECT_EQ(ic1b, (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(ic2b, (std::vector<int>{1, 1, 1, 0, 0}));
  EXPECT_EQ(ncb, (std::vector<int>{3, 2}));
  EXPECT_EQ(ncpb, (std::vector<int>{0, 0}));
  EXPECT_EQ(itranb, (std::vector<int>{0, 0}));
  EXPECT_EQ(indxb, 3);
  EXPECT_EQ(db, db_before);
  EXPECT_EQ(c[0][0], 10.0 / 3.0);
  EXPECT_EQ(c[1][0], 10.5);
}
