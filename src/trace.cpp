// The console level of a fit, and its throttled progress lines.
#include "trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "host.h"

namespace orv_trace {

namespace {

int g_level = kLibrary;
std::chrono::steady_clock::time_point g_last;

}  // namespace

int level() { return g_level; }

Scope::Scope(int level) : previous_(g_level) {
  g_level = level;
  g_last = std::chrono::steady_clock::now();
}

Scope::~Scope() { g_level = previous_; }

void report(const char *format, ...) {
  if (g_level == 0) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  REprintf("%s", text);
}

void finished_random_starts() {
  if (g_level != 0) REprintf("Finished Random Starts\n");
}

void progress(const char *what, int done, int total, bool force) {
  if (g_level < 1) return;
  const auto now = std::chrono::steady_clock::now();
  if (g_level == 1 && !force && now - g_last < std::chrono::seconds(1)) return;
  g_last = now;
  REprintf("orvane: %s %d of %d\n", what, done, total);
}

}  // namespace orv_trace
