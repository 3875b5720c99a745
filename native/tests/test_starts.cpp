// Starting configurations: sampling seeds, nearest seeds, the criterion, the
// random starts with their counter file, and the selection of starting centres.
#include "support/fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "random_starts.h"
#include "seed_counter.h"
#include "threads.h"

using orvtest::count_of;
using orvtest::counter_file;
using orvtest::HostTest;
using orvtest::is_oom_report;
using orvtest::Matrix;

namespace {

const char *const kFinished = "Finished Random Starts\n";

// Uniform deviates that make srswor draw the given rows: for each draw j of a
// sample the deviate points at the entry of the pool that holds the row.
std::vector<double> deviates_for(int n, const std::vector<std::vector<int>> &samples) {
  std::vector<double> u;
  for (const auto &sample : samples) {
    std::vector<int> pool(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) pool[static_cast<size_t>(i)] = i;
    for (size_t j = 0; j < sample.size(); ++j) {
      const int m = n - static_cast<int>(j);
      int at = 0;
      while (pool[static_cast<size_t>(at)] != sample[j]) ++at;
      u.push_back((at + 0.5) / m);
      pool[static_cast<size_t>(at)] = pool[static_cast<size_t>(m - 1)];
    }
  }
  return u;
}

// Runs each test in a fresh temporary working directory, so that the counter
// file lands there and nowhere else.
class StartsTest : public orvtest::ScratchDirTest {
 protected:
  static void write_counter_file(const std::string &text) {
    std::ofstream out("random.seed");
    out << text;
  }
  // Names in the working directory other than the counter file.
  static int stray_files() {
    const std::string cmd = "test -z \"$(ls -A | grep -v '^random.seed$')\"";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
  }

};

}  // namespace

// ---------------------------------------------------------------------------
// srswor

TEST_F(StartsTest, SrsworDrawsFromTheShrinkingPool) {
  standin::set_uniform_stream({0.5, 0.1, 0.99});
  int sample[3] = {-1, -1, -1};
  EXPECT_EQ(srswor(5, 3, sample), 0);
  // Pool 0 1 2 3 4: 0.5*5 -> 2, pool 0 1 4 3; 0.1*4 -> 0, pool 3 1 4; 0.99*3 -> 2.
  EXPECT_EQ(sample[0], 2);
  EXPECT_EQ(sample[1], 0);
  EXPECT_EQ(sample[2], 4);
  EXPECT_EQ(standin::uniform_draws(), 3);
  EXPECT_EQ(standin::get_state_calls(), 1);
  EXPECT_EQ(standin::put_state_calls(), 1);
}

TEST_F(StartsTest, SrsworFullSampleIsAPermutation) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    standin::seed_uniform(seed);
    int sample[7];
    ASSERT_EQ(srswor(7, 7, sample), 0);
    std::vector<int> seen(7, 0);
    for (int v : sample) {
      ASSERT_TRUE(v >= 0 && v < 7);
      seen[static_cast<size_t>(v)] += 1;
    }
    EXPECT_EQ(seen, std::vector<int>(7, 1));
  }
  int none[1] = {-1};
  EXPECT_EQ(srswor(4, 0, none), 0);  // an empty sample still brackets the stream
  EXPECT_EQ(none[0], -1);
  EXPECT_EQ(standin::uniform_draws(), 70);
  EXPECT_EQ(standin::get_state_calls(), 11);
  EXPECT_EQ(standin::put_state_calls(), 11);
}

