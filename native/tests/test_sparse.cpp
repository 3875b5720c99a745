// Fits on compressed sparse rows: the same partitions, centres and criteria
// as the dense fit on the same rows, for both exact rules and every start;
// the checks and the scaling of the rows; refusals; failed allocations.
#include "support/fixture.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "threads.h"

using orvtest::Matrix;
using orvtest::ScratchDirTest;

namespace {

using SparseTest = ScratchDirTest;

// A sparse matrix held by the test: compressed rows, and the dense rows
// they stand for.
struct Csr {
  int n = 0, p = 0;
  std::vector<int64_t> ptr{0};
  std::vector<int> col;
  std::vector<double> val;

  Csr(int n_, int p_) : n(n_), p(p_) {}
  void add(int j, double v) {
    col.push_back(j);
    val.push_back(v);
  }
  void end_row() { ptr.push_back(static_cast<int64_t>(col.size())); }
  std::unique_ptr<Matrix> dense() const {
    auto m = std::make_unique<Matrix>(n, p, 0.0);
    for (int i = 0; i < n; ++i)
      for (int64_t e = ptr[static_cast<size_t>(i)]; e < ptr[static_cast<size_t>(i) + 1]; ++e)
        (*m)[i][col[static_cast<size_t>(e)]] = val[static_cast<size_t>(e)];
    return m;
  }
  int scale(std::vector<int> *bad = nullptr) {
    int rows[6], nbad = 0;
    const int fault =
        orvane_sparse_unit_rows(n, p, ptr.data(), col.data(), val.data(), rows, &nbad);
    if (bad != nullptr) bad->assign(rows, rows + nbad);
    return fault;
  }
};

// Document-like rows: g groups, each favouring its own block of columns,
// with a few columns shared by all; every row stores at least one non-zero.
// dup_every > 0 repeats every such row of the one before it (exact ties);
// distinct > 0 makes every row from row distinct on a repeat of one of the
// first distinct rows; stored_zeros adds explicit zeros to the store.
Csr documents(int n, int p, int g, double density, unsigned seed, int dup_every = 0,
              bool stored_zeros = false, int distinct = 0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Csr x(n, p);
  const int block = p / g > 0 ? p / g : 1;
  for (int i = 0; i < n; ++i) {
    const int copy = dup_every > 0 && i > 0 && i % dup_every == 0 ? i - 1
                     : distinct > 0 && i >= distinct              ? i % distinct
                                                                  : -1;
    if (copy >= 0) {
      const int64_t from = x.ptr[static_cast<size_t>(copy)], to = x.ptr[static_cast<size_t>(copy) + 1];
      for (int64_t e = from; e < to; ++e) x.add(x.col[static_cast<size_t>(e)], x.val[static_cast<size_t>(e)]);
      x.end_row();
      continue;
    }
    const int group = i % g;
    bool any = false;
    for (int j = 0; j < p; ++j) {
      const bool own = j / block == group;
      const double chance = own ? 3.0 * density : density / 2.0;
      if (u(gen) < chance) {
        x.add(j, 0.2 + u(gen) * (own ? 3.0 : 1.0));
        any = true;
      } else if (stored_zeros && u(gen) < 0.05) {
        x.add(j, 0.0);
      }
    }
    if (!any) {
      // one entry in the group's block, after any stored zeros before it
      const int j = group * block;
      size_t at = x.col.size();
      while (at > static_cast<size_t>(x.ptr.back()) && x.col[at - 1] >= j) --at;
      if (at < x.col.size() && x.col[at] == j) {
        x.val[at] = 1.0;
      } else {
        x.col.insert(x.col.begin() + static_cast<long>(at), j);
        x.val.insert(x.val.begin() + static_cast<long>(at), 1.0);
      }
    }
    x.end_row();
  }
  return x;
}

struct Fit {
  std::vector<int> labels, sizes;
  std::vector<double> rbar;
  std::unique_ptr<Matrix> centres;
  int status = -99, ifault = -99;
  double criterion = NAN;
  Fit(int n, int k, int p)
      : labels(static_cast<size_t>(n), -1), sizes(static_cast<size_t>(k)),
        rbar(static_cast<size_t>(k)), centres(std::make_unique<Matrix>(k, p)) {}
};

Fit fit_sparse(Csr &x, int k, int nstart, int start, int rule, int threads = 1, int trace = 0) {
  Fit f(x.n, k, x.p);
  f.status = orvane_fit_sparse(x.n, x.p, x.ptr.data(), x.col.data(), x.val.data(),
                               f.centres->ptr(), k, f.labels.data(), 100, f.rbar.data(),
                               f.sizes.data(), nstart, start, rule, &f.ifault, &f.criterion,
                               threads, trace);
  return f;
}

Fit fit_dense(Matrix &x, int k, int nstart, int start, int rule, int threads = 1) {
  Fit f(x.rows(), k, x.cols());
  int reseeded = 0;
  f.status = orvane_fit_rule(x.ptr(), x.rows(), x.cols(), f.centres->ptr(), k, f.labels.data(),
                             100, f.rbar.data(), f.sizes.data(), nstart, start, rule, &f.ifault,
                             &f.criterion, &reseeded, threads, 0);
  return f;
}

void expect_same_fit(const Fit &a, const Fit &b, int k, int p) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.ifault, b.ifault);
  EXPECT_EQ(a.labels, b.labels);
  EXPECT_EQ(a.sizes, b.sizes);
  EXPECT_EQ(a.rbar, b.rbar);
  EXPECT_EQ(a.criterion, b.criterion);
  for (int l = 0; l < k; ++l)
    for (int j = 0; j < p; ++j) EXPECT_EQ((*a.centres)[l][j], (*b.centres)[l][j]) << l << " " << j;
}

