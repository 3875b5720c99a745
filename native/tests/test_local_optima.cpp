// A run that reports convergence ends where no single transfer of one row
// to another cluster is left that the run's own rule would make: for the
// Euclidean k-means, the dispersion iteration and the exact rules (dense
// and sparse rows), with k = 2 to 5 on overlapping data, where quick passes
// move rows.  A run that the iteration limit stops first says so.
#include "support/fixture.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

using orvtest::fill_directions;
using orvtest::Matrix;
using orvtest::member_sums;
using orvtest::Sums;
using orvtest::ScratchDirTest;

namespace {

using LocalOptimaTest = ScratchDirTest;



enum class Rule { kSquares, kDispersion, kCosine };

// What moving row i from cluster a to cluster b gains by the rule's own
// test: for squares (the within-cluster sum of squares, Euclidean or of
// unit rows) and cosine the change of the criterion, for the dispersion
// rule the removal value less the insertion value.  Positive: the rule
// would make the move.
double gain(Matrix &x, const Sums &c, int i, int a, int b, Rule rule) {
  const double ma = c.m[static_cast<size_t>(a)], mb = c.m[static_cast<size_t>(b)];
  double sa = 0, sb = 0, sa_out = 0, sb_in = 0;
  for (int j = 0; j < x.cols(); ++j) {
    const double va = c.s[static_cast<size_t>(a)][static_cast<size_t>(j)];
    const double vb = c.s[static_cast<size_t>(b)][static_cast<size_t>(j)];
    sa += va * va;
    sb += vb * vb;
    sa_out += (va - x[i][j]) * (va - x[i][j]);
    sb_in += (vb + x[i][j]) * (vb + x[i][j]);
  }
  switch (rule) {
    case Rule::kSquares:  // sum over the clusters of |x|^2 - |S|^2 / m
      return (sa_out / (ma - 1) + sb_in / (mb + 1)) - (sa / ma + sb / mb);
    case Rule::kDispersion:
      return ((ma - 1) - sa_out / (ma - 1)) - ((mb + 1) - sb_in / (mb + 1));
    case Rule::kCosine:
      return (std::sqrt(sa_out) + std::sqrt(sb_in)) - (std::sqrt(sa) + std::sqrt(sb));
  }
  return 0;
}

// The largest gain of any single transfer that empties no cluster.
double best_gain(Matrix &x, const std::vector<int> &labels, int k, Rule rule) {
  const Sums c = member_sums(x, labels, k);
  double best = -INFINITY;
  for (int i = 0; i < x.rows(); ++i) {
    const int a = labels[static_cast<size_t>(i)];
    if (c.m[static_cast<size_t>(a)] == 1) continue;
    for (int b = 0; b < k; ++b)
      if (b != a) best = std::max(best, gain(x, c, i, a, b, rule));
  }
  return best;
}

// Centres: rows 0, 7, 14, ... of x.
void first_rows_as_centres(Matrix &x, Matrix &c) {
  for (int l = 0; l < c.rows(); ++l)
    for (int j = 0; j < x.cols(); ++j) c[l][j] = x[l * 7 % x.rows()][j];
}

struct Outcome {
  std::vector<int> labels, sizes;
  std::vector<double> per_cluster;  // wss for kmeans, rbar for the rest
  int ifault = -9, status = -9;
  double criterion = NAN;
  Outcome(int n, int k)
      : labels(static_cast<size_t>(n)), sizes(static_cast<size_t>(k)),
        per_cluster(static_cast<size_t>(k)) {}
};

Outcome run_kmeans(Matrix &x, Matrix &c, int iter) {
  Outcome r(x.rows(), c.rows());
  kmeans(x.ptr(), x.rows(), x.cols(), c.ptr(), c.rows(), r.labels.data(), r.sizes.data(), iter,
         r.per_cluster.data(), &r.ifault);
  return r;
}

Outcome run_dispersion(Matrix &x, Matrix &c, int iter) {
  Outcome r(x.rows(), c.rows());
  orvane(x.ptr(), x.rows(), x.cols(), c.ptr(), c.rows(), r.labels.data(), r.sizes.data(), iter,
         &r.ifault, r.per_cluster.data());
  return r;
}

Outcome run_descent(Matrix &x, Matrix &c, int iter, int rule) {
  Outcome r(x.rows(), c.rows());
  orvane_descent(x.ptr(), x.rows(), x.cols(), c.ptr(), c.rows(), r.labels.data(), r.sizes.data(),
                 iter, &r.ifault, r.per_cluster.data(), rule, &r.criterion);
  return r;
}

// Rows of x in compressed form (every entry stored: the rows are dense).
struct Csr {
  std::vector<int64_t> ptr{0};
  std::vector<int> col;
  std::vector<double> val;
  explicit Csr(Matrix &x) {
    for (int i = 0; i < x.rows(); ++i) {
      for (int j = 0; j < x.cols(); ++j) {
        col.push_back(j);
        val.push_back(x[i][j]);
      }
      ptr.push_back(static_cast<int64_t>(col.size()));
    }
  }
};

Outcome run_fit(Matrix &x, int k, int nstart, int start, int rule, bool sparse) {
  Outcome r(x.rows(), k);
  Matrix c(k, x.cols());
  if (sparse) {
    Csr s(x);
    r.status = orvane_fit_sparse(x.rows(), x.cols(), s.ptr.data(), s.col.data(), s.val.data(),
                                 c.ptr(), k, r.labels.data(), 100, r.per_cluster.data(),
                                 r.sizes.data(), nstart, start, rule, &r.ifault, &r.criterion, 1, 0);
  } else {
    int reseeded = 0;
    r.status = orvane_fit_rule(x.ptr(), x.rows(), x.cols(), c.ptr(), k, r.labels.data(), 100,
                               r.per_cluster.data(), r.sizes.data(), nstart, start, rule,
                               &r.ifault, &r.criterion, &reseeded, 1, 0);
  }
  return r;
}

struct Data {
  int n, p, g;
  double spread;
  unsigned seed;
};
// Overlapping groups: many rows sit near the boundary between clusters, so
// that quick passes move rows and single moves are left after one round.
const Data kOverlapping[] = {{200, 5, 2, 1.5, 1}, {300, 3, 2, 2.0, 2}, {250, 8, 3, 1.0, 3},
                             {400, 4, 4, 1.2, 4}, {220, 2, 2, 0.8, 5}};
}  // namespace

