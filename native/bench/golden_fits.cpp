// Prints one line per fit of a fixed table of fits: every partitioning
// entry (the Euclidean k-means, the dispersion iteration, one descent of
// each exact rule, the fit entry with random and D^2 starts, dense and
// sparse), on generated overlapping and separated directions, k = 2 to 5.
// Each line holds the fault code, the run status, the criterion and centres
// as hexadecimal floats and a hash of the labels, so that two builds can be
// compared bit for bit with diff:
//
//   golden_fits > a.txt   (one build)   golden_fits > b.txt   (another)
//   diff a.txt b.txt
//
// golden_fits THREADS runs the fit entries on that many threads, every
// parallel region opened however small its work: its output must be that
// of one thread.
//
// The column "quick" says, for k = 2, whether the first quick-transfer pass
// of the iteration from the same centres moved a row (the runs that could
// stop early before k = 2 runs went on to a local optimum); "movable" counts
// the rows that a single transfer would still move by the run's own rule
// (0 at a local optimum).
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host_standin.h"
#include "kernels.h"
#include "orvane.h"
#include "threads.h"

namespace {

struct Rows {
  int n, p;
  std::vector<std::vector<double>> data;
  std::vector<double *> ptr;
  Rows(int n_, int p_) : n(n_), p(p_), data(static_cast<size_t>(n_), std::vector<double>(static_cast<size_t>(p_))) {
    for (auto &r : data) ptr.push_back(r.data());
    ptr.push_back(nullptr);
  }
  double **rows() { return ptr.data(); }
};

// n unit rows scattered around g random axes.
Rows directions(int n, int p, int g, double spread, unsigned seed) {
  Rows x(n, p);
  std::mt19937 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<std::vector<double>> axes(static_cast<size_t>(g), std::vector<double>(static_cast<size_t>(p)));
  for (auto &a : axes)
    for (auto &v : a) v = z(gen);
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < p; ++j) {
      double &v = x.data[static_cast<size_t>(i)][static_cast<size_t>(j)];
      v = axes[static_cast<size_t>(i % g)][static_cast<size_t>(j)] + spread * z(gen);
      s += v * v;
    }
    for (int j = 0; j < p; ++j) x.data[static_cast<size_t>(i)][static_cast<size_t>(j)] /= std::sqrt(s);
  }
  return x;
}

uint64_t fnv(const void *data, size_t bytes, uint64_t h = 1469598103934665603ULL) {
  const unsigned char *c = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < bytes; ++i) h = (h ^ c[i]) * 1099511628211ULL;
  return h;
}

struct Out {
  std::vector<int> labels, sizes;
  std::vector<double> rbar;
  Rows centres;
  int ifault = -99, status = -99;
  double criterion = NAN;
  Out(int n, int k, int p) : labels(static_cast<size_t>(n)), sizes(static_cast<size_t>(k)), rbar(static_cast<size_t>(k)), centres(k, p) {}
};

enum class Test { kSquares, kDispersion, kCosine };

// The rows that moving to another cluster would gain by the rule's test
// (more than 1e-9): the change of the within-cluster sum of squares or of
// the sum of resultant lengths, or the dispersion rule's removal value less
// its insertion value.  No move empties a cluster.
int movable(Rows &x, const std::vector<int> &labels, int k, Test test) {
  const int p = x.p;
  std::vector<std::vector<double>> s(static_cast<size_t>(k), std::vector<double>(static_cast<size_t>(p)));
  std::vector<double> m(static_cast<size_t>(k));
  for (int i = 0; i < x.n; ++i) {
    const auto l = static_cast<size_t>(labels[static_cast<size_t>(i)]);
    m[l] += 1;
    for (int j = 0; j < p; ++j) s[l][static_cast<size_t>(j)] += x.data[static_cast<size_t>(i)][static_cast<size_t>(j)];
  }
  int count = 0;
  for (int i = 0; i < x.n; ++i) {
    const auto a = static_cast<size_t>(labels[static_cast<size_t>(i)]);
    if (m[a] <= 1) continue;
    bool moves = false;
    for (size_t b = 0; b < static_cast<size_t>(k) && !moves; ++b) {
      if (b == a) continue;
      double sa = 0, sb = 0, sa_out = 0, sb_in = 0;
      for (int j = 0; j < p; ++j) {
        const double v = x.data[static_cast<size_t>(i)][static_cast<size_t>(j)];
        const double va = s[a][static_cast<size_t>(j)], vb = s[b][static_cast<size_t>(j)];
        sa += va * va;
        sb += vb * vb;
        sa_out += (va - v) * (va - v);
        sb_in += (vb + v) * (vb + v);
      }
      const double ma = m[a], mb = m[b];
      double gain = 0;
      if (test == Test::kSquares)
        gain = (sa_out / (ma - 1) + sb_in / (mb + 1)) - (sa / ma + sb / mb);
      else if (test == Test::kDispersion)
        gain = ((ma - 1) - sa_out / (ma - 1)) - ((mb + 1) - sb_in / (mb + 1));
      else
        gain = (std::sqrt(sa_out) + std::sqrt(sb_in)) - (std::sqrt(sa) + std::sqrt(sb));
      moves = gain > 1e-9;
    }
    count += moves;
  }
  return count;
}

