// Times greedy D^2 seeding ("kmeans++") at several thread counts: the
// seedings alone (nstart of them from one stream, as a fit draws them) and
// the whole fit from them.  Beside every seeding time it prints the mean
// potential the seeds leave (every row's squared distance to its nearest
// seed, summed; computed here by one plain loop for every setting) and
// whether the seeds are those of the first thread count; beside every fit
// time the passes of the kept descent and the quality reached (within-
// cluster sum of squares and sum of resultant lengths, from the labels).
// Every thread count makes the same work: the same data, the same stream,
// the same number of seedings and descents.
//
//   bench_seeding CASE [nstart [threads...]]
//     CASE: E (50k x 500, k 50), C (200k x 100, k 20), A (100k x 50, k 10),
//     S (a sparse corpus of 60k documents in 40k terms, 100 terms each,
//     k 20), or n,p,k,spread for rows around k axes; ORVANE_BENCH_NO_FITS=1
//     times the seedings alone
//
// Pin it (taskset) and say how busy the machine was: the figures are wall
// times.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_data.h"
#include "counted_fits.h"
#include "fit_pipeline.h"
#include "host_standin.h"
#include "orvane.h"
#include "rows.h"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Compressed unit rows of a corpus: a topic a document, half its terms
// drawn from its topic's block of terms and half from all terms with
// weights falling as 1 / rank^1.1; counts 1 + Poisson(0.7) times the
// terms' inverse document frequency.
struct Corpus {
  int n = 0, p = 0;
  std::vector<int64_t> ptr;
  std::vector<int> col;
  std::vector<double> val;
};

Corpus make_corpus(int n, int p, int per_row, int topics, int block, double own) {
  std::mt19937 gen(1);
  std::vector<double> weight(static_cast<size_t>(p));
  for (int j = 0; j < p; ++j) weight[static_cast<size_t>(j)] = std::pow(j + 1.0, -1.1);
  std::discrete_distribution<int> common(weight.begin(), weight.end());
  std::uniform_int_distribution<int> topic_of(0, topics - 1), in_block(0, block - 1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::poisson_distribution<int> extra(0.7);
  Corpus c;
  c.n = n;
  c.p = p;
  c.ptr.push_back(0);
  std::vector<int> terms;
  std::vector<int> df(static_cast<size_t>(p), 0);
  const int draws = static_cast<int>(std::ceil(1.4 * per_row));
  for (int i = 0; i < n; ++i) {
    const int t = topic_of(gen);
    terms.clear();
    for (int d = 0; d < draws; ++d) {
      const int j = u(gen) < own ? (t * block + in_block(gen)) % p : common(gen);
      if (std::find(terms.begin(), terms.end(), j) == terms.end()) terms.push_back(j);
    }
    if (static_cast<int>(terms.size()) > per_row) terms.resize(static_cast<size_t>(per_row));
    std::sort(terms.begin(), terms.end());
    for (int j : terms) {
      c.col.push_back(j);
      c.val.push_back(1.0 + extra(gen));
      df[static_cast<size_t>(j)] += 1;
    }
    c.ptr.push_back(static_cast<int64_t>(c.col.size()));
  }
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int64_t e = c.ptr[static_cast<size_t>(i)]; e < c.ptr[static_cast<size_t>(i) + 1]; ++e) {
      double &v = c.val[static_cast<size_t>(e)];
      v *= std::log(static_cast<double>(n) / df[static_cast<size_t>(c.col[static_cast<size_t>(e)])]);
      s += v * v;
    }
    for (int64_t e = c.ptr[static_cast<size_t>(i)]; e < c.ptr[static_cast<size_t>(i) + 1]; ++e)
      c.val[static_cast<size_t>(e)] /= std::sqrt(s);
  }
  return c;
}

