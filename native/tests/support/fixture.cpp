#include "support/fixture.h"

#include <unistd.h>

#include <cstdlib>

namespace orvtest {

Matrix::Matrix(int rows, int cols, double fill)
    : rows_(rows), cols_(cols),
      data_(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(cols), fill)) {
  for (auto &r : data_) ptrs_.push_back(r.data());
  ptrs_.push_back(nullptr);
}

Matrix::Matrix(std::initializer_list<std::initializer_list<double>> rows)
    : rows_(static_cast<int>(rows.size())), cols_(rows.size() ? static_cast<int>(rows.begin()->size()) : 0) {
  for (const auto &r : rows) data_.emplace_back(r);
  for (auto &r : data_) ptrs_.push_back(r.data());
  ptrs_.push_back(nullptr);
}

ScratchDir::ScratchDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return;
  char tmpl[] = "/tmp/orvane-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return;
  if (chdir(tmpl) != 0) return;
  home_ = cwd;
  dir_ = tmpl;
}

ScratchDir::~ScratchDir() {
  if (dir_.empty()) return;
  if (chdir(home_.c_str()) != 0) std::abort();
  const std::string cmd = "rm -rf '" + dir_ + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

}  // namespace orvtest
