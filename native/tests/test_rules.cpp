// The exact rules (criterion and cosine): converged fits admit no
// improving single transfer, they never make the start worse, the best of
// several starts is the best of their single descents, and the fit entry
// handles sizes, starts and failures.
#include "support/fixture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fit_pipeline.h"
#include "threads.h"

using orvtest::fill_directions;
using orvtest::Matrix;
using orvtest::member_sums;
using orvtest::Sums;
using orvtest::ScratchDirTest;

namespace {

using RulesTest = ScratchDirTest;



double sq(const std::vector<double> &v) {
  double t = 0.0;
  for (double e : v) t += e * e;
  return t;
}

// The rule's criterion of a labelling, computed directly: the within-cluster
// sum of squares about the means, or the sum of the resultant lengths.
double criterion_of(Matrix &x, const std::vector<int> &labels, int k, int rule) {
  const Sums s = member_sums(x, labels, k);
  double v = 0.0;
  for (int l = 0; l < k; ++l) {
    const double len2 = sq(s.s[static_cast<size_t>(l)]);
    const double m = s.m[static_cast<size_t>(l)];
    if (rule == ORV_RULE_COSINE)
      v += std::sqrt(len2);
    else if (m > 0)
      v += m - len2 / m;
  }
  return v;
}

// The largest gain of one transfer of one row to another cluster (never
// emptying a cluster), by trying each one.
double best_single_move_gain(Matrix &x, const std::vector<int> &labels, int k, int rule) {
  const double base = criterion_of(x, labels, k, rule);
  const Sums s = member_sums(x, labels, k);
  double best = -INFINITY;
  std::vector<int> moved = labels;
  for (int i = 0; i < x.rows(); ++i) {
    const int from = labels[static_cast<size_t>(i)];
    if (s.m[static_cast<size_t>(from)] == 1) continue;
    for (int l = 0; l < k; ++l) {
      if (l == from) continue;
      moved[static_cast<size_t>(i)] = l;
      const double v = criterion_of(x, moved, k, rule);
      const double gain = rule == ORV_RULE_COSINE ? v - base : base - v;
      if (gain > best) best = gain;
    }
    moved[static_cast<size_t>(i)] = from;
  }
  return best;
}

struct Fit {
  std::vector<int> labels, sizes;
  std::vector<double> rbar;
  std::unique_ptr<Matrix> centres;
  int status = -99, ifault = -99, reseeded = -1;
  double criterion = NAN;
  Fit(int n, int k, int p)
      : labels(static_cast<size_t>(n), -1), sizes(static_cast<size_t>(k)),
        rbar(static_cast<size_t>(k)), centres(std::make_unique<Matrix>(k, p)) {}
};

Fit fit(Matrix &x, int k, int nstart, int start, int rule, int iter = 100, int threads = 1) {
  Fit f(x.rows(), k, x.cols());
  f.status = orvane_fit_rule(x.ptr(), x.rows(), x.cols(), f.centres->ptr(), k, f.labels.data(),
                             iter, f.rbar.data(), f.sizes.data(), nstart, start, rule,
                             &f.ifault, &f.criterion, &f.reseeded, threads, 1);
  return f;
}

const int kExactRules[] = {ORV_RULE_CRITERION, ORV_RULE_COSINE};

TEST_F(RulesTest, ConvergedFitsAdmitNoImprovingTransfer) {
  struct Case {
    int n, p, k;
    double spread;
    unsigned seed;
  };
  const Case cases[] = {{30, 3, 3, 0.8, 1}, {40, 5, 4, 1.5, 2}, {25, 2, 5, 0.5, 3},
                        {60, 8, 3, 3.0, 4}, {35, 4, 6, 1.0, 5}};
  for (const Case &c : cases)
    for (int rule : kExactRules)
      for (int start : {ORV_START_RANDOM, ORV_START_SPREAD}) {
        Matrix x(c.n, c.p);
        fill_directions(x, c.k, c.spread, c.seed);
        standin::seed_uniform(c.seed);
        Fit f = fit(x, c.k, 3, start, rule);
        SCOPED_TRACE("n " + std::to_string(c.n) + " k " + std::to_string(c.k) + " rule " +
                     std::to_string(rule) + " start " + std::to_string(start));
        ASSERT_EQ(f.status, ORV_STATUS_OK);
        ASSERT_EQ(f.ifault, ORV_IFAULT_OK);
        EXPECT_LE(best_single_move_gain(x, f.labels, c.k, rule), 1e-9);
        EXPECT_NEAR(f.criterion, criterion_of(x, f.labels, c.k, rule), 1e-9);
        // Sizes, unit centres and lengths describe the labels.
        const Sums s = member_sums(x, f.labels, c.k);
        for (int l = 0; l < c.k; ++l) {
          EXPECT_EQ(f.sizes[static_cast<size_t>(l)], s.m[static_cast<size_t>(l)]);
          const double len = std::sqrt(sq(s.s[static_cast<size_t>(l)]));
          EXPECT_NEAR(f.rbar[static_cast<size_t>(l)], len / s.m[static_cast<size_t>(l)], 1e-12);
          for (int j = 0; j < c.p; ++j)
            EXPECT_NEAR((*f.centres)[l][j], s.s[static_cast<size_t>(l)][static_cast<size_t>(j)] / len,
                        1e-12);
        }
      }
}

// 80 directions near one axis and 20 near another: the dispersion rule
// moves rows into the small cluster and raises the within-cluster sum of
// squares above that of the natural partition; both exact rules keep it.
TEST_F(RulesTest, UnequalClustersKeepTheirSizes) {
  Matrix x(100, 3);
  std::mt19937 gen(11);
  std::normal_distribution<double> z(0.0, 0.35);
  std::vector<int> natural(100);
  for (int i = 0; i < 100; ++i) {
    const bool small = i >= 80;
    natural[static_cast<size_t>(i)] = small ? 1 : 0;
    x[i][0] = (small ? 0.0 : 1.0) + z(gen);
    x[i][1] = (small ? 1.0 : 0.0) + z(gen);
    x[i][2] = z(gen);
    const double s = std::sqrt(x[i][0] * x[i][0] + x[i][1] * x[i][1] + x[i][2] * x[i][2]);
    for (int j = 0; j < 3; ++j) x[i][j] /= s;
  }
  const double natural_wss = criterion_of(x, natural, 2, ORV_RULE_CRITERION);

  // Every rule starts from the natural partition's mean directions.
  auto descend_from_natural = [&](int rule) {
    const Sums s = member_sums(x, natural, 2);
    Matrix c(2, 3);
    for (int l = 0; l < 2; ++l) {
      const double len = std::sqrt(sq(s.s[static_cast<size_t>(l)]));
      for (int j = 0; j < 3; ++j) c[l][j] = s.s[static_cast<size_t>(l)][static_cast<size_t>(j)] / len;
    }
    std::vector<int> labels(100), nc(2);
    std::vector<double> rbar(2);
    int ifault = -1;
    double crit = 0.0;
    orvane_descent(x.ptr(), 100, 3, c.ptr(), 2, labels.data(), nc.data(), 100, &ifault,
                   rbar.data(), rule, &crit);
    EXPECT_EQ(ifault, ORV_IFAULT_OK);
    return labels;
  };
  auto small_size = [](const std::vector<int> &labels) {
    int small = 0;
    for (int l : labels) small += l == 1;
    return small;
  };
  const std::vector<int> dispersion = descend_from_natural(ORV_RULE_DISPERSION);
  EXPECT_GT(criterion_of(x, dispersion, 2, ORV_RULE_CRITERION), natural_wss + 1e-6);
  EXPECT_GT(small_size(dispersion), 30);
  for (int rule : kExactRules) {
    const std::vector<int> labels = descend_from_natural(rule);
    EXPECT_LE(criterion_of(x, labels, 2, ORV_RULE_CRITERION), natural_wss + 1e-9) << rule;
    EXPECT_GE(small_size(labels), 15) << rule;
    EXPECT_LE(small_size(labels), 30) << rule;
  }
}

// With nothing thrown away every random start draws k deviates, so five
// fits of one start each in a row see the five starts that one fit of five
// starts sees: its criterion is the best of theirs, and its partition is
// that of the first start reaching it.
TEST_F(RulesTest, BestOfStartsIsBestSingleDescent) {
  Matrix x(50, 4);
  fill_directions(x, 4, 1.2, 21);
  for (int rule : kExactRules)
    for (int start : {ORV_START_RANDOM, ORV_START_SPREAD}) {
      standin::seed_uniform(5);
      double best = rule == ORV_RULE_COSINE ? -INFINITY : INFINITY;
      std::vector<int> best_labels;
      for (int s = 0; s < 5; ++s) {
        Fit one = fit(x, 4, 1, start, rule);
        ASSERT_EQ(one.status, ORV_STATUS_OK);
        const bool better = rule == ORV_RULE_COSINE ? one.criterion > best : one.criterion < best;
        if (better) {
          best = one.criterion;
          best_labels = one.labels;
        }
      }
      standin::seed_uniform(5);
      Fit all = fit(x, 4, 5, start, rule);
      ASSERT_EQ(all.status, ORV_STATUS_OK);
      EXPECT_EQ(all.criterion, best) << rule << " " << start;
      EXPECT_EQ(all.labels, best_labels) << rule << " " << start;
    }
}

// Rows that differ only by rounding noise: no transfer gains more than the
// tolerance, so the descent converges at once.
TEST_F(RulesTest, NearlyEqualRowsConverge) {
  Matrix x(20, 3);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1e-9, 1e-9);
  for (int i = 0; i < 20; ++i) {
    x[i][0] = 1.0 + u(gen);
    x[i][1] = u(gen);
    x[i][2] = u(gen);
  }
  for (int rule : kExactRules) {
    standin::seed_uniform(1);
    Fit f = fit(x, 3, 2, ORV_START_RANDOM, rule, 1000000);
    EXPECT_EQ(f.status, ORV_STATUS_OK);
    EXPECT_EQ(f.ifault, ORV_IFAULT_OK) << rule;
  }
}

