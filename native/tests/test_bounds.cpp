// The cosine bounds of the exact rules only pass over work: a descent with
// them ends in exactly the partition (labels, sizes, centres, bit for bit)
// of the same descent without them, on dense and sparse rows, for both
// rules, on data where the bounds are used heavily and on awkward data
// (repeated rows, nearly opposite rows, one coordinate, two clusters).
#include "support/fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rules.h"
#include "threads.h"

namespace {

constexpr double kTolerance = 1e-12;

// n unit rows around k random axes in p coordinates; with zeros > 0 about
// that share of the coordinates is set to zero first (rows left all zero
// get their first coordinate), so that sparse rows have something to skip.
std::vector<double> directions(int n, int p, int k, double spread, double zeros,
                               unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> axes(static_cast<size_t>(k) * p), x(static_cast<size_t>(n) * p);
  for (double &a : axes) a = z(gen);
  for (int i = 0; i < n; ++i) {
    double *row = &x[static_cast<size_t>(i) * p];
    const int g = static_cast<int>(gen() % static_cast<unsigned>(k));
    double s = 0.0;
    for (int j = 0; j < p; ++j) {
      row[j] = u(gen) < zeros ? 0.0 : axes[static_cast<size_t>(g) * p + j] + spread * z(gen);
      s += row[j] * row[j];
    }
    if (s == 0.0) {
      row[0] = 1.0;
      s = 1.0;
    }
    for (int j = 0; j < p; ++j) row[j] /= std::sqrt(s);
  }
  return x;
}

struct Outcome {
  std::vector<int> labels, sizes;
  std::vector<int> second;  // each row's second-closest cluster at the end
  int passes = 0;
  std::vector<double> centres;
  int ifault = -99;
  bool armed = false;
  int carried = 0;  // rows whose bounds were last written before the last pass
  int rested = 0, armings = 0;  // the times the bounds rested and were armed
};

// Compressed rows of a dense block.
struct Compressed {
  std::vector<int64_t> ptr;
  std::vector<int> col;
  std::vector<double> val;
  explicit Compressed(const std::vector<double> &x, int n, int p) : ptr(1, 0) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < p; ++j) {
        const double v = x[static_cast<size_t>(i) * p + j];
        if (v == 0.0) continue;
        col.push_back(j);
        val.push_back(v);
      }
      ptr.push_back(static_cast<int64_t>(col.size()));
    }
  }
};

// The rows of x (n x p, row-major) as the dense and the compressed store.
struct DenseView {
  std::vector<double *> rp;
  std::vector<double> ss;
  hw::DenseRows rows;
  DenseView(const std::vector<double> &x, int n, int p)
      : rp(static_cast<size_t>(n)), ss(static_cast<size_t>(n)), rows{nullptr, n, p, nullptr} {
    for (int i = 0; i < n; ++i)
      rp[static_cast<size_t>(i)] = const_cast<double *>(&x[static_cast<size_t>(i) * p]);
    hw::DenseRows::squares(rp.data(), n, p, ss.data());
    rows = hw::DenseRows{rp.data(), n, p, ss.data()};
  }
};
struct SparseView {
  Compressed z;
  std::vector<double> ss;
  hw::SparseRows rows;
  SparseView(const std::vector<double> &x, int n, int p)
      : z(x, n, p), ss(static_cast<size_t>(n)), rows{nullptr, nullptr, nullptr, n, p, nullptr} {
    hw::SparseRows::squares(z.ptr.data(), z.val.data(), n, ss.data());
    rows = hw::SparseRows{z.ptr.data(), z.col.data(), z.val.data(), n, p, ss.data()};
  }
};

// The scratch of descents of n rows of p coordinates into k clusters, as a
// team of a fit keeps it from one descent to the next.
struct DescentScratch {
  hw::IterationScratch t;
  hw::ExactRuleScratch rule;
  hw::BoundScratch bounds;
  DescentScratch(int n, int k, int p, int threads) {
    EXPECT_TRUE(t.obtain(n, k, "test", "descend"));
    EXPECT_TRUE(rule.obtain(p, k, "test", "descend", threads));
    EXPECT_TRUE(bounds.obtain(n, k, p, "test", "descend"));
  }
};

