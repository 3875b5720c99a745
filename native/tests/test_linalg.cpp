// Linear algebra: eigen-decomposition and inverses over LAPACK, the small
// matrix and vector kit, integer and double minimum and maximum.
#include "support/fixture.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using orvtest::HostTest;
using orvtest::Matrix;
using orvtest::oom;
using orvtest::unpack;

namespace {

const double kNaN = std::nan("");
const double kUnset = -12345.0;  // marks an output that must stay unwritten

// True when v equals target or its negation, element by element.
bool equal_up_to_sign(const double *v, const std::vector<double> &target, double tol) {
  // Both signs are followed over the whole vector, since an eigenvector is fixed only up to one
  // overall sign. Against a target of (r, -r), the vector (-r, r) passes through minus, but (r, r)
  // fails: its second element clears plus and its first clears minus. v must hold at least
  // target.size() elements, and an empty target matches anything.
  bool plus = true, minus = true;
  for (size_t i = 0; i < target.size(); ++i) {
    plus = plus && std::fabs(v[i] - target[i]) <= tol;
    minus = minus && std::fabs(v[i] + target[i]) <= tol;
  }
  return plus || minus;
}

// A fixed symmetric positive definite 4 x 4 matrix, packed.
const std::vector<double> kSpd4 = {4.0, 1.0, 5.0, 0.5, -1.0, 6.0, 0.2, 0.3, 1.5, 3.0};

}  // namespace

// ---- eigen-decomposition ----------------------------------------------------

class EigenTest : public HostTest {};

// The vectors come before the values here, while LP_sym_eigvecs and symeigens take the order
// second and the values before the vectors. All the output pointers are plain double *, so the
// compiler would not notice a swap.
typedef int (*PackedEigen)(const double *, double *, double *, int);

struct EigenCase {
  const char *name;
  // Lower triangle by rows: a matrix of order n takes n(n+1)/2 entries, so order 3 takes 6.
  std::vector<double> packed;
  std::vector<double> values;                // descending
  // vectors[j] belongs to values[j], so the two lists must be kept in the same order.
  std::vector<std::vector<double>> vectors;  // up to sign
};

TEST_F(EigenTest, PackedRoadsGiveLargestFirst) {
  const double r = 1 / std::sqrt(2.0);
  // diag(2, 3, 0) is stored out of order on purpose: its largest value, 3, sits on the second
  // axis, so the first expected vector is (0, 1, 0) and a road that skipped the sorting would
  // fail. In the 2x2 case the values are 2.5 + 1.5 = 4 and 2.5 - 1.5 = 1, with unit vectors along
  // (1, 1) and (1, -1).
  const std::vector<EigenCase> cases = {
      {"diag(2, 3, 0)", {2, 0, 3, 0, 0, 0}, {3, 2, 0}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}},
      {"2x2 with eigenvalues 4 and 1", {2.5, 1.5, 2.5}, {4, 1}, {{r, r}, {r, -r}}},
      {"order 1", {5}, {5}, {{1}}},
  };
  const std::pair<const char *, PackedEigen> roads[] = {{"eigens", eigens}, {"eigend", eigend}};
  for (const auto &road : roads) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(road.first) + ": " + c.name);
      // The order comes from the number of expected values, so values must list all of them, zeros
      // included.
      int n = static_cast<int>(c.values.size());
      std::vector<double> ap = c.packed, vals(n, kUnset), vecs(n * n, kUnset);
      EXPECT_EQ(road.second(ap.data(), vecs.data(), vals.data(), n), 0);
      EXPECT_EQ(ap, c.packed) << "the packed input is read only";
      for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(vals[j], c.values[j], 1e-13);
        // Vector j fills the n consecutive elements from j * n on, so the vectors lie one after
        // another and not interleaved.
        EXPECT_TRUE(equal_up_to_sign(&vecs[j * n], c.vectors[j], 1e-13)) << "vector " << j;
      }
    }
  }
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(EigenTest, RoadsAgreeAndDecompose) {
  const int n = 4;
  std::vector<double> v1(n), v2(n), e1(n * n), e2(n * n);
  ASSERT_EQ(eigens(kSpd4.data(), e1.data(), v1.data(), n), 0);
  ASSERT_EQ(eigend(kSpd4.data(), e2.data(), v2.data(), n), 0);
  std::vector<double> a = unpack(kSpd4, n);
  for (int j = 0; j < n; ++j) {
    EXPECT_NEAR(v1[j], v2[j], 1e-12);
    if (j > 0) {
      // The values must differ strictly. With a repeated value the vectors would be fixed only up
      // to a rotation, and the comparison of the two roads up to sign below would mean nothing.
      EXPECT_GT(v1[j - 1], v1[j]);
    }
    std::vector<double> other(e2.begin() + j * n, e2.begin() + (j + 1) * n);
    EXPECT_TRUE(equal_up_to_sign(&e1[j * n], other, 1e-10));
    for (int i = 0; i < n; ++i) {  // A e_j = lambda_j e_j, and the e_j orthonormal
      // Row i of A times vector j, to be compared with the i-th element of lambda_j e_j. The
      // unpacked matrix is symmetric, so reading it by rows or by columns gives the same sum.
      double av = 0;
      for (int k = 0; k < n; ++k) av += a[i * n + k] * e1[j * n + k];
      EXPECT_NEAR(av, v1[j] * e1[j * n + i], 1e-12);
      // Here i and j both number vectors: the product of vectors i and j must be 1 for i == j and
      // 0 otherwise.
      double dot = 0;
      for (int k = 0; k < n; ++k) dot += e1[i * n + k] * e1[j * n + k];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
    }
  }
}

