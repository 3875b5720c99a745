// The host entries and the driver: R's column-major data in, labels (and for
// the fit entry centres, sizes, lengths, fault code and status) out.
#include "support/fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "r_glue.h"

using orvtest::count_of;
using orvtest::HostTest;
using orvtest::Matrix;

namespace {

// Two groups of directions: rows 0-3 near (1, 0, 0), rows 4-7 near (0, 1, 0),
// with a third coordinate that differs between the rows.
const std::vector<std::vector<double>> kTwoGroups = {
    {1, 0.1, 0.05}, {0.98, -0.1, 0.1}, {0.99, 0.05, -0.1}, {1, -0.05, 0},
    {0.1, 1, 0.05}, {-0.1, 0.98, -0.05}, {0.05, 0.99, 0.1}, {0, 1, -0.1}};

// Element (i, j) goes to i + j * n, so with 8 rows the third coordinate of row 1 is at 1 + 2 * 8 =
// 17. The width is read from the first row, so at least one row is needed and all must be equally
// long.
std::vector<double> column_major(const std::vector<std::vector<double>> &rows) {
  const size_t n = rows.size(), p = rows[0].size();
  std::vector<double> v(n * p);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < p; ++j) v[i + j * n] = rows[i][j];
  return v;
}

// The driver takes row pointers, so its tests use this copy where the entries use column_major.
// The matrix must already have the size of rows.
void fill(Matrix &m, const std::vector<std::vector<double>> &rows) {
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < rows[0].size(); ++j) m[static_cast<int>(i)][static_cast<int>(j)] = rows[i][j];
}

// Everything the fit entry hands back.
struct Fit {
  // The codes start at -99 so that an entry which returns without setting them cannot pass for one
  // that reported 0.
  std::vector<int> labels, sizes;
  std::vector<double> centers, rbar;
  int ifault = -99, status = -99;
};

// Runs the fit entry on a column-major copy, with every output filled with -7 beforehand so that
// tests can see which ones were written. Scalars go by pointer, as the entry expects. The buffers
// keep at least one element even for k = 0, so their pointers stay usable, and the data must be
// unchanged afterwards.
Fit fit(const std::vector<std::vector<double>> &rows, int k, int nstart, int iter,
        int projection = 0, int polar = 0) {
  std::vector<double> x = column_major(rows);
  const int n = static_cast<int>(rows.size()), p = static_cast<int>(rows[0].size());
  Fit f;
  f.labels.assign(static_cast<size_t>(n), -7);
  f.sizes.assign(static_cast<size_t>(k > 0 ? k : 1), -7);
  f.centers.assign(static_cast<size_t>((k > 0 ? k : 1) * p), -7.0);
  f.rbar.assign(static_cast<size_t>(k > 0 ? k : 1), -7.0);
  R_orvane_fit(x.data(), &n, &p, &k, &nstart, &iter, &projection, &polar, f.labels.data(),
               f.centers.data(), f.sizes.data(), f.rbar.data(), &f.ifault, &f.status);
  EXPECT_EQ(x, column_major(rows)) << "the data vector was modified";
  return f;
}

// The counterpart of fit for the entry that returns labels only. A label of -7 in the result means
// that the entry did not write it.
std::vector<int> labels_of(const std::vector<std::vector<double>> &rows, int k, int nstart,
                           int iter) {
  std::vector<double> x = column_major(rows);
  const int n = static_cast<int>(rows.size()), p = static_cast<int>(rows[0].size());
  std::vector<int> labels(static_cast<size_t>(n), -7);
  R_orvane(x.data(), &n, &p, &k, &nstart, &iter, labels.data());
  EXPECT_EQ(x, column_major(rows)) << "the data vector was modified";
  return labels;
}

// Runs that may throw away starts write the counter file: each test runs in
// a scratch working directory.
class EntryTest : public orvtest::ScratchDirTest {};