void print(const std::string &what, int quick, int can_move, const Out &o) {
  uint64_t h = fnv(o.labels.data(), o.labels.size() * sizeof(int));
  for (const auto &r : o.centres.data) h = fnv(r.data(), r.size() * sizeof(double), h);
  std::printf("%-48s quick=%2d movable=%3d ifault=%d status=%3d criterion=%-22a (%.9g) labels+centres=%016" PRIx64 "\n",
              what.c_str(), quick, can_move, o.ifault, o.status, o.criterion, o.criterion, h);
}

void seed_centres(Rows &x, Rows &c, int k) {
  for (int l = 0; l < k; ++l) c.data[static_cast<size_t>(l)] = x.data[static_cast<size_t>(l * 7 % x.n)];
}

// For k = 2: 1 when the quick pass after the first optimal-transfer stage
// from these centres moved a row, 0 when not, -1 when the first stage
// converged (no quick pass).  Driven through the exported stages of the
// Euclidean k-means.
int first_quick_pass_moved(Rows &x, int k) {
  if (k != 2) return -1;
  const int n = x.n, p = x.p;
  Rows c(k, p);
  seed_centres(x, c, k);
  std::vector<int> ic1(static_cast<size_t>(n)), ic2(static_cast<size_t>(n)), nc(static_cast<size_t>(k)),
      itran(static_cast<size_t>(k), 1), live(static_cast<size_t>(k)), ncp(static_cast<size_t>(k), -1);
  std::vector<double> an1(static_cast<size_t>(k)), an2(static_cast<size_t>(k)), d(static_cast<size_t>(n));
  closest_two_centres(x.rows(), n, p, c.rows(), k, ic1.data(), ic2.data());
  for (int l = 0; l < k; ++l) std::fill(c.data[static_cast<size_t>(l)].begin(), c.data[static_cast<size_t>(l)].end(), 0.0);
  for (int i = 0; i < n; ++i) {
    nc[static_cast<size_t>(ic1[static_cast<size_t>(i)])] += 1;
    for (int j = 0; j < p; ++j) c.data[static_cast<size_t>(ic1[static_cast<size_t>(i)])][static_cast<size_t>(j)] += x.data[static_cast<size_t>(i)][static_cast<size_t>(j)];
  }
  for (int l = 0; l < k; ++l) {
    const double m = nc[static_cast<size_t>(l)];
    if (m == 0) return -1;
    for (auto &v : c.data[static_cast<size_t>(l)]) v /= m;
    an2[static_cast<size_t>(l)] = m / (m + 1);
    an1[static_cast<size_t>(l)] = m > 1 ? m / (m - 1) : 1e40;
  }
  for (int i = 0; i < n; ++i) {
    const int l = ic1[static_cast<size_t>(i)];
    double s = 0.0;
    for (int j = 0; j < p; ++j) {
      const double t = x.data[static_cast<size_t>(i)][static_cast<size_t>(j)] - c.data[static_cast<size_t>(l)][static_cast<size_t>(j)];
      s += t * t;
    }
    d[static_cast<size_t>(i)] = s * an1[static_cast<size_t>(l)];
  }
  int indx = 0;
  optra(x.rows(), n, p, c.rows(), k, ic1.data(), ic2.data(), nc.data(), an1.data(), an2.data(), ncp.data(), d.data(), itran.data(), live.data(), &indx);
  if (indx == n) return -1;
  const std::vector<int> before = ic1;
  qtran(x.rows(), n, p, c.rows(), k, ic1.data(), ic2.data(), nc.data(), an1.data(), an2.data(), ncp.data(), d.data(), itran.data(), &indx);
  return before != ic1 ? 1 : 0;
}

struct Csr {
  std::vector<int64_t> ptr;
  std::vector<int> col;
  std::vector<double> val;
};