// One descent of the exact rule from the rows named in seeds, with or
// without bounds, in scratch of its own or in the shared scratch.
template <class Rows, hw::Objective kObjective>
Outcome descend(const Rows &rows, const std::vector<double> &x, const std::vector<int> &seeds,
                int iter, bool bounded, int threads = 1, bool rests = false,
                DescentScratch *shared = nullptr) {
  using Rule = hw::ExactRule<Rows, kObjective>;
  const int n = rows.n, p = rows.p, k = static_cast<int>(seeds.size());
  std::unique_ptr<DescentScratch> own;
  if (shared == nullptr) own = std::make_unique<DescentScratch>(n, k, p, threads);
  DescentScratch &s = shared != nullptr ? *shared : *own;
  hw::IterationScratch &t = s.t;
  Outcome out;
  out.labels.assign(static_cast<size_t>(n), -1);
  out.sizes.assign(static_cast<size_t>(k), 0);
  out.centres.assign(static_cast<size_t>(k) * p, 0.0);
  std::vector<double *> c(static_cast<size_t>(k));
  for (int l = 0; l < k; ++l) {
    c[static_cast<size_t>(l)] = &out.centres[static_cast<size_t>(l) * p];
    std::memcpy(c[static_cast<size_t>(l)], &x[static_cast<size_t>(seeds[static_cast<size_t>(l)]) * p],
                static_cast<size_t>(p) * sizeof(double));
  }
  hw::CosineBounds view = s.bounds.view();
  view.rests = rests;
  hw::CosineBounds *bounds = bounded ? &view : nullptr;
  hw::hartigan_wong_in(t, n, k, out.labels.data(), out.sizes.data(), iter, &out.ifault, nullptr,
                       false, [&](const hw::Books &b) {
                         return Rule(rows, c.data(), b, s.rule, bounds, kTolerance, threads);
                       });
  out.second.assign(t.ic2.get(), t.ic2.get() + n);
  out.passes = t.passes;
  out.armed = view.armed;
  out.rested = view.times_rested;
  out.armings = view.times_armed;
  for (int i = 0; i < n && bounded && view.armed; ++i)
    if (view.stamp[i] != hw::CosineBounds::kNoStamp && view.age(i) > 0) ++out.carried;
  return out;
}

void expect_same(const Outcome &with, const Outcome &without, const char *what) {
  EXPECT_EQ(with.ifault, without.ifault) << what;
  EXPECT_EQ(with.labels, without.labels) << what;
  EXPECT_EQ(with.sizes, without.sizes) << what;
  EXPECT_EQ(with.second, without.second) << what;
  EXPECT_EQ(with.passes, without.passes) << what;
  ASSERT_EQ(with.centres.size(), without.centres.size());
  EXPECT_EQ(0, std::memcmp(with.centres.data(), without.centres.data(),
                           with.centres.size() * sizeof(double)))
      << what;
}

struct Case {
  const char *name;
  int n, p, k;
  double spread, zeros;
  unsigned seed;
  int iter;
};

// Separated and overlapping groups (long descents that arm the bounds and
// short ones that do not), sparse-looking rows, a stop at the limit, the
// awkward data of the fixture below, and rows so far from every axis that
// most bounds leave some cluster in doubt (resting bounds are armed again
// in the long descents there).
const Case kCases[] = {
    {"separated", 3000, 20, 8, 0.35, 0.0, 1, 100},
    {"separated, many clusters", 2500, 12, 20, 0.3, 0.0, 2, 100},
    {"overlapping", 3000, 10, 6, 1.5, 0.0, 3, 100},
    {"sparse rows", 2000, 60, 10, 0.5, 0.8, 4, 100},
    {"stopped at the limit", 3000, 20, 8, 0.35, 0.0, 5, 3},
    {"one coordinate", 500, 1, 3, 1.0, 0.0, 6, 100},
    {"two clusters", 1500, 5, 2, 0.8, 0.0, 7, 100},
    {"long, far from every axis", 3000, 100, 20, 4.0, 0.0, 8, 100},
    {"long, farther from every axis", 3000, 100, 20, 8.0, 0.0, 9, 100},
};

std::vector<int> spaced_seeds(int n, int k) {
  std::vector<int> s;
  for (int l = 0; l < k; ++l) s.push_back(static_cast<int>(static_cast<long long>(l) * n / k));
  return s;
}

