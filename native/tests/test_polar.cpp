// The deterministic start: polar coordinates, the last-angle cut, the grid
// partition of angle vectors, the singular value decomposition and sphere
// projection, and the polar branch of the start routines.
#include "support/fixture.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernels.h"
#include "polar_start.h"
#include "threads.h"

using orvtest::HostTest;
using orvtest::Matrix;

namespace {

const double kPi = 3.141592653589793;

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Points on the unit circle at the given angles, one row each.
void circle_rows(Matrix &m, const std::vector<double> &angles) {
  for (size_t i = 0; i < angles.size(); ++i) {
    m[static_cast<int>(i)][0] = std::cos(angles[i]);
    m[static_cast<int>(i)][1] = std::sin(angles[i]);
  }
}

// True when labels a and b describe the same partition (up to numbering).
bool same_partition(const std::vector<int> &a, const std::vector<int> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a.size(); ++j)
      if ((a[i] == a[j]) != (b[i] == b[j])) return false;
  return true;
}

// A small deterministic generator for test data (not the host's stream).
struct Lcg {
  unsigned long long s;
  double next() {  // in (-1, 1)
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
  }
};

// n directions in p dimensions gathered around the given unit centres (one
// cluster per centre, members in turn), scaled to unit length.
void clustered_directions(Matrix &x, const std::vector<std::vector<double>> &centres, double spread,
                          unsigned long long seed) {
  Lcg g{seed};
  for (int i = 0; i < x.rows(); ++i) {
    const std::vector<double> &c = centres[static_cast<size_t>(i) % centres.size()];
    double s = 0.0;
    for (int j = 0; j < x.cols(); ++j) {
      x[i][j] = c[static_cast<size_t>(j)] + spread * g.next();
      s += x[i][j] * x[i][j];
    }
    for (int j = 0; j < x.cols(); ++j) x[i][j] /= std::sqrt(s);
  }
}

}  // namespace

// ---------------------------------------------------------------- polaroid

class PolaroidTest : public HostTest {};

TEST_F(PolaroidTest, WorkedExamples) {
  struct Case {
    std::vector<double> x;
    double r;
    std::vector<double> theta;
    int result;
  };
  const double a = std::acos(0.6);
  const Case cases[] = {
      {{3, 4}, 5, {a}, 2},
      {{3, -4}, 5, {5.355890088998388}, 2},  // 6.283185307 - acos(0.6): folded below 2 pi
      {{0, 0, -1}, 1, {kPi / 2, 6.283185307 - kPi / 2}, 3},
      {{1, 0, 0}, 1, {0, 0}, 2},      // the second angle is undefined and left 0
      {{0, 0, 0}, 0, {0, 0}, 0},      // the zero vector
      {{0, -2, 0, 0}, 2, {kPi / 2, kPi, 0}, 3},
  };
  for (const Case &c : cases) {
    const int p = static_cast<int>(c.x.size());
    std::vector<double> theta(static_cast<size_t>(p - 1), 99.0);
    double r = -1;
    EXPECT_EQ(polaroid(p, c.x.data(), &r, theta.data()), c.result) << "p " << p << " x0 " << c.x[0];
    EXPECT_DOUBLE_EQ(r, c.r);
    for (int t = 0; t < p - 1; ++t) EXPECT_NEAR(theta[static_cast<size_t>(t)], c.theta[static_cast<size_t>(t)], 1e-15);
  }
}

TEST_F(PolaroidTest, EmptyAndSingleCoordinate) {
  double r = 7, theta = 5;
  EXPECT_EQ(polaroid(0, nullptr, &r, &theta), 0);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(theta, 5.0);  // untouched
  const double one[] = {-2.5};
  EXPECT_EQ(polaroid(1, one, &r, &theta), 1);
  EXPECT_EQ(r, 2.5);
  EXPECT_EQ(standin::allocations_live(), 0);
}

TEST_F(PolaroidTest, TailsAreTakenOffTheTotalOneSquareAtATime) {
  // 1 + 2e-18 rounds to 1, so the tail after x[0] is exactly 0 although the
  // fresh sum of the last two squares is positive: the later angles stay 0.
  const double x[] = {1, 1e-9, 1e-9};
  double r, theta[2] = {9, 9};
  EXPECT_EQ(polaroid(3, x, &r, theta), 2);
  EXPECT_EQ(theta[0], 0.0);
  EXPECT_EQ(theta[1], 0.0);
}

TEST_F(PolaroidTest, UnclampedQuotientAndNaNTotal) {
  // The subtracted tail (8.88e-16) falls below x[1]^2 = 9e-16: the quotient
  // exceeds 1 and that angle is NaN, with all angles counted as computed.
  const double x[] = {1, 3e-8, 0};
  double r, theta[2];
  EXPECT_EQ(polaroid(3, x, &r, theta), 3);
  EXPECT_TRUE(std::isnan(theta[1]));

  const double bad[] = {NAN, 1, 2};
  double t2[2] = {9, 9};
  EXPECT_EQ(polaroid(3, bad, &r, t2), 1);
  EXPECT_EQ(t2[0], 0.0);
  EXPECT_EQ(t2[1], 0.0);
}

TEST_F(PolaroidTest, HugeAndTinyVectorsKeepTheirAngles) {
  // Scales at which the plain sum of squares overflows or underflows (to a
  // subnormal or to 0): the angles are those of the unscaled vector (the
  // same bits for powers of two) and the radius scales with it.
  struct Scale {
    double factor;
    bool exact;
  };
  const Scale scales[] = {{std::ldexp(1.0, 900), true},  {std::ldexp(1.0, -560), true},
                          {std::ldexp(1.0, -520), true}, {1e300, false},
                          {1e-170, false},               {1e154, false}};
  const std::vector<std::vector<double>> vectors = {{1, 1, 1}, {3, -4, 12}, {0, -2, 0, 5}};
  for (const std::vector<double> &base : vectors) {
    const int p = static_cast<int>(base.size());
    std::vector<double> plain(static_cast<size_t>(p - 1));
    double plain_r = 0;
    const int plain_result = polaroid(p, base.data(), &plain_r, plain.data());
    for (const Scale &sc : scales) {
      SCOPED_TRACE("p " + std::to_string(p) + " scale " + std::to_string(std::log2(sc.factor)));
      std::vector<double> x = base;
      for (double &e : x) e *= sc.factor;
      std::vector<double> theta(static_cast<size_t>(p - 1), 99.0);
      double r = -1;
      EXPECT_EQ(polaroid(p, x.data(), &r, theta.data()), plain_result);
      if (sc.exact) {
        EXPECT_EQ(r, plain_r * sc.factor);
        EXPECT_EQ(theta, plain);
      } else {
        EXPECT_NEAR(r / sc.factor, plain_r, 1e-14 * plain_r);
        for (int t = 0; t < p - 1; ++t)
          EXPECT_NEAR(theta[static_cast<size_t>(t)], plain[static_cast<size_t>(t)], 1e-14);
      }
    }
  }
  // A radius beyond the largest double is infinite; the angles are still found.
  const double top[] = {DBL_MAX, DBL_MAX};
  double r, theta[1];
  EXPECT_EQ(polaroid(2, top, &r, theta), 2);
  EXPECT_EQ(r, INFINITY);
  EXPECT_DOUBLE_EQ(theta[0], kPi / 4);
  EXPECT_EQ(standin::allocations_live(), 0);
}