// Rf_error jumps out of this frame: it holds nothing with a destructor.
double g_data[24];
int g_labels[8];
// The void pointer is unused and only matches the callback type. The test fills g_data with the 8
// x 3 values before the call.
void interrupted_call(void *) {
  const int n = 8, p = 3, k = 2, nstart = 3, iter = 10;
  R_orvane(g_data, &n, &p, &k, &nstart, &iter, g_labels);
}

}  // namespace

// ---------------------------------------------------------------------------
// R_orvane

TEST_F(EntryTest, ReadsColumnMajorDataAndFindsTheGroups) {
  std::vector<int> labels = labels_of(kTwoGroups, 2, 3, 10);
  // Which group gets number 0 depends on the draws, so the test compares labels within and between
  // the groups and never with a given number.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(labels[static_cast<size_t>(i)], labels[0]);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(labels[static_cast<size_t>(i)], labels[4]);
  EXPECT_NE(labels[0], labels[4]);
  EXPECT_EQ(standin::uniform_draws(), 6);  // 3 starts of k draws, none thrown away
  // The generator state is fetched and put back once per start, so the counts equal nstart and
  // must match each other.
  EXPECT_EQ(standin::get_state_calls(), 3);
  EXPECT_EQ(standin::put_state_calls(), 3);
  EXPECT_EQ(standin::printed(), "Finished Random Starts\n");
}

// The entry gives the labels that the driver gives on the same rows.
TEST_F(EntryTest, SameLabelsAsTheDriver) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 40; ++i)
    rows.push_back({std::cos(0.37 * i * i), std::sin(0.37 * i * i), std::cos(1.3 * i)});
  for (int k : {2, 3, 5}) {
    // Seeding again before the second run makes both draw the same starts. Any difference in
    // labels then comes from the way the entry unpacks the data or passes its arguments.
    standin::seed_uniform(7);
    std::vector<int> via_entry = labels_of(rows, k, 4, 50);
    standin::seed_uniform(7);
    Matrix x(40, 3);
    fill(x, rows);
    Matrix c(k, 3);
    std::vector<int> labels(40, -7), sizes(static_cast<size_t>(k));
    std::vector<double> rbar(static_cast<size_t>(k));
    EXPECT_EQ(run_orvane(x.ptr(), 40, 3, c.ptr(), k, labels.data(), 50, rbar.data(), sizes.data(), 4), 0);
    EXPECT_EQ(via_entry, labels) << "k=" << k;
    for (int v : labels) EXPECT_TRUE(v >= 0 && v < k);
  }
}

TEST_F(EntryTest, OneClusterLabelsEverythingZeroWithoutDrawing) {
  std::vector<int> labels = labels_of(kTwoGroups, 1, 5, 10);
  EXPECT_EQ(labels, std::vector<int>(8, 0));
  EXPECT_EQ(standin::uniform_draws(), 0);
  EXPECT_EQ(standin::get_state_calls(), 0);

  // n = 0: nothing to write.
  const int n = 0, p = 3, k = 1, nstart = 1, iter = 10;
  // With n = 0 there are no elements, but the entry still gets valid pointers; the label behind
  // its pointer must keep the marker.
  int label = -7;
  double none = 0;
  R_orvane(&none, &n, &p, &k, &nstart, &iter, &label);
  EXPECT_EQ(label, -7);
}