template <hw::Objective kObjective>
void compare_on(const std::vector<double> &x, int n, int p, const std::vector<int> &seeds,
                int iter, const char *what, bool *armed, int *carried, int *rearmed) {
  const DenseView dense_view(x, n, p);
  const hw::DenseRows &dense = dense_view.rows;
  const Outcome with = descend<hw::DenseRows, kObjective>(dense, x, seeds, iter, true);
  const Outcome without = descend<hw::DenseRows, kObjective>(dense, x, seeds, iter, false);
  expect_same(with, without, what);
  *armed = *armed || with.armed;
  *carried += with.carried;
  // Bounds that rest after passes they hardly paid for, and are armed again.
  const Outcome resting = descend<hw::DenseRows, kObjective>(dense, x, seeds, iter, true, 1, true);
  expect_same(resting, without, what);
  if (resting.armings >= 2) ++*rearmed;  // an arming after the first follows a rest

  const SparseView sparse_view(x, n, p);
  const hw::SparseRows &sparse = sparse_view.rows;
  expect_same(descend<hw::SparseRows, kObjective>(sparse, x, seeds, iter, true),
              descend<hw::SparseRows, kObjective>(sparse, x, seeds, iter, false), what);
}

// On several threads a descent prepares blocks of rows ahead of their
// steps (optimal-transfer and quick-transfer steps alike), takes the
// prepared steps up to the first that moves a row and weighs that row
// afresh; it still makes exactly the moves of one thread.  A prepared step
// taken after a move, or a move missed, mostly only shifts a move to the
// next pass, where the partition comes out the same: the second-closest
// clusters and the passes show it.  Every stretch of rows that may be a
// block is made one here, however little its work, so that blocks meet
// passes where many rows move as well as passes where few do.
template <class Rows, hw::Objective kObjective>
void expect_same_on_threads(const Rows &rows, const std::vector<double> &x,
                            const std::vector<int> &seeds, int iter, const char *what) {
  const Outcome one = descend<Rows, kObjective>(rows, x, seeds, iter, true, 1);
  for (int threads : {2, 4, 7}) {
    SCOPED_TRACE(std::string(what) + ", threads " + std::to_string(threads));
    expect_same(descend<Rows, kObjective>(rows, x, seeds, iter, true, threads), one, what);
  }
}

TEST(BoundsTest, DescentsOnSeveralThreadsMakeTheMovesOfOne) {
  const double grain = orv::set_work_per_thread(0.0);
  for (const Case &cs : kCases) {
    const int n = cs.n, p = cs.p;
    const std::vector<double> x = directions(n, p, cs.k, cs.spread, cs.zeros, cs.seed);
    const std::vector<int> seeds = spaced_seeds(n, cs.k);
    const DenseView dense_view(x, n, p);
    const hw::DenseRows &dense = dense_view.rows;
    expect_same_on_threads<hw::DenseRows, hw::Objective::kSquares>(dense, x, seeds, cs.iter, cs.name);
    expect_same_on_threads<hw::DenseRows, hw::Objective::kCosine>(dense, x, seeds, cs.iter, cs.name);
    const SparseView sparse_view(x, n, p);
    const hw::SparseRows &sparse = sparse_view.rows;
    expect_same_on_threads<hw::SparseRows, hw::Objective::kSquares>(sparse, x, seeds, cs.iter, cs.name);
    expect_same_on_threads<hw::SparseRows, hw::Objective::kCosine>(sparse, x, seeds, cs.iter, cs.name);
  }
  orv::set_work_per_thread(grain);
}