TEST_F(PolaroidTest, EuclidReversesPolaroid) {
  Lcg g{7};
  for (int p = 2; p <= 7; ++p) {
    for (int rep = 0; rep < 20; ++rep) {
      std::vector<double> x(static_cast<size_t>(p)), back(static_cast<size_t>(p));
      std::vector<double> theta(static_cast<size_t>(p - 1));
      for (double &v : x) v = 3 * g.next();
      double r;
      ASSERT_EQ(polaroid(p, x.data(), &r, theta.data()), p);
      for (int t = 0; t < p - 2; ++t) {
        EXPECT_GE(theta[static_cast<size_t>(t)], 0.0);
        EXPECT_LE(theta[static_cast<size_t>(t)], kPi);
      }
      EXPECT_GE(theta[static_cast<size_t>(p - 2)], 0.0);
      EXPECT_LT(theta[static_cast<size_t>(p - 2)], 6.283185307);
      euclid(p, back.data(), r, theta.data());
      for (int j = 0; j < p; ++j) EXPECT_NEAR(back[static_cast<size_t>(j)], x[static_cast<size_t>(j)], 1e-9 * r);
    }
  }
}

TEST_F(PolaroidTest, EuclidExamples) {
  double x2[2];
  const double half[] = {kPi / 2};
  euclid(2, x2, 2.0, half);
  EXPECT_EQ(x2[0], 2 * std::cos(kPi / 2));
  EXPECT_EQ(x2[1], 2.0);

  // The fold constant falls short of a full turn by 1.8e-10, which shows in
  // the middle coordinate of (0, 0, -1) after the round trip.
  const double x[] = {0, 0, -1};
  double r, theta[2], back[3];
  polaroid(3, x, &r, theta);
  euclid(3, back, r, theta);
  EXPECT_NEAR(back[0], 0.0, 1e-15);
  EXPECT_NEAR(back[1], -1.7958612e-10, 1e-14);
  EXPECT_NEAR(back[2], -1.0, 1e-15);
}

TEST_F(PolaroidTest, FailedTailAllocation) {
  const double x[] = {1, 2, 3};
  double r, theta[2] = {9, 9};
  standin::fail_allocation(1);
  EXPECT_EQ(polaroid(3, x, &r, theta), 1);  // no angle computed
  EXPECT_EQ(theta[0], 0.0);
  EXPECT_TRUE(contains(standin::printed(), "*** in file polaroid, function polaroid(), line "));
}

// ------------------------------------------------------ last-angle cut

class LastAngleTest : public HostTest {};

TEST_F(LastAngleTest, WidestGap) {
  struct Case {
    std::vector<double> angles;  // of points on the circle
    int result;
    int lo, hi;  // indices of the points at the ends of the widest gap
  };
  const Case cases[] = {
      {{0.1, 0.2, 3.0, 3.1}, 0, 0, 3},  // the wrapping gap of 3.283186 beats 2.8
      {{0.1, 1.0, 5.5, 6.2}, 1, 1, 2},  // 4.5 between 1.0 and 5.5
      {{3.1, 0.2, 0.1, 3.0}, 0, 2, 0},  // order of the rows does not matter
      {{2.0}, 0, 0, 0},                 // one point
      {{0.0, kPi}, 0, 0, 1},            // the turn of 6.283186 makes the wrap 7e-7 wider than pi
  };
  for (const Case &c : cases) {
    const int n = static_cast<int>(c.angles.size());
    Matrix y(n, 2), a(n, 1);
    circle_rows(y, c.angles);
    double range[2];
    EXPECT_EQ(get_polars_range_for_last_angl(n, 2, y.ptr(), a.ptr(), range), c.result);
    EXPECT_EQ(range[0], a[c.lo][0]);
    EXPECT_EQ(range[1], a[c.hi][0]);
    for (int i = 0; i < n; ++i) {
      double want[1], r;
      polaroid(2, y[i], &r, want);
      EXPECT_EQ(a[i][0], want[0]);
    }
  }
}

TEST_F(LastAngleTest, EqualInnerGapsKeepTheOneAtSmallerAngles) {
  // (1,0), (0,1), (-1,0) have last angles 0, pi/2, pi: two inner gaps of
  // exactly pi/2.  Points spread over the lower half keep every other gap,
  // the wrapping one included, narrower.
  Matrix y(8, 2), a(8, 1);
  circle_rows(y, {0, kPi / 2, kPi, 3.6, 4.1, 4.6, 5.1, 5.6});
  y[0][1] = 0, y[1][0] = 0, y[2][1] = 0;
  y[0][0] = 1, y[1][1] = 1, y[2][0] = -1;
  double range[2];
  EXPECT_EQ(get_polars_range_for_last_angl(8, 2, y.ptr(), a.ptr(), range), 1);
  EXPECT_EQ(a[0][0], 0.0);
  EXPECT_EQ(a[1][0], kPi / 2);
  EXPECT_EQ(a[2][0], kPi);
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], kPi / 2);
}