TEST_F(EigenTest, FullRoadsReadTheLowerTriangleAndDestroyIt) {
  // Column-major: element (i, j) at j*n + i; the upper triangle (i < j) is junk.
  const double junk = 99;
  // Index 1 is element (1, 0), in the lower triangle, and index 2 is element (0, 1), the junk.
  // Reading the 99 in place of 1.5 would move the eigenvalues far from 1 and 4.
  std::vector<double> a = {2.5, 1.5, junk, 2.5};
  std::vector<double> w(2, kUnset), z(4, kUnset);
  EXPECT_EQ(LP_sym_eigvecs(a.data(), 2, w.data(), z.data()), 0);
  // This road leaves the values in ascending order, 1 and then 4, and the vectors follow that
  // order. symeigens, below, gives the same pair largest first.
  EXPECT_NEAR(w[0], 1, 1e-13);
  EXPECT_NEAR(w[1], 4, 1e-13);
  const double r = 1 / std::sqrt(2.0);
  EXPECT_TRUE(equal_up_to_sign(&z[0], {r, -r}, 1e-13));
  EXPECT_TRUE(equal_up_to_sign(&z[2], {r, r}, 1e-13));

  // A larger matrix is reduced in place: its lower triangle no longer holds the input.
  std::vector<double> big = unpack(kSpd4, 4), w4(4), z4(16);
  EXPECT_EQ(LP_sym_eigvecs(big.data(), 4, w4.data(), z4.data()), 0);
  // The comparison needs a newly unpacked matrix because big itself was the workspace. A caller
  // that still needs its matrix after the call must keep a copy.
  EXPECT_NE(big, unpack(kSpd4, 4));

  // The matrix is built afresh, since the earlier call was free to overwrite a.
  std::vector<double> b = {2.5, 1.5, junk, 2.5}, vals(2), vecs(4);
  EXPECT_EQ(symeigens(b.data(), 2, vals.data(), vecs.data()), 0);
  EXPECT_NEAR(vals[0], 4, 1e-13);
  EXPECT_NEAR(vals[1], 1, 1e-13);
  EXPECT_TRUE(equal_up_to_sign(&vecs[0], {r, r}, 1e-13));
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(EigenTest, OrderZeroIsAQuickReturn) {
  // One double for each argument is enough: at order 0 there is no element to read or write, and
  // the marks in vals and vecs show that none was written.
  double ap = kUnset, vecs = kUnset, vals = kUnset, a = kUnset;
  EXPECT_EQ(eigend(&ap, &vecs, &vals, 0), 0);
  EXPECT_EQ(eigens(&ap, &vecs, &vals, 0), 0);
  EXPECT_EQ(symeigens(&a, 0, &vals, &vecs), 0);
  EXPECT_EQ(LP_sym_eigvecs(&a, 0, &vals, &vecs), 0);
  EXPECT_EQ(vals, kUnset);
  EXPECT_EQ(vecs, kUnset);
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(EigenTest, NonFiniteMatricesAreRefusedAsIllegalArguments) {
  // Never handed to LAPACK, whose packed driver returned 0 with NaN values
  // for some of these and failed for others: each road answers with the info
  // that names its matrix argument (AP of dspevd is the 4th, A of dsyevr the
  // 5th), reports it once, and leaves the outputs unwritten.
  const double kInf = HUGE_VAL;
  // Each matrix has order 3, packed as (0,0), (1,0), (1,1), (2,0), (2,1), (2,2). The bad value
  // takes the first, a middle and the last place in turn, so a check that stops short of the end
  // or looks only at the diagonal is caught.
  const std::vector<std::pair<const char *, std::vector<double>>> matrices = {
      {"NaN off the diagonal", {1, kNaN, 2, 0.5, 0.1, 3}},
      {"NaN on the diagonal", {kNaN, 0, 2, 0, 0, 3}},
      {"+Inf on the diagonal", {1, 0, kInf, 0, 0, 3}},
      {"-Inf off the diagonal", {1, 0, 2, -kInf, 0, 3}},
      {"+Inf in the last entry", {4, 1, 5, 0.5, -1, kInf}},
  };
  struct Road {
    const char *name;
    PackedEigen call;
    int info;
    // The words __FILE__ and __LINE__ are expected literally in the text: the preprocessor does
    // not replace macro names inside a string literal.
    std::string report;
  };
  const Road roads[] = {
      {"eigend", eigend, -4, "error in dspvd at calculation stage: Error code -4\n"},
      {"eigens", eigens, -5, "trouble in file __FILE__, line __LINE__: info = -5\n"},
  };
  for (const Road &road : roads) {
    for (const auto &m : matrices) {
      SCOPED_TRACE(std::string(road.name) + ": " + m.first);
      // Starting from a clean state for every pair lets the exact comparison of the printed text
      // below prove that this one call reported once.
      standin::reset();
      std::vector<double> ap = m.second, vals(3, kUnset), vecs(9, kUnset);
      EXPECT_EQ(road.call(ap.data(), vecs.data(), vals.data(), 3), road.info);
      EXPECT_EQ(standin::printed(), road.report);
      EXPECT_EQ(vals, std::vector<double>(3, kUnset));
      EXPECT_EQ(vecs, std::vector<double>(9, kUnset));
      EXPECT_EQ(standin::allocations_live(), 0);
    }
  }
}

TEST_F(EigenTest, LapackFailuresAreReportedAndLeaveOutputsUnwritten) {
  std::vector<double> ap = {1, 0.2, 2, 0.5, 0.1, 3}, vals(3, kUnset), vecs(9, kUnset);
  // An illegal order fails the size query: LAPACK's info, without LAPACK's stop.
  EXPECT_EQ(eigend(ap.data(), vecs.data(), vals.data(), -1), -3);
  // eigend's -3 names N, the third argument of dspevd. For the two calls that follow, N is the
  // fourth argument of dsyevr, hence their -4.
  EXPECT_EQ(standin::printed(), "") << "a failed size query prints nothing";
  EXPECT_EQ(LP_sym_eigvecs(ap.data(), -1, vals.data(), vecs.data()), -4);
  EXPECT_EQ(standin::printed(), "trouble in file __FILE__, line __LINE__: info = -4\n");
  // Without this the text of the previous call would still be there, and the next exact comparison
  // would see two reports.
  standin::clear_printed();
  EXPECT_EQ(eigens(ap.data(), vecs.data(), vals.data(), -2), -4);
  EXPECT_EQ(standin::printed(), "trouble in file __FILE__, line __LINE__: info = -4\n");
  // The same two arrays went through all three failing calls, so one check at the end covers them
  // all.
  EXPECT_EQ(vals, std::vector<double>(3, kUnset));
  EXPECT_EQ(vecs, std::vector<double>(9, kUnset));
}

TEST_F(EigenTest, OutOfMemoryReportsAndLeavesOutputsUnwritten) {
  struct Case {
    const char *road;
    long fail;             // allocation to fail, counted from the call
    std::string printed;   // start of what is printed
  };
  const std::string lp = "trouble in file __FILE__, line __LINE__: out of memory!\n";
  // The expected text shows how deep the eigens road has got: allocation 1 fails in eigens itself,
  // 2 and 3 in symeigens, and 4 to 6 in the layer that prints the lp message. A change in the
  // number or order of allocations on either road means renumbering this table.
  const std::vector<Case> cases = {
      {"eigend", 1, oom("eigens", "eigend")},  // packed copy
      {"eigend", 2, oom("eigens", "eigend")},  // values
      {"eigend", 3, oom("eigens", "eigend")},  // vectors
      {"eigend", 4, oom("eigens", "eigend")},  // double workspace
      {"eigend", 5, oom("eigens", "eigend")},  // integer workspace
      {"eigens", 1, oom("eigens", "eigens")},
      {"eigens", 2, oom("eigens", "symeigens")},
      {"eigens", 3, oom("eigens", "symeigens")},
      {"eigens", 4, lp},
      {"eigens", 5, lp},
      {"eigens", 6, lp},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.road) + " failing allocation " + std::to_string(c.fail));
    standin::reset();
    std::vector<double> vals(4, kUnset), vecs(16, kUnset);
    // Armed right before the call, because the count starts here.
    standin::fail_allocation(c.fail);
    int result = std::string(c.road) == "eigend" ? eigend(kSpd4.data(), vecs.data(), vals.data(), 4)
                                                 : eigens(kSpd4.data(), vecs.data(), vals.data(), 4);
    EXPECT_NE(result, 0);
    // rfind with position 0 can match only at the start of the text, so a result of 0 means the
    // report begins with c.printed; otherwise it is npos.
    EXPECT_EQ(standin::printed().rfind(c.printed, 0), 0u) << standin::printed();
    // The failure passes up through several functions on the eigens road. Counting line ends shows
    // that the callers hand the error on without adding a message of their own.
    size_t lines = 0;
    for (char ch : standin::printed()) lines += ch == '\n';
    EXPECT_EQ(lines, 1u) << "one report for one failed allocation";
    EXPECT_EQ(vals, std::vector<double>(4, kUnset));
    EXPECT_EQ(vecs, std::vector<double>(16, kUnset));
    EXPECT_EQ(standin::allocations_live(), 0);
  }
}

