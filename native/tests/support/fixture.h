// Shared helpers for the native tests: building row-pointer matrices from
// literals, reading the library's reports, and a fixture that resets the
// stand-in around every test and checks that nothing the library allocated
// is left behind.
#ifndef ORVANE_TEST_FIXTURE_H
#define ORVANE_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host_standin.h"
#include "orvane.h"

namespace orvtest {

// A row-pointer matrix (with its NULL slot) owned by the test, not by the
// library's allocator, so that it does not count as a library allocation.
class Matrix {
 public:
  Matrix(int rows, int cols, double fill = 0.0);
  Matrix(std::initializer_list<std::initializer_list<double>> rows);
  Matrix(const Matrix &) = delete;
  Matrix &operator=(const Matrix &) = delete;
  double **ptr() { return ptrs_.data(); }
  double *operator[](int i) { return ptrs_[static_cast<size_t>(i)]; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  int rows_, cols_;
  std::vector<std::vector<double>> data_;
  std::vector<double *> ptrs_;
};

// Symmetric matrices stored packed: the lower triangle by rows.  unpack gives
// the full n x n block row by row; fill_full writes it into m.
std::vector<double> unpack(const std::vector<double> &packed, int n);
void fill_full(const std::vector<double> &packed, int n, Matrix &m);

// The start of an out-of-memory report of function func in file unit, up to
// the line number.
std::string oom(const char *unit, const char *func);
// True when text is exactly one out-of-memory report of func in unit.
bool is_oom_report(const std::string &text, const char *unit, const char *func);
// Number of (possibly overlapping) occurrences of what in text.
size_t count_of(const std::string &text, const std::string &what);

// The content of the random starts' counter file in the working directory,
// or "<missing>" when there is none.
std::string counter_file();

// Rows of x around g random axes (row i near axis i % g) with normal noise
// of the given spread in every coordinate, scaled to unit length unless
// unit is false.
void fill_directions(Matrix &x, int g, double spread, unsigned seed, bool unit = true);

// Member sums (s) and sizes (m) of the k clusters of a labelling of x's rows.
struct Sums {
  std::vector<std::vector<double>> s;
  std::vector<int> m;
};
Sums member_sums(Matrix &x, const std::vector<int> &labels, int k);

// Resets the stand-in before each test; after it, fails the test if the
// library left allocations unreleased, either now or at any reset the test
// made along the way.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::reset();
    standin::clear_leaked();
  }
  void TearDown() override {
    EXPECT_EQ(standin::allocations_live(), 0) << "library allocations left unreleased";
    standin::reset();
    EXPECT_EQ(standin::allocations_leaked(), 0)
        << "library allocations left unreleased before a reset inside the test";
    standin::clear_leaked();
  }
};

// A fresh temporary working directory for the lifetime of the object, so
// that the counter file of the random starts lands there and nowhere else.
// The previous working directory is restored and the scratch one removed.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  bool ok() const { return !dir_.empty(); }
  const std::string &path() const { return dir_; }

 private:
  std::string dir_, home_;
};

// HostTest run inside a ScratchDir.
class ScratchDirTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    scratch_ = std::make_unique<ScratchDir>();
    ASSERT_TRUE(scratch_->ok()) << "no scratch working directory";
  }
  void TearDown() override {
    scratch_.reset();
    HostTest::TearDown();
  }

 private:
  std::unique_ptr<ScratchDir> scratch_;
};

}  // namespace orvtest

#endif