TEST_F(LastAngleTest, LastAngleOfHigherDimensions) {
  // q = 3: the cut looks at the second angle only.
  Matrix y{{0.6, 0.8, 0.0}, {0.0, 0.0, 1.0}, {0.0, -1.0, 0.0}};
  Matrix a(3, 2);
  double range[2];
  get_polars_range_for_last_angl(3, 3, y.ptr(), a.ptr(), range);
  EXPECT_EQ(a[0][1], 0.0);
  EXPECT_DOUBLE_EQ(a[1][1], kPi / 2);
  EXPECT_DOUBLE_EQ(a[2][1], kPi);
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], a[2][1]);
}

TEST_F(LastAngleTest, FailedSortCopy) {
  Matrix y{{1, 0}, {0, 1}}, a(2, 1);
  double range[2] = {7, 7};
  standin::fail_allocation(3);  // after the tail sums of the two rows
  EXPECT_EQ(get_polars_range_for_last_angl(2, 2, y.ptr(), a.ptr(), range), -1);
  EXPECT_EQ(range[0], 7.0);
  EXPECT_TRUE(contains(standin::printed(),
                       "*** in file initialize, function get_polars_range_for_last_angl(), line "));
}

// ------------------------------------------- small routines of the grid

class GridPieceTest : public HostTest {};

TEST_F(GridPieceTest, BreakDown) {
  const int radices[] = {2, 3, 2};
  int digits[3];
  break_down(11, radices, digits, 3);
  EXPECT_EQ(digits[0], 1);
  EXPECT_EQ(digits[1], 2);
  EXPECT_EQ(digits[2], 1);
  // Every index of a mixed-radix range has its own digits, least significant first.
  const int mixed[] = {3, 1, 4};
  for (int a = 0; a < 12; ++a) {
    break_down(a, mixed, digits, 3);
    EXPECT_EQ(digits[0] + 3 * (digits[1] + 1 * digits[2]), a);
    EXPECT_EQ(digits[1], 0);
  }
}

TEST_F(GridPieceTest, MinmaxAndPartialfill) {
  const double x[] = {3, 1, 4, 1, 5};
  double range[2];
  minmax(5, x, range);
  EXPECT_EQ(range[0], 1.0);
  EXPECT_EQ(range[1], 5.0);
  minmax(1, x + 2, range);
  EXPECT_EQ(range[0], 4.0);
  EXPECT_EQ(range[1], 4.0);

  Matrix src{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, dst(3, 3, -1);
  partialfill(dst.ptr(), src.ptr(), 12345, 2, 2);
  EXPECT_EQ(dst[0][0], 1.0);
  EXPECT_EQ(dst[1][1], 5.0);
  EXPECT_EQ(dst[0][2], -1.0);  // beyond p
  EXPECT_EQ(dst[2][0], -1.0);  // beyond count
}

TEST_F(GridPieceTest, Eliminulls) {
  struct Case {
    std::vector<double> points;
    int threshold;
    std::vector<double> kept;
  };
  const Case cases[] = {
      {{0.1, 0.2, 1.9}, 0, {0, 2}},
      {{0.5}, 0, {0}},                 // equidistant from 0 and 1: the lower index
      {{0.1, 0.2, 1.9}, 1, {0}},       // only candidates chosen by two or more
      {{1.1, 0.9, 2.4, 2.6}, 1, {1}},  // 1 has two votes, 2 and 3 one each
      {{NAN}, 0, {0}},                 // no distance below the start: candidate 0
  };
  Matrix cand{{0}, {1}, {2}, {3}};
  for (const Case &c : cases) {
    const int n = static_cast<int>(c.points.size());
    Matrix x(n, 1);
    for (int i = 0; i < n; ++i) x[i][0] = c.points[static_cast<size_t>(i)];
    int count = 4;
    double **kept = eliminulls(x.ptr(), n, 1, &count, cand.ptr(), c.threshold);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(count, static_cast<int>(c.kept.size()));
    for (int r = 0; r < count; ++r) EXPECT_EQ(kept[r][0], c.kept[static_cast<size_t>(r)]);
    EXPECT_EQ(kept[count], nullptr);
    orv_free_matrix(kept);
  }
  EXPECT_EQ(cand[1][0], 1.0);  // the candidates are only read
}

// Many candidates (several tiles of the search, the last one partial),
// repeated candidates and points that sit on a candidate: every point
// votes for the candidate that assign_closest finds, under every vector
// unit.
TEST_F(GridPieceTest, EliminullsVotesAsAssignClosest) {
  const int n = 257, d = 3, c = 1300;
  Lcg g{11};
  Matrix x(n, d), cand(c, d);
  for (int r = 0; r < c; ++r)
    for (int j = 0; j < d; ++j) cand[r][j] = r % 3 == 2 ? cand[r - 1][j] : 2.0 * g.next();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < d; ++j) x[i][j] = i % 4 == 0 ? cand[(37 * i) % c][j] : 2.0 * g.next();
  std::vector<int> votes(c, 0);
  for (int i = 0; i < n; ++i) ++votes[static_cast<size_t>(assign_closest(x[i], d, c, cand.ptr()))];
  const hw::Isa before = hw::kernels().isa;
  for (hw::Isa isa : {hw::Isa::kSse2, hw::Isa::kAvx2, hw::Isa::kAvx512}) {
    if (!hw::isa_available(isa)) continue;
    hw::use_isa(isa);
    for (int threshold : {0, 1}) {
      std::vector<int> want;
      for (int r = 0; r < c; ++r)
        if (votes[static_cast<size_t>(r)] > threshold) want.push_back(r);
      int count = c;
      double **kept = eliminulls(x.ptr(), n, d, &count, cand.ptr(), threshold);
      ASSERT_NE(kept, nullptr);
      ASSERT_EQ(count, static_cast<int>(want.size())) << hw::isa_name(isa);
      for (int r = 0; r < count; ++r)
        EXPECT_EQ(std::memcmp(kept[r], cand[want[static_cast<size_t>(r)]], d * sizeof(double)), 0)
            << hw::isa_name(isa) << ", threshold " << threshold << ", kept row " << r;
      orv_free_matrix(kept);
    }
  }
  hw::use_isa(before);
}

TEST_F(GridPieceTest, ThinningSurvivorsAgainKeepsThemAll) {
  Matrix x{{0, 0}, {0.1, 0.2}, {3, 3}, {3.2, 2.9}, {-2, 1}};
  Matrix cand{{0, 0}, {1, 1}, {3, 3}, {2.5, 2.5}, {-2, 1}, {9, 9}};
  int count = 6;
  double **once = eliminulls(x.ptr(), 5, 2, &count, cand.ptr(), 0);
  ASSERT_NE(once, nullptr);
  ASSERT_EQ(count, 3);
  const int first = count;
  double **twice = eliminulls(x.ptr(), 5, 2, &count, once, 0);
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(count, first);
  for (int r = 0; r < count; ++r) EXPECT_EQ(std::memcmp(once[r], twice[r], 2 * sizeof(double)), 0);
  orv_free_matrix(once);
  orv_free_matrix(twice);
}