// With an iteration limit of 0 the labels are the closest-centre assignment
// to the starting centres.
TEST_F(EntryTest, LimitZeroGivesTheClosestStartingCentre) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 12; ++i) rows.push_back({std::cos(0.5 * i), std::sin(0.5 * i), 0.3 * std::sin(1.1 * i)});
  standin::seed_uniform(3);
  Matrix x(12, 3);
  fill(x, rows);
  Matrix c(3, 3);
  // Produces the starting centres separately, from the same seed and the same two starts as the
  // entry's run below, so that the expected assignment can be worked out by hand.
  ASSERT_EQ(orvanestarts(12, 3, 3, x.ptr(), c.ptr(), 0, 0, 2), 0);
  standin::seed_uniform(3);
  std::vector<int> labels = labels_of(rows, 3, 2, 0);
  for (int i = 0; i < 12; ++i) {
    int best = 0;
    double best_d = 1e300;
    for (int l = 0; l < 3; ++l) {
      double d = 0;
      for (int j = 0; j < 3; ++j) d += (x[i][j] - c[l][j]) * (x[i][j] - c[l][j]);
      // The strict comparison gives a tie to the lowest index.
      if (d < best_d) {
        best_d = d;
        best = l;
      }
    }
    EXPECT_EQ(labels[static_cast<size_t>(i)], best) << "row " << i;
  }
}

// Runs that cannot be made return without labels and without hanging.
TEST_F(EntryTest, RunsThatCannotBeMadeLeaveTheLabels) {
  struct Case {
    const char *what;
    std::vector<std::vector<double>> rows;
    int k, nstart;
    const char *message;
  };
  // The third case differs from the other two: the random starts complete and print their message,
  // yet with n equal to k no labels come out. The message alone therefore does not tell a caller
  // that the labels are usable.
  const Case cases[] = {
      {"one distinct row", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, 2, 5, "fewer than 2 distinct rows"},
      {"no start", {{1, 0}, {0, 1}, {1, 1}, {2, 1}}, 2, 0, "no starting partition"},
      {"n equal to k", {{1, 0}, {0, 1}, {1, 1}}, 3, 2, "Finished Random Starts"},
  };
  for (const Case &t : cases) {
    standin::reset();
    std::vector<int> labels = labels_of(t.rows, t.k, t.nstart, 10);
    EXPECT_EQ(labels, std::vector<int>(t.rows.size(), -7)) << t.what;
    EXPECT_NE(standin::printed().find(t.message), std::string::npos) << t.what << ": " << standin::printed();
    EXPECT_EQ(standin::allocations_live(), 0) << t.what;
  }
}

TEST_F(EntryTest, InterruptIsHandedBackToTheHost) {
  const std::vector<double> x = column_major(kTwoGroups);
  std::copy(x.begin(), x.end(), g_data);
  standin::set_interrupt_pending(true);
  // A false result means that the call ended in the host's error jump and did not return. The jump
  // skips the rest of the entry, so all storage must be released before it, which the last check
  // verifies.
  EXPECT_FALSE(standin::call_catching_error(interrupted_call, nullptr));
  EXPECT_EQ(standin::last_error(), "interrupted");
  EXPECT_EQ(standin::allocations_live(), 0);
}

TEST_F(EntryTest, OutOfMemoryAnywhereIsReportedOnce) {
  // Each round makes a later allocation fail, until fail exceeds the number the run makes and no
  // message appears.
  for (long fail = 1;; ++fail) {
    standin::reset();
    standin::fail_allocation(fail);
    std::vector<int> labels = labels_of(kTwoGroups, 2, 2, 10);
    const std::string out = standin::printed();
    if (count_of(out, "out of memory") == 0) {
      // Guards against a sweep that ends too early: if the run stopped reporting failures after a
      // few allocations, the loop would finish without having tested much.
      EXPECT_GT(fail, 20);
      break;
    }
    // Exactly one message per failure: a caller that receives an error from below must pass it on
    // without printing its own.
    EXPECT_EQ(count_of(out, "out of memory"), 1u) << out;
    if (fail <= 5) {  // the centre matrix (3 blocks), the length and the size vectors
      EXPECT_TRUE(std::regex_search(out, std::regex("in file Rorvane, function R_orvane\\(\\)"))) << out;
      EXPECT_EQ(labels, std::vector<int>(8, -7));
    }
    EXPECT_EQ(standin::allocations_live(), 0) << "fail " << fail;
  }
}

// ---------------------------------------------------------------------------
// run_orvane

