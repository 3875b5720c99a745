// The thread counts of the library's parallel regions (see threads.h).
#include "threads.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>
#endif
#ifdef _OPENMP
#include <omp.h>
#endif

namespace orv {

namespace {

std::atomic<bool> in_forked_child{false};
std::atomic<double> work_per_thread{kWorkPerThread};
#if !defined(_WIN32)
// The process that called watch_forks: any other process running this code
// was made from it by fork() (a fallback where no fork handler is
// registered).
std::atomic<long> watching_process{0};
#endif

#if defined(__linux__)
// Room for the affinity mask of 8192 CPUs, the most a Linux kernel is built
// for; a larger kernel mask makes the call fail and the online count stands.
constexpr int kMaskCpus = 8192;
constexpr int kMaskWords = kMaskCpus / (8 * static_cast<int>(sizeof(unsigned long)));

int affinity_cpus() {
  unsigned long mask[kMaskWords] = {};
  if (sched_getaffinity(0, sizeof mask, reinterpret_cast<cpu_set_t *>(mask)) != 0) return 0;
  int count = 0;
  for (int w = 0; w < kMaskWords; ++w) count += __builtin_popcountl(mask[w]);
  return count;
}
#endif

int online_cpus() {
#if defined(_SC_NPROCESSORS_ONLN)
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return online > INT_MAX ? INT_MAX : static_cast<int>(online);
#endif
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 && hardware <= INT_MAX ? static_cast<int>(hardware) : 1;
}

int min_positive(int a, int b) { return b > 0 && b < a ? b : a; }

#if defined(__GLIBC__)
// Before fork(): the calling thread's OpenMP team threads, idle between
// regions, are released, so that the child's first parallel region creates
// threads of its own instead of waiting for threads that fork() did not
// copy.  libgomp keeps such a pool for every thread that opened a region;
// LLVM's runtime mends itself after fork and is left alone.  Called inside
// a region the release does nothing (the child then runs on one thread by
// default, as always).
void before_fork() {
#if defined(_OPENMP) && defined(__GNUC__) && __GNUC__ >= 9 && !defined(__clang__) && \
    !defined(__INTEL_COMPILER) && !defined(__INTEL_LLVM_COMPILER)
  if (omp_get_level() == 0) omp_pause_resource_all(omp_pause_hard);
#endif
}

void in_child() { in_forked_child.store(true, std::memory_order_relaxed); }
#endif

}  // namespace

int parse_thread_count(const char *value) {
  if (value == nullptr) return 0;
  while (*value == ' ' || *value == '\t') ++value;
  if (*value < '0' || *value > '9') return 0;
  errno = 0;
  char *end = nullptr;
  const long count = std::strtol(value, &end, 10);
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' && *end != ',') return 0;
  if (count < 1) return 0;
  if (errno == ERANGE || count > INT_MAX) return INT_MAX;
  return static_cast<int>(count);
}

int usable_cpus() {
  int cpus = 0;
#if defined(__linux__)
  cpus = affinity_cpus();
#endif
  if (cpus < 1) cpus = online_cpus();
  return cpus < 1 ? 1 : cpus;
}

int thread_limit() {
  int limit = min_positive(kMaxThreads, usable_cpus());
  limit = min_positive(limit, parse_thread_count(std::getenv("OMP_THREAD_LIMIT")));
#ifdef _OPENMP
  limit = min_positive(limit, omp_get_thread_limit());
#endif
  return limit < 1 ? 1 : limit;
}

int clamp_threads(int requested) {
  if (requested <= 1) return 1;
  const int limit = thread_limit();
  return requested < limit ? requested : limit;
}

double set_work_per_thread(double work) {
  return work_per_thread.exchange(work >= 0.0 ? work : kWorkPerThread);
}

int region_threads(int requested, double work) {
  const double grain = work_per_thread.load(std::memory_order_relaxed);
  if (requested <= 1 || !(work >= 2.0 * grain)) return 1;
  int cap = kMaxThreads;
  if (work < grain * kMaxThreads) cap = static_cast<int>(work / grain);  // threads it feeds
  return clamp_threads(requested < cap ? requested : cap);
}

int default_threads() {
  if (forked_child()) return 1;
  const int asked = parse_thread_count(std::getenv("OMP_NUM_THREADS"));
  if (asked > 0) return clamp_threads(asked);
  const int half = usable_cpus() / 2;
  return clamp_threads(half < 1 ? 1 : half);
}

bool forked_child() {
  if (in_forked_child.load(std::memory_order_relaxed)) return true;
#if !defined(_WIN32)
  const long watching = watching_process.load(std::memory_order_relaxed);
  return watching != 0 && watching != static_cast<long>(getpid());
#else
  return false;
#endif
}

// glibc drops the handlers of a shared library when it is unloaded; where
// that is not assured, none is registered and the process number tells a
// child.
void watch_forks() {
#if !defined(_WIN32)
  static std::atomic<bool> registered{false};
  if (registered.exchange(true)) return;
  watching_process.store(static_cast<long>(getpid()), std::memory_order_relaxed);
#if defined(__GLIBC__)
  pthread_atfork(before_fork, nullptr, in_child);
#endif
#endif
}

}  // namespace orv
