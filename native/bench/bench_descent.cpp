// Times descents of the exact rules on generated directions and prints,
// beside every time, the optimal-transfer passes of the kept descent, the
// time per pass and the quality reached (the within-cluster sum of squares
// of the unit rows and the sum of the resultant lengths, both from the
// labels, the same for every setting).  Every setting of a case makes the
// same work: the same data, the same starts, the same number of descents.
//
//   bench_descent CASE [nstart [threads... ]]
//     CASE: A (100k x 50, k 10), D (1M x 20, k 10), C (200k x 100, k 20),
//     E (50k x 500, k 50), or n,p,k,spread; rows: unit axes plus normal
//     noise of sd spread (0.35, C 0.20) in each coordinate, scaled to unit
//     length; rule from ORVANE_BENCH_RULE (criterion, cosine)
//
// Beside every time it prints the peak resident memory the fit added to the
// process: VmHWM after the fit less VmRSS before it (the data loaded), the
// high-water mark reset before each fit through /proc/self/clear_refs, so
// that each thread count of one run gets its own figure.  Memory an earlier
// fit freed but the allocator kept counts as held before the next fit: for
// clean figures run one thread count a process.
//
// Pin it (taskset) and say how busy the machine was: the figures are wall
// times.
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "counted_fits.h"
#include "host_standin.h"
#include "bench_data.h"
#include "orvane.h"

namespace {

// CPU seconds of the whole process so far (all its threads): on a shared
// machine they move less than the wall time, which waits for the cores.
double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// A field of /proc/self/status (VmRSS, VmHWM) in MB, or -1 where there is
// none.
double status_mb(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, key.size(), key) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  return -1.0;
}

// Sets the high-water mark of the resident memory back to the present
// resident memory; false where the kernel does not offer it.
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace

int main(int argc, char **argv) {
  const std::string name = argc > 1 ? argv[1] : "A";
  int n = 100000, p = 50, k = 10;
  double spread = 0.35;
  if (name == "D") {
    n = 1000000, p = 20, k = 10;
  } else if (name == "C") {
    n = 200000, p = 100, k = 20, spread = 0.20;
  } else if (name == "E") {
    n = 50000, p = 500, k = 50;
  } else if (name != "A" &&
             std::sscanf(name.c_str(), "%d,%d,%d,%lf", &n, &p, &k, &spread) != 4) {
    std::fprintf(stderr, "unknown case %s\n", name.c_str());
    return 2;
  }
  const int nstart = argc > 2 ? std::atoi(argv[2]) : 1;
  std::vector<int> thread_counts;
  for (int a = 3; a < argc; ++a) thread_counts.push_back(std::atoi(argv[a]));
  if (thread_counts.empty()) thread_counts.push_back(1);
  const char *rule_name = std::getenv("ORVANE_BENCH_RULE");
  const int rule = rule_name != nullptr && std::strcmp(rule_name, "cosine") == 0
                       ? ORV_RULE_COSINE
                       : ORV_RULE_CRITERION;

  std::mt19937 gen(1);
  std::normal_distribution<double> z(0.0, 1.0);
  const std::vector<double> axes = unit_axes(gen, z, k, p);
  std::vector<double> block(static_cast<size_t>(n) * p);
  std::vector<double *> x;
  rows_around_axes(gen, z, axes, n, p, k, spread, block, x);
  std::printf("case %s: n %d, p %d, k %d, spread %g, rule %s, nstart %d, data %.0f MB, "
              "resident %.0f MB\n",
              name.c_str(), n, p, k, spread, rule == ORV_RULE_COSINE ? "cosine" : "criterion",
              nstart, 8.0 * n * p / 1e6, status_mb("VmRSS"));
  for (int threads : thread_counts) {
    std::vector<double> cbuf(static_cast<size_t>(k) * p);
    std::vector<double *> c(static_cast<size_t>(k) + 1, nullptr);
    for (int l = 0; l < k; ++l) c[static_cast<size_t>(l)] = &cbuf[static_cast<size_t>(l) * p];
    std::vector<int> labels(static_cast<size_t>(n)), sizes(static_cast<size_t>(k));
    std::vector<double> rbar(static_cast<size_t>(k));
    int ifault = 0, reseeded = 0, passes = 0;
    double crit = 0.0;
    standin::seed_uniform(7);
    const double rss0 = status_mb("VmRSS");
    const bool peak_known = reset_peak();
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int status = orv::fit_rule(x.data(), n, p, c.data(), k, labels.data(), 100, rbar.data(),
                                     sizes.data(), nstart, ORV_START_RANDOM, rule, &ifault, &crit,
                                     &reseeded, threads, 0, &passes);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    const double peak = status_mb("VmHWM");
    const Quality q = quality(x, p, labels, k);
    std::printf("threads %2d  %8.3f s (cpu %8.3f s)  status %d ifault %d  passes %3d  "
                "%7.2f ms/pass  adds %6.1f MB  wss %.6f  sum|S| %.6f\n",
                threads, t, cpu, status, ifault, passes,
                nstart == 1 && passes > 0 ? 1e3 * t / passes : 0.0,
                peak_known && peak >= 0.0 ? peak - rss0 : -1.0, q.wss, q.cosine);
  }
  return 0;
}