TEST_F(RulesTest, SizesStartsAndFailures) {
  Matrix x(12, 3);
  fill_directions(x, 3, 0.5, 8);
  for (int rule : kExactRules) {
    // n <= k refuses to run; k = 1 takes the one-cluster shortcut.
    EXPECT_EQ(fit(x, 12, 2, ORV_START_RANDOM, rule).ifault, ORV_IFAULT_BADSIZE);
    Fit one = fit(x, 1, 2, ORV_START_RANDOM, rule);
    EXPECT_EQ(one.status, ORV_STATUS_OK);
    EXPECT_EQ(one.sizes[0], 12);
    // The polar start gives one descent.
    standin::seed_uniform(2);
    Fit polar = fit(x, 3, 2, ORV_START_POLAR, rule);
    EXPECT_GE(polar.status, 0);
    EXPECT_EQ(polar.ifault, ORV_IFAULT_OK);
  }
  // D^2 seeding needs k rows apart, and an exact rule.
  Matrix same(6, 2, 0.0);
  for (int i = 0; i < 6; ++i) same[i][0] = i < 5 ? 1.0 : 0.0, same[i][1] = i < 5 ? 0.0 : 1.0;
  EXPECT_EQ(fit(same, 3, 1, ORV_START_SPREAD, ORV_RULE_CRITERION).status, ORV_STATUS_NOSEEDS);
  EXPECT_EQ(fit(x, 3, 1, ORV_START_SPREAD, ORV_RULE_DISPERSION).status, ORV_STATUS_NOSTART);
  // An interrupt between starts ends the fit with that status.
  standin::set_interrupt_pending(true);
  EXPECT_EQ(fit(x, 3, 4, ORV_START_SPREAD, ORV_RULE_COSINE).status, ORV_STATUS_INTERRUPTED);
  standin::set_interrupt_pending(false);
}