// The random starts thrown away so far, by the counter file.
int thrown_starts() {
  const std::string text = orvtest::counter_file();
  return text == "<missing>" ? 0 : std::stoi(text);
}

const int kExactRules[] = {ORV_RULE_CRITERION, ORV_RULE_COSINE};
const int kStarts[] = {ORV_START_RANDOM, ORV_START_SPREAD};

// The sparse fit of the unit rows is the dense fit of the same rows: the
// random starts draw the same samples and keep the same ones, the D^2
// seedings pick the same rows, and the descents give the same bits.
TEST_F(SparseTest, SameFitAsDenseRows) {
  struct Case {
    const char *what;
    int n, p, g, k, nstart;
    double density;
    unsigned seed;
    int dup_every;
    bool stored_zeros;
    int distinct;
  };
  const Case cases[] = {
      {"small", 30, 12, 3, 3, 4, 0.15, 1, 0, false, 0},
      {"wide", 60, 200, 4, 4, 3, 0.03, 2, 0, false, 0},
      {"k past one panel of eight", 120, 90, 10, 10, 3, 0.06, 3, 0, false, 0},
      {"two clusters", 40, 25, 2, 2, 5, 0.1, 4, 0, false, 0},
      {"repeated rows", 45, 15, 3, 5, 10, 0.15, 5, 2, false, 0},
      // a sample of ten rows seldom holds the ten directions: the starts
      // turn to the distinct rows before any is kept
      {"ten directions, repeated", 300, 20, 5, 10, 2, 0.15, 8, 0, false, 10},
      {"stored zeros", 50, 30, 3, 3, 3, 0.1, 6, 0, true, 0},
      {"unused columns", 35, 80, 2, 3, 3, 0.02, 7, 0, false, 0},
      // the seeding's sums over the rows run over several blocks
      {"rows of several blocks", 1300, 40, 6, 8, 2, 0.08, 9, 0, false, 0},
  };
  for (const Case &c : cases)
    for (int rule : kExactRules)
      for (int start : kStarts) {
        SCOPED_TRACE(std::string(c.what) + " rule " + std::to_string(rule) + " start " +
                     std::to_string(start));
        Csr x = documents(c.n, c.p, c.g, c.density, c.seed, c.dup_every, c.stored_zeros,
                          c.distinct);
        ASSERT_EQ(x.scale(), ORV_SPARSE_FINE);
        auto d = x.dense();
        const long draws0 = standin::uniform_draws();
        const int thrown0 = thrown_starts();
        standin::seed_uniform(c.seed);
        const Fit dense = fit_dense(*d, c.k, c.nstart, start, rule);
        const long draws1 = standin::uniform_draws();
        const int thrown1 = thrown_starts();
        standin::seed_uniform(c.seed);
        const Fit sparse = fit_sparse(x, c.k, c.nstart, start, rule);
        ASSERT_EQ(dense.status, ORV_STATUS_OK);
        EXPECT_EQ(standin::uniform_draws() - draws1, draws1 - draws0) << "not the same draws";
        EXPECT_EQ(thrown_starts() - thrown1, thrown1 - thrown0) << "not the same thrown starts";
        if ((c.dup_every > 0 || c.distinct > 0) && start == ORV_START_RANDOM) {
          EXPECT_GT(thrown1, thrown0);
        }
        if (c.distinct > 0 && start == ORV_START_RANDOM) {
          EXPECT_GE(thrown1 - thrown0, 100) << "the draws never turned to the distinct rows";
        }
        expect_same_fit(sparse, dense, c.k, c.p);
        // Any number of threads gives the same fit, with every parallel
        // region opened however small its work.
        const double grain = orv::set_work_per_thread(0.0);
        standin::seed_uniform(c.seed);
        expect_same_fit(fit_sparse(x, c.k, c.nstart, start, rule, 3), sparse, c.k, c.p);
        standin::seed_uniform(c.seed);
        expect_same_fit(fit_dense(*d, c.k, c.nstart, start, rule, 3), dense, c.k, c.p);
        orv::set_work_per_thread(grain);
      }
}

