// Shared pieces of the fuzz targets: reading sizes and numbers from the fuzz
// input, building row-pointer matrices owned by the harness, and the checks
// every target makes after each call (no library allocation left behind,
// labels in range, outputs untouched where a routine declines, inputs
// unchanged), and the entry point that picks one of a target's entries.
//
// Each row of a harness matrix is a heap block of exactly its length, so that
// AddressSanitizer sees any read or write past a row, and a zero-length
// output is still a distinct valid pointer (as R hands over for a vector of
// length 0), never NULL.
#ifndef ORVANE_FUZZ_INPUT_H
#define ORVANE_FUZZ_INPUT_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include <unistd.h>

#include "host_standin.h"
#include "orvane.h"

namespace fuzz {

class Input {
 public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }

  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // An integer in [lo, hi], from one or two bytes.
  int range(int lo, int hi) {
    if (hi <= lo) return lo;
    const unsigned span = static_cast<unsigned>(hi - lo) + 1u;
    unsigned v = byte();
    if (span > 256) v = (v << 8) | byte();
    return lo + static_cast<int>(v % span);
  }

  bool flag() { return (byte() & 1) != 0; }

  // A number: mostly ordinary values of either sign and a few magnitudes,
  // often one of the special values that break arithmetic, sometimes any
  // bit pattern at all.
  double value() {
    static const double kSpecial[] = {
        0.0,      -0.0,     1.0,      -1.0,    0.5,      2.0,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        INFINITY, -INFINITY, DBL_MAX, -DBL_MAX, 1e308,   -1e308,
        1e154,    -1e154,   1e-154,   DBL_MIN, -DBL_MIN, 4.9406564584124654e-324,
        1e-300,   1e300,    1e-8,     1e8,     3.0,      -3.0};
    const unsigned kinds = sizeof kSpecial / sizeof kSpecial[0];
    const uint8_t s = byte();
    if (s < 96) return (static_cast<int>(byte()) - 128) / 16.0;  // -8 .. 7.94
    if (s < 160) return kSpecial[s % kinds];
    if (s < 224) {
      const double mant = (static_cast<int>(byte()) - 128) / 64.0;
      const int expo = static_cast<int>(byte() % 64) - 32;
      return std::ldexp(mant, expo);
    }
    uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits = (bits << 8) | byte();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

// A row-pointer matrix with its NULL slot; rows are separate exact-size blocks.
class Matrix {
 public:
  Matrix(int rows, int cols) : rows_(rows > 0 ? rows : 0), cols_(cols > 0 ? cols : 0) {
    for (int i = 0; i < rows_; ++i) data_.emplace_back(new double[static_cast<size_t>(cols_)]());
    for (auto &r : data_) ptrs_.push_back(r.get());
    ptrs_.push_back(nullptr);
  }
  double **ptr() { return ptrs_.data(); }
  double *operator[](int i) { return ptrs_[static_cast<size_t>(i)]; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Fills the matrix from the input; a row often repeats an earlier one
  // exactly, so that duplicate observations are common.
  void fill(Input &in) {
    for (int i = 0; i < rows_; ++i) {
      const uint8_t how = in.byte();
      if (i > 0 && how < 80) {
        std::memcpy(ptrs_[i], ptrs_[how % i], sizeof(double) * static_cast<size_t>(cols_));
      } else if (how < 120) {  // one value for the whole row
        const double v = in.value();
        for (int j = 0; j < cols_; ++j) ptrs_[i][j] = v;
      } else {
        for (int j = 0; j < cols_; ++j) ptrs_[i][j] = in.value();
      }
    }
  }

 private:
  int rows_, cols_;
  std::vector<std::unique_ptr<double[]>> data_;
  std::vector<double *> ptrs_;
};

// An exact-size heap array (a valid, distinct pointer also for length 0).
template <typename T>
class Array {
 public:
  explicit Array(long long len, T fill = T())
      : len_(len > 0 ? static_cast<size_t>(len) : 0), data_(new T[len_]) {
    for (size_t i = 0; i < len_; ++i) data_[i] = fill;
  }
  T *ptr() { return data_.get(); }
  T &operator[](long long i) { return data_[static_cast<size_t>(i)]; }
  size_t size() const { return len_; }

 private:
  size_t len_;
  std::unique_ptr<T[]> data_;
};

[[noreturn]] inline void fail(const char *what, const char *detail = "") {
  std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail);
  std::abort();
}

// Every call starts from a clean stand-in and must release what it took.
inline void begin() { standin::reset(); }
inline void end(const char *routine) {
  if (standin::allocations_live() != 0) fail("library allocations left unreleased by", routine);
  standin::reset();
}

// a and b are the same number: the same bits, or both NaN (of any payload).
inline bool same_value(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The n values at v are the same numbers as those at before.
inline bool unchanged(const double *v, const double *before, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!same_value(v[i], before[i])) return false;
  return true;
}

// Every one of the n labels names one of k groups.
inline void check_labels_in_range(const int *labels, int n, int k, const char *who) {
  for (int i = 0; i < n; ++i)
    if (labels[i] < 0 || labels[i] >= k) fail("label out of range from", who);
}

// Labels in 0..k-1, and sizes that count them and so add up to n.
inline void check_partition(const int *labels, int n, int k, const int *sizes, const char *who) {
  check_labels_in_range(labels, n, k, who);
  std::vector<long long> count(static_cast<size_t>(k > 0 ? k : 0), 0);
  for (int i = 0; i < n; ++i) ++count[static_cast<size_t>(labels[i])];
  long long total = 0;
  for (int l = 0; l < k; ++l) {
    if (sizes[l] != count[static_cast<size_t>(l)]) fail("sizes disagree with labels in", who);
    total += sizes[l];
  }
  if (total != n) fail("sizes do not add up to n in", who);
}

// Every entry of a still holds the value it was filled with.
inline void check_untouched(Array<int> &a, int fill, const char *what) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[static_cast<long long>(i)] != fill) fuzz::fail(what);
}

// The counter file of the random starts is written into the working
// directory: run every target in a scratch directory of its own.
inline void enter_scratch_dir() {
  static bool done = false;
  if (done) return;
  done = true;
  char tmpl[] = "/tmp/orvane-fuzz-XXXXXX";
  if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) fail("cannot enter a scratch directory");
}

// One entry of a target: reads what it needs from the input and makes its calls.
using Entry = void (*)(Input &);

// Runs the entry that the first byte of the input picks (its value modulo
// the number of entries) on the rest of the input.
inline void dispatch(const uint8_t *data, size_t size, std::initializer_list<Entry> entries) {
  Input in(data, size);
  const size_t pick = in.byte() % entries.size();
  (*(entries.begin() + pick))(in);
}

}  // namespace fuzz

// The target's entry point over the given entries.
#define ORVANE_FUZZ_ENTRIES(...)                                          \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { \
    fuzz::dispatch(data, size, {__VA_ARGS__});                            \
    return 0;                                                             \
  }

// For a target whose calls write the counter file: it runs in a scratch
// working directory.
#define ORVANE_FUZZ_IN_SCRATCH_DIR()                        \
  extern "C" int LLVMFuzzerInitialize(int *, char ***) { \
    fuzz::enter_scratch_dir();                            \
    return 0;                                             \
  }

#endif