// Every allocation of a fit failed in turn: a report, nothing leaked, and
// a status that says no fit was made or the fit itself.
TEST_F(RulesTest, FailedAllocationsAreReported) {
  Matrix x(20, 3);
  fill_directions(x, 3, 0.5, 9);
  for (int rule : kExactRules) {
    for (long fail = 1; fail < 200; ++fail) {
      standin::reset_allocations();
      standin::clear_printed();
      standin::seed_uniform(4);
      standin::fail_allocation(fail);
      Fit f = fit(x, 3, 2, ORV_START_RANDOM, rule);
      standin::fail_allocation(0);
      if (standin::printed().find("out of memory") == std::string::npos) {
        EXPECT_EQ(f.status, ORV_STATUS_OK);
        break;
      }
      EXPECT_TRUE(f.status == ORV_STATUS_NOMEM || f.ifault == ORV_IFAULT_NOMEM) << fail;
      EXPECT_EQ(standin::allocations_live(), 0) << fail;
    }
  }
}

}  // namespace

namespace {

// The same fit, bit for bit, whatever the number of threads; every
// parallel region is opened, however small its work.  With fewer starts
// than threads the threads left over go into the descents (one start: all
// of them), which then prepare blocks of rows ahead of their steps; the
// larger data make long descents, whose late passes move few rows.
TEST_F(RulesTest, ThreadCountDoesNotChangeTheFit) {
  const double grain = orv::set_work_per_thread(0.0);
  struct Case {
    int n, p, k, nstart;
    double spread;
  };
  // The last case: two separated groups, which the starts find under either
  // labelling with equal criteria, ending out of start order on several
  // threads: the first start's labelling is the fit on every count.
  const Case cases[] = {{300, 6, 5, 7, 1.5}, {3000, 8, 6, 1, 1.5}, {2000, 12, 9, 10, 1.0},
                        {4000, 4, 2, 12, 0.1}};
  for (const Case &c : cases) {
    Matrix x(c.n, c.p);
    fill_directions(x, c.k, c.spread, 31);
    for (int rule : kExactRules)
      for (int start : {ORV_START_RANDOM, ORV_START_SPREAD}) {
        standin::seed_uniform(9);
        Fit one = fit(x, c.k, c.nstart, start, rule, 100, 1);
        for (int threads : {2, 4, 7, 8}) {
          SCOPED_TRACE("n " + std::to_string(c.n) + ", nstart " + std::to_string(c.nstart) +
                       ", rule " + std::to_string(rule) + ", start " + std::to_string(start) +
                       ", threads " + std::to_string(threads));
          standin::seed_uniform(9);
          Fit many = fit(x, c.k, c.nstart, start, rule, 100, threads);
          EXPECT_EQ(many.status, one.status);
          EXPECT_EQ(many.ifault, one.ifault);
          EXPECT_EQ(many.labels, one.labels);
          EXPECT_EQ(many.sizes, one.sizes);
          EXPECT_EQ(many.rbar, one.rbar);
          EXPECT_EQ(many.criterion, one.criterion);
          for (int l = 0; l < c.k; ++l)
            for (int j = 0; j < c.p; ++j)
              EXPECT_EQ((*many.centres)[l][j], (*one.centres)[l][j]);
        }
      }
  }
  orv::set_work_per_thread(grain);
}

}  // namespace