TEST_F(GridPieceTest, EliminullsOutOfMemory) {
  Matrix x{{0.1}, {1.9}}, cand{{0}, {1}, {2}};
  for (long fail = 1; fail <= 3; ++fail) {  // votes, row array, first kept row
    standin::reset();
    standin::fail_allocation(fail);
    int count = 3;
    EXPECT_EQ(eliminulls(x.ptr(), 2, 1, &count, cand.ptr(), 0), nullptr) << fail;
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(contains(standin::printed(), "*** in file initialize, function eliminulls(), line "));
    EXPECT_EQ(standin::allocations_live(), 0);
  }
}

// ------------------------------------------------------- grid partition

class GridPartitionTest : public HostTest {};

TEST_F(GridPartitionTest, SeparatesWellSeparatedGroups) {
  struct Case {
    int d, k;
    std::vector<std::vector<double>> centres;
  };
  const Case cases[] = {
      {1, 2, {{-5}, {5}}},
      {1, 3, {{0}, {10}, {20}}},
      {2, 2, {{0, 0}, {6, 6}}},
      {2, 3, {{0, 0}, {8, 0}, {0, 8}}},  // m = 3, a grid of 9
      {3, 4, {{0, 0, 0}, {9, 0, 0}, {0, 9, 0}, {0, 0, 9}}},
  };
  for (const Case &c : cases) {
    const int n = 10 * c.k;
    Matrix y(n, c.d);
    Lcg g{static_cast<unsigned long long>(31 * c.d + c.k)};
    std::vector<int> truth(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      truth[static_cast<size_t>(i)] = i % c.k;
      for (int j = 0; j < c.d; ++j) y[i][j] = c.centres[static_cast<size_t>(i % c.k)][static_cast<size_t>(j)] + 0.3 * g.next();
    }
    std::vector<int> labels(static_cast<size_t>(n), -1), sizes(static_cast<size_t>(c.k));
    ASSERT_EQ(starts_in_polar_domain(n, c.d, y.ptr(), c.k, sizes.data(), labels.data()), 0)
        << "d " << c.d << " k " << c.k;
    EXPECT_TRUE(same_partition(labels, truth)) << "d " << c.d << " k " << c.k;
    int total = 0;
    for (int s : sizes) {
      EXPECT_GE(s, 1);
      total += s;
    }
    EXPECT_GE(total, c.k);  // candidates per group
    EXPECT_EQ(standin::printed(), "");
  }
}

TEST_F(GridPartitionTest, TooFewCandidatesLeavesLabelsAlone) {
  // Two pairs of equal values and k = 3: at most two grid points survive.
  Matrix y{{1}, {1}, {4}, {4}};
  std::vector<int> labels = {7, 7, 7, 7}, sizes(3);
  EXPECT_EQ(starts_in_polar_domain(4, 1, y.ptr(), 3, sizes.data(), labels.data()), 1);
  EXPECT_EQ(labels, std::vector<int>({7, 7, 7, 7}));
}

TEST_F(GridPartitionTest, ConstantCoordinateIsIgnoredNotDividedByZero) {
  // The second coordinate never varies; the groups differ in the first.
  // Dividing by its zero deviation would make every distance NaN and hide
  // the groups.
  const int n = 12;
  Matrix y(n, 2);
  std::vector<int> truth(n);
  for (int i = 0; i < n; ++i) {
    truth[static_cast<size_t>(i)] = i < 6;
    y[i][0] = (i < 6 ? 3.0 : -3.0) + 0.01 * i;
    y[i][1] = 0.25;
  }
  std::vector<int> labels(n, -1), sizes(2);
  ASSERT_EQ(starts_in_polar_domain(n, 2, y.ptr(), 2, sizes.data(), labels.data()), 0);
  EXPECT_TRUE(same_partition(labels, truth));
  EXPECT_EQ(standin::printed(), "");

  // Every coordinate constant: one grid point survives, so no partition.
  for (int i = 0; i < n; ++i) y[i][0] = 1.5;
  std::fill(labels.begin(), labels.end(), -1);
  EXPECT_EQ(starts_in_polar_domain(n, 2, y.ptr(), 2, sizes.data(), labels.data()), 1);
  EXPECT_EQ(labels, std::vector<int>(n, -1));
}

TEST_F(GridPartitionTest, NonFiniteCoordinateIsRefused) {
  Matrix y{{0.1, 1}, {0.2, NAN}, {3, 1}, {3.1, 2}};
  std::vector<int> labels = {5, 5, 5, 5}, sizes(2);
  EXPECT_EQ(starts_in_polar_domain(4, 2, y.ptr(), 2, sizes.data(), labels.data()), 1);
  EXPECT_EQ(labels, std::vector<int>({5, 5, 5, 5}));
  EXPECT_EQ(standin::printed(), "starts_in_polar_domain: coordinate 2 is not finite; no grid partition\n");
}

TEST_F(GridPartitionTest, GridBeyondTheIndexRangeIsRefused) {
  // m = 2 for these, so the grid has 2^d points: 2^31 and 2^32 do not fit a
  // 32-bit index (2^32 would even wrap to an empty grid).
  struct Case {
    int d, k;
    const char *text;
  };
  const Case cases[] = {{31, 2, "a grid of 2^31 points"}, {32, 2, "a grid of 2^32 points"},
                        {40, 3, "a grid of 2^40 points"}};
  for (const Case &c : cases) {
    standin::reset();
    Matrix y(4, c.d);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < c.d; ++j) y[i][j] = i * (j + 1);
    std::vector<int> labels(4, 9), sizes(static_cast<size_t>(c.k));
    EXPECT_EQ(starts_in_polar_domain(4, c.d, y.ptr(), c.k, sizes.data(), labels.data()), 1);
    EXPECT_EQ(labels, std::vector<int>(4, 9));
    EXPECT_TRUE(contains(standin::printed(), c.text)) << standin::printed();
    EXPECT_EQ(standin::allocations_made(), 0);
  }
}