// Rows amid more groups than clusters lie near several clusters at once:
// a move into a third cluster can leave a row's step, prepared as weighing
// nothing, in doubt over that cluster (and then its second-closest cluster
// changes).
TEST(BoundsTest, CrowdedDescentsOnSeveralThreadsMakeTheMovesOfOne) {
  const double grain = orv::set_work_per_thread(0.0);
  struct Crowded {
    int n, p, groups, k;
    double spread;
    unsigned seed;
  };
  const Crowded cases[] = {{2130, 5, 7, 6, 2.14, 6}, {3554, 5, 9, 8, 1.1, 84}};
  for (const Crowded &cs : cases) {
    const std::vector<double> x = directions(cs.n, cs.p, cs.groups, cs.spread, 0.0, cs.seed);
    const std::vector<int> seeds = spaced_seeds(cs.n, cs.k);
    const DenseView dense_view(x, cs.n, cs.p);
    const hw::DenseRows &dense = dense_view.rows;
    expect_same_on_threads<hw::DenseRows, hw::Objective::kSquares>(dense, x, seeds, 100, "crowded");
    expect_same_on_threads<hw::DenseRows, hw::Objective::kCosine>(dense, x, seeds, 100, "crowded");
  }
  orv::set_work_per_thread(grain);
}

// Before the bounds are armed every step weighs every cluster, and large
// panels then have the products of runs of rows formed at once, those with
// the centres that moves in the run changed formed again: the descent is
// the one that forms each row's products alone.  Both ways for every case
// (and wide rows, whose panels are large in fact), on one thread and on
// several.
TEST(BoundsTest, RunsOfRowsMakeTheMovesOfRowsAlone) {
  struct Wide {
    const char *name;
    int n, p, k;
    double spread;
    unsigned seed;
  };
  std::vector<Wide> cases = {{"wide", 1200, 160, 30, 0.6, 8}, {"wide, crowded", 1500, 120, 40, 1.5, 9}};
  for (const Case &cs : kCases) cases.push_back({cs.name, cs.n, cs.p, cs.k, cs.spread, cs.seed});
  for (const Wide &cs : cases) {
    const std::vector<double> x = directions(cs.n, cs.p, cs.k, cs.spread, 0.0, cs.seed);
    const std::vector<int> seeds = spaced_seeds(cs.n, cs.k);
    const DenseView dense_view(x, cs.n, cs.p);
    const SparseView sparse_view(x, cs.n, cs.p);
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(cs.name) + ", threads " + std::to_string(threads));
      const double cached = hw::set_cached_panel_bytes(1e300);  // never runs
      const Outcome alone[] = {
          descend<hw::DenseRows, hw::Objective::kSquares>(dense_view.rows, x, seeds, 100, true, threads),
          descend<hw::DenseRows, hw::Objective::kCosine>(dense_view.rows, x, seeds, 100, true, threads),
          descend<hw::SparseRows, hw::Objective::kSquares>(sparse_view.rows, x, seeds, 100, true, threads)};
      hw::set_cached_panel_bytes(0.0);  // always runs
      expect_same(descend<hw::DenseRows, hw::Objective::kSquares>(dense_view.rows, x, seeds, 100, true, threads), alone[0], cs.name);
      expect_same(descend<hw::DenseRows, hw::Objective::kCosine>(dense_view.rows, x, seeds, 100, true, threads), alone[1], cs.name);
      expect_same(descend<hw::SparseRows, hw::Objective::kSquares>(sparse_view.rows, x, seeds, 100, true, threads), alone[2], cs.name);
      hw::set_cached_panel_bytes(cached);
    }
  }
}

// A team descends its starts one after another in the same scratch.  A
// descent stopped at the limit right after a quick-transfer pass that moved
// rows leaves centres marked as changed within the last run of rows; the
// next descent must begin without them, or it reuses products formed with
// centres that have moved since.  Every descent in shared scratch is the
// descent in scratch of its own, with runs of rows and with bounds armed.
TEST(BoundsTest, DescentsInSharedScratchAreThoseInScratchOfTheirOwn) {
  struct Shared {
    const char *name;
    int n, p, k;
    double spread;
    unsigned seed;
  };
  const Shared cases[] = {{"wide", 1200, 160, 30, 0.6, 8}, {"overlapping", 3000, 10, 6, 1.5, 3}};
  const double cached = hw::set_cached_panel_bytes(0.0);  // always runs
  for (const Shared &cs : cases) {
    const std::vector<double> x = directions(cs.n, cs.p, cs.k, cs.spread, 0.0, cs.seed);
    const DenseView dense_view(x, cs.n, cs.p);
    const hw::DenseRows &rows = dense_view.rows;
    // Spaced seeds shifted by a row for each descent: different starts.
    std::vector<std::vector<int>> starts;
    for (int shift = 0; shift < 4; ++shift) {
      std::vector<int> seeds = spaced_seeds(cs.n, cs.k);
      for (int &s : seeds) s += shift;
      starts.push_back(seeds);
    }
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(cs.name) + ", threads " + std::to_string(threads));
      DescentScratch shared(cs.n, cs.k, cs.p, threads);
      for (size_t d = 0; d < starts.size(); ++d) {
        // Stopped after one and after two passes, then descended to the end.
        for (int iter : {1, 2, 100}) {
          const Outcome in_shared = descend<hw::DenseRows, hw::Objective::kSquares>(
              rows, x, starts[d], iter, true, threads, true, &shared);
          const Outcome in_own = descend<hw::DenseRows, hw::Objective::kSquares>(
              rows, x, starts[d], iter, true, threads, true);
          expect_same(in_shared, in_own, cs.name);
        }
      }
    }
  }
  hw::set_cached_panel_bytes(cached);
}