// One cluster: no draws, every label 0, the mean direction of all rows;
// given centres: one descent from them, as the dense fit makes it.
TEST_F(SparseTest, OneClusterAndGivenCentres) {
  Csr x = documents(40, 20, 3, 0.12, 11);
  ASSERT_EQ(x.scale(), ORV_SPARSE_FINE);
  auto d = x.dense();
  for (int rule : kExactRules) {
    // Whatever start is asked for (D^2 seeding included), one cluster is
    // the same fit on both stores, with its criterion.
    for (int start : kStarts) {
      SCOPED_TRACE("one cluster, start " + std::to_string(start));
      standin::seed_uniform(3);
      const Fit one = fit_sparse(x, 1, 5, start, rule);
      const Fit dense = fit_dense(*d, 1, 5, start, rule);
      EXPECT_EQ(standin::uniform_draws(), 0);
      EXPECT_EQ(one.status, ORV_STATUS_OK);
      EXPECT_EQ(one.sizes[0], 40);
      EXPECT_EQ(one.criterion, rule == ORV_RULE_COSINE ? 40 * one.rbar[0]
                                                       : 40 - 40 * one.rbar[0] * one.rbar[0]);
      expect_same_fit(one, dense, 1, 20);
    }

    Fit given_sparse(40, 3, 20), given_dense(40, 3, 20);
    for (int l = 0; l < 3; ++l)
      for (int j = 0; j < 20; ++j)
        (*given_sparse.centres)[l][j] = (*given_dense.centres)[l][j] = (*d)[l][j];
    int reseeded = 0;
    given_dense.status = orvane_fit_rule(
        d->ptr(), 40, 20, given_dense.centres->ptr(), 3, given_dense.labels.data(), 100,
        given_dense.rbar.data(), given_dense.sizes.data(), 1, ORV_START_GIVEN, rule,
        &given_dense.ifault, &given_dense.criterion, &reseeded, 1, 0);
    standin::seed_uniform(3);
    given_sparse.status = orvane_fit_sparse(
        40, 20, x.ptr.data(), x.col.data(), x.val.data(), given_sparse.centres->ptr(), 3,
        given_sparse.labels.data(), 100, given_sparse.rbar.data(), given_sparse.sizes.data(), 1,
        ORV_START_GIVEN, rule, &given_sparse.ifault, &given_sparse.criterion, 1, 0);
    EXPECT_EQ(standin::uniform_draws(), 0);
    expect_same_fit(given_sparse, given_dense, 3, 20);
  }
}

