// Storage shapes: building, failing and releasing matrices and packed arrays.
#include "support/fixture.h"

#include <string>

using orvtest::HostTest;

// The tests build arrays through the ORV_ macros or orv_dmatrix, then judge them by the returned
// pointers, the closing null slot, the count of live allocations and the printed text.
class ArrayTest : public HostTest {};

TEST_F(ArrayTest, ZeroRowMatrixIsOneNullSlot) {
  double **m = ORV_DMAT(0, 5, "array", "test");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[0], nullptr);
  // The one live allocation is the pointer array: with no rows, slot 0 is already the closing
  // null.
  EXPECT_EQ(standin::allocations_live(), 1);
  orv_free_matrix(m);
}

TEST_F(ArrayTest, MatrixHasRowsAndClosingNull) {
  double **m = ORV_DMAT(3, 2, "array", "test");
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(m[i], nullptr);
    m[i][0] = i;
    m[i][1] = -i;
  }
  // Three rows take four slots; orv_free_matrix is given no row count, so this null marks the end.
  EXPECT_EQ(m[3], nullptr);
  orv_free_matrix(m);
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(ArrayTest, FailedRowReleasesEarlierRowsAndReportsOnce) {
  // Allocation 1 is the pointer array, 2..4 the rows: fail row 2 (allocation 3).
  for (long fail = 1; fail <= 4; ++fail) {
    standin::reset();
    standin::fail_allocation(fail);
    double **m = orv_dmatrix(3, 2, "kmeans", "kmeans", 42);
    EXPECT_EQ(m, nullptr);
    // With fail = 3 the pointer array and first row already exist, and both must be gone again.
    EXPECT_EQ(standin::allocations_live(), 0) << "fail at " << fail;
    EXPECT_EQ(standin::printed(), "*** in file kmeans, function kmeans(), line 42: out of memory!\n");
  }
}

TEST_F(ArrayTest, PackedArraySizes) {
  double **a = ORV_PACKED(2, 3, "array", "test");
  ASSERT_NE(a, nullptr);
  for (int j = 0; j < 6; ++j) a[0][j] = a[1][j] = j;  // six doubles per matrix for p = 3
  EXPECT_EQ(a[2], nullptr);
  orv_free_matrix(a);
  // Row i starts at i(i+1)/2, so (2, 2) is 3 + 2 = 5, the last of six.
  EXPECT_EQ(orv_packed_index(0, 0), 0);
  EXPECT_EQ(orv_packed_index(1, 0), 1);
  EXPECT_EQ(orv_packed_index(1, 1), 2);
  EXPECT_EQ(orv_packed_index(2, 0), 3);
  EXPECT_EQ(orv_packed_index(2, 2), 5);
}

TEST_F(ArrayTest, OversizedVectorIsRefusedWithReport) {
  // 2^62 doubles of 8 bytes are 2^65 bytes, which wraps to 0 in a 64-bit size.
  double *v = ORV_DVEC(static_cast<long long>(1) << 62, "array", "test");
  EXPECT_EQ(v, nullptr);
  EXPECT_NE(standin::printed().find("out of memory!"), std::string::npos);
}

TEST_F(ArrayTest, NullMatrixReleaseIsHarmless) { orv_free_matrix(nullptr); }