// Pairs of rows at (1, 0), (0, 1), (0, -1) and (-1, 0), each pair a
// cluster: the rows of the first and last pair lie as near to the second
// cluster as to the third, those of the middle pairs as near to the first
// as to the last.  Among equal insertion values the second-closest cluster
// stays, and the lowest index is second-closest from the start.
TEST(BoundsTest, EqualInsertionValuesKeepTheSecondClosestCluster) {
  const int n = 8, p = 2;
  const std::vector<double> x = {1, 0, 1, 0, 0, 1, 0, 1, 0, -1, 0, -1, -1, 0, -1, 0};
  const std::vector<int> seeds = {0, 2, 4, 6};
  const std::vector<int> labels = {0, 0, 1, 1, 2, 2, 3, 3};
  const std::vector<int> second = {1, 1, 0, 0, 0, 0, 1, 1};
  const DenseView dense_view(x, n, p);
  const SparseView sparse_view(x, n, p);
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const Outcome outcomes[] = {
        descend<hw::DenseRows, hw::Objective::kSquares>(dense_view.rows, x, seeds, 100, true, threads),
        descend<hw::DenseRows, hw::Objective::kCosine>(dense_view.rows, x, seeds, 100, true, threads),
        descend<hw::SparseRows, hw::Objective::kSquares>(sparse_view.rows, x, seeds, 100, true, threads)};
    for (const Outcome &out : outcomes) {
      EXPECT_EQ(out.ifault, 0);
      EXPECT_EQ(out.labels, labels);
      EXPECT_EQ(out.second, second);
    }
  }
}

TEST(BoundsTest, DescentsWithBoundsEndInThePartitionWithout) {
  bool armed = false;
  int carried = 0, rearmed = 0;
  for (const Case &cs : kCases) {
    const std::vector<double> x = directions(cs.n, cs.p, cs.k, cs.spread, cs.zeros, cs.seed);
    const std::vector<int> seeds = spaced_seeds(cs.n, cs.k);
    compare_on<hw::Objective::kSquares>(x, cs.n, cs.p, seeds, cs.iter, cs.name, &armed, &carried,
                                        &rearmed);
    compare_on<hw::Objective::kCosine>(x, cs.n, cs.p, seeds, cs.iter, cs.name, &armed, &carried,
                                       &rearmed);
  }
  // The table exercises the bounds: some descents kept them, some rows
  // were passed over in the last pass, and some resting bounds were armed
  // again.
  EXPECT_TRUE(armed);
  EXPECT_GT(carried, 0);
  EXPECT_GT(rearmed, 0);
}

// Repeated rows and pairs of nearly opposite rows: ties between equal
// values, and resultants that nearly vanish when such a pair shares a
// cluster.
TEST(BoundsTest, RepeatedAndOppositeRowsGiveThePartitionWithout) {
  const int p = 3, n = 600;
  std::vector<double> x = directions(n, p, 4, 0.4, 0.0, 11);
  for (int i = 0; i < n; i += 3) {
    double *row = &x[static_cast<size_t>(i) * p];
    if (i % 2 == 0) {
      std::memcpy(row, &x[0], static_cast<size_t>(p) * sizeof(double));  // repeated
    } else {
      for (int j = 0; j < p; ++j) row[j] = -row[j - p] * (1.0 - 1e-15);  // opposite
    }
  }
  for (int k : {2, 5, 9}) {
    bool armed = false;
    int carried = 0, rearmed = 0;
    compare_on<hw::Objective::kSquares>(x, n, p, spaced_seeds(n, k), 100, "repeated", &armed,
                                        &carried, &rearmed);
    compare_on<hw::Objective::kCosine>(x, n, p, spaced_seeds(n, k), 100, "repeated", &armed,
                                       &carried, &rearmed);
  }
}