// The scaling of the rows: the arithmetic of the dense entry (the squares
// summed in extended precision, rows that underflow or overflow divided by
// their largest entry first), rows of length 1 kept as they are, and the
// faults in the order and words of the dense entry.
TEST_F(SparseTest, UnitRowsAndTheirFaults) {
  {
    Csr x(3, 4);
    x.add(0, 3.0), x.add(2, 4.0), x.end_row();
    x.add(1, 1e-200), x.add(3, 1e-200), x.end_row();
    x.add(0, 1e200), x.add(1, -1e200), x.add(2, 1e200), x.end_row();
    ASSERT_EQ(x.scale(), ORV_SPARSE_FINE);
    const std::vector<double> want = {0.6, 0.8, 1 / std::sqrt(2.0), 1 / std::sqrt(2.0),
                                      1 / std::sqrt(3.0), -1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};
    for (size_t e = 0; e < want.size(); ++e) EXPECT_DOUBLE_EQ(x.val[e], want[e]) << e;
  }
  {
    // Rows of length 1 to within rounding are not divided again.
    Csr x(2, 3);
    const double a = 0.6000000000000001, b = 0.8;
    x.add(0, a), x.add(2, b), x.end_row();
    x.add(1, -1.0), x.end_row();
    ASSERT_EQ(x.scale(), ORV_SPARSE_FINE);
    EXPECT_EQ(x.val[0], a);
    EXPECT_EQ(x.val[1], b);
  }
  struct Case {
    const char *what;
    std::vector<std::vector<std::pair<int, double>>> rows;
    int fault;
    std::vector<int> bad;
  };
  const double inf = INFINITY;
  const std::vector<Case> cases = {
      {"NaN", {{{0, 1.0}}, {{1, NAN}}, {{0, 2.0}}}, ORV_SPARSE_NOT_FINITE, {2}},
      {"infinite, before a zero row", {{}, {{0, 1.0}, {2, -inf}}, {{1, 1.0}}},
       ORV_SPARSE_NOT_FINITE, {2}},
      {"no entries", {{{0, 1.0}}, {}, {{1, 1.0}}, {}}, ORV_SPARSE_ZERO_ROW, {2, 4}},
      {"stored zeros only", {{{0, 0.0}, {2, 0.0}}, {{1, 1.0}}}, ORV_SPARSE_ZERO_ROW, {1}},
      {"at most six listed", {{}, {}, {}, {}, {}, {}, {}, {}}, ORV_SPARSE_ZERO_ROW,
       {1, 2, 3, 4, 5, 6}},
      {"column out of range", {{{0, 1.0}}, {{3, 1.0}}}, ORV_SPARSE_BAD_COLUMNS, {2}},
      {"negative column", {{{-1, 1.0}}}, ORV_SPARSE_BAD_COLUMNS, {1}},
      {"columns out of order", {{{0, 1.0}}, {{2, 1.0}, {1, 1.0}}}, ORV_SPARSE_BAD_COLUMNS, {2}},
      {"a column twice", {{{1, 1.0}, {1, 2.0}}}, ORV_SPARSE_BAD_COLUMNS, {1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Csr x(static_cast<int>(c.rows.size()), 3);
    for (const auto &row : c.rows) {
      for (const auto &entry : row) x.add(entry.first, entry.second);
      x.end_row();
    }
    const std::vector<double> before = x.val;
    std::vector<int> bad;
    EXPECT_EQ(x.scale(&bad), c.fault);
    EXPECT_EQ(bad, c.bad);
    EXPECT_EQ(x.val.size(), before.size());
    for (size_t e = 0; e < before.size(); ++e)
      if (!std::isnan(before[e])) {
        EXPECT_EQ(x.val[e], before[e]) << "values changed";
      }
  }
  // Offsets that do not start at 0, or decrease.
  for (const std::vector<int64_t> &ptr : {std::vector<int64_t>{1, 2, 2}, {0, 2, 1}}) {
    const int col[] = {0, 1};
    double val[] = {1.0, 1.0};
    int bad[6], nbad = 0;
    EXPECT_EQ(orvane_sparse_unit_rows(2, 2, ptr.data(), col, val, bad, &nbad),
              ORV_SPARSE_BAD_OFFSETS);
    EXPECT_EQ(nbad, 1);
  }
}

TEST_F(SparseTest, RefusalsAndShortfalls) {
  Csr x = documents(20, 10, 2, 0.2, 13);
  ASSERT_EQ(x.scale(), ORV_SPARSE_FINE);
  // The dispersion rule and the polar starts need dense rows.
  EXPECT_EQ(fit_sparse(x, 2, 2, ORV_START_RANDOM, ORV_RULE_DISPERSION).status,
            ORV_STATUS_DENSE_ONLY);
  for (int start : {ORV_START_POLAR, ORV_START_POLAR_PROJECTED})
    EXPECT_EQ(fit_sparse(x, 2, 2, start, ORV_RULE_COSINE).status, ORV_STATUS_DENSE_ONLY);
  EXPECT_EQ(fit_sparse(x, 20, 2, ORV_START_RANDOM, ORV_RULE_CRITERION).ifault,
            ORV_IFAULT_BADSIZE);
  // Fewer than k distinct rows: no start can be kept, and none is made up.
  Csr same(8, 5);
  for (int i = 0; i < 8; ++i) {
    same.add(1, 1.0), same.add(i < 6 ? 3 : 4, 1.0);
    same.end_row();
  }
  ASSERT_EQ(same.scale(), ORV_SPARSE_FINE);
  // (said on the console only when the fit is not quiet)
  for (int trace : {0, 1}) {
    standin::clear_printed();
    EXPECT_EQ(fit_sparse(same, 3, 2, ORV_START_RANDOM, ORV_RULE_CRITERION, 1, trace).status,
              ORV_STATUS_NOSEEDS);
    EXPECT_EQ(standin::printed().find("Error: the data have fewer than 3 distinct rows") !=
                  std::string::npos,
              trace == 1);
  }
  EXPECT_EQ(fit_sparse(same, 3, 2, ORV_START_SPREAD, ORV_RULE_CRITERION).status,
            ORV_STATUS_NOSEEDS);
  // An interrupt ends the draws, and the descents.
  for (int start : kStarts) {
    standin::set_interrupt_pending(true);
    EXPECT_EQ(fit_sparse(x, 2, 3, start, ORV_RULE_COSINE).status, ORV_STATUS_INTERRUPTED);
    standin::set_interrupt_pending(false);
  }
}

// Every allocation of a fit failed in turn: the report, nothing leaked,
// and either no fit (out of memory) or the fit itself.
TEST_F(SparseTest, FailedAllocationsAreReported) {
  Csr x = documents(30, 14, 3, 0.15, 17);
  ASSERT_EQ(x.scale(), ORV_SPARSE_FINE);
  for (int rule : kExactRules)
    for (int start : {ORV_START_RANDOM, ORV_START_SPREAD, ORV_START_GIVEN})
      for (int threads : {1, 2}) {
        SCOPED_TRACE("rule " + std::to_string(rule) + " start " + std::to_string(start) +
                     " threads " + std::to_string(threads));
        auto run = [&]() {
          Fit f(x.n, 3, x.p);
          for (int l = 0; l < 3; ++l)
            for (int j = 0; j < x.p; ++j) (*f.centres)[l][j] = j == 3 * l ? 1.0 : 0.0;
          standin::seed_uniform(4);
          f.status = orvane_fit_sparse(x.n, x.p, x.ptr.data(), x.col.data(), x.val.data(),
                                       f.centres->ptr(), 3, f.labels.data(), 100, f.rbar.data(),
                                       f.sizes.data(), 3, start, rule, &f.ifault, &f.criterion,
                                       threads, 0);
          return f;
        };
        standin::reset_allocations();
        const Fit full = run();
        const long total = standin::allocations_made();
        ASSERT_EQ(full.status, ORV_STATUS_OK);
        ASSERT_GT(total, 0);
        for (long at = 1; at <= total; ++at) {
          standin::reset_allocations();
          standin::clear_printed();
          standin::fail_allocation(at);
          const Fit f = run();
          standin::fail_allocation(0);
          EXPECT_EQ(standin::allocations_live(), 0) << at;
          EXPECT_NE(standin::printed().find("out of memory!"), std::string::npos) << at;
          EXPECT_EQ(f.status, ORV_STATUS_NOMEM) << at;
        }
      }
}

}  // namespace
