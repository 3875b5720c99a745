// A small stand-in for the R entry points the library calls, so that the
// library builds and runs without an R process.  It is ours: the behaviour
// follows what the library relies on (REprintf prints, R_alloc memory lives
// until the host call ends, Rf_error does not return, unif_rand is strictly
// inside (0, 1)), plus controls that tests need.
#include "host_standin.h"

#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The prototypes the library sees (src/host.h, standalone branch).
#define ORVANE_STANDALONE 1
#include "../../src/host.h"

namespace {

std::string g_printed;
std::string g_last_error;
long g_fail_at = 0;      // fail the allocation with this serial number
bool g_fail_onward = false;
long g_alloc_serial = 0;  // allocations attempted since the last reset
long g_made = 0;
long g_live = 0;
std::vector<void *> g_transient;
std::vector<double> g_stream;
size_t g_stream_pos = 0;
unsigned long long g_state = 0x9E3779B97F4A7C15ULL;
long g_draws = 0, g_gets = 0, g_puts = 0;
bool g_interrupt = false;
std::vector<std::jmp_buf *> g_catchers;

double generator_next() {
  // splitmix64, 53-bit mantissa, kept away from 0 and 1.
  unsigned long long z = (g_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  double u = (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  return u;
}

bool should_fail() {
  ++g_alloc_serial;
  if (g_fail_at <= 0) return false;
  return g_fail_onward ? g_alloc_serial >= g_fail_at : g_alloc_serial == g_fail_at;
}

}  // namespace

namespace standin {

std::string printed() { return g_printed; }
void clear_printed() { g_printed.clear(); }

void fail_allocation(long n) {
  g_fail_at = n <= 0 ? 0 : g_alloc_serial + n;
  g_fail_onward = false;
}
void fail_from(long n) {
  g_fail_at = n <= 0 ? 0 : g_alloc_serial + n;
  g_fail_onward = true;
}
long allocations_made() { return g_made; }
long allocations_live() { return g_live; }
void reset_allocations() {
  g_fail_at = 0;
  g_fail_onward = false;
  g_alloc_serial = 0;
  g_made = 0;
  g_live = 0;
}

void set_uniform_stream(const std::vector<double> &values) {
  g_stream = values;
  g_stream_pos = 0;
}
void seed_uniform(unsigned long long seed) { g_state = seed ^ 0x9E3779B97F4A7C15ULL; }
long uniform_draws() { return g_draws; }
long get_state_calls() { return g_gets; }
long put_state_calls() { return g_puts; }

void set_interrupt_pending(bool pending) { g_interrupt = pending; }
bool interrupt_pending() { return g_interrupt; }

std::string last_error() { return g_last_error; }

bool call_catching_error(void (*fn)(void *), void *arg) {
  std::jmp_buf here;
  g_catchers.push_back(&here);
  if (setjmp(here) != 0) {
    g_catchers.pop_back();
    return false;
  }
  fn(arg);
  g_catchers.pop_back();
  return true;
}

void release_transient() {
  for (void *p : g_transient) std::free(p);
  g_transient.clear();
}

void reset() {
  clear_printed();
  g_last_error.clear();
  reset_allocations();
  release_transient();
  g_stream.clear();
  g_stream_pos = 0;
  g_state = 0x9E3779B97F4A7C15ULL;
  g_draws = g_gets = g_puts = 0;
  g_interrupt = false;
}

}  // namespace standin

extern "C" {

void REprintf(const char *format, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, format);
  int len = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (len < 0) return;
  if (static_cast<size_t>(len) < sizeof buf) {
    g_printed.append(buf, static_cast<size_t>(len));
  } else {
    std::vector<char> big(static_cast<size_t>(len) + 1);
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    g_printed.append(big.data(), static_cast<size_t>(len));
  }
}

char *R_alloc(size_t n, int size) {
  size_t bytes = n * static_cast<size_t>(size > 0 ? size : 1);
  void *p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) {
    Rf_error("cannot allocate memory block of size %zu", bytes);
  }
  g_transient.push_back(p);
  return static_cast<char *>(p);
}

[[noreturn]] void Rf_error(const char *format, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  g_last_error = buf;
  if (g_catchers.empty()) {
    std::fprintf(stderr, "Error: %s\n", buf);
    std::abort();
  }
  std::longjmp(*g_catchers.back(), 1);
}

void GetRNGstate(void) { ++g_gets; }
void PutRNGstate(void) { ++g_puts; }

double unif_rand(void) {
  ++g_draws;
  if (g_stream_pos < g_stream.size()) return g_stream[g_stream_pos++];
  return generator_next();
}

double Rf_bessel_i(double x, double nu, double expo) {
  if (std::isnan(x) || std::isnan(nu)) return x + nu;
  if (x < 0 || nu < 0) return NAN;
  double v = std::cyl_bessel_i(nu, x);
  return expo == 2 ? v * std::exp(-x) : v;
}

void R_CheckUserInterrupt(void) {
  if (g_interrupt) {
    g_interrupt = false;
    Rf_error("interrupted");
  }
}

int orvane_host_interrupt_pending(void) {
  if (!g_interrupt) return 0;
  g_interrupt = false;
  return 1;
}

void *orvane_host_malloc(size_t size) {
  if (should_fail()) return nullptr;
  void *p = std::malloc(size);
  if (p != nullptr) {
    ++g_made;
    ++g_live;
  }
  return p;
}

void orvane_host_free(void *ptr) {
  if (ptr == nullptr) return;
  --g_live;
  std::free(ptr);
}

}  // extern "C"