// A move updates |S|^2 from the row's product instead of summing the
// coordinates again; the drift the rule records must cover how far that
// strays from the squared length of the coordinates (summed here in long
// double), over long runs of moves between fresh formations: the bounds
// rely on it.  Cases: many moves among overlapping clusters, one cluster
// emptied row by row into another (its resultant shrinks while the error
// carried from its larger past stays), and rows in opposite pairs so that
// a resultant nearly cancels (the update is then replaced by a fresh sum).
TEST(BoundsTest, UpdatedSquaredLengthsStayWithinTheirDrift) {
  struct DriftCase {
    const char *name;
    int n, p, k;
    double spread;
    bool opposite, drain;
  };
  const DriftCase cases[] = {
      {"overlapping", 400, 30, 4, 1.5, false, false},
      {"drained", 400, 7, 2, 0.6, false, true},
      {"opposite pairs", 400, 5, 3, 0.2, true, false},
  };
  for (const DriftCase &cs : cases) {
    const int n = cs.n, p = cs.p, k = cs.k;
    std::vector<double> x = directions(n, p, k, cs.spread, 0.0, 21);
    if (cs.opposite)
      for (int i = 1; i < n; i += 2)
        for (int j = 0; j < p; ++j)
          x[static_cast<size_t>(i) * p + j] = -x[static_cast<size_t>(i - 1) * p + j];
    std::vector<double *> rp(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) rp[static_cast<size_t>(i)] = &x[static_cast<size_t>(i) * p];
    std::vector<double> ss(static_cast<size_t>(n));
    hw::DenseRows::squares(rp.data(), n, p, ss.data());
    const hw::DenseRows rows{rp.data(), n, p, ss.data()};
    std::vector<double> centres(static_cast<size_t>(k) * p);
    std::vector<double *> c(static_cast<size_t>(k));
    for (int l = 0; l < k; ++l) c[static_cast<size_t>(l)] = &centres[static_cast<size_t>(l) * p];
    std::vector<int> labels(static_cast<size_t>(n)), sizes(static_cast<size_t>(k));
    for (int i = 0; i < n; ++i) labels[static_cast<size_t>(i)] = i % k;
    hw::IterationScratch t;
    ASSERT_TRUE(t.obtain(n, k, "test", "drift"));
    hw::ExactRuleScratch scratch;
    ASSERT_TRUE(scratch.obtain(p, k, "test", "drift"));
    const hw::Books b = t.books(labels.data(), sizes.data());
    hw::ExactRule<hw::DenseRows, hw::Objective::kCosine> rule(rows, c.data(), b, scratch, nullptr,
                                                              kTolerance);
    rule.sum_members(n, k, labels.data(), sizes.data());
    for (int l = 0; l < k; ++l) rule.start_cluster(l);
    std::mt19937 gen(5);
    int fresh = 0, moves = 0;
    for (int step = 0; step < 20000; ++step) {
      const int i = static_cast<int>(gen() % static_cast<unsigned>(n));
      const int l1 = labels[static_cast<size_t>(i)];
      int l2 = static_cast<int>(gen() % static_cast<unsigned>(k));
      if (cs.drain) {
        if (l1 != 0) continue;  // cluster 0 gives, cluster 1 takes
        l2 = 1;
      }
      if (l2 == l1 || sizes[static_cast<size_t>(l1)] <= 1) continue;
      double removal;
      rule.quick_weigh(i, l1, l2, &removal);  // the products the move uses
      rule.transfer(i, l1, l2);
      ++moves;
      for (int l : {l1, l2}) {
        long double exact = 0.0L;
        for (int j = 0; j < p; ++j)
          exact += static_cast<long double>(c[static_cast<size_t>(l)][j]) * c[static_cast<size_t>(l)][j];
        const double held = b.an2[l];
        const double allowed = rule.drift[l] * held;
        if (rule.drift[l] == 0.0) ++fresh;
        EXPECT_LE(std::fabs(static_cast<double>(held - exact)),
                  rule.drift[l] == 0.0 ? 2.0 * (p + 4.0) * hw::kEpsilon * held : allowed)
            << cs.name << ", move " << moves << ", cluster " << l;
      }
    }
    EXPECT_GT(moves, 150) << cs.name;
    // A nearly cancelling resultant was formed afresh at least once.
    if (cs.opposite) {
      EXPECT_GT(fresh, 0) << cs.name;
    }
  }
}

}  // namespace