TEST_F(StartsTest, SrsworRefusesMoreThanN) {
  int sample[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(srswor(5, 6, sample), 1);
  EXPECT_EQ(standin::printed(), "Error: k greater than n in srswor()");
  for (int v : sample) EXPECT_EQ(v, -1);
  EXPECT_EQ(standin::uniform_draws(), 0);
  EXPECT_EQ(standin::get_state_calls(), 0);
}

TEST_F(StartsTest, SrsworOutOfMemory) {
  int sample[2] = {-1, -1};
  standin::fail_allocation(1);
  EXPECT_EQ(srswor(5, 2, sample), ORV_STATUS_NOMEM);
  EXPECT_TRUE(is_oom_report(standin::printed(), "randomstarts", "srswor")) << standin::printed();
  EXPECT_EQ(sample[0], -1);
  EXPECT_EQ(standin::uniform_draws(), 0);
  EXPECT_EQ(standin::get_state_calls(), 0);
}

// ---------------------------------------------------------------------------
// Nearest seed and criterion

TEST_F(StartsTest, AssignClosest) {
  Matrix c{{3, 0}, {0, 1}, {5, 5}, {0, -1}};
  struct Case {
    std::vector<double> point;
    int k, expected;
  };
  const Case cases[] = {
      {{0, 0}, 4, 1},       // equal distance from 1 and 3: the lower index
      {{2.9, 0}, 4, 0},
      {{4, 4}, 4, 2},
      {{0, -0.5}, 4, 3},
      {{0, 0}, 1, 0},
      {{0, 0}, 0, 0},       // no centre at all
      {{1e80, 0}, 4, 0},    // every distance beyond 1e140
  };
  for (const Case &t : cases)
    EXPECT_EQ(assign_closest(t.point.data(), 2, t.k, c.ptr()), t.expected)
        << t.point[0] << "," << t.point[1] << " k=" << t.k;
}

TEST_F(StartsTest, ObjFunction) {
  Matrix x{{1, 0}, {0, 1}, {1, 1}};
  Matrix c{{1, 0}, {0, 1}};
  int on[3] = {0, 1, 0}, off[3] = {1, 0, 1};
  EXPECT_EQ(obj_function(x.ptr(), c.ptr(), on, 3, 2), 1.0);   // only (1,1) is off its centre
  EXPECT_EQ(obj_function(x.ptr(), c.ptr(), off, 3, 2), 5.0);  // 2 + 2 + 1
  EXPECT_EQ(obj_function(x.ptr(), c.ptr(), on, 2, 2), 0.0);
  EXPECT_EQ(obj_function(x.ptr(), c.ptr(), on, 0, 2), 0.0);
  EXPECT_EQ(obj_function(x.ptr(), c.ptr(), off, 3, 0), 0.0);
}

// ---------------------------------------------------------------------------
// rand_inits

TEST_F(StartsTest, KeepsTheBestOfTheStarts) {
  // Two tight pairs; only a sample with one seed in each pair scores low.
  Matrix x{{0, 0}, {0, 0.1}, {5, 5}, {5, 5.1}};
  standin::set_uniform_stream(deviates_for(4, {{0, 1}, {3, 1}, {2, 0}}));
  Matrix seeds(2, 2, -7.0);
  std::vector<int> labels(4, -7);
  double best = -7;
  EXPECT_EQ(rand_inits(x.ptr(), 4, 2, 2, seeds.ptr(), labels.data(), 3, &best), 0);
  EXPECT_EQ(standin::uniform_draws(), 6);  // k per start
  EXPECT_EQ(standin::get_state_calls(), 3);
  EXPECT_EQ(standin::put_state_calls(), 3);
  // Starts 2 (seeds 3, 1) and 3 (seeds 2, 0) both score 0.02; the earlier stays.
  EXPECT_EQ(best, (0 - 0.1) * (0 - 0.1) + (5 - 5.1) * (5 - 5.1));
  EXPECT_EQ(seeds[0][1], 5.1);
  EXPECT_EQ(seeds[1][1], 0.1);
  EXPECT_EQ(labels, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(standin::printed(), kFinished);
  EXPECT_EQ(counter_file(), "<missing>");
}

TEST_F(StartsTest, AllDifferentRowsAsSeedsScoreZero) {
  Matrix x{{1, 0}, {0, 1}, {-1, 0}};
  standin::set_uniform_stream(deviates_for(3, {{2, 0, 1}, {0, 1, 2}}));
  Matrix seeds(3, 2);
  std::vector<int> labels(3);
  double best = -7;
  EXPECT_EQ(rand_inits(x.ptr(), 3, 2, 3, seeds.ptr(), labels.data(), 2, &best), 0);
  EXPECT_EQ(best, 0.0);
  EXPECT_EQ(labels, (std::vector<int>{1, 2, 0}));  // the first start's labelling
  EXPECT_EQ(seeds[0][0], -1.0);
  EXPECT_EQ(standin::uniform_draws(), 6);
}

// The labels and the value of a start are those that assign_closest and
// obj_function give for its seeds, bit for bit, whatever the number of seeds,
// with ties between seeds and with rows at infinite or NaN distance.
TEST_F(StartsTest, StartLabelsAndValueMatchTheNearestSeedRoutines) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int k = 1; k <= 9; ++k) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      standin::reset();
      standin::seed_uniform(seed * 31 + static_cast<unsigned>(k));
      const int n = 40, p = 5;
      Matrix x(n, p);
      std::mt19937 rng(seed);
      std::uniform_int_distribution<int> level(0, 3);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j)  // a coarse grid: many rows equally far from two seeds
          x[i][j] = level(rng) * 0.5;
      if (seed == 4) x[n - 1][2] = inf;
      Matrix seeds(k, p);
      std::vector<int> labels(static_cast<size_t>(n));
      double best = 0;
      ASSERT_EQ(rand_inits(x.ptr(), n, p, k, seeds.ptr(), labels.data(), 2, &best), 0);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(labels[static_cast<size_t>(i)], assign_closest(x[i], p, k, seeds.ptr())) << "k=" << k << " row " << i;
      const double v = obj_function(x.ptr(), seeds.ptr(), labels.data(), n, p);
      if (v < 1e140)
        EXPECT_EQ(best, v) << "k=" << k;
      else
        EXPECT_EQ(best, 1e140) << "k=" << k;
    }
  }
}