TEST_F(GridPartitionTest, OutsideTheLimitsIsRefused) {
  Matrix y{{1}, {2}};
  std::vector<int> labels = {4, 4}, sizes(3);
  EXPECT_EQ(starts_in_polar_domain(2, 1, y.ptr(), 3, sizes.data(), labels.data()), 1);  // k > n
  EXPECT_EQ(starts_in_polar_domain(2, 1, y.ptr(), 1, sizes.data(), labels.data()), 1);  // k < 2
  EXPECT_EQ(starts_in_polar_domain(0, 1, y.ptr(), 2, sizes.data(), labels.data()), 1);
  EXPECT_EQ(labels, std::vector<int>({4, 4}));
}

TEST_F(GridPartitionTest, InterruptDuringTheGridLeavesLabelsAlone) {
  Matrix y{{0.1, 1}, {0.2, 1.1}, {3, 2}, {3.1, 2.2}};
  std::vector<int> labels = {5, 5, 5, 5}, sizes(2);
  standin::set_interrupt_pending(true);
  EXPECT_EQ(starts_in_polar_domain(4, 2, y.ptr(), 2, sizes.data(), labels.data()),
            ORV_STATUS_INTERRUPTED);
  EXPECT_EQ(labels, std::vector<int>({5, 5, 5, 5}));
  EXPECT_EQ(starts_in_polar_domain(4, 2, y.ptr(), 2, sizes.data(), labels.data()), 0);
}

TEST_F(GridPartitionTest, InterruptAnywhereInThePartitionLeavesLabelsAlone) {
  // Enough points and coordinates that the grid counting, the k-means
  // refinement of the survivors and their single-link grouping each take
  // many polls: an interrupt at any of them ends the partition with its
  // status, the labels untouched and nothing left allocated, and the first
  // poll count that is not reached gives the uninterrupted partition.
  const int n = 600, d = 10, k = 3;
  Matrix y(n, d);
  Lcg g{77};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < d; ++j) y[i][j] = (j % k == i % k ? 3.0 : 0.0) + g.next();
  std::vector<int> sizes(k), plain(n, -1);
  ASSERT_EQ(starts_in_polar_domain(n, d, y.ptr(), k, sizes.data(), plain.data()), 0);
  long after = 1;
  for (;; ++after) {
    standin::reset();
    standin::set_interrupt_after(after);
    std::vector<int> labels(n, -5);
    const int status = starts_in_polar_domain(n, d, y.ptr(), k, sizes.data(), labels.data());
    EXPECT_EQ(standin::allocations_live(), 0) << "poll " << after;
    if (status == 0) {
      EXPECT_EQ(labels, plain);
      break;
    }
    ASSERT_EQ(status, ORV_STATUS_INTERRUPTED) << "poll " << after;
    ASSERT_EQ(labels, std::vector<int>(n, -5)) << "poll " << after;
  }
  // The grid is thinned in one batch, polled once: the other polls are
  // those of the counting and of the stages after it.
  EXPECT_GT(after, 10);
}

// The searches of the grid thinning and of the final labelling share the
// points among the fit's threads: with every region given its threads, a
// grid of four tiles of candidates and 3000 points give the same partition
// on one thread and on four, alone and as the start of a fit.
TEST_F(GridPartitionTest, SamePartitionOnOneAndFourThreads) {
  const int n = 3000, p = 12, k = 4;
  std::vector<std::vector<double>> centres(k, std::vector<double>(p, 0.0));
  for (int l = 0; l < k; ++l) centres[static_cast<size_t>(l)][static_cast<size_t>(3 * l)] = 1.0;
  Matrix x(n, p);
  clustered_directions(x, centres, 0.6, 5);
  Matrix angles(n, p - 1);
  double range[2];
  get_polars_range_for_last_angl(n, p, x.ptr(), angles.ptr(), range);
  orv::GridShape shape;
  ASSERT_EQ(orv::polar_grid_shape(n, p - 1, k, &shape), 0);
  ASSERT_GT(shape.ngrid, 1500);  // several tiles of candidates
  const double grain = orv::set_work_per_thread(0.0);
  std::vector<int> labels[2], sizes[2], fit_labels[2];
  double criterion[2];
  for (int run = 0; run < 2; ++run) {
    const int threads = run == 0 ? 1 : 4;
    labels[run].assign(n, -1);
    sizes[run].assign(k, 0);
    {
      const orv::PolarThreads scope(threads);
      ASSERT_EQ(starts_in_polar_domain(n, p - 1, angles.ptr(), k, sizes[run].data(),
                                       labels[run].data()),
                0);
    }
    Matrix c(k, p);
    std::vector<int> nc(k);
    std::vector<double> rbar(k);
    int ifault = 0, reseeded = 0;
    fit_labels[run].assign(n, -1);
    standin::seed_uniform(3);
    ASSERT_EQ(orvane_fit_rule(x.ptr(), n, p, c.ptr(), k, fit_labels[run].data(), 100, rbar.data(),
                              nc.data(), 1, ORV_START_POLAR, ORV_RULE_CRITERION, &ifault,
                              &criterion[run], &reseeded, threads, 0),
              ORV_STATUS_OK);
  }
  orv::set_work_per_thread(grain);
  EXPECT_EQ(labels[0], labels[1]);
  EXPECT_EQ(sizes[0], sizes[1]);
  EXPECT_EQ(fit_labels[0], fit_labels[1]);
  EXPECT_EQ(criterion[0], criterion[1]);
  EXPECT_EQ(orv::polar_threads(), 1);  // the fit's count ends with the fit
}

TEST_F(GridPartitionTest, EveryFailedAllocationIsReportedAndReleased) {
  const int n = 20;
  Matrix y(n, 2);
  for (int i = 0; i < n; ++i) {
    y[i][0] = (i % 2 ? 4.0 : -4.0) + 0.05 * i;
    y[i][1] = 0.1 * (i % 5);
  }
  std::vector<int> sizes(2), labels(n);
  ASSERT_EQ(starts_in_polar_domain(n, 2, y.ptr(), 2, sizes.data(), labels.data()), 0);
  const std::vector<int> good = labels;
  const long total = standin::allocations_made();
  ASSERT_GT(total, 20);
  int refused = 0;
  for (long fail = 1; fail <= total; ++fail) {
    standin::reset();
    standin::fail_allocation(fail);
    const int status = starts_in_polar_domain(n, 2, y.ptr(), 2, sizes.data(), labels.data());
    EXPECT_EQ(standin::allocations_live(), 0) << fail;
    if (status == 1) {
      ++refused;
    } else {  // a failure deep inside a helper may give a poorer partition, never a broken one
      EXPECT_EQ(status, 0);
      for (int l : labels) EXPECT_TRUE(l == 0 || l == 1) << fail;
    }
  }
  EXPECT_GT(refused, 10);
}