// The centre panels (eights, the last of two or four when fewer centres are
// left) give every product with the bits of dot, on dense and sparse rows,
// also after a centre's columns are brought up to date for one row; the
// cells are exactly as many as size() says (the sanitizers see any overrun).
template <class Rows>
void expect_panel_products(const Rows &rows, std::vector<double> &centres, int k, int p,
                           const char *what) {
  std::vector<double *> c(static_cast<size_t>(k));
  for (int l = 0; l < k; ++l) c[static_cast<size_t>(l)] = &centres[static_cast<size_t>(l) * p];
  std::vector<double> cells(static_cast<size_t>(hw::CentrePanels::size(k, p)));
  std::vector<double> dots(static_cast<size_t>(k) + 8);
  hw::CentrePanels panels;
  panels.cells = cells.data();
  panels.p = p;
  panels.k = k;
  panels.place_all(c.data());
  for (int i = 0; i < rows.n; ++i) {
    panels.products(rows, i, dots.data());
    for (int l = 0; l < k; ++l)
      EXPECT_EQ(dots[static_cast<size_t>(l)], rows.dot(i, c[static_cast<size_t>(l)]))
          << what << ", k = " << k << ", row " << i << ", centre " << l;
  }
  // row 0 moves into the last centre: only its columns are placed again
  rows.add(0, c[static_cast<size_t>(k - 1)]);
  panels.place_columns(k - 1, c[static_cast<size_t>(k - 1)], rows, 0);
  for (int i = 0; i < rows.n; ++i) {
    panels.products(rows, i, dots.data());
    EXPECT_EQ(dots[static_cast<size_t>(k - 1)], rows.dot(i, c[static_cast<size_t>(k - 1)]))
        << what << " after a move, k = " << k << ", row " << i;
  }
}

TEST(BoundsTest, CentrePanelsGiveTheBitsOfDot) {
  const int n = 30, p = 23;
  const std::vector<double> x = directions(n, p, 3, 0.5, 0.4, 5);
  const DenseView dense_view(x, n, p);
  const hw::DenseRows &dense = dense_view.rows;
  const SparseView sparse_view(x, n, p);
  const hw::SparseRows &sparse = sparse_view.rows;
  for (int k : {1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 16, 17}) {
    // centres: sums of a few rows each, in every coordinate
    std::vector<double> centres(static_cast<size_t>(k) * p);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < p; ++j)
        centres[static_cast<size_t>(i % k) * p + j] += x[static_cast<size_t>(i) * p + j];
    std::vector<double> copy = centres;
    expect_panel_products(dense, centres, k, p, "dense");
    expect_panel_products(sparse, copy, k, p, "sparse");
  }
  EXPECT_EQ(hw::CentrePanels::size(3, 10), 40);
  EXPECT_EQ(hw::CentrePanels::size(10, 10), 100);
}

