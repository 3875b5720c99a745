// The console level of a fit, its sink, and the progress of its descents.
#include "trace.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "host.h"

namespace orv_trace {

namespace {

using Clock = std::chrono::steady_clock;

// A sink hears of the progress this often (it may show less of it); the
// console without one about once a second.
constexpr auto kSinkInterval = std::chrono::milliseconds(100);
constexpr auto kConsoleInterval = std::chrono::seconds(1);

int g_level = kLibrary;
const Sink *g_sink = nullptr;
bool g_stopped = false;

// The descents under way: counted by any thread, reported by the calling one.
std::atomic<int> g_done{0};
std::atomic<double> g_best{std::numeric_limits<double>::quiet_NaN()};
int g_total = 0;
bool g_higher = false;
int g_reported = -1;
Clock::time_point g_last;

// Lines said on another thread wait here for the calling thread.
std::mutex g_held_mutex;
std::string g_held;
std::atomic<bool> g_any_held{false};

bool on_calling_thread() {
#ifdef _OPENMP
  return omp_get_thread_num() == 0 && omp_get_level() <= 1;
#else
  return true;
#endif
}

void emit(const char *text) {
  if (g_sink == nullptr) {
    REprintf("%s", text);
    return;
  }
  if (!g_stopped && !g_sink->line(g_sink->data, text)) g_stopped = true;
}

// The held lines, said in the order they came.
void flush_held() {
  if (!g_any_held.load(std::memory_order_acquire)) return;
  std::string lines;
  {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    lines.swap(g_held);
    g_any_held.store(false, std::memory_order_release);
  }
  size_t from = 0;
  while (from < lines.size()) {
    size_t to = lines.find('\n', from);
    to = to == std::string::npos ? lines.size() : to + 1;
    emit(lines.substr(from, to - from).c_str());
    from = to;
  }
}

void say(const char *text) {
  if (on_calling_thread()) {
    flush_held();
    emit(text);
    return;
  }
  std::lock_guard<std::mutex> lock(g_held_mutex);
  g_held += text;
  g_any_held.store(true, std::memory_order_release);
}

void say_formatted(const char *format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  say(text);
}

void report_progress(int done, bool last) {
  g_reported = done;
  g_last = Clock::now();
  if (g_sink == nullptr) {
    REprintf("orvane: descents done: %d of %d\n", done, g_total);
    return;
  }
  if (g_stopped) return;
  const double best = g_best.load(std::memory_order_relaxed);
  if (!g_sink->progress(g_sink->data, done, g_total, best, last)) g_stopped = true;
}

}  // namespace

int level() { return g_level; }

Scope::Scope(int level, const Sink *sink) : previous_(g_level), previous_sink_(g_sink) {
  g_level = level;
  g_total = 0;
  if (sink != nullptr) {
    g_sink = sink;
    g_stopped = false;
  }
  g_last = Clock::now();
}

Scope::~Scope() {
  if (on_calling_thread()) flush_held();
  // A sink's request to end the fit ends with the fit.
  if (g_sink != previous_sink_) g_stopped = false;
  g_level = previous_;
  g_sink = previous_sink_;
}

void report(const char *format, ...) {
  if (g_level == 0) return;
  va_list args;
  va_start(args, format);
  say_formatted(format, args);
  va_end(args);
}

void finished_random_starts() {
  if (g_level != 0) say("Finished Random Starts\n");
}

void step(const char *format, ...) {
  if (g_level < 2) return;
  va_list args;
  va_start(args, format);
  say_formatted(format, args);
  va_end(args);
}

void begin_descents(int total, bool higher_is_better) {
  g_done.store(0, std::memory_order_relaxed);
  g_best.store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
  g_total = total;
  g_higher = higher_is_better;
  g_reported = 0;
  g_last = Clock::now();
}

void descent_done(double value, bool kept) {
  if (kept && !std::isnan(value)) {
    double best = g_best.load(std::memory_order_relaxed);
    while ((std::isnan(best) || (g_higher ? value > best : value < best)) &&
           !g_best.compare_exchange_weak(best, value, std::memory_order_relaxed)) {
    }
  }
  g_done.fetch_add(1, std::memory_order_relaxed);
}

void end_descents() {
  if (g_level >= 1 && g_total > 0) {
    flush_held();
    const int done = g_done.load(std::memory_order_relaxed);
    if (g_level >= 2)
      for (int count = g_reported + 1; count < done && !g_stopped; ++count)
        report_progress(count, false);
    report_progress(done, true);
  }
  g_total = 0;
}

bool poll() {
  if (g_stopped) return false;
  flush_held();
  if (g_level < 1 || g_total <= 0) return !g_stopped;
  const auto now = Clock::now();
  // The last count is end_descents' to report, once.
  int done = g_done.load(std::memory_order_relaxed);
  if (done >= g_total) done = g_total - 1;
  const bool changed = done != g_reported;
  const auto since = now - g_last;
  bool due;
  if (g_level >= 2)
    due = changed || since >= kConsoleInterval;
  else if (g_sink != nullptr)
    due = since >= kSinkInterval;
  else
    due = changed && since >= kConsoleInterval;
  if (!due) return !g_stopped;
  // Step by step, every descent done since the last report has its own.
  for (int count = g_level >= 2 && changed ? g_reported + 1 : done; count <= done && !g_stopped;
       ++count)
    report_progress(count, false);
  return !g_stopped;
}

bool stopped() { return g_stopped; }

}  // namespace orv_trace