// Distances that overflow give every start the value infinity: the first
// kept start is held (every seed with a member), the best value stays 1e140.
TEST_F(StartsTest, StartsWithoutAFiniteValueKeepTheFirst) {
  Matrix x{{1e200, 0}, {-1e200, 0}, {3e200, 0}};
  standin::set_uniform_stream(deviates_for(3, {{1, 2}, {0, 1}}));
  Matrix seeds(2, 2);
  std::vector<int> labels(3, -7);
  double best = -7;
  EXPECT_EQ(rand_inits(x.ptr(), 3, 2, 2, seeds.ptr(), labels.data(), 2, &best), 0);
  EXPECT_EQ(best, 1e140);
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(seeds[0][0], -1e200);
  EXPECT_EQ(seeds[1][0], 3e200);
}

TEST_F(StartsTest, SameStreamSameStart) {
  Matrix x(20, 3);
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 3; ++j) x[i][j] = std::sin(1.7 * i + 0.9 * j);
  std::vector<int> first(20), second(20);
  Matrix s1(4, 3), s2(4, 3);
  double b1 = 0, b2 = 0;
  standin::seed_uniform(42);
  rand_inits(x.ptr(), 20, 3, 4, s1.ptr(), first.data(), 5, &b1);
  standin::seed_uniform(42);
  rand_inits(x.ptr(), 20, 3, 4, s2.ptr(), second.data(), 5, &b2);
  EXPECT_EQ(first, second);
  EXPECT_EQ(b1, b2);
  for (int l = 0; l < 4; ++l)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(s1[l][j], s2[l][j]);
  EXPECT_EQ(count_of(standin::printed(), kFinished), 2u);
}