// ------------------------------------------------------------------ svdd

class SvdTest : public HostTest {};

namespace {

// Checks x = u diag(d) v' and orthonormal columns of u and v.
void expect_decomposition(Matrix &x, const std::vector<double> &d, Matrix &u, Matrix &v, int q) {
  const int m = x.rows(), n = x.cols();
  for (int j = 0; j + 1 < q; ++j) EXPECT_GE(d[static_cast<size_t>(j)], d[static_cast<size_t>(j + 1)]);
  for (int i = 0; i < m; ++i)
    for (int c = 0; c < n; ++c) {
      double s = 0;
      for (int j = 0; j < q; ++j) s += u[i][j] * d[static_cast<size_t>(j)] * v[c][j];
      EXPECT_NEAR(s, x[i][c], 1e-12);
    }
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b) {
      double su = 0, sv = 0;
      for (int i = 0; i < m; ++i) su += u[i][a] * u[i][b];
      for (int c = 0; c < n; ++c) sv += v[c][a] * v[c][b];
      EXPECT_NEAR(su, a == b, 1e-12);
      EXPECT_NEAR(sv, a == b, 1e-12);
    }
}

}  // namespace

TEST_F(SvdTest, TallAndWideMatrices) {
  struct Case {
    int m, n;
    std::vector<double> values;  // row by row
  };
  const Case cases[] = {
      {3, 2, {1, 2, 3, 4, 5, 6}},
      {2, 3, {1, 2, 3, 4, 5, 6}},
      {4, 4, {2, -1, 0, 3, 1, 1, 1, 1, 0, 5, -2, 1, 3, 0, 0, 7}},
      {1, 3, {3, 0, 4}},
  };
  for (const Case &c : cases) {
    const int q = c.m < c.n ? c.m : c.n;
    Matrix x(c.m, c.n), keep(c.m, c.n), u(c.m, c.n, 99), v(c.n, c.n, 99);
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n; ++j) x[i][j] = keep[i][j] = c.values[static_cast<size_t>(i * c.n + j)];
    std::vector<double> d(static_cast<size_t>(c.n), 99);
    EXPECT_EQ(svdd(x.ptr(), c.m, c.n, d.data(), u.ptr(), v.ptr()), 0);
    expect_decomposition(x, d, u, v, q);
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n; ++j) EXPECT_EQ(x[i][j], keep[i][j]);  // x is only read
    // Only the first q columns of u and v and q singular values are written.
    for (int j = q; j < c.n; ++j) {
      EXPECT_EQ(d[static_cast<size_t>(j)], 99.0);
      for (int i = 0; i < c.m; ++i) EXPECT_EQ(u[i][j], 99.0);
      for (int r = 0; r < c.n; ++r) EXPECT_EQ(v[r][j], 99.0);
    }
  }
}

TEST_F(SvdTest, KnownSingularValues) {
  Matrix x{{3, 0}, {0, -4}, {0, 0}}, u(3, 2), v(2, 2);
  double d[2];
  ASSERT_EQ(svdd(x.ptr(), 3, 2, d, u.ptr(), v.ptr()), 0);
  EXPECT_NEAR(d[0], 4.0, 1e-15);
  EXPECT_NEAR(d[1], 3.0, 1e-15);
  EXPECT_NEAR(std::fabs(v[1][0]), 1.0, 1e-15);  // v holds V itself: first vector along column 2
  EXPECT_NEAR(std::fabs(v[0][1]), 1.0, 1e-15);
}

namespace {
struct SvdCall {
  int m, n;
  double **x;
  double *d;
  double **u, **v;
  int info;
};
void call_svdd(void *arg) {
  SvdCall *c = static_cast<SvdCall *>(arg);
  c->info = svdd(c->x, c->m, c->n, c->d, c->u, c->v);
}
}  // namespace

TEST_F(SvdTest, FailedWorkspaceQueryEndsTheCallWithNothingAllocated) {
  Matrix x(2, 2, 1.0), u(2, 2), v(2, 2);
  double d[2];
  const int shapes[][2] = {{0, 2}, {2, 0}, {0, 0}, {-1, 2}};
  for (const auto &s : shapes) {
    standin::reset();
    SvdCall call{s[0], s[1], x.ptr(), d, u.ptr(), v.ptr(), 12345};
    EXPECT_FALSE(standin::call_catching_error(call_svdd, &call));
    EXPECT_EQ(standin::last_error(), "Error allocating LWORK in svdd.");
    EXPECT_GT(standin::allocations_made(), 0);  // scratch was obtained ...
    EXPECT_EQ(standin::allocations_live(), 0);  // ... and released before the jump
    EXPECT_EQ(call.info, 12345);
  }
}

TEST_F(SvdTest, EveryFailedAllocationIsReportedAndReleased) {
  Matrix x{{1, 2}, {3, 4}, {5, 6}};
  for (long fail = 1; fail <= 5; ++fail) {  // copy, U, V', integer and double workspace
    standin::reset();
    Matrix u(3, 2, 7), v(2, 2, 7);
    double d[2] = {7, 7};
    standin::fail_allocation(fail);
    EXPECT_EQ(svdd(x.ptr(), 3, 2, d, u.ptr(), v.ptr()), -1) << fail;
    EXPECT_TRUE(contains(standin::printed(), "*** in file svd, function svdd(), line ")) << fail;
    EXPECT_EQ(standin::allocations_live(), 0) << fail;
    EXPECT_EQ(u[0][0], 7.0);
    EXPECT_EQ(v[0][0], 7.0);
  }
}

// ------------------------------------------- sphere projection, smallest cluster

class ProjectionTest : public HostTest {};