TEST_F(EntryTest, DriverOneClusterShortcut) {
  struct Case {
    int n, status;
  };
  // Status 1 when n > p, else 0.
  const Case cases[] = {{4, 1}, {3, 0}, {2, 0}};
  for (const Case &t : cases) {
    Matrix x{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    Matrix c(1, 3);
    // Labels has room for all four rows even when n is smaller, so a write beyond the first n
    // shows as a lost -7.
    std::vector<int> labels(4, -7), sizes(1, -7);
    double rbar = -7;
    // With four rows in three dimensions the status is 1, and with three or two it is 0; the
    // labels, size and centre are filled in either way.
    EXPECT_EQ(run_orvane(x.ptr(), t.n, 3, c.ptr(), 1, labels.data(), 10, &rbar, sizes.data(), 3), t.status);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(labels[static_cast<size_t>(i)], i < t.n ? 0 : -7);
    EXPECT_EQ(sizes[0], t.n);
    EXPECT_EQ(rbar, -7.0);  // not touched on this path
    double s = 0;
    for (int j = 0; j < 3; ++j) s += c[0][j] * c[0][j];
    // The centre is scaled to unit length and is not the plain mean. For the first two rows the
    // mean (0.5, 0.5, 0) has length 0.707 and must have been divided by it.
    EXPECT_NEAR(s, 1.0, 1e-15);
  }
  EXPECT_EQ(standin::uniform_draws(), 0);
}

// ---------------------------------------------------------------------------
// R_orvane_fit

TEST_F(EntryTest, FitReturnsWhatTheLabelsDescribe) {
  // The same seed before each entry gives both the same starts, so their labels can be compared
  // element by element.
  standin::seed_uniform(11);
  Fit f = fit(kTwoGroups, 2, 3, 10);
  standin::seed_uniform(11);
  EXPECT_EQ(labels_of(kTwoGroups, 2, 3, 10), f.labels);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.ifault, 0);
  // Rebuilds each cluster from the returned labels and the raw rows: the mean's length must equal
  // rbar and the mean divided by that length must equal the centre. Dividing by m relies on both
  // clusters having members, which holds for these two groups.
  for (int l = 0; l < 2; ++l) {
    std::vector<double> sum(3, 0.0);
    int m = 0;
    for (size_t i = 0; i < 8; ++i)
      if (f.labels[i] == l) {
        ++m;
        for (size_t j = 0; j < 3; ++j) sum[j] += kTwoGroups[i][j];
      }
    EXPECT_EQ(f.sizes[static_cast<size_t>(l)], m);
    double len = 0;
    for (double &v : sum) {
      v /= m;
      len += v * v;
    }
    len = std::sqrt(len);
    EXPECT_NEAR(f.rbar[static_cast<size_t>(l)], len, 1e-12);
    for (size_t j = 0; j < 3; ++j)  // column-major k x p
      EXPECT_NEAR(f.centers[static_cast<size_t>(l) + 2 * j], sum[j] / len, 1e-12);
  }
}

TEST_F(EntryTest, FitOneCluster) {
  Fit f = fit(kTwoGroups, 1, 3, 10);
  // The driver answers 1 for one cluster with n > p, but this entry reports 0 for the same
  // situation.
  EXPECT_EQ(f.status, 0);  // although n > p
  EXPECT_EQ(f.ifault, 0);
  EXPECT_EQ(f.labels, std::vector<int>(8, 0));
  EXPECT_EQ(f.sizes[0], 8);
  std::vector<double> mean(3, 0.0);
  for (const auto &r : kTwoGroups)
    for (size_t j = 0; j < 3; ++j) mean[j] += r[j] / 1;
  double len = 0;
  for (double &v : mean) {
    v /= 8;
    len += v * v;
  }
  len = std::sqrt(len);
  // Unlike the driver's shortcut, which leaves the length alone, the fit entry fills it in for one
  // cluster too.
  EXPECT_NEAR(f.rbar[0], len, 1e-15);
  for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(f.centers[j], mean[j] / len, 1e-15);
  EXPECT_EQ(standin::uniform_draws(), 0);
}