// Rows A, A, B with k = 2: a sample holding both copies of A leaves the later
// seed without members; the start is drawn again and counted in the file.
TEST_F(StartsTest, ThrownAwayStartIsRedrawnAndCounted) {
  struct Case {
    const char *before, *after;
  };
  const Case cases[] = {
      {nullptr, "1 1\n"},           // missing: created from two zeros
      {"7 7\n", "8 8\n"},
      {"3 10", "4 11\n"},
      {"not numbers\n", "not numbers\n"},  // unreadable: left alone
      {"5\n", "5\n"},
  };
  for (const Case &t : cases) {
    standin::reset();
    std::remove("random.seed");
    if (t.before) write_counter_file(t.before);
    Matrix x{{1, 0}, {1, 0}, {0, 1}};
    standin::set_uniform_stream(deviates_for(3, {{0, 1}, {2, 1}}));
    Matrix seeds(2, 2);
    std::vector<int> labels(3);
    double best = -7;
    EXPECT_EQ(rand_inits(x.ptr(), 3, 2, 2, seeds.ptr(), labels.data(), 1, &best), 0);
    EXPECT_EQ(standin::uniform_draws(), 4);  // the thrown-away start draws too
    EXPECT_EQ(standin::get_state_calls(), 2);
    EXPECT_EQ(labels, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(best, 0.0);
    EXPECT_EQ(counter_file(), t.after) << (t.before ? t.before : "missing");
    EXPECT_EQ(stray_files(), 0);
    EXPECT_EQ(standin::printed(), kFinished);
  }
}

// The fits of R's functions count thrown starts in memory: the same thrown
// start leaves the working directory as it was, the file included.
TEST_F(StartsTest, ThrownStartsCountedInMemoryTouchNoFile) {
  for (const char *before : {static_cast<const char *>(nullptr), "7 7\n"}) {
    standin::reset();
    std::remove("random.seed");
    if (before) write_counter_file(before);
    Matrix x{{1, 0}, {1, 0}, {0, 1}};
    standin::set_uniform_stream(deviates_for(3, {{0, 1}, {2, 1}}));
    Matrix seeds(2, 2);
    std::vector<int> labels(3);
    double best = -7;
    const unsigned long long counted = orv_seed_counter::thrown_in_memory();
    {
      const orv_seed_counter::CountInMemory in_memory;
      EXPECT_EQ(rand_inits(x.ptr(), 3, 2, 2, seeds.ptr(), labels.data(), 1, &best), 0);
    }
    EXPECT_EQ(orv_seed_counter::thrown_in_memory(), counted + 1);
    EXPECT_EQ(labels, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(counter_file(), before ? before : "<missing>");
    EXPECT_EQ(stray_files(), 0);
  }
}

TEST_F(StartsTest, CounterFileThatIsADirectoryIsSkipped) {
  ASSERT_EQ(mkdir("random.seed", 0755), 0);
  Matrix x{{1, 0}, {1, 0}, {0, 1}};
  standin::set_uniform_stream(deviates_for(3, {{0, 1}, {0, 2}}));
  Matrix seeds(2, 2);
  std::vector<int> labels(3);
  double best = -7;
  EXPECT_EQ(rand_inits(x.ptr(), 3, 2, 2, seeds.ptr(), labels.data(), 1, &best), 0);
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 1}));
  struct stat st;
  ASSERT_EQ(stat("random.seed", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(stray_files(), 0);
  rmdir("random.seed");
}

// Fewer distinct rows than seeds: no start can succeed.  The redrawing stops
// after the first thrown-away start with a report.
TEST_F(StartsTest, FewerDistinctRowsThanSeedsStops) {
  Matrix x{{1, 0}, {1, 0}, {1, 0}, {0, 1}, {0, 1}};
  Matrix seeds(3, 2, -7.0);
  std::vector<int> labels(5, -7);
  double best = -7;
  EXPECT_EQ(rand_inits(x.ptr(), 5, 2, 3, seeds.ptr(), labels.data(), 10, &best), ORV_STATUS_NOSEEDS);
  EXPECT_EQ(best, 1e140);
  EXPECT_EQ(standin::uniform_draws(), 3);
  EXPECT_EQ(counter_file(), "1 1\n");
  EXPECT_EQ(standin::printed(),
            "Error: the data have fewer than 3 distinct rows, so no random start can give every "
            "seed a member\n" + std::string(kFinished));
}

// Enough distinct rows, but the stream keeps drawing the two copies of A:
// the redrawing gives up after its bound.
TEST_F(StartsTest, RedrawingIsBounded) {
  for (bool one_kept : {false, true}) {
    standin::reset();
    std::remove("random.seed");
    Matrix x{{1, 0}, {1, 0}, {0, 1}};
    std::vector<std::vector<int>> samples;
    if (one_kept) samples.push_back({2, 0});
    for (int s = 0; s < 10000; ++s) samples.push_back({0, 1});
    standin::set_uniform_stream(deviates_for(3, samples));
    Matrix seeds(2, 2, -7.0);
    std::vector<int> labels(3, -7);
    double best = -7;
    const int status = rand_inits(x.ptr(), 3, 2, 2, seeds.ptr(), labels.data(), 2, &best);
    EXPECT_EQ(standin::uniform_draws(), one_kept ? 20002 : 20000);
    EXPECT_EQ(counter_file(), "10000 10000\n");
    if (one_kept) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(best, 0.0);
      EXPECT_EQ(labels, (std::vector<int>{1, 1, 0}));
      EXPECT_EQ(seeds[0][1], 1.0);
      EXPECT_EQ(standin::printed(),
                "Warning: only 1 of 2 random starts were kept; 10000 left a seed without "
                "members\n" + std::string(kFinished));
    } else {
      EXPECT_EQ(status, ORV_STATUS_NOSEEDS);
      EXPECT_EQ(best, 1e140);
      EXPECT_EQ(standin::printed(),
                "Error: 10000 random starts left a seed without members and none was kept\n" +
                    std::string(kFinished));
    }
  }
}