// ---- inverses and determinants ------------------------------------------------

class InverseTest : public HostTest {};

TEST_F(InverseTest, GeneralInverseWithDeterminant) {
  struct Case {
    const char *name;
    // The divisor lets the 3x3 inverse be written in whole numbers. Its determinant is 2(12 - 1) -
    // 1(4 - 0) = 18, and the first entry of the inverse is (3 * 4 - 1 * 1) / 18 = 11 / 18.
    std::vector<std::vector<double>> a, expected;  // inverse = expected / divisor
    double divisor, det;
  };
  // The interchange case has a zero in the first pivot position, so it cannot be factored without
  // swapping rows. The swap must also turn the sign of the determinant, giving -1.
  const std::vector<Case> cases = {
      {"diagonal", {{2, 0}, {0, 4}}, {{0.5, 0}, {0, 0.25}}, 1, 8},
      {"one row interchange", {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}, 1, -1},
      {"3x3", {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}}, {{11, -4, 1}, {-4, 8, -2}, {1, -2, 5}}, 18, 18},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int n = static_cast<int>(c.a.size());
    // matinv puts the inverse in place of its input, so it works on a copy and the table stays as
    // it is.
    Matrix a(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[i][j] = c.a[i][j];
    double det = kUnset;
    EXPECT_EQ(matinv(n, a.ptr(), &det), 0);
    EXPECT_NEAR(det, c.det, 1e-12);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_NEAR(a[i][j], c.expected[i][j] / c.divisor, 1e-14);
  }
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(InverseTest, SingularGeneralMatrixKeepsDeterminantAndGetsFactors) {
  Matrix a{{1, 2}, {2, 4}};
  double det = kUnset;
  // The return value is 0 here as well, so it does not tell success from failure; the message and
  // the untouched det do.
  EXPECT_EQ(matinv(2, a.ptr(), &det), 0);
  EXPECT_EQ(standin::printed(), "Problem in matinv: dgetrf error 2\n");
  EXPECT_EQ(det, kUnset);
  // The factors can be followed by hand: the larger pivot 2 brings row (2, 4) to the top, the
  // multiplier is 1 / 2 = 0.5, and the second pivot is 2 - 0.5 * 4 = 0. That zero in position 2 is
  // the 2 in the message.
  EXPECT_EQ(a[0][0], 2);
  EXPECT_EQ(a[0][1], 4);
  EXPECT_EQ(a[1][0], 0.5);
  EXPECT_EQ(a[1][1], 0);
}

TEST_F(InverseTest, OrdersZeroAndNegative) {
  double det = kUnset, ap = kUnset;
  Matrix empty(0, 0);
  EXPECT_EQ(matinv(0, empty.ptr(), &det), 0);
  // The determinant of an empty matrix is the empty product, 1, and it is written, unlike in the
  // failing calls below.
  EXPECT_EQ(det, 1);
  det = kUnset;
  EXPECT_EQ(posymatinv(0, empty.ptr(), &det), 0);
  EXPECT_EQ(det, 1);
  det = kUnset;
  EXPECT_EQ(pposymatinv(0, &ap, 'U', &det), 0);
  EXPECT_EQ(det, 1);
  EXPECT_EQ(pposymatdet(0, &ap, 'L'), 1);
  EXPECT_EQ(standin::printed(), "");

  det = kUnset;
  EXPECT_EQ(matinv(-1, empty.ptr(), &det), 0);
  EXPECT_EQ(posymatinv(-1, empty.ptr(), &det), 0);
  // The packed inverse returns LAPACK's info, whereas the two full-storage inverses return 0 and
  // only print it. The number names the bad argument: the order is the second argument of dpptrf
  // and the triangle letter the first.
  EXPECT_EQ(pposymatinv(-1, &ap, 'U', &det), -2);
  EXPECT_EQ(pposymatinv(2, &ap, 'X', &det), -1);
  // pposymatdet has no separate status: on failure its result is 0, with a message.
  EXPECT_EQ(pposymatdet(2, &ap, 'X'), 0);
  EXPECT_EQ(det, kUnset);
  EXPECT_EQ(ap, kUnset);
  // The text gathers over the five failing calls, so this also fixes the order of the reports.
  EXPECT_EQ(standin::printed(),
            "Problem in matinv: dgetrf error -1\n"
            "Problem in posymatinv: dpotrf error -2\n"
            "Problem in pposymatinv: dpptrf error -2\n"
            "Problem in pposymatinv: dpptrf error -1\n"
            "Problem in pposymatdet: dpptrf error -1\n");
}

TEST_F(InverseTest, PositiveDefiniteInverseReadsTheLowerTriangle) {
  // The value above the diagonal changes and the answers must not. From the lower triangle alone
  // the determinant is 4 * 3 - 2 * 2 = 8 and the inverse is (3, -2; -2, 4) / 8. The input's upper
  // value is replaced by the mirrored -2 / 8 = -0.25.
  for (double upper : {2.0, 7.0, -100.0}) {
    SCOPED_TRACE(upper);
    Matrix a{{4, upper}, {2, 3}};
    double det = kUnset;
    EXPECT_EQ(posymatinv(2, a.ptr(), &det), 0);
    EXPECT_DOUBLE_EQ(det, 8);
    EXPECT_DOUBLE_EQ(a[0][0], 3.0 / 8);
    EXPECT_DOUBLE_EQ(a[0][1], -0.25);
    EXPECT_DOUBLE_EQ(a[1][0], -0.25);
    EXPECT_DOUBLE_EQ(a[1][1], 0.5);
  }
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(InverseTest, NotPositiveDefiniteFullMatrix) {
  Matrix a{{1, 2}, {2, 1}};
  double det = kUnset;
  EXPECT_EQ(posymatinv(2, a.ptr(), &det), 0);
  // The 2 is the order of the first leading block that is not positive definite: 1 * 1 - 2 * 2 =
  // -3.
  EXPECT_EQ(standin::printed(), "Problem in posymatinv: dpotrf error 2\n");
  EXPECT_EQ(det, kUnset);
  // The partly factored lower triangle, mirrored: l11 = 1, l21 = 2, then 1 - 4.
  EXPECT_EQ(a[0][0], 1);
  EXPECT_EQ(a[1][0], 2);
  EXPECT_EQ(a[0][1], 2);
  EXPECT_EQ(a[1][1], -3);
}

TEST_F(InverseTest, PackedDeterminantAndInverse) {
  for (char uplo : {'U', 'L', 'u', 'l'}) {
    SCOPED_TRACE(uplo);
    std::vector<double> ap = {4, 2, 3};  // the 2x2 packed forms coincide
    EXPECT_DOUBLE_EQ(pposymatdet(2, ap.data(), uplo), 8);
    // pposymatdet leaves the Cholesky factor in ap: sqrt(4) = 2, then 2 / 2 = 1, then sqrt(3 - 1 *
    // 1). The determinant is the squared product of the diagonal, (2 * sqrt(2))^2 = 8.
    EXPECT_DOUBLE_EQ(ap[0], 2);
    EXPECT_DOUBLE_EQ(ap[1], 1);
    EXPECT_DOUBLE_EQ(ap[2], std::sqrt(2.0));

    // The matrix has to be put back, since ap now holds the factor and not the input.
    ap = {4, 2, 3};
    double det = kUnset;
    EXPECT_EQ(pposymatinv(2, ap.data(), uplo, &det), 0);
    EXPECT_DOUBLE_EQ(det, 8);
    EXPECT_DOUBLE_EQ(ap[0], 3.0 / 8);
    EXPECT_DOUBLE_EQ(ap[1], -0.25);
    EXPECT_DOUBLE_EQ(ap[2], 0.5);
  }
  std::vector<double> ap = {4, 2, 3};
  EXPECT_DOUBLE_EQ(determinant(ap.data(), 2), 8);
  EXPECT_EQ(standin::printed(), "");
}

TEST_F(InverseTest, PackedTrianglesAgreeWithFullStorage) {
  // kSpd4 is the lower triangle by rows ('U'); build the 'L' form (lower by columns).
  const int n = 4;
  // For kSpd4 the lower triangle by columns is 4, 1, 0.5, 0.2, then 5, -1, 0.3, then 6, 1.5, then
  // 3. From order 3 on, the two packed forms differ, which the 2x2 matrices above cannot show.
  std::vector<double> full = unpack(kSpd4, n), lower;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) lower.push_back(full[i * n + j]);
  // Two copies, because each of the two inversions overwrites its own matrix.
  Matrix a(n, n), g(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = g[i][j] = full[i * n + j];
  double det_full = 0, det_general = 0, det_u = 0, det_l = 0;
  posymatinv(n, a.ptr(), &det_full);
  matinv(n, g.ptr(), &det_general);
  std::vector<double> up = kSpd4, lo = lower;
  EXPECT_EQ(pposymatinv(n, up.data(), 'U', &det_u), 0);
  EXPECT_EQ(pposymatinv(n, lo.data(), 'L', &det_l), 0);
  EXPECT_NEAR(det_u, det_full, 1e-10);
  EXPECT_NEAR(det_l, det_full, 1e-10);
  EXPECT_NEAR(det_general, det_full, 1e-10);
  std::vector<double> copy = kSpd4;
  EXPECT_NEAR(determinant(copy.data(), n), det_full, 1e-10);
  copy = lower;
  EXPECT_NEAR(pposymatdet(n, copy.data(), 'L'), det_full, 1e-10);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      // Row i starts after the 1 + 2 + ... + i entries of the rows above it. Element (3, 1) is at
      // 6 + 1 = 7, which in kSpd4 is 0.3.
      EXPECT_NEAR(up[i * (i + 1) / 2 + j], a[i][j], 1e-13);
      // The same element in the form by columns: 3 + 1 * (8 - 1 - 1) / 2 = 6, again 0.3 in lower.
      // The formula holds for i >= j only, which the loop bounds keep.
      EXPECT_NEAR(lo[i + j * (2 * n - j - 1) / 2], a[i][j], 1e-13);
      EXPECT_NEAR(g[i][j], a[i][j], 1e-13);
      // The general inverse is computed without knowing that the matrix is symmetric, so both of
      // its triangles are compared.
      EXPECT_NEAR(g[j][i], a[i][j], 1e-13);
    }
  }
}