// The two codes are independent. Reaching the iteration limit (2) or having n equal to k (3) is a
// fault with status 0, while runs that never got a partition, or were interrupted, keep ifault at
// 0 and say why in the status.
TEST_F(EntryTest, FitFaultCodesAndStatuses) {
  struct Case {
    const char *what;
    std::vector<std::vector<double>> rows;
    int k, nstart, iter;
    bool interrupt;
    int ifault, status;
  };
  const Case cases[] = {
      {"limit 0, k = 3", kTwoGroups, 3, 2, 0, false, 2, 0},
      {"limit 0, k = 2", kTwoGroups, 2, 2, 0, false, 2, 0},
      {"n equal to k", {{1, 0}, {0, 1}, {1, 1}}, 3, 2, 10, false, 3, 0},
      {"one distinct row", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, 2, 5, 10, false, 0, ORV_STATUS_NOSEEDS},
      {"no start", kTwoGroups, 2, 0, 10, false, 0, ORV_STATUS_NOSTART},
      {"interrupted", kTwoGroups, 2, 3, 10, true, 0, ORV_STATUS_INTERRUPTED},
  };
  for (const Case &t : cases) {
    standin::reset();
    standin::set_interrupt_pending(t.interrupt);
    Fit f = fit(t.rows, t.k, t.nstart, t.iter);
    EXPECT_EQ(f.ifault, t.ifault) << t.what;
    EXPECT_EQ(f.status, t.status) << t.what;
    if (t.status < 0) {
      // With a negative status the centres are not written and still hold the -7 that fit put
      // there, so callers must check the status before reading them.
      EXPECT_EQ(f.centers[0], -7.0) << t.what;
    }
    EXPECT_EQ(standin::allocations_live(), 0) << t.what;
  }
}

TEST_F(EntryTest, FitWithThePolarStart) {
  // Without the projection the row (1, -0.05, 0) gets a NaN last angle (the
  // rounded tail of its squares falls just below x[1]^2), so the grid
  // partition declines and the random start stands: status 1.  After the
  // projection every angle is finite and the polar start is formed.
  for (int projection : {0, 1}) {
    standin::reset();
    Fit f = fit(kTwoGroups, 2, 2, 10, projection, 1);
    EXPECT_EQ(f.status, projection == 0 ? 1 : 0) << "projection " << projection;
    // A declined polar start is not a fault. Only the status separates the two runs, and the
    // groups are told apart in both.
    EXPECT_EQ(f.ifault, 0);
    EXPECT_NE(f.labels[0], f.labels[4]);
  }
}

TEST_F(EntryTest, FitOutOfMemoryStatus) {
  // The same sweep as for the labels-only entry, but here each failure must also reach the caller
  // as a status, whichever routine ran out.
  for (long fail = 1;; ++fail) {
    standin::reset();
    standin::fail_allocation(fail);
    Fit f = fit(kTwoGroups, 2, 2, 10);
    const std::string out = standin::printed();
    if (count_of(out, "out of memory") == 0) {
      EXPECT_EQ(f.status, 0);
      EXPECT_GT(fail, 20);
      break;
    }
    EXPECT_EQ(count_of(out, "out of memory"), 1u) << out;
    EXPECT_EQ(f.status, ORV_STATUS_NOMEM) << "fail " << fail << ": " << out;
    // Only the earliest failures are certain to be in the entry's own allocations; later ones may
    // carry the name of a routine it calls.
    if (fail <= 3) {
      EXPECT_TRUE(std::regex_search(out, std::regex("Rorvane, function R_orvane_fit\\(\\)"))) << out;
    }
    EXPECT_EQ(standin::allocations_live(), 0) << "fail " << fail;
  }
}