TEST_F(StartsTest, NoStartAsked) {
  Matrix x{{1, 0}, {0, 1}, {1, 1}};
  Matrix seeds(2, 2, -7.0);
  std::vector<int> labels(3, -7);
  double best = -7;
  EXPECT_EQ(rand_inits(x.ptr(), 3, 2, 2, seeds.ptr(), labels.data(), 0, &best), 0);
  EXPECT_EQ(best, 1e140);
  EXPECT_EQ(seeds[0][0], -7.0);
  EXPECT_EQ(labels[0], -7);
  EXPECT_EQ(standin::uniform_draws(), 0);
  EXPECT_EQ(standin::printed(), kFinished);
}

TEST_F(StartsTest, MoreSeedsThanRows) {
  Matrix x{{1, 0}, {0, 1}};
  Matrix seeds(3, 2, -7.0);
  std::vector<int> labels(2, -7);
  double best = -7;
  EXPECT_EQ(rand_inits(x.ptr(), 2, 2, 3, seeds.ptr(), labels.data(), 2, &best), ORV_STATUS_NOSEEDS);
  EXPECT_EQ(standin::printed(), "Error: k greater than n in srswor()" + std::string(kFinished));
  EXPECT_EQ(labels[0], -7);
  EXPECT_EQ(best, 1e140);
}

TEST_F(StartsTest, InterruptStopsBeforeTheNextStart) {
  Matrix x{{1, 0}, {0, 1}, {1, 1}};
  Matrix seeds(2, 2, -7.0);
  std::vector<int> labels(3, -7);
  double best = -7;
  write_counter_file("2 2\n");
  standin::set_interrupt_pending(true);
  EXPECT_EQ(rand_inits(x.ptr(), 3, 2, 2, seeds.ptr(), labels.data(), 5, &best),
            ORV_STATUS_INTERRUPTED);
  EXPECT_EQ(standin::uniform_draws(), 0);
  EXPECT_EQ(counter_file(), "2 2\n");
  EXPECT_EQ(labels[0], -7);
}

TEST_F(StartsTest, RandInitsOutOfMemory) {
  // Allocations: sample, best seeds (3 blocks for k = 2), best labels, counts,
  // the distance work space, then the pool of the first srswor.
  for (long fail = 1; fail <= 8; ++fail) {
    standin::reset();
    Matrix x{{1, 0}, {0, 1}, {1, 1}};
    Matrix seeds(2, 2, -7.0);
    std::vector<int> labels(3, -7);
    double best = -7;
    standin::fail_allocation(fail);
    EXPECT_EQ(rand_inits(x.ptr(), 3, 2, 2, seeds.ptr(), labels.data(), 2, &best), ORV_STATUS_NOMEM)
        << "fail " << fail;
    const std::string out = standin::printed();
    if (fail <= 7) {
      EXPECT_TRUE(is_oom_report(out, "randomstarts", "rand_inits")) << out;
      EXPECT_EQ(best, -7.0);
    } else {
      EXPECT_TRUE(is_oom_report(out.substr(0, out.size() - std::string(kFinished).size()),
                                "randomstarts", "srswor")) << out;
      EXPECT_EQ(best, 1e140);
    }
    EXPECT_EQ(standin::uniform_draws(), 0);
    EXPECT_EQ(seeds[0][0], -7.0);
    EXPECT_EQ(labels[0], -7);
    EXPECT_EQ(standin::allocations_live(), 0) << "fail " << fail;
  }
}

// ---------------------------------------------------------------------------
// orvanestarts and jumpstarters