TEST_F(ProjectionTest, CoordinatesAlongLeadingRightSingularVectors) {
  Matrix x{{1, 0.2, 0.1}, {0.9, -0.1, 0.3}, {-0.2, 1, 0.1}, {0.1, 0.8, -0.2}, {0.5, 0.5, 0}};
  Matrix y(5, 2, 99), z{{0.3, -0.4, 0.5}}, w(1, 2, 99);
  EXPECT_EQ(sphere_proj(x.ptr(), y.ptr(), 5, 3, z.ptr(), w.ptr(), 1), 1);

  // The decomposition uses the first p = 3 rows only.
  Matrix head{{1, 0.2, 0.1}, {0.9, -0.1, 0.3}, {-0.2, 1, 0.1}}, u(3, 3), v(3, 3);
  double d[3];
  ASSERT_EQ(svdd(head.ptr(), 3, 3, d, u.ptr(), v.ptr()), 0);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 2; ++j) {
      double s = 0;
      for (int c = 0; c < 3; ++c) s += v[c][j] * x[i][c];
      EXPECT_EQ(y[i][j], s);
    }
  for (int j = 0; j < 2; ++j) {
    double s = 0;
    for (int c = 0; c < 3; ++c) s += v[c][j] * z[0][c];
    EXPECT_EQ(w[0][j], s);
  }
  // Changing a row beyond the first p leaves the others' coordinates alone.
  Matrix y2(5, 2);
  x[4][0] = 40;
  sphere_proj(x.ptr(), y2.ptr(), 5, 3, z.ptr(), w.ptr(), 1);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(y2[i][j], y[i][j]);
}

TEST_F(ProjectionTest, DegenerateShapes) {
  Matrix x{{2}, {3}}, y(2, 1, 99), z{{1}}, w(1, 1, 99);
  EXPECT_EQ(sphere_proj(x.ptr(), y.ptr(), 2, 1, z.ptr(), w.ptr(), 1), 1);  // p = 1: nothing written
  EXPECT_EQ(y[0][0], 99.0);
  EXPECT_EQ(w[0][0], 99.0);
  Matrix x3{{1, 2, 3}}, y3(1, 2);
  EXPECT_EQ(sphere_proj(x3.ptr(), y3.ptr(), 1, 3, z.ptr(), w.ptr(), 0), 0);
  EXPECT_EQ(sphere_proj(x3.ptr(), y3.ptr(), 1, 3, z.ptr(), w.ptr(), -4), 0);
}

TEST_F(ProjectionTest, FailedAllocations) {
  Matrix x{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, y(3, 2, 99), z{{1, 1, 1}}, w(1, 2, 99);
  for (long fail = 1; fail <= 12; ++fail) {
    standin::reset();
    standin::fail_allocation(fail);
    const int r = sphere_proj(x.ptr(), y.ptr(), 3, 3, z.ptr(), w.ptr(), 1);
    EXPECT_EQ(r, -1) << fail;
    EXPECT_EQ(standin::allocations_live(), 0) << fail;
    EXPECT_EQ(y[0][0], 99.0);
    const std::string text = standin::printed();
    EXPECT_TRUE(contains(text, "function sphere_proj()") || contains(text, "function svdd()")) << text;
  }
}

TEST_F(ProjectionTest, SmallestCluster) {
  const int labels[] = {0, 0, 1, 2, 2, 2};
  EXPECT_EQ(print_nc_min(labels, 6, 3), 1);
  EXPECT_EQ(print_nc_min(labels, 6, 4), 0);  // cluster 3 has no member
  EXPECT_EQ(print_nc_min(labels, 2, 1), 2);
  EXPECT_EQ(standin::printed(), "");
  standin::fail_allocation(1);
  EXPECT_EQ(print_nc_min(labels, 6, 3), -1);
  EXPECT_TRUE(contains(standin::printed(), "*** in file infomatrix, function print_nc_min(), line "));
}

// ---------------------------------------------- the polar branch of the starts

// Random starts may write the counter file: run in a scratch directory.
class PolarStartTest : public orvtest::ScratchDirTest {
 protected:
  // Labels of jumpstarters for the given flags and number of random starts,
  // with the host's stream restarted from seed.
  int run(Matrix &x, int k, int projection, int polar, int nstart, unsigned long long seed,
          std::vector<int> &labels) {
    standin::seed_uniform(seed);
    labels.assign(static_cast<size_t>(x.rows()), -1);
    std::vector<int> sizes(static_cast<size_t>(k));
    return jumpstarters(x.rows(), x.cols(), x.ptr(), k, sizes.data(), labels.data(), projection,
                        polar, nstart);
  }
};

TEST_F(PolarStartTest, DeterministicStartAloneSeparatesClusters) {
  struct Case {
    int p, projection, k;
    std::vector<std::vector<double>> centres;
  };
  const Case cases[] = {
      {2, 0, 2, {{1, 0}, {-0.6, 0.8}}},               // one angle per observation
      {2, 0, 3, {{1, 0}, {-0.5, 0.866}, {-0.5, -0.866}}},
      {3, 0, 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {3, 1, 2, {{0.8, 0.6, 0.0}, {-0.6, 0.8, 0.0}}},  // projected to the plane: one angle
      {4, 1, 3, {{1, 0, 0, 0.2}, {-0.5, 0.866, 0, 0.2}, {-0.5, -0.866, 0, 0.2}}},
  };
  for (const Case &c : cases) {
    Matrix x(30, c.p);
    clustered_directions(x, c.centres, 0.05, static_cast<unsigned long long>(c.p * 10 + c.k));
    std::vector<int> truth(30), labels;
    for (int i = 0; i < 30; ++i) truth[static_cast<size_t>(i)] = i % c.k;
    // No random start: the best value stays at its sentinel, so any partition is taken.
    EXPECT_EQ(run(x, c.k, c.projection, 1, 0, 1, labels), 0) << "p " << c.p << " proj " << c.projection;
    EXPECT_TRUE(same_partition(labels, truth)) << "p " << c.p << " proj " << c.projection;
    EXPECT_EQ(standin::uniform_draws(), 0);
  }
}

TEST_F(PolarStartTest, GridBeyondTheIndexRangeIsRefusedBeforeAnyWork) {
  // p - 2 (projected) or p - 1 angle coordinates give a grid of 2^(p-2) or
  // 2^(p-1) points: beyond the index range, which is known from the sizes
  // alone.  The refusal comes before the angles, the decomposition (p x p
  // right singular vectors) or any other allocation: only the candidate
  // rows of the start selection are obtained.
  struct Case {
    int n, p, projection;
    const char *grid;
  } cases[] = {{6, 40, 1, "2^38"}, {6, 40, 0, "2^39"}, {50, 20000, 1, "2^19998"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.p) + " projection " +
                 std::to_string(c.projection));
    standin::reset();
    Matrix x(c.n, c.p);
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.p; ++j) x[i][j] = std::cos(0.3 * i + 0.7 * j);
    std::vector<int> sizes(2), labels(static_cast<size_t>(c.n), -5);
    standin::fail_from(4);  // the candidate rows take three allocations
    EXPECT_EQ(jumpstarters(c.n, c.p, x.ptr(), 2, sizes.data(), labels.data(), c.projection, 1, 0),
              ORV_STATUS_NOSTART);
    EXPECT_EQ(standin::printed(),
              std::string("starts_in_polar_domain: a grid of ") + c.grid +
                  " points is beyond the index range; no grid partition\n"
                  "Error: no starting partition: nstart < 1 and no polar-domain start\n");
    EXPECT_EQ(standin::allocations_made(), 3);
    EXPECT_EQ(labels, std::vector<int>(static_cast<size_t>(c.n), -5));
  }
}