TEST_F(InverseTest, NotPositiveDefinitePacked) {
  std::vector<double> ap = {1, 2, 1};
  EXPECT_EQ(pposymatdet(2, ap.data(), 'U'), 0.0);
  EXPECT_EQ(standin::printed(), "Problem in pposymatdet: dpptrf error 2\n");
  standin::clear_printed();
  // The failed factorization may have changed ap, so the second call gets the matrix anew.
  ap = {1, 2, 1};
  double det = kUnset;
  EXPECT_EQ(pposymatinv(2, ap.data(), 'U', &det), 2);
  EXPECT_EQ(standin::printed(), "Problem in pposymatinv: dpptrf error 2\n");
  EXPECT_EQ(det, kUnset);
}

TEST_F(InverseTest, OutOfMemoryLeavesMatrixAndDeterminant) {
  // Whichever of the first three allocations fails, the input has to survive: nothing may be
  // written to the matrix before all the memory is at hand.
  for (long fail = 1; fail <= 3; ++fail) {
    SCOPED_TRACE(fail);
    standin::reset();
    Matrix a{{2, 0}, {0, 4}};
    double det = kUnset;
    standin::fail_allocation(fail);
    EXPECT_EQ(matinv(2, a.ptr(), &det), 0);
    EXPECT_EQ(standin::printed().rfind(oom("inverse", "matinv"), 0), 0u);
    EXPECT_EQ(det, kUnset);
    EXPECT_EQ(a[0][0], 2);
    EXPECT_EQ(a[1][1], 4);
    EXPECT_EQ(standin::allocations_live(), 0);
  }
  standin::reset();
  Matrix a{{4, 2}, {2, 3}};
  double det = kUnset;
  standin::fail_allocation(1);
  EXPECT_EQ(posymatinv(2, a.ptr(), &det), 0);
  EXPECT_EQ(standin::printed().rfind(oom("inverse", "posymatinv"), 0), 0u);
  EXPECT_EQ(det, kUnset);
  EXPECT_EQ(a[0][0], 4);
}