// Every iteration from given centres: a run reported converged admits no
// move its rule would make; k = 2 included.
TEST_F(LocalOptimaTest, ConvergedIterationsAdmitNoMove) {
  int quick_moved_k2 = 0;
  for (const Data &d : kOverlapping)
    for (int k = 2; k <= 5; ++k) {
      const std::string what = "n " + std::to_string(d.n) + " seed " + std::to_string(d.seed) +
                               " k " + std::to_string(k);
      Matrix plain(d.n, d.p), unit(d.n, d.p);
      fill_directions(plain, d.g, d.spread, d.seed, false);
      fill_directions(unit, d.g, d.spread, d.seed, true);
      {
        Matrix c(k, d.p);
        first_rows_as_centres(plain, c);
        Outcome r = run_kmeans(plain, c, 100);
        ASSERT_EQ(r.ifault, ORV_IFAULT_OK) << "kmeans " << what;
        EXPECT_LE(best_gain(plain, r.labels, k, Rule::kSquares), 1e-9) << "kmeans " << what;
      }
      {
        Matrix c(k, d.p);
        first_rows_as_centres(unit, c);
        Outcome r = run_dispersion(unit, c, 100);
        ASSERT_EQ(r.ifault, ORV_IFAULT_OK) << "dispersion " << what;
        EXPECT_LE(best_gain(unit, r.labels, k, Rule::kDispersion), 1e-9) << "dispersion " << what;
      }
      for (int rule : {ORV_RULE_CRITERION, ORV_RULE_COSINE}) {
        Matrix c(k, d.p);
        first_rows_as_centres(unit, c);
        Outcome r = run_descent(unit, c, 100, rule);
        ASSERT_EQ(r.ifault, ORV_IFAULT_OK) << "rule " << rule << " " << what;
        EXPECT_LE(best_gain(unit, r.labels, k,
                            rule == ORV_RULE_COSINE ? Rule::kCosine : Rule::kSquares),
                  1e-9)
            << "rule " << rule << " " << what;
        // A single round does not reach convergence on these data.
        Matrix c1(k, d.p);
        first_rows_as_centres(unit, c1);
        Outcome one = run_descent(unit, c1, 1, rule);
        if (k == 2 && one.ifault == ORV_IFAULT_ITERLIMIT) ++quick_moved_k2;
      }
    }
  // The data are those where k = 2 needs more than one round.
  EXPECT_GE(quick_moved_k2, 5);
}