namespace {

// The fit with its descents keeping labels of type Label; with weights (n
// of them) the weighted rule runs.
template <class Label>
Fit fit_labelled(Matrix &x, int k, int nstart, int start, int rule, int threads,
                 const double *weights = nullptr) {
  Fit f(x.rows(), k, x.cols());
  std::vector<double> squares(static_cast<size_t>(x.rows()));
  hw::DenseRows::squares(x.ptr(), x.rows(), x.cols(), squares.data());
  const hw::DenseRows rows{x.ptr(), x.rows(), x.cols(), squares.data()};
  const orv::FitSettings settings{k, nstart, 100, start, rule, threads, "test", weights};
  int passes = 0;
  const orv::FitOutput out{f.centres->ptr(), f.labels.data(), f.sizes.data(), f.rbar.data(),
                           &f.ifault, &f.criterion, &passes};
  f.status = orv::fit<Label>(rows, settings, out);
  return f;
}

// A fit of at most 256 clusters keeps its labels as bytes in the descents:
// the fit is that of int labels, bit for bit, up to 256 clusters (labels
// up to 255), on one thread and on several, and with row weights.  Beyond,
// the fit keeps ints, and bytes asked for are not taken (a label of 256
// would wrap to 0).
TEST_F(RulesTest, ByteLabelsGiveTheFitOfIntLabels) {
  const double grain = orv::set_work_per_thread(0.0);
  struct Case {
    int n, p, k, nstart;
    double spread;
  };
  const Case cases[] = {{3000, 8, 6, 3, 1.2}, {3000, 8, 256, 2, 1.0}, {2000, 6, 257, 1, 1.0}};
  for (const Case &c : cases) {
    Matrix x(c.n, c.p);
    fill_directions(x, c.k, c.spread, 17);
    // Weighted: the rows count 1, 2 or 3 times in turn, held scaled by
    // their weights as the weighted fits hold them.
    std::vector<double> weights(static_cast<size_t>(c.n));
    Matrix scaled(c.n, c.p);
    for (int i = 0; i < c.n; ++i) {
      weights[static_cast<size_t>(i)] = 1.0 + i % 3;
      for (int j = 0; j < c.p; ++j) scaled[i][j] = x[i][j] * weights[static_cast<size_t>(i)];
    }
    for (int rule : kExactRules) {
      SCOPED_TRACE("weighted, k " + std::to_string(c.k) + ", rule " + std::to_string(rule));
      standin::seed_uniform(5);
      const Fit wide = fit_labelled<int>(scaled, c.k, 1, ORV_START_RANDOM, rule, 1,
                                         weights.data());
      standin::seed_uniform(5);
      const Fit bytes = fit_labelled<uint8_t>(scaled, c.k, 1, ORV_START_RANDOM, rule, 1,
                                              weights.data());
      ASSERT_EQ(wide.status, ORV_STATUS_OK);
      EXPECT_EQ(bytes.ifault, wide.ifault);
      EXPECT_EQ(bytes.labels, wide.labels);
      EXPECT_EQ(bytes.criterion, wide.criterion);
    }
    for (int rule : kExactRules)
      for (int start : {ORV_START_RANDOM, ORV_START_SPREAD})
        for (int threads : {1, 4}) {
          SCOPED_TRACE("k " + std::to_string(c.k) + ", rule " + std::to_string(rule) +
                       ", start " + std::to_string(start) + ", threads " +
                       std::to_string(threads));
          standin::seed_uniform(5);
          const Fit wide = fit_labelled<int>(x, c.k, c.nstart, start, rule, threads);
          standin::seed_uniform(5);
          const Fit bytes = fit_labelled<uint8_t>(x, c.k, c.nstart, start, rule, threads);
          standin::seed_uniform(5);
          const Fit chosen = fit(x, c.k, c.nstart, start, rule, 100, threads);
          ASSERT_EQ(wide.status, ORV_STATUS_OK);
          for (const Fit *f : {&bytes, &chosen}) {
            EXPECT_EQ(f->status, wide.status);
            EXPECT_EQ(f->ifault, wide.ifault);
            EXPECT_EQ(f->labels, wide.labels);
            EXPECT_EQ(f->sizes, wide.sizes);
            EXPECT_EQ(f->criterion, wide.criterion);
          }
          if (c.k > 255) {
            EXPECT_GT(*std::max_element(wide.labels.begin(), wide.labels.end()), 254);
          }
        }
  }
  orv::set_work_per_thread(grain);
}

// Given centres: one descent from them, nothing drawn, for every rule.
TEST_F(RulesTest, GivenCentresAreDescendedWithoutDrawing) {
  Matrix x(40, 3);
  fill_directions(x, 3, 0.6, 12);
  for (int rule : {ORV_RULE_DISPERSION, ORV_RULE_CRITERION, ORV_RULE_COSINE}) {
    Fit f(40, 3, 3);
    for (int l = 0; l < 3; ++l)
      for (int j = 0; j < 3; ++j) (*f.centres)[l][j] = x[l][j];
    Matrix c(3, 3);
    for (int l = 0; l < 3; ++l)
      for (int j = 0; j < 3; ++j) c[l][j] = x[l][j];
    const long draws = standin::uniform_draws();
    f.status = orvane_fit_rule(x.ptr(), 40, 3, f.centres->ptr(), 3, f.labels.data(), 100,
                               f.rbar.data(), f.sizes.data(), 5, ORV_START_GIVEN, rule, &f.ifault,
                               &f.criterion, &f.reseeded, 2, 0);
    EXPECT_EQ(f.status, ORV_STATUS_OK);
    EXPECT_EQ(standin::uniform_draws(), draws) << rule;
    std::vector<int> labels(40), nc(3);
    std::vector<double> rbar(3);
    int ifault = -1;
    double crit = 0.0;
    orvane_descent(x.ptr(), 40, 3, c.ptr(), 3, labels.data(), nc.data(), 100, &ifault,
                   rbar.data(), rule, &crit);
    EXPECT_EQ(f.labels, labels) << rule;
    EXPECT_EQ(f.rbar, rbar) << rule;
  }
}

}  // namespace