// ---- matrix and vector utilities ----------------------------------------------

class MatVecTest : public HostTest {};

TEST_F(MatVecTest, PairOffsetAndIntegerExtremes) {
  struct Case { int n, i, j, expected; };
  // Pairs i < j are counted along the rows of the upper triangle. For n = 5, row 0 holds the 4
  // pairs (0, 1) to (0, 4) at 0 to 3, so (1, 2) is at 4, and the last of the 10 pairs, (3, 4), is
  // at 9.
  for (const Case &c : std::vector<Case>{{5, 0, 1, 0}, {5, 0, 4, 3}, {5, 1, 2, 4}, {5, 3, 4, 9},
                                         {3, 1, 2, 2}, {2, 0, 1, 0}}) {
    EXPECT_EQ(ioffset(c.n, c.i, c.j), c.expected) << c.n << " " << c.i << " " << c.j;
  }
  // Every pair of n = 6 lands once, in row-by-row order.
  int next = 0;
  for (int i = 0; i < 6; ++i)
    for (int j = i + 1; j < 6; ++j) EXPECT_EQ(ioffset(6, i, j), next++);
  EXPECT_EQ(imin(3, 7), 3);
  EXPECT_EQ(imin(7, 3), 3);
  EXPECT_EQ(imin(-2, -2), -2);
  EXPECT_EQ(imax(3, 7), 7);
  EXPECT_EQ(imax(7, 3), 7);
  EXPECT_EQ(imax(-2, -5), -2);
}