// A coded bound still bounds: a lower bound's code decodes to at most the
// bound, within two of its steps where the codes reach; an upper bound's
// code, relative to a decoded lower bound low, decodes to at least the
// bound, within about a ninth of its gap below low (two of the finest
// steps near no gap), so that rounding outward does not throw the bound
// away.  Values at and around the steps and the ends of the ranges.
TEST(BoundsTest, CodedBoundsRoundOutward) {
  using B = hw::CosineBounds;
  const double low_step = B::kLowStep, finest = std::ldexp(1.0, -13);
  std::vector<double> values = {-2.0, -1.0, -0.5, 0.0, 0.25, 0.7071067811865476, 1.0,
                                1.0000000000000002, 0.9999999999999999, 1.9999, -1.9999,
                                1e-300, -1e-300};
  for (int q = -3; q <= 3; ++q)
    for (double base : {0.5, -0.75, 0.99})
      values.push_back(base + q * low_step * (1.0 + 1e-13));
  for (double v : values) {
    SCOPED_TRACE("v = " + std::to_string(v));
    ASSERT_TRUE(B::low_codable(v));
    const double low = B::decoded_low(B::code_below(v));
    EXPECT_LE(low, v);
    EXPECT_GE(low, v - 2.0 * low_step);
  }
  // Beyond the lower codes: no code below kLowFloor, nor for NaN; above
  // their range the highest code, still below the bound.
  for (double v : {-2.0000000001, -3.0, -HUGE_VAL, std::nan("")}) EXPECT_FALSE(B::low_codable(v));
  for (double v : {2.0, 3.5, 1e300}) EXPECT_LE(B::decoded_low(B::code_below(v)), v);

  // Gaps below low: each code's own gap, a hair either side of it, and
  // gaps between the codes, of both signs.
  std::vector<double> gaps = {0.0, 1e-17, -1e-17, 1e-5, -1e-5, 0.3, -0.3, 1.0 / 3.0, -2.9};
  for (int c = 1; c < 256; ++c) {
    const double g = B::kGaps.gap[static_cast<size_t>(c)];
    for (double scale : {1.0, 1.0 + 1e-15, 1.0 - 1e-15, 1.03}) gaps.push_back(g * scale);
  }
  for (double low : {-2.0, -0.3, 0.5, 0.9990234375, B::decoded_low(B::code_below(0.61))})
    for (double d : gaps) {
      if (std::fabs(d) > 7.0) continue;
      const double v = low - d;
      SCOPED_TRACE("low " + std::to_string(low) + ", gap " + std::to_string(d));
      const double high = B::decoded(low, B::code_above(low, v));
      EXPECT_GE(high, v);
      EXPECT_LE(high - v, std::max(std::fabs(d) / 4.0, 2.0 * finest));
    }
  // Beyond the upper codes: more than 7 above low (or NaN) above every
  // cosine; more than 7 below it the largest gap, still above the bound.
  for (double v : {7.5, 1e300, HUGE_VAL, std::nan("")})
    EXPECT_GE(B::decoded(-2.0, B::code_above(-2.0, v)), 6.0);
  for (double v : {-7.5, -1e300, -HUGE_VAL}) EXPECT_GE(B::decoded(0.5, B::code_above(0.5, v)), v);
}

// A row's bounds serve for kRing passes from the pass that wrote them and
// never again, however many passes follow: the 8-bit stamps wrap around
// every kStampCycle passes, and a stamp read as young again after a wrap
// would let a bound miss the drift of the passes in between.
TEST(BoundsTest, StampsExpireAfterTheRingAndStayExpired) {
  using B = hw::CosineBounds;
  const int n = 6, k = 2, p = 2;
  hw::BoundScratch scratch;
  ASSERT_TRUE(scratch.obtain(n, k, p, "test", "stamps"));
  B bounds = scratch.view();
  std::vector<double> c0 = {1.0, 0.0}, c1 = {0.0, 1.0};
  double *c[2] = {c0.data(), c1.data()};
  const double len[2] = {1.0, 1.0};
  bounds.begin_descent(n);
  bounds.begin_pass(c, len);  // pass 0: not armed yet
  EXPECT_FALSE(bounds.armed);
  // Rows written in these passes (row r at written[r]); passes from 1 on
  // are armed, as no row moves.
  const int written[n] = {1, 63, 64, 65, 127, 200};
  for (int pass = 1; pass <= 520; ++pass) {
    bounds.begin_pass(c, len);
    ASSERT_TRUE(bounds.armed);
    ASSERT_EQ(bounds.pass, pass);
    for (int r = 0; r < n; ++r) {
      if (pass == written[r]) bounds.stamp[r] = bounds.stamp_now();
      const int age = pass - written[r];
      const bool holds = age >= 0 && age < B::kRing;
      if ((bounds.base(r) != nullptr) != holds) {
        ADD_FAILURE() << "row written in pass " << written[r] << ", read in pass " << pass
                      << (holds ? ": no bounds" : ": bounds");
        return;
      }
    }
  }
}