// The fit entries, dense and sparse, from random and D^2 starts with one
// and ten starts: every fit reported converged is a local optimum of its
// rule's criterion.
TEST_F(LocalOptimaTest, ConvergedFitsOfTheExactRulesAdmitNoMove) {
  for (const Data &d : kOverlapping)
    for (int k : {2, 3})
      for (int rule : {ORV_RULE_CRITERION, ORV_RULE_COSINE})
        for (int start : {ORV_START_RANDOM, ORV_START_SPREAD})
          for (int nstart : {1, 10})
            for (bool sparse : {false, true}) {
              Matrix x(d.n, d.p);
              fill_directions(x, d.g, d.spread, d.seed, true);
              standin::seed_uniform(d.seed * 31 + static_cast<unsigned>(nstart));
              Outcome r = run_fit(x, k, nstart, start, rule, sparse);
              SCOPED_TRACE("n " + std::to_string(d.n) + " seed " + std::to_string(d.seed) +
                           " k " + std::to_string(k) + " rule " + std::to_string(rule) +
                           " start " + std::to_string(start) + " nstart " +
                           std::to_string(nstart) + (sparse ? " sparse" : " dense"));
              ASSERT_EQ(r.status, ORV_STATUS_OK);
              ASSERT_EQ(r.ifault, ORV_IFAULT_OK);
              EXPECT_LE(best_gain(x, r.labels, k,
                                  rule == ORV_RULE_COSINE ? Rule::kCosine : Rule::kSquares),
                        1e-9);
            }
}

// Small fixtures where one round (an optimal-transfer stage and a quick
// pass that moves a row) leaves an improving move: one round is reported as
// the limit used up, and the run goes on to a partition without one.
TEST_F(LocalOptimaTest, TwoClustersGoOnAfterAQuickPassThatMoved) {
  {
    // Six points on a line, centres at the first two.
    Matrix x(6, 1);
    const double v[] = {-2, -7.3, 0, -2.3, -4, 8.7};
    for (int i = 0; i < 6; ++i) x[i][0] = v[i];
    Matrix c1{{-2}, {-7.3}};
    Outcome one = run_kmeans(x, c1, 1);
    EXPECT_EQ(one.ifault, ORV_IFAULT_ITERLIMIT);
    EXPECT_EQ(one.labels, (std::vector<int>{1, 1, 0, 1, 1, 0}));
    EXPECT_GT(best_gain(x, one.labels, 2, Rule::kSquares), 1.0);
    Matrix c{{-2}, {-7.3}};
    Outcome all = run_kmeans(x, c, 100);
    EXPECT_EQ(all.ifault, ORV_IFAULT_OK);
    EXPECT_EQ(all.labels, (std::vector<int>{1, 1, 1, 1, 1, 0}));
    EXPECT_LE(best_gain(x, all.labels, 2, Rule::kSquares), 0.0);
  }
  {
    // Six directions on the circle, the criterion rule, centres at the
    // first two.
    Matrix x{{-0.55299750556905547, -0.83318290839071008},
             {0.66896473162244974, -0.74329414624716639},
             {-0.54242817854957559, 0.84010217897312323},
             {0.089195297549659866, -0.99601415597120291},
             {0.81067922839988094, 0.58549055384435855},
             {0.99476369177293, 0.10220174915475308}};
    Matrix c1{{x[0][0], x[0][1]}, {x[1][0], x[1][1]}};
    Outcome one = run_descent(x, c1, 1, ORV_RULE_CRITERION);
    EXPECT_EQ(one.ifault, ORV_IFAULT_ITERLIMIT);
    EXPECT_GT(best_gain(x, one.labels, 2, Rule::kSquares), 0.5);
    Matrix c{{x[0][0], x[0][1]}, {x[1][0], x[1][1]}};
    Outcome all = run_descent(x, c, 100, ORV_RULE_CRITERION);
    EXPECT_EQ(all.ifault, ORV_IFAULT_OK);
    EXPECT_EQ(all.labels, (std::vector<int>{0, 0, 1, 0, 1, 1}));
    EXPECT_LE(best_gain(x, all.labels, 2, Rule::kSquares), 0.0);
  }
}

// A limit of 0 or 1 round, for every k: the limit is reported as used up
// whenever the run had not converged.
TEST_F(LocalOptimaTest, TheLimitIsReportedForEveryK) {
  const Data &d = kOverlapping[0];
  Matrix x(d.n, d.p);
  fill_directions(x, d.g, d.spread, d.seed, true);
  for (int k = 2; k <= 4; ++k)
    for (int iter : {0, -1}) {
      Matrix c(k, d.p), ce(k, d.p), cd(k, d.p);
      first_rows_as_centres(x, c);
      first_rows_as_centres(x, ce);
      first_rows_as_centres(x, cd);
      EXPECT_EQ(run_kmeans(x, ce, iter).ifault, ORV_IFAULT_ITERLIMIT) << "kmeans k " << k;
      EXPECT_EQ(run_dispersion(x, cd, iter).ifault, ORV_IFAULT_ITERLIMIT) << "dispersion k " << k;
      EXPECT_EQ(run_descent(x, c, iter, ORV_RULE_CRITERION).ifault, ORV_IFAULT_ITERLIMIT)
          << "criterion k " << k;
    }
}
