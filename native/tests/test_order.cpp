// Comparators, order permutations, sorting, unique values, quantiles and
// the trimmed mean.
#include "support/fixture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using orvtest::HostTest;
using orvtest::Matrix;

namespace {

// NaN is unequal to itself, so an expected NaN can't be checked with EXPECT_EQ. The tables below
// use it as a marker that sends the check to std::isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes ownership of idx: the n indices are copied out first, then the library's vector is
// released with orv_free, so the caller must not use the pointer again. n must not exceed the
// length that was ordered.
std::vector<uint64_t> take(uint64_t *idx, size_t n) {
  std::vector<uint64_t> out(idx, idx + n);
  orv_free(idx);
  return out;
}

}  // namespace

class CompareTest : public HostTest {};

TEST_F(CompareTest, DoubleComparatorsAgreeAndPutNaNAboveEverything) {
  using Cmp = int (*)(const void *, const void *);
  const Cmp cmps[] = {doubleCompare, compareDouble, CompareDouble};
  // A NaN on either side expects 1, even against another NaN, so swapping the arguments doesn't
  // flip the sign as it does for 1 and 2. The two zeros compare equal despite their sign bits.
  struct Case {
    double a, b;
    int want;
  } cases[] = {{1, 2, -1}, {2, 1, 1}, {3, 3, 0}, {-0.0, 0.0, 0},
               {kNaN, 1, 1}, {1, kNaN, 1}, {kNaN, kNaN, 1}, {-INFINITY, INFINITY, -1}};
  for (Cmp cmp : cmps)
    for (const Case &c : cases) EXPECT_EQ(cmp(&c.a, &c.b), c.want) << c.a << " vs " << c.b;
}

TEST_F(CompareTest, IntAndStringComparators) {
  // With 32-bit wraparound, INT32_MIN - INT32_MAX is -4294967295 + 4294967296 = 1, so a comparator
  // that subtracted would give the wrong sign for the extreme pair.
  const int a = -5, b = 7, big = INT32_MAX, small = INT32_MIN;
  EXPECT_EQ(intCompare(&a, &b), -1);
  EXPECT_EQ(intCompare(&b, &a), 1);
  EXPECT_EQ(intCompare(&a, &a), 0);
  EXPECT_EQ(intCompare(&small, &big), -1) << "no subtraction overflow";
  EXPECT_EQ(intCompare(&big, &small), 1);

  const char *s[] = {"apple", "cherry", "B", "apple"};
  // strcmp promises only the sign of its result. The volatile pointer keeps the compiler from
  // folding the call on known strings into a constant that could differ from the library's
  // run-time value.
  int (*volatile runtime_strcmp)(const char *, const char *) = std::strcmp;
  EXPECT_EQ(stringCompare(&s[0], &s[1]), runtime_strcmp(s[0], s[1])) << "strcmp's value, unchanged";
  EXPECT_EQ(stringCompare(&s[0], &s[3]), 0);
  EXPECT_GT(stringCompare(&s[0], &s[2]), 0) << "upper case sorts first";
}

TEST_F(CompareTest, ComparePairsUsesTheFirstItemsComparator) {
  const double x = 1.0, y = 2.0;
  // q has no comparator, so the call works only if comparePairs takes the function from its first
  // argument and never calls the second's.
  orderPair p{0, &x, doubleCompare}, q{1, &y, nullptr};
  EXPECT_EQ(comparePairs(&p, &q), -1);
  // 42 lies outside the usual -1, 0, 1, which shows that the comparator's value is passed on and
  // not reduced to a sign.
  p.compare = [](const void *, const void *) { return 42; };
  EXPECT_EQ(comparePairs(&p, &q), 42);
}

class OrderTest : public HostTest {};

TEST_F(OrderTest, TypedOrders) {
  const int ints[] = {3, 1, 2};
  // Entry r is the position of the r-th smallest element, not the rank of element r: the value 1
  // sits at position 1, 2 at position 2 and 3 at position 0. Ranks would read 2, 0, 1.
  EXPECT_EQ(take(orderInt(ints, 3), 3), (std::vector<uint64_t>{1, 2, 0}));
  const double dbl[] = {2.5, -1, 0};
  EXPECT_EQ(take(orderDouble(dbl, 3), 3), (std::vector<uint64_t>{1, 2, 0}));
  const char *str[] = {"b", "a", "c"};
  EXPECT_EQ(take(orderString(str, 3), 3), (std::vector<uint64_t>{1, 0, 2}));
  const char *mixed[] = {"a", "B", "b", "A"};
  // Byte order puts all capitals before the small letters: A (position 3), B (1), a (0), b (2).
  EXPECT_EQ(take(orderString(mixed, 4), 4), (std::vector<uint64_t>{3, 1, 0, 2}));
}