// The potential of the k seeds picks: every row's squared distance to its
// nearest seed, |x|^2 - 2 x.c + |c|^2, summed.
template <class Rows>
double potential(const Rows &rows, const int *picks, int k) {
  std::vector<double> seeds(static_cast<size_t>(k) * rows.p, 0.0), cc(static_cast<size_t>(k));
  for (int q = 0; q < k; ++q) {
    rows.add(picks[q], &seeds[static_cast<size_t>(q) * rows.p]);
    cc[static_cast<size_t>(q)] = rows.sqnorm(picks[q]);
  }
  double total = 0.0;
  for (int i = 0; i < rows.n; ++i) {
    double best = INFINITY;
    for (int q = 0; q < k; ++q) {
      const double d = rows.sqnorm(i) - 2.0 * rows.dot(i, &seeds[static_cast<size_t>(q) * rows.p]) +
                       cc[static_cast<size_t>(q)];
      best = std::min(best, d);
    }
    total += std::max(best, 0.0);
  }
  return total;
}

// Both criteria of a labelling, from the rows of the store and the labels.
template <class Rows>
Quality labelled_quality(const Rows &rows, const std::vector<int> &labels, int k) {
  std::vector<double> s(static_cast<size_t>(k) * rows.p, 0.0);
  std::vector<int> m(static_cast<size_t>(k), 0);
  for (int i = 0; i < rows.n; ++i) {
    m[static_cast<size_t>(labels[static_cast<size_t>(i)])] += 1;
    rows.add(i, &s[static_cast<size_t>(labels[static_cast<size_t>(i)]) * rows.p]);
  }
  Quality q;
  for (int l = 0; l < k; ++l) {
    double ss = 0.0;
    for (int j = 0; j < rows.p; ++j)
      ss += s[static_cast<size_t>(l) * rows.p + j] * s[static_cast<size_t>(l) * rows.p + j];
    if (m[static_cast<size_t>(l)] > 0) q.wss += m[static_cast<size_t>(l)] - ss / m[static_cast<size_t>(l)];
    q.cosine += std::sqrt(ss);
  }
  return q;
}