TEST_F(MatVecTest, DoubleExtremesFollowOneOrderedComparison) {
  struct Case { double a, b, min, max; };
  // The table fits a < b ? a : b for the minimum and a < b ? b : a for the maximum. A comparison
  // with NaN is false, so the minimum then gives b and the maximum a, whichever of them is the
  // NaN. The same holds for a tie, as the two zeros show.
  const std::vector<Case> cases = {
      {1, 2, 1, 2}, {2, 1, 1, 2}, {-0.0, 0.0, 0.0, -0.0},
      {kNaN, 1, 1, kNaN}, {1, kNaN, kNaN, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
    double lo = fmin(c.a, c.b), hi = fmax(c.a, c.b);
    EXPECT_EQ(std::isnan(lo), std::isnan(c.min));
    EXPECT_EQ(std::isnan(hi), std::isnan(c.max));
    // NaN is unequal even to itself, so values are compared only where a number is expected.
    if (!std::isnan(c.min)) {
      EXPECT_EQ(lo, c.min);
      // -0.0 == 0.0 is true, so only the sign bit tells which of the two arguments came back.
      EXPECT_EQ(std::signbit(lo), std::signbit(c.min)) << "b on a tie";
    }
    if (!std::isnan(c.max)) {
      EXPECT_EQ(hi, c.max);
      EXPECT_EQ(std::signbit(hi), std::signbit(c.max)) << "a on a tie";
    }
  }
  // Constant arguments: a compiler built-in would fold these to the C library's answers.
  EXPECT_TRUE(std::isnan(fmin(1.0, kNaN)));
  EXPECT_TRUE(std::isnan(fmin(1.0, NAN)));
  EXPECT_TRUE(std::isnan(fmax(NAN, 1.0)));
  EXPECT_EQ(fmin(NAN, 1.0), 1.0);
  EXPECT_EQ(fmax(1.0, NAN), 1.0);
}

// The C library's own functions, looked up in its own handle.  A lookup in
// the global scope would find ours here: this program links the library
// statically, so the executable's definitions interpose for the whole
// process.  What other code in the process binds to is checked where the
// library is a shared object loaded by R (the R tests of fmin and fmax).
TEST_F(MatVecTest, TheCLibraryKeepsItsOwnExtremes) {
  void *libm = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  // The test must stop here on failure: in glibc a null handle is RTLD_DEFAULT, and dlsym would
  // then search the global scope and find this program's own functions.
  ASSERT_NE(libm, nullptr) << dlerror();
  typedef double (*binary)(double, double);
  binary cmin = reinterpret_cast<binary>(dlsym(libm, "fmin"));
  binary cmax = reinterpret_cast<binary>(dlsym(libm, "fmax"));
  ASSERT_NE(cmin, nullptr);
  ASSERT_NE(cmax, nullptr);
  // Were both addresses the same, the checks below would be testing the library's function against
  // itself.
  EXPECT_NE(reinterpret_cast<void *>(cmin), reinterpret_cast<void *>(&fmin));
  // The C library treats a NaN as missing, in either position.
  EXPECT_EQ(cmin(1.0, kNaN), 1.0);
  EXPECT_EQ(cmin(kNaN, 1.0), 1.0);
  EXPECT_EQ(cmax(kNaN, 1.0), 1.0);
  EXPECT_EQ(cmax(1.0, kNaN), 1.0);
  EXPECT_TRUE(std::isnan(fmax(kNaN, 1.0)));
  // cmin and cmax came from this handle, so they are not to be called after it is closed.
  dlclose(libm);
}

TEST_F(MatVecTest, HilbertMatrix) {
  double **h = dhilbert(2, 3);
  ASSERT_NE(h, nullptr);
  // Entry (i, j) is 1 / (i + j + 1) counting from 0, so the matrix need not be square. The
  // comparison is exact because both sides are single correctly rounded divisions.
  const double expected[2][3] = {{1, 1.0 / 2, 1.0 / 3}, {1.0 / 2, 1.0 / 3, 1.0 / 4}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(h[i][j], expected[i][j]);
  // The array of row pointers has one entry more than there are rows, and it is null.
  // orv_free_matrix below is given no row count.
  EXPECT_EQ(h[2], nullptr);
  orv_free_matrix(h);
  for (long fail = 1; fail <= 3; ++fail) {
    standin::reset();
    standin::fail_allocation(fail);
    EXPECT_EQ(dhilbert(2, 3), nullptr);
    EXPECT_EQ(standin::printed().rfind(oom("mat_vec", "dhilbert"), 0), 0u);
    // Whatever was allocated before the failure must have been released, since the caller gets
    // only a null pointer and could not free it.
    EXPECT_EQ(standin::allocations_live(), 0);
  }
}

TEST_F(MatVecTest, ProductsTransposeAndCopy) {
  Matrix a{{1, 2, 3}, {4, 5, 6}}, b{{7, 8}, {9, 10}, {11, 12}}, c(2, 2, kUnset);
  EXPECT_EQ(multiply(a.ptr(), 2, 3, b.ptr(), 3, 2, c.ptr()), 0);
  // The first entry is 1 * 7 + 2 * 9 + 3 * 11 = 58.
  EXPECT_EQ(c[0][0], 58);
  EXPECT_EQ(c[0][1], 64);
  EXPECT_EQ(c[1][0], 139);
  EXPECT_EQ(c[1][1], 154);
  // c still holds the earlier product, 154 in the last place, so the zero below proves that the
  // entry is written and not merely left alone.
  EXPECT_EQ(multiply(a.ptr(), 2, 0, b.ptr(), 0, 2, c.ptr()), 0);
  EXPECT_EQ(c[1][1], 0) << "an empty inner dimension gives zeros";

  double x[3] = {1, 1, 1}, y[2] = {kUnset, kUnset};
  // With x all ones each result is a row sum: 1 + 2 + 3 = 6 and 4 + 5 + 6 = 15.
  EXPECT_EQ(matxvec(a.ptr(), 2, 3, x, 3, y), 0);
  EXPECT_EQ(y[0], 6);
  EXPECT_EQ(y[1], 15);

  // The transpose swaps the dimensions, so t needs 3 rows of 2, while the copy keeps the shape of
  // a.
  Matrix t(3, 2, kUnset), d(2, 3, kUnset);
  matrpose(a.ptr(), 2, 3, t.ptr());
  EXPECT_EQ(cpy(a.ptr(), 2, 3, d.ptr()), 0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(t[j][i], a[i][j]);
      EXPECT_EQ(d[i][j], a[i][j]);
    }
}

TEST_F(MatVecTest, QuadraticFormsOverFullAndPackedStorage) {
  Matrix id{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double x[3] = {1, -2, 3};
  const double packed_id[6] = {1, 0, 1, 0, 0, 1};
  EXPECT_EQ(quadratic(id.ptr(), x, 3), 14);
  EXPECT_EQ(ltquadratic(packed_id, x, 3), 14);
  const double s[3] = {2, 1, 3};
  double ones[2] = {1, 1};
  // An entry off the diagonal is stored once but counts twice: 2 + 2 * 1 + 3 = 7.
  EXPECT_EQ(ltquadratic(s, ones, 2), 7);
  Matrix notsym{{1, 2}, {0, 1}};
  double v[2] = {1, 2};
  // The sum over all four entries is 1 + 2 * 1 * 2 + 0 + 2 * 2 = 9. Doubling the lower triangle
  // instead would give 5, and doubling the upper one 13.
  EXPECT_EQ(quadratic(notsym.ptr(), v, 2), 9) << "both triangles are read";
  // A packed 4x4 against its full form.
  std::vector<double> full = unpack(kSpd4, 4);
  Matrix f(4, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) f[i][j] = full[i * 4 + j];
  double w[4] = {0.5, -1, 2, 0.25};
  EXPECT_NEAR(ltquadratic(kSpd4.data(), w, 4), quadratic(f.ptr(), w, 4), 1e-13);
}

TEST_F(MatVecTest, EuclideanNormWithoutOverflow) {
  struct Case { std::vector<double> x; double expected; };
  // The square of 1e200 overflows a double and that of 1e-200 becomes zero, so a plain root of the
  // sum of squares would give infinity and 0 for these two.
  const std::vector<Case> cases = {
      {{3, 4}, 5}, {{1e200, 1e200}, std::sqrt(2.0) * 1e200}, {{1e-200, 1e-200}, std::sqrt(2.0) * 1e-200},
      {{0, 0, 0}, 0}, {{-7}, 7}, {{}, 0}, {{0, 3, 0, -4}, 5},
  };
  for (const auto &c : cases) {
    double got = dEnorm(c.x.data(), static_cast<int>(c.x.size()));
    // The tolerance is relative to the expected norm. Where that is 0 it becomes an absolute
    // 1e-15, as a relative one would be zero.
    EXPECT_NEAR(got, c.expected, 1e-15 * (c.expected > 0 ? c.expected : 1)) << c.x.size();
  }
  double with_nan[2] = {1, kNaN};
  EXPECT_TRUE(std::isnan(dEnorm(with_nan, 2)));
}

TEST_F(MatVecTest, AutoregressiveMatrixAndItsInverse) {
  Matrix r(3, 3, kUnset), ri(3, 3, kUnset);
  EXPECT_EQ(ar(r.ptr(), 3, 0.5), 0);
  EXPECT_EQ(arinv(ri.ptr(), 3, 0.5), 0);
  const double er[3][3] = {{1, 0.5, 0.25}, {0.5, 1, 0.5}, {0.25, 0.5, 1}};
  // With 0.5 the common factor is 1 / (1 - 0.25) = 4 / 3. The corners are that factor, the middle
  // of the diagonal is 1.25 * 4 / 3 = 5 / 3, the neighbours are -0.5 * 4 / 3 = -2 / 3, and the
  // entries further out are 0.
  const double ei[3][3] = {{4.0 / 3, -2.0 / 3, 0}, {-2.0 / 3, 5.0 / 3, -2.0 / 3}, {0, -2.0 / 3, 4.0 / 3}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(r[i][j], er[i][j]);
      EXPECT_NEAR(ri[i][j], ei[i][j], 1e-15);
    }
  // Order 2 has only end rows and order 5 has inner ones too, so both kinds of diagonal entry are
  // checked, here with a negative parameter.
  for (int n : {2, 5}) {
    SCOPED_TRACE(n);
    Matrix a(n, n), b(n, n), p(n, n);
    ar(a.ptr(), n, -0.3);
    arinv(b.ptr(), n, -0.3);
    multiply(a.ptr(), n, n, b.ptr(), n, n, p.ptr());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_NEAR(p[i][j], i == j ? 1 : 0, 1e-14);
  }
  Matrix one(1, 1);
  arinv(one.ptr(), 1, 0.5);
  EXPECT_DOUBLE_EQ(one[0][0], 1 / 0.75);

  standin::fail_allocation(1);
  Matrix untouched(2, 2, kUnset);
  // The result is 0 although nothing was written, so a caller learns of the failure from the
  // report alone.
  EXPECT_EQ(ar(untouched.ptr(), 2, 0.5), 0);
  EXPECT_EQ(standin::printed().rfind(oom("mat_vec", "ar"), 0), 0u);
  EXPECT_EQ(untouched[1][0], kUnset);
}

TEST_F(MatVecTest, PrintersWriteToStandardOutput) {
  Matrix a{{1, 2}, {3, 4}};
  double v[2] = {0.5, -1};
  testing::internal::CaptureStdout();
  // The format is applied to each element and brings its own separator, which is why a blank
  // stands before each line end in the expected text.
  print_dmatrix(a.ptr(), 2, 2, "%g ");
  print_dvector(v, 2, "[%.2f]");
  print_dvector(v, 0, "%g");
  print_dmatrix(a.ptr(), 2, 0, "%g");
  // Text still in the stdio buffer has to reach the captured stream before it is read back.
  std::fflush(stdout);
  // The two line ends at the close come from the last call, whose two rows are empty. The vector
  // printer adds no line end, and for length 0 it prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 2 \n3 4 \n[0.50][-1.00]\n\n");
  EXPECT_EQ(standin::printed(), "") << "nothing goes to the error console";
}