TEST_F(OrderTest, StrideCountsPositionsInStrides) {
  // Every second double: the elements 9, 4, 7 at offsets 0, 2, 4.
  const double v[] = {9, -100, 4, -100, 7, -100};
  // The stride is in bytes, while the result counts elements: 4 is element 1, though it lies at
  // offset 2 in v. Had the -100 fillers been read, they would have sorted first.
  EXPECT_EQ(take(order(v, 3, 2 * sizeof(double), doubleCompare), 3),
            (std::vector<uint64_t>{1, 2, 0}));
}

TEST_F(OrderTest, EmptyInputGivesAnEmptyVector) {
  uint64_t *idx = orderDouble(nullptr, 0);
  // Non-null matters here because a null result stands for a failed allocation. Even the empty
  // vector must be released by the caller.
  ASSERT_NE(idx, nullptr);
  orv_free(idx);
}

TEST_F(OrderTest, ResultIsASortingPermutationWithTies) {
  std::mt19937 gen(3);
  // 500 draws from 21 possible values force ties. The checks ask for a non-decreasing order only,
  // so the order among equal values is left open.
  std::uniform_int_distribution<int> small(0, 20);
  std::vector<double> v(500);
  for (double &e : v) e = small(gen);
  std::vector<uint64_t> idx = take(orderDouble(v.data(), v.size()), v.size());
  std::vector<int> seen(v.size(), 0);
  for (size_t i = 0; i < idx.size(); ++i) {
    // Must stop the test on failure, since the next line uses the index to write into seen.
    ASSERT_LT(idx[i], v.size());
    ++seen[idx[i]];
    if (i > 0) {
      EXPECT_LE(v[idx[i - 1]], v[idx[i]]);
    }
  }
  for (int s : seen) EXPECT_EQ(s, 1);
}

TEST_F(OrderTest, FailedAllocationGivesNullSilently) {
  const double v[] = {2, 1};
  // When the second allocation fails the first has already succeeded, so the zero live count also
  // shows that it was released on the way out.
  for (long fail : {1, 2}) {
    standin::reset();
    standin::fail_allocation(fail);
    EXPECT_EQ(orderDouble(v, 2), nullptr);
    EXPECT_EQ(standin::printed(), "");
    EXPECT_EQ(standin::allocations_live(), 0);
  }
}

class SortTest : public HostTest {};

