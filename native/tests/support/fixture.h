// Shared helpers for the native tests: building row-pointer matrices from
// literals and a fixture that resets the stand-in around every test and
// checks that nothing the library allocated is left behind.
#ifndef ORVANE_TEST_FIXTURE_H
#define ORVANE_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <initializer_list>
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

// Resets the stand-in before each test; after it, fails the test if the
// library left allocations unreleased.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { standin::reset(); }
  void TearDown() override {
    EXPECT_EQ(standin::allocations_live(), 0) << "library allocations left unreleased";
    standin::reset();
  }
};

}  // namespace orvtest

#endif