namespace {

// The unit-length mean of rows with the given indices.
std::vector<double> unit_mean(Matrix &x, const std::vector<int> &rows) {
  std::vector<double> m(static_cast<size_t>(x.cols()), 0.0);
  for (int i : rows)
    for (int j = 0; j < x.cols(); ++j) m[static_cast<size_t>(j)] += x[i][j];
  double s = 0;
  for (double &v : m) {
    v /= static_cast<double>(rows.size());
    s += v * v;
  }
  for (double &v : m) v /= std::sqrt(s);
  return m;
}

void expect_row(Matrix &c, int l, const std::vector<double> &expected) {
  for (int j = 0; j < c.cols(); ++j) EXPECT_NEAR(c[l][j], expected[static_cast<size_t>(j)], 1e-15) << "row " << l;
}

}  // namespace

TEST_F(StartsTest, OneClusterTakesTheMeanWithoutDrawing) {
  Matrix x{{1, 0}, {0, 1}, {1, 1}};
  for (int polar : {0, 1}) {
    Matrix c(1, 2);
    EXPECT_EQ(orvanestarts(3, 2, 1, x.ptr(), c.ptr(), polar, polar, 0), 0);
    expect_row(c, 0, unit_mean(x, {0, 1, 2}));
  }
  EXPECT_EQ(standin::uniform_draws(), 0);
  EXPECT_EQ(standin::get_state_calls(), 0);
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(StartsTest, NoClusterLeavesTheCentres) {
  Matrix x{{1, 0}, {0, 1}};
  Matrix c(1, 2, -7.0);
  EXPECT_EQ(orvanestarts(2, 2, 0, x.ptr(), c.ptr(), 0, 0, 3), 0);
  EXPECT_EQ(c[0][0], -7.0);
  EXPECT_EQ(standin::uniform_draws(), 0);
}

// One random start: the centres are the unit-length means of the rows
// grouped by their nearest seed.  The projection flag alone changes nothing.
TEST_F(StartsTest, OneRandomStartGivesItsClusterMeans) {
  Matrix x{{1, 0}, {0.8, 0.6}, {0, 1}, {-0.6, 0.8}, {0, -1}};
  for (int projection : {0, 1}) {
    standin::reset();
    standin::set_uniform_stream(deviates_for(5, {{2, 0, 4}}));
    Matrix c(3, 2);
    EXPECT_EQ(orvanestarts(5, 2, 3, x.ptr(), c.ptr(), projection, 0, 1), 0);
    EXPECT_EQ(standin::uniform_draws(), 3);
    expect_row(c, 0, unit_mean(x, {2, 3}));
    expect_row(c, 1, unit_mean(x, {0, 1}));
    expect_row(c, 2, unit_mean(x, {4}));
    EXPECT_EQ(standin::printed(), kFinished);
  }
}

TEST_F(StartsTest, TwoRowsTwoClustersInDrawnOrder) {
  Matrix x{{3, 4}, {0, -2}};
  standin::set_uniform_stream(deviates_for(2, {{1, 0}, {0, 1}}));
  Matrix c(2, 2);
  EXPECT_EQ(orvanestarts(2, 2, 2, x.ptr(), c.ptr(), 0, 0, 2), 0);
  EXPECT_EQ(c[0][0], 0.0);
  EXPECT_EQ(c[0][1], -1.0);
  EXPECT_EQ(c[1][0], 0.6);
  EXPECT_EQ(c[1][1], 0.8);
}

TEST_F(StartsTest, StartsThatCannotBeMadeLeaveTheCentres) {
  struct Case {
    const char *what;
    std::vector<std::vector<double>> rows;
    int nstart, polar, status;
    const char *message;
  };
  const Case cases[] = {
      {"nstart 0", {{1, 0}, {0, 1}, {1, 1}}, 0, 0, ORV_STATUS_NOSTART,
       "Error: no starting partition: nstart < 1 and no polar-domain start\n"},
      {"nstart -2", {{1, 0}, {0, 1}, {1, 1}}, -2, 0, ORV_STATUS_NOSTART,
       "Error: no starting partition: nstart < 1 and no polar-domain start\n"},
      {"one distinct row", {{1, 0}, {1, 0}, {1, 0}}, 3, 0, ORV_STATUS_NOSEEDS,
       "Error: the data have fewer than 2 distinct rows, so no random start can give every seed "
       "a member\nFinished Random Starts\n"},
  };
  for (const Case &t : cases) {
    standin::reset();
    Matrix x(3, 2);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) x[i][j] = t.rows[static_cast<size_t>(i)][static_cast<size_t>(j)];
    Matrix c(2, 2, -7.0);
    EXPECT_EQ(orvanestarts(3, 2, 2, x.ptr(), c.ptr(), 0, t.polar, t.nstart), t.status) << t.what;
    EXPECT_EQ(c[0][0], -7.0) << t.what;
    EXPECT_EQ(c[1][1], -7.0) << t.what;
    EXPECT_EQ(standin::printed(), t.message) << t.what;
    EXPECT_EQ(standin::allocations_live(), 0) << t.what;
  }
}

