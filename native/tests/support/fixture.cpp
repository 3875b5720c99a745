/*
 * Supplies test data and checks: row-pointer matrices, expansion of packed symmetric matrices,
 * matching of captured out-of-memory reports, and reference cluster sums. The helpers are
 * independent except through Matrix and the process's working directory. ScratchDir changes that
 * directory for its lifetime, and counter_file reads a relative path, so its result depends on
 * whether a ScratchDir is active.
 */
#include "support/fixture.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace orvtest {

Matrix::Matrix(int rows, int cols, double fill)
    : rows_(rows), cols_(cols),
      data_(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(cols), fill)) {
  // The row pointers alias the buffers in data_, so resizing a row later would leave them
  // dangling.
  for (auto &r : data_) ptrs_.push_back(r.data());
  ptrs_.push_back(nullptr);
}

// The column count comes from the first row alone, so the other rows must have the same length.
Matrix::Matrix(std::initializer_list<std::initializer_list<double>> rows)
    : rows_(static_cast<int>(rows.size())), cols_(rows.size() ? static_cast<int>(rows.begin()->size()) : 0) {
  for (const auto &r : rows) data_.emplace_back(r);
  for (auto &r : data_) ptrs_.push_back(r.data());
  ptrs_.push_back(nullptr);
}

// The packed form holds the lower triangle row by row. With n = 3, element (2,1) is packed[3 + 1]
// and lands in a[7] and its mirror a[5].
std::vector<double> unpack(const std::vector<double> &packed, int n) {
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      a[static_cast<size_t>(i * n + j)] = a[static_cast<size_t>(j * n + i)] =
          packed[static_cast<size_t>(i * (i + 1) / 2 + j)];
  return a;
}

void fill_full(const std::vector<double> &packed, int n, Matrix &m) {
  const std::vector<double> a = unpack(packed, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i][j] = a[static_cast<size_t>(i * n + j)];
}

std::string oom(const char *unit, const char *func) {
  return std::string("*** in file ") + unit + ", function " + func + "(), line ";
}

bool is_oom_report(const std::string &text, const char *unit, const char *func) {
  const std::regex re(std::string("\\*\\*\\* in file ") + unit + ", function " + func +
                      "\\(\\), line [0-9]+: out of memory!\n");
  // The whole text must match, so extra output or a second report makes this false.
  return std::regex_match(text, re);
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t count = 0;
  // Advancing by one character counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string counter_file() {
  std::ifstream in("random.seed");
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ScratchDir::ScratchDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return;
  char tmpl[] = "/tmp/orvane-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return;
  if (chdir(tmpl) != 0) return;
  // Set only once the move has succeeded, so an empty dir_ tells the destructor there is nothing
  // to undo.
  home_ = cwd;
  dir_ = tmpl;
}

ScratchDir::~ScratchDir() {
  if (dir_.empty()) return;
  // Return home before deleting, so the process is not left in a removed directory.
  if (chdir(home_.c_str()) != 0) std::abort();
  const std::string cmd = "rm -rf '" + dir_ + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

// Row i is scattered around axis i % g, so with g = 3 rows 0, 3 and 6 share an axis. The axes are
// drawn before any noise, so changing the draw order changes the data for a given seed.
void fill_directions(Matrix &x, int g, double spread, unsigned seed, bool unit) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<std::vector<double>> axes(static_cast<size_t>(g),
                                        std::vector<double>(static_cast<size_t>(x.cols())));
  for (auto &a : axes)
    for (auto &v : a) v = z(gen);
  for (int i = 0; i < x.rows(); ++i) {
    double s = 0.0;
    for (int j = 0; j < x.cols(); ++j) {
      x[i][j] = axes[static_cast<size_t>(i % g)][static_cast<size_t>(j)] + spread * z(gen);
      s += x[i][j] * x[i][j];
    }
    if (unit)
      for (int j = 0; j < x.cols(); ++j) x[i][j] /= std::sqrt(s);
  }
}

// Labels must lie in 0..k-1, one per row; a cluster without members keeps a zero sum and count.
Sums member_sums(Matrix &x, const std::vector<int> &labels, int k) {
  Sums r{std::vector<std::vector<double>>(static_cast<size_t>(k),
                                          std::vector<double>(static_cast<size_t>(x.cols()))),
         std::vector<int>(static_cast<size_t>(k))};
  for (int i = 0; i < x.rows(); ++i) {
    const auto l = static_cast<size_t>(labels[static_cast<size_t>(i)]);
    r.m[l] += 1;
    for (int j = 0; j < x.cols(); ++j) r.s[l][static_cast<size_t>(j)] += x[i][j];
  }
  return r;
}

}  // namespace orvtest