TEST_F(SortTest, SortsInPlace) {
  struct Case {
    std::vector<double> in, out;
  } cases[] = {{{1, 2, 3}, {1, 2, 3}},
               {{3, 2, 1}, {1, 2, 3}},
               {{2, -1, 2, 0.5}, {-1, 0.5, 2, 2}},
               {{7}, {7}},
               {{}, {}}};
  for (Case &c : cases) {
    EXPECT_EQ(sort(static_cast<int>(c.in.size()), c.in.data()), 0);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST_F(SortTest, MdimsortMovesValuesNotRows) {
  Matrix x{{5, 10}, {1, 20}, {3, 30}};
  double *rows[] = {x[0], x[1], x[2]};
  EXPECT_EQ(mdimsort(3, 2, x.ptr(), 0), 0);
  // Row pointers held by a caller stay valid but see other values afterwards: x[0] still points at
  // the same storage, which now holds 1, 20.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(x[i], rows[i]);
  EXPECT_EQ((std::vector<double>{x[0][0], x[0][1], x[1][0], x[1][1], x[2][0], x[2][1]}),
            (std::vector<double>{1, 20, 3, 30, 5, 10}));

  // Column 1 is already ascending, so nothing moves although column 0 is out of order; the key is
  // the chosen column alone.
  Matrix y{{5, 10}, {1, 20}, {3, 30}};
  EXPECT_EQ(mdimsort(3, 2, y.ptr(), 1), 0);
  EXPECT_EQ((std::vector<double>{y[0][0], y[0][1], y[1][0], y[1][1], y[2][0], y[2][1]}),
            (std::vector<double>{5, 10, 1, 20, 3, 30}));
}

TEST_F(SortTest, MdimsortRefusesAColumnOutsideTheRows) {
  struct Case {
    int p, col;
    const char *report;
  } cases[] = {
      {2, -1, "mdimsort: column -1 is outside 0..1; rows left in place\n"},
      {2, 2, "mdimsort: column 2 is outside 0..1; rows left in place\n"},
      {2, 100000000, "mdimsort: column 100000000 is outside 0..1; rows left in place\n"},
      {2, INT_MIN, "mdimsort: column -2147483648 is outside 0..1; rows left in place\n"},
      {0, 0, "mdimsort: column 0 is outside 0..-1; rows left in place\n"},
  };
  for (const Case &c : cases) {
    standin::reset();
    Matrix x{{5, 10}, {1, 20}, {3, 30}};
    EXPECT_EQ(mdimsort(3, c.p, x.ptr(), c.col), 1) << c.col;
    EXPECT_EQ(standin::printed(), c.report);
    // The column is checked before any memory is requested. A refusal returns 1, unlike a failed
    // allocation, which returns 0.
    EXPECT_EQ(standin::allocations_made(), 0);
    EXPECT_EQ((std::vector<double>{x[0][0], x[1][0], x[2][0]}), (std::vector<double>{5, 1, 3}));
  }
}

TEST_F(SortTest, MdimsortFailedAllocationLeavesRowsAndReleases) {
  // Allocations: key, index vector, order items, row-pointer array, 3 rows.
  // The order routine fails silently; the others report.
  for (long fail = 1; fail <= 7; ++fail) {
    standin::reset();
    standin::fail_allocation(fail);
    Matrix x{{5, 10}, {1, 20}, {3, 30}};
    // The return value is 0 even though the sort did not happen, so a caller can't detect the
    // failure from it.
    EXPECT_EQ(mdimsort(3, 2, x.ptr(), 0), 0);
    const std::string want =
        fail == 2 || fail == 3 ? "" : "*** in file sorted, function mdimsort(), line ";
    EXPECT_EQ(standin::printed().substr(0, want.size()), want) << "allocation " << fail;
    EXPECT_EQ(standin::allocations_live(), 0);
    // This must hold even when allocation 7, the last row copy, fails, so no row may be written
    // back until all the copies exist.
    EXPECT_EQ(x[0][0], 5) << "allocation " << fail;
    EXPECT_EQ(x[2][1], 30);
  }
}

class UniqueTest : public HostTest {};

TEST_F(UniqueTest, DistinctValuesAscending) {
  struct Case {
    std::vector<double> in, out;
  } cases[] = {{{2, 1, 2, 3, 1}, {1, 2, 3}}, {{4, 4, 4, 4}, {4}}, {{-0.0, 0.0}, {0}}, {{9}, {9}}};
  for (const Case &c : cases) {
    // The extra slot and the -99 fill reveal writes past the result: for 2, 1, 2, 3, 1 the count
    // is 3 and slot 3 must still hold -99.
    std::vector<double> in = c.in, distinct(c.in.size() + 1, -99);
    int count = -1;
    unique(static_cast<int>(in.size()), in.data(), &count, distinct.data());
    EXPECT_EQ(in, c.in) << "input left as it was";
    ASSERT_EQ(count, static_cast<int>(c.out.size()));
    EXPECT_EQ(std::vector<double>(distinct.begin(), distinct.begin() + count), c.out);
    EXPECT_EQ(distinct[static_cast<size_t>(count)], -99);
  }
}

TEST_F(UniqueTest, EveryNaNIsItsOwnEntry) {
  const double in[] = {kNaN, 1, kNaN};
  double distinct[3];
  int count = 0;
  unique(3, in, &count, distinct);
  ASSERT_EQ(count, 3);  // where the NaNs land in the sort is unspecified
  int ones = 0, nans = 0;
  for (double d : distinct) {
    ones += d == 1;
    nans += std::isnan(d);
  }
  EXPECT_EQ(ones, 1);
  EXPECT_EQ(nans, 2);
}

TEST_F(UniqueTest, EmptyAndFailedAllocationGiveZeroCount) {
  double distinct[2] = {-99, -99};
  int count = -1;
  unique(0, nullptr, &count, distinct);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(distinct[0], -99);
  EXPECT_EQ(standin::allocations_made(), 0);

  const double in[] = {2, 1};
  standin::fail_allocation(1);
  count = -1;
  // A failed allocation yields the same zero count as empty input; only the printed report tells
  // them apart.
  unique(2, in, &count, distinct);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(distinct[0], -99);
  // The 42 characters stop short of the line number, so the check survives edits that shift lines
  // in the reporting source.
  EXPECT_EQ(standin::printed().substr(0, 42), "*** in file unique, function unique(), lin");
}

class QuantileTest : public HostTest {};

TEST_F(QuantileTest, LinearInterpolationBetweenOrderStatistics) {
  // The position in the sorted values is (n - 1) * p. For 0, 5, 10, 20 and p = 0.9 it is 2.7,
  // giving 10 + 0.7 * 10 = 17. Probabilities outside 0 to 1, or NaN, give NaN.
  struct Case {
    std::vector<double> values, probs, want;
  } cases[] = {
      {{1, 2, 3, 4}, {0.5}, {2.5}},
      {{1, 2, 3, 4, 5}, {0.25, 0, 1}, {2, 1, 5}},
      {{42}, {0, 0.3, 1}, {42, 42, 42}},
      {{3, 1, 2}, {0.5}, {2}},
      {{10, 0, 5, 20}, {0.9, 0.1}, {17, 1.5}},  // answered in the order asked
      {{1, 2}, {-0.1, 1.5, kNaN}, {kNaN, kNaN, kNaN}},
  };
  for (const Case &c : cases) {
    std::vector<double> values = c.values, q(c.probs.size(), -99);
    EXPECT_EQ(quantile(static_cast<int>(values.size()), values.data(), c.probs.data(), q.data(),
                       static_cast<int>(q.size())),
              0);
    EXPECT_EQ(values, c.values) << "input left in its order";
    for (size_t i = 0; i < q.size(); ++i) {
      if (std::isnan(c.want[i]))
        EXPECT_TRUE(std::isnan(q[i]));
      else
        EXPECT_DOUBLE_EQ(q[i], c.want[i]) << "probability " << c.probs[i];
    }
  }
}

TEST_F(QuantileTest, TrimmedMean) {
  std::vector<double> ten, squares;
  for (int i = 1; i <= 10; ++i) {
    ten.push_back(11 - i);
    squares.push_back(i * i);
  }
  std::vector<double> nine(ten.begin() + 1, ten.end());  // 9 down to 1
  // Sorted positions run from n * lo, truncated, up to but not including n * hi. For ten values,
  // 0.1 and 0.9 average positions 1 to 8, the values 2 to 9, giving 5.5; 0.5 and 0.5 start at 5
  // with bound 5, select nothing and give NaN.
  struct Case {
    const std::vector<double> *values;
    double lo, hi, want;
  } cases[] = {
      {&ten, 0.1, 0.9, 5.5},
      {&ten, 0.25, 0.75, 5.5},
      {&squares, 0.25, 0.75, (9 + 16 + 25 + 36 + 49 + 64) / 6.0},  // positions 2 to 7
      {&squares, 0.25, 0.25, 9},  // start 2.5 truncated to 2, bound 2.5
      {&ten, 0, 1, 5.5},
      {&nine, 0.5, 0.5, 5},
      {&ten, 0.5, 0.5, kNaN},
      {&ten, 0.8, 0.2, kNaN},
  };
  for (const Case &c : cases) {
    std::vector<double> v = *c.values;
    double got = trimmed_mean(static_cast<int>(v.size()), v.data(), c.lo, c.hi);
    EXPECT_EQ(v, *c.values);
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << c.lo << " " << c.hi;
    else
      EXPECT_DOUBLE_EQ(got, c.want) << c.lo << " " << c.hi;
  }
}

TEST_F(QuantileTest, CopyIsIndependent) {
  double v[] = {1, 2, 3};
  double *c = copyArray(v, 3);
  ASSERT_NE(c, nullptr);
  c[0] = 100;
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(c[1], 2);
  orv_free(c);
}

TEST_F(QuantileTest, FailedCopyGivesNaNSilently) {
  double v[] = {3, 1, 2};
  const double p = 0.5;
  double q = 0;
  standin::fail_allocation(1);
  EXPECT_EQ(copyArray(v, 3), nullptr);
  // The failure is armed again before each call, since the previous call has used it up.
  standin::fail_allocation(1);
  // quantile returns 0 here too, so the NaN in q is the only sign that it failed.
  EXPECT_EQ(quantile(3, v, &p, &q, 1), 0);
  EXPECT_TRUE(std::isnan(q));
  standin::fail_allocation(1);
  EXPECT_TRUE(std::isnan(trimmed_mean(3, v, 0, 1)));
  EXPECT_EQ(standin::printed(), "");
}