// Every nonzero of the dense rows, row by row.
Csr compress(Rows &x) {
  Csr s;
  s.ptr.push_back(0);
  for (int i = 0; i < x.n; ++i) {
    for (int j = 0; j < x.p; ++j) {
      const double v = x.data[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (v != 0.0) {
        s.col.push_back(j);
        s.val.push_back(v);
      }
    }
    s.ptr.push_back(static_cast<int64_t>(s.col.size()));
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
  if (threads > 1) orv::set_work_per_thread(0.0);
  // Which product kernels ran, on the error stream: the table itself is
  // the same under every vector unit.
  std::fprintf(stderr, "vector unit %s\n", hw::isa_name(hw::kernels().isa));
  struct Data {
    int n, p, g;
    double spread;
    unsigned seed;
  };
  const Data table[] = {{200, 5, 2, 1.5, 1}, {300, 3, 2, 2.0, 2}, {250, 8, 3, 1.0, 3},
                        {400, 4, 4, 0.4, 4}, {150, 2, 2, 0.8, 5}, {500, 10, 5, 1.2, 6},
                        {300, 4, 2, 0.15, 7}, {240, 3, 3, 0.3, 8}};
  const char *rule_names[] = {"dispersion", "criterion", "cosine"};
  for (const Data &t : table) {
    Rows x = directions(t.n, t.p, t.g, t.spread, t.seed);
    Csr s = compress(x);
    for (int k = 2; k <= 5; ++k) {
      const int quick = first_quick_pass_moved(x, k);
      char tag[64];
      std::snprintf(tag, sizeof tag, "n%d p%d g%d s%u k%d", t.n, t.p, t.g, t.seed, k);
      const std::string base = tag;
      for (int iter : {1, 100}) {
        const std::string lim = " iter" + std::to_string(iter);
        {
          Out o(t.n, k, t.p);
          seed_centres(x, o.centres, k);
          kmeans(x.rows(), t.n, t.p, o.centres.rows(), k, o.labels.data(), o.sizes.data(), iter, o.rbar.data(), &o.ifault);
          o.criterion = 0.0;  // the within-cluster sum of squares
          for (double w : o.rbar) o.criterion += w;
          print(base + lim + " kmeans", quick, movable(x, o.labels, k, Test::kSquares), o);
        }
        {
          Out o(t.n, k, t.p);
          seed_centres(x, o.centres, k);
          orvane(x.rows(), t.n, t.p, o.centres.rows(), k, o.labels.data(), o.sizes.data(), iter, &o.ifault, o.rbar.data());
          o.criterion = 0.0;  // sum of size * (1 - rbar^2)
          for (int l = 0; l < k; ++l) o.criterion += o.sizes[static_cast<size_t>(l)] * (1 - o.rbar[static_cast<size_t>(l)] * o.rbar[static_cast<size_t>(l)]);
          print(base + lim + " orvane", quick, movable(x, o.labels, k, Test::kDispersion), o);
        }
        for (int rule : {ORV_RULE_CRITERION, ORV_RULE_COSINE}) {
          Out o(t.n, k, t.p);
          seed_centres(x, o.centres, k);
          orvane_descent(x.rows(), t.n, t.p, o.centres.rows(), k, o.labels.data(), o.sizes.data(), iter, &o.ifault, o.rbar.data(), rule, &o.criterion);
          print(base + lim + " descent " + rule_names[rule], quick, movable(x, o.labels, k, rule == ORV_RULE_COSINE ? Test::kCosine : Test::kSquares), o);
        }
      }
      for (int rule : {ORV_RULE_DISPERSION, ORV_RULE_CRITERION, ORV_RULE_COSINE})
        for (int start : {ORV_START_RANDOM, ORV_START_SPREAD}) {
          if (rule == ORV_RULE_DISPERSION && start == ORV_START_SPREAD) continue;
          for (int nstart : {1, 10}) {
            const std::string what = base + " fit " + rule_names[rule] + (start == ORV_START_RANDOM ? " random" : " d2") + " nstart" + std::to_string(nstart);
            int reseeded = 0;
            Out o(t.n, k, t.p);
            standin::seed_uniform(t.seed * 100 + static_cast<unsigned>(k));
            o.status = orvane_fit_rule(x.rows(), t.n, t.p, o.centres.rows(), k, o.labels.data(), 100, o.rbar.data(), o.sizes.data(), nstart, start, rule, &o.ifault, &o.criterion, &reseeded, threads, 0);
            print(what, quick, rule == ORV_RULE_DISPERSION ? movable(x, o.labels, k, Test::kDispersion) : movable(x, o.labels, k, rule == ORV_RULE_COSINE ? Test::kCosine : Test::kSquares), o);
            if (rule == ORV_RULE_DISPERSION) continue;
            Out q(t.n, k, t.p);
            standin::seed_uniform(t.seed * 100 + static_cast<unsigned>(k));
            q.status = orvane_fit_sparse(t.n, t.p, s.ptr.data(), s.col.data(), s.val.data(), q.centres.rows(), k, q.labels.data(), 100, q.rbar.data(), q.sizes.data(), nstart, start, rule, &q.ifault, &q.criterion, threads, 0);
            print(what + " sparse", quick, movable(x, q.labels, k, rule == ORV_RULE_COSINE ? Test::kCosine : Test::kSquares), q);
          }
        }
    }
  }
  return 0;
}