TEST_F(StartsTest, JumpstartersReturnsTheBestLabelling) {
  Matrix x{{0, 0}, {0, 0.1}, {5, 5}, {5, 5.1}};
  standin::set_uniform_stream(deviates_for(4, {{0, 1}, {3, 1}}));
  std::vector<int> sizes(2, -7), labels(4, -7);
  EXPECT_EQ(jumpstarters(4, 2, x.ptr(), 2, sizes.data(), labels.data(), 0, 0, 2), 0);
  EXPECT_EQ(labels, (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(standin::uniform_draws(), 4);
}

// With the polar flag and no random start the deterministic start stands on
// its own; when it cannot be formed there is no starting partition at all.
TEST_F(StartsTest, PolarStartWithoutRandomStarts) {
  Matrix x{{1, 0}, {0.99, 0.14}, {0.98, 0.2}, {0, 1}, {-0.14, 0.99}, {-0.2, 0.98}};
  std::vector<int> sizes(2), labels(6, -7);
  EXPECT_EQ(jumpstarters(6, 2, x.ptr(), 2, sizes.data(), labels.data(), 0, 1, 0), 0);
  EXPECT_EQ(standin::uniform_draws(), 0);
  EXPECT_EQ(standin::printed(), "");
  // The two groups of directions, 90 degrees apart, are told apart.
  EXPECT_TRUE(labels[0] == 0 || labels[0] == 1);
  EXPECT_EQ(labels[1], labels[0]);
  EXPECT_EQ(labels[2], labels[0]);
  EXPECT_EQ(labels[3], 1 - labels[0]);
  EXPECT_EQ(labels[4], labels[3]);
  EXPECT_EQ(labels[5], labels[3]);

  // One coordinate has no polar angle to partition: the branch fails.
  standin::reset();
  Matrix line{{1}, {2}, {3}};
  std::vector<int> lab1(3, -7);
  EXPECT_EQ(jumpstarters(3, 1, line.ptr(), 2, sizes.data(), lab1.data(), 0, 1, 0), ORV_STATUS_NOSTART);
  EXPECT_EQ(lab1[0], -7);
  EXPECT_EQ(standin::printed(), "Error: no starting partition: nstart < 1 and no polar-domain start\n");
}

TEST_F(StartsTest, StartSelectionOutOfMemory) {
  // orvanestarts: sizes, labels; jumpstarters: candidate matrix (3 blocks);
  // then rand_inits and the rest.  Every failure ends in the out-of-memory
  // status with the centres untouched and one report.
  for (long fail = 1;; ++fail) {
    standin::reset();
    Matrix x{{1, 0}, {0.8, 0.6}, {0, 1}, {-0.6, 0.8}};
    Matrix c(2, 2, -7.0);
    standin::fail_allocation(fail);
    const int status = orvanestarts(4, 2, 2, x.ptr(), c.ptr(), 0, 0, 2);
    const std::string out = standin::printed();
    if (out.find("out of memory") == std::string::npos) {
      EXPECT_EQ(status, 0);
      EXPECT_GT(fail, 8);
      break;
    }
    EXPECT_EQ(status, ORV_STATUS_NOMEM) << "fail " << fail;
    EXPECT_EQ(count_of(out, "out of memory"), 1u) << out;
    if (fail <= 2) {
      EXPECT_TRUE(is_oom_report(out, "initialize", "orvanestarts")) << out;
    } else if (fail <= 5) {
      EXPECT_TRUE(is_oom_report(out, "initialize", "jumpstarters")) << out;
    }
    // A failure in the member arrays of the means still yields (NaN) centres.
    if (out.find("function initials()") == std::string::npos) {
      EXPECT_EQ(c[0][0], -7.0) << "fail " << fail;
    }
    EXPECT_EQ(standin::allocations_live(), 0) << "fail " << fail;
  }
}

TEST_F(StartsTest, InterruptLeavesTheCentres) {
  Matrix x{{1, 0}, {0.8, 0.6}, {0, 1}, {-0.6, 0.8}};
  Matrix c(2, 2, -7.0);
  standin::set_interrupt_pending(true);
  EXPECT_EQ(orvanestarts(4, 2, 2, x.ptr(), c.ptr(), 0, 0, 3), ORV_STATUS_INTERRUPTED);
  EXPECT_EQ(c[0][0], -7.0);
  EXPECT_EQ(standin::uniform_draws(), 0);
}

// An interrupt that arrives inside the polar-domain start is reported as an
// interrupt, whatever the random starts did before it.
TEST_F(StartsTest, InterruptDuringThePolarStartIsNotLost) {
  Matrix x{{1, 0, 0}, {0.9, 0.1, 0}, {0, 1, 0}, {0.1, 0.9, 0}, {0, 0, 1}, {0, 0.1, 0.9}};
  std::vector<int> sizes(2), labels(6, -5);
  // Poll 1: before the polar branch; poll 2: the first batch of the grid.
  standin::set_interrupt_after(2);
  EXPECT_EQ(jumpstarters(6, 3, x.ptr(), 2, sizes.data(), labels.data(), 0, 1, 0),
            ORV_STATUS_INTERRUPTED);
  EXPECT_EQ(standin::printed().find("no starting partition"), std::string::npos)
      << standin::printed();
  EXPECT_EQ(standin::uniform_draws(), 0);
}

// D^2 seeding: the potential (every row's squared distance to its nearest
// seed, summed) that seeds leave on overlapping directions, where plain D^2
// seeding often puts two seeds in one group.  Weighing 2 + floor(ln k)
// candidates a seed and keeping the best must lower its median over many
// streams; one candidate is plain D^2 seeding.  The same stream gives the
// same seeds, on one thread or several.
TEST_F(StartsTest, GreedySeedingLowersThePotential) {
  const int n = 1500, p = 8, k = 12;
  Matrix x(n, p);
  orvtest::fill_directions(x, k, 0.45, 17);
  SpreadScratch work;
  ASSERT_TRUE(work.obtain(n, greedy_candidates(k), "test", "spread"));
  std::vector<int> placed;
  const auto seeding = [&](int candidates, unsigned stream, int threads) {
    std::vector<int> picks(static_cast<size_t>(k), -1);
    standin::seed_uniform(stream);
    EXPECT_TRUE(spread_seeds(
        n, k, candidates, picks.data(), work, threads, 0.0,
        [&](const int *drawn, int count) { placed.assign(drawn, drawn + count); },
        [&](int i, int m, double *d) {
          for (int r = 0; r < m; ++r)
            for (size_t q = 0; q < placed.size(); ++q) {
              double s = 0.0;
              for (int j = 0; j < p; ++j) {
                const double t = x[i + r][j] - x[placed[q]][j];
                s += t * t;
              }
              d[static_cast<size_t>(r) * kMostSpreadCandidates + q] = s;
            }
        },
        [&](const int *, int) { placed.clear(); }));
    return picks;
  };
  const auto potential = [&](const std::vector<int> &picks) {
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
      double best = std::numeric_limits<double>::infinity();
      for (int pick : picks) {
        double s = 0.0;
        for (int j = 0; j < p; ++j) s += (x[i][j] - x[pick][j]) * (x[i][j] - x[pick][j]);
        best = std::min(best, s);
      }
      total += best;
    }
    return total;
  };
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  ASSERT_EQ(greedy_candidates(k), 4);
  std::vector<double> plain, greedy;
  for (unsigned stream = 1; stream <= 31; ++stream) {
    plain.push_back(potential(seeding(1, stream, 1)));
    const std::vector<int> picks = seeding(greedy_candidates(k), stream, 1);
    greedy.push_back(potential(picks));
    std::vector<int> sorted = picks;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a row seeded twice";
    if (stream <= 3) {
      const double grain = orv::set_work_per_thread(0.0);
      EXPECT_EQ(seeding(greedy_candidates(k), stream, 4), picks);
      orv::set_work_per_thread(grain);
    }
  }
  EXPECT_LT(median(greedy), median(plain));
}