// The seedings alone at every thread count, then the whole fits.
template <class Rows, class Fit>
void run(const Rows &rows, int k, int nstart, const std::vector<int> &thread_counts, Fit fit) {
  const int n = rows.n, p = rows.p;
  std::vector<int> first_picks;
  for (int threads : thread_counts) {
    std::vector<int> picks(static_cast<size_t>(nstart) * k, -1);
    orv::pipeline::SpreadWork scratch;
    if (!scratch.obtain(n, p, k, "bench_seeding")) return;
    standin::seed_uniform(7);
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    for (int s = 0; s < nstart && ok; ++s)
      ok = orv::pipeline::seed_by_spread(rows, k, ORV_RULE_CRITERION,
                                         picks.data() + static_cast<size_t>(s) * k, scratch,
                                         orv::clamp_threads(threads));
    const double t = seconds_since(t0), cpu = cpu_seconds() - cpu0;
    double mean_potential = 0.0;
    for (int s = 0; s < nstart; ++s)
      mean_potential += potential(rows, picks.data() + static_cast<size_t>(s) * k, k) / nstart;
    if (first_picks.empty()) first_picks = picks;
    std::printf("seeding  threads %2d  %8.3f s (cpu %8.3f s)  %s  mean potential %.6f  seeds %s\n",
                threads, t, cpu, ok ? "ok" : "FAILED", mean_potential,
                picks == first_picks ? "same" : "DIFFER");
  }
  const char *no_fits = std::getenv("ORVANE_BENCH_NO_FITS");
  if (no_fits != nullptr && std::strcmp(no_fits, "1") == 0) return;
  for (int threads : thread_counts) {
    std::vector<int> labels(static_cast<size_t>(n));
    int passes = 0, status = 0, ifault = 0;
    standin::seed_uniform(7);
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    fit(threads, labels, &status, &ifault, &passes);
    const double t = seconds_since(t0), cpu = cpu_seconds() - cpu0;
    const Quality q = labelled_quality(rows, labels, k);
    std::printf("fit      threads %2d  %8.3f s (cpu %8.3f s)  status %d ifault %d  passes %3d  "
                "wss %.6f  sum|S| %.6f\n",
                threads, t, cpu, status, ifault, passes, q.wss, q.cosine);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const std::string name = argc > 1 ? argv[1] : "E";
  const int nstart = argc > 2 ? std::atoi(argv[2]) : 10;
  std::vector<int> thread_counts;
  for (int a = 3; a < argc; ++a) thread_counts.push_back(std::atoi(argv[a]));
  if (thread_counts.empty()) thread_counts = {1, 4, 8, 15};

  if (name == "S") {
    const int k = 20;
    Corpus c = make_corpus(60000, 40000, 100, k, 2000, 0.5);
    std::vector<double> ss(static_cast<size_t>(c.n));
    hw::SparseRows::squares(c.ptr.data(), c.val.data(), c.n, ss.data());
    const hw::SparseRows rows{c.ptr.data(), c.col.data(), c.val.data(), c.n, c.p, ss.data()};
    std::printf("case S: sparse n %d, p %d, k %d, %lld entries, nstart %d\n", c.n, c.p, k,
                static_cast<long long>(c.ptr.back()), nstart);
    run(rows, k, nstart, thread_counts,
        [&](int threads, std::vector<int> &labels, int *status, int *ifault, int *passes) {
          std::vector<double> cbuf(static_cast<size_t>(k) * c.p);
          std::vector<double *> cen(static_cast<size_t>(k) + 1, nullptr);
          for (int l = 0; l < k; ++l) cen[static_cast<size_t>(l)] = &cbuf[static_cast<size_t>(l) * c.p];
          std::vector<int> sizes(static_cast<size_t>(k));
          std::vector<double> rbar(static_cast<size_t>(k));
          double crit = 0.0;
          *status = orv::fit_sparse(c.n, c.p, c.ptr.data(), c.col.data(), c.val.data(), cen.data(),
                                    k, labels.data(), 100, rbar.data(), sizes.data(), nstart,
                                    ORV_START_SPREAD, ORV_RULE_CRITERION, ifault, &crit, threads,
                                    0, passes);
        });
    return 0;
  }

  int n = 50000, p = 500, k = 50;
  double spread = 0.35;
  if (name == "C") {
    n = 200000, p = 100, k = 20, spread = 0.20;
  } else if (name == "A") {
    n = 100000, p = 50, k = 10;
  } else if (name != "E" && std::sscanf(name.c_str(), "%d,%d,%d,%lf", &n, &p, &k, &spread) != 4) {
    std::fprintf(stderr, "unknown case %s\n", name.c_str());
    return 2;
  }
  std::mt19937 gen(1);
  std::normal_distribution<double> z(0.0, 1.0);
  const std::vector<double> axes = unit_axes(gen, z, k, p);
  std::vector<double> block;
  std::vector<double *> x;
  rows_around_axes(gen, z, axes, n, p, k, spread, block, x);
  std::vector<double> ss(static_cast<size_t>(n));
  hw::DenseRows::squares(x.data(), n, p, ss.data());
  const hw::DenseRows rows{x.data(), n, p, ss.data()};
  std::printf("case %s: dense n %d, p %d, k %d, spread %g, nstart %d, data %.0f MB\n", name.c_str(),
              n, p, k, spread, nstart, 8.0 * n * p / 1e6);
  run(rows, k, nstart, thread_counts,
      [&](int threads, std::vector<int> &labels, int *status, int *ifault, int *passes) {
        std::vector<double> cbuf(static_cast<size_t>(k) * p);
        std::vector<double *> cen(static_cast<size_t>(k) + 1, nullptr);
        for (int l = 0; l < k; ++l) cen[static_cast<size_t>(l)] = &cbuf[static_cast<size_t>(l) * p];
        std::vector<int> sizes(static_cast<size_t>(k));
        std::vector<double> rbar(static_cast<size_t>(k));
        double crit = 0.0;
        int reseeded = 0;
        *status = orv::fit_rule(x.data(), n, p, cen.data(), k, labels.data(), 100, rbar.data(),
                                sizes.data(), nstart, ORV_START_SPREAD, ORV_RULE_CRITERION, ifault,
                                &crit, &reseeded, threads, 0, passes);
      });
  return 0;
}