TEST_F(PolarStartTest, ProjectionFlagIsReadOnlyWithThePolarFlag) {
  Matrix x(24, 3);
  clustered_directions(x, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.1, 5);
  std::vector<int> a, b;
  EXPECT_EQ(run(x, 3, 1, 0, 4, 11, a), 0);
  EXPECT_EQ(run(x, 3, 0, 0, 4, 11, b), 0);
  EXPECT_EQ(a, b);
}

TEST_F(PolarStartTest, ReplacesTheRandomStartOnlyWhenStrictlyBetter) {
  // Clusters of identical rows: a random start with one seed in each cluster
  // scores exactly 0, and so does the deterministic partition, whose means
  // are those rows.  Equal scores keep the random labelling, so its
  // numbering survives; a seed whose random numbering differs from the
  // deterministic one shows which labelling was kept.
  Matrix x(12, 2);
  const double rows[3][2] = {{1, 0}, {0, 1}, {-1, 0}};
  for (int i = 0; i < 12; ++i) {
    x[i][0] = rows[i % 3][0];
    x[i][1] = rows[i % 3][1];
  }
  std::vector<int> det, rnd, both;
  ASSERT_EQ(run(x, 3, 0, 1, 0, 1, det), 0);
  bool shown = false;
  for (unsigned long long seed = 1; seed <= 40 && !shown; ++seed) {
    run(x, 3, 0, 0, 5, seed, rnd);
    if (rnd == det) continue;
    ASSERT_TRUE(same_partition(rnd, det));
    EXPECT_EQ(run(x, 3, 0, 1, 5, seed, both), 0);
    EXPECT_EQ(both, rnd) << "a tie must leave the random start in place";
    shown = true;
  }
  EXPECT_TRUE(shown);

  // Spread clusters: a seed, being an observation, scores worse than the
  // cluster's own mean direction, so the deterministic labelling replaces a
  // random start of the same partition.
  Matrix s(30, 2);
  clustered_directions(s, {{1, 0}, {0, 1}, {-1, 0}}, 0.1, 3);
  ASSERT_EQ(run(s, 3, 0, 1, 0, 1, det), 0);
  shown = false;
  for (unsigned long long seed = 1; seed <= 40 && !shown; ++seed) {
    run(s, 3, 0, 0, 1, seed, rnd);
    if (rnd == det || !same_partition(rnd, det)) continue;
    EXPECT_EQ(run(s, 3, 0, 1, 1, seed, both), 0);
    EXPECT_EQ(both, det);
    shown = true;
  }
  EXPECT_TRUE(shown);
}

TEST_F(PolarStartTest, FailedDeterministicStartKeepsTheRandomOne) {
  // 32 coordinates give 31 angles and a grid of 2^31 points: refused.
  Matrix x(40, 32);
  Lcg g{9};
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 32; ++j) x[i][j] = g.next();
  std::vector<int> rnd, both;
  EXPECT_EQ(run(x, 2, 0, 0, 3, 21, rnd), 0);
  standin::clear_printed();
  EXPECT_EQ(run(x, 2, 0, 1, 3, 21, both), 1);
  EXPECT_EQ(both, rnd);
  EXPECT_TRUE(contains(standin::printed(), "a grid of 2^31 points"));

  // Too few coordinates for angles (p = 2 with projection): status 1 as well.
  Matrix c{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  EXPECT_EQ(run(c, 2, 1, 1, 2, 3, both), 1);
}

TEST_F(PolarStartTest, OrvanestartsPassesTheStatusOn) {
  Matrix x(30, 3), centres(3, 3);
  clustered_directions(x, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.05, 8);
  for (int projection = 0; projection <= 1; ++projection) {
    EXPECT_EQ(orvanestarts(30, 3, 3, x.ptr(), centres.ptr(), projection, 1, 2), 0);
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int c = 0; c < 3; ++c) s += centres[j][c] * centres[j][c];
      EXPECT_NEAR(s, 1.0, 1e-12);
    }
  }
  Matrix wide(40, 32), c2(2, 32);
  Lcg g{4};
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 32; ++j) wide[i][j] = g.next();
  EXPECT_EQ(orvanestarts(40, 32, 2, wide.ptr(), c2.ptr(), 0, 1, 2), 1);
}

TEST_F(PolarStartTest, EveryFailedAllocationIsReleased) {
  Matrix x(16, 3);
  clustered_directions(x, {{1, 0, 0}, {0, 1, 0}}, 0.05, 2);
  for (int projection = 0; projection <= 1; ++projection) {
    std::vector<int> labels;
    standin::reset();
    ASSERT_EQ(run(x, 2, projection, 1, 1, 1, labels), 0);
    const long total = standin::allocations_made();
    for (long fail = 1; fail <= total; ++fail) {
      standin::reset();
      standin::fail_allocation(fail);
      const int status = run(x, 2, projection, 1, 1, 1, labels);
      EXPECT_LE(status, 1) << fail;
      if (status >= 0) {
        for (int l : labels) EXPECT_TRUE(l == 0 || l == 1) << fail;
      }
      EXPECT_EQ(standin::allocations_live(), 0) << "projection " << projection << " fail " << fail;
    }
  }
}
