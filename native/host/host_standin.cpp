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
long g_leaked = 0;  // blocks still live at earlier resets since clear_leaked()
std::vector<void *> g_transient;
std::vector<double> g_stream;
size_t g_stream_pos = 0;
unsigned long long g_state = 0x9E3779B97F4A7C15ULL;
long g_draws = 0, g_gets = 0, g_puts = 0;
bool g_interrupt = false;
long g_interrupt_countdown = 0;  // polls left before an interrupt arrives; 0: none scheduled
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
long allocations_leaked() { return g_leaked; }
void clear_leaked() { g_leaked = 0; }
void reset_allocations() {
  // Blocks the library still holds are not forgotten: a test that resets
  // between runs would otherwise hide every leak before its last reset.
  g_leaked += g_live;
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
void set_interrupt_after(long polls) { g_interrupt_countdown = polls > 0 ? polls : 0; }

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
  g_interrupt_countdown = 0;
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

// I_nu(x), or exp(-x) I_nu(x) with expo 2, from the C++17 library.  Orders
// below 0 follow I_-a = I_a + (2/pi) sin(a pi) K_a.  The scaled form never
// multiplies an overflowed I by a vanished exp(-x): it is taken in double up
// to x = 700, in long double (whose range holds exp(x) to about 11000) up to
// x = 11000, and beyond from the large-argument series when nu^2 <= x, else
// from the uniform large-order expansion.  Any failure of the library gives NaN.
double Rf_bessel_i(double x, double nu, double expo) {
  if (std::isnan(x) || std::isnan(nu)) return x + nu;
  if (x < 0) return NAN;
  const bool scaled = expo == 2;
  const long double pi = 3.141592653589793238462643383279502884L;
  auto scaled_i = [pi](double a, double z) -> double {
    if (z <= 700) return std::cyl_bessel_i(a, z) * std::exp(-z);
    const long double la = a, lz = z;
    if (z <= 11000) return static_cast<double>(std::cyl_bessel_il(la, lz) * std::exp(-lz));
    if (la * la <= lz) {  // sum (-1)^k prod_j (4a^2 - (2j-1)^2) / (k! (8z)^k)
      long double sum = 1, term = 1;
      for (int k = 1; k < 200; ++k) {
        long double next = -term * (4 * la * la - (2.0L * k - 1) * (2.0L * k - 1)) / (8.0L * k * lz);
        if (std::fabs(next) > std::fabs(term)) break;
        term = next;
        sum += term;
        if (std::fabs(term) < 1e-21L * std::fabs(sum)) break;
      }
      return static_cast<double>(sum / std::sqrt(2 * pi * lz));
    }
    // Debye: I_a(a w) ~ exp(a eta) / (sqrt(2 pi a) (1 + w^2)^(1/4)) sum_k u_k(t) / a^k,
    // t = 1/sqrt(1 + w^2), u_{k+1} = t^2 (1 - t^2) u_k' / 2 + (1/8) int_0^t (1 - 5 s^2) u_k.
    const int kTerms = 10, kDeg = 3 * kTerms + 4;
    long double u[kDeg] = {1}, next[kDeg];
    const long double w = lz / la, s = std::sqrt(1 + w * w), t = 1 / s;
    long double sum = 0, apow = 1;
    for (int k = 0; k <= kTerms; ++k) {
      long double uk = 0;
      for (int j = kDeg - 1; j >= 0; --j) uk = uk * t + u[j];
      sum += uk / apow;
      apow *= la;
      for (int j = 0; j < kDeg; ++j) next[j] = 0;
      for (int j = 0; j + 3 < kDeg; ++j) {
        if (u[j] == 0) continue;
        next[j + 1] += 0.5L * j * u[j] + u[j] / (8.0L * (j + 1));
        next[j + 3] += -0.5L * j * u[j] - 5 * u[j] / (8.0L * (j + 3));
      }
      for (int j = 0; j < kDeg; ++j) u[j] = next[j];
    }
    // a eta - z = a (sqrt(1 + w^2) - w + log(w / (1 + sqrt(1 + w^2))))
    long double expo_part = la * (1 / (s + w) + std::log(w / (1 + s)));
    return static_cast<double>(std::exp(expo_part) / (std::sqrt(2 * pi * la) * std::sqrt(s)) * sum);
  };
  try {
    double a = nu < 0 ? -nu : nu;
    double v = scaled ? scaled_i(a, x) : std::cyl_bessel_i(a, x);
    if (nu < 0 && a != std::floor(a)) {
      double k = std::cyl_bessel_k(a, x);
      double factor = static_cast<double>(2 / pi * std::sin(pi * static_cast<long double>(a)));
      v += scaled ? factor * (k * std::exp(-x)) : factor * k;
    }
    return v;
  } catch (...) {
    return NAN;
  }
}

void R_CheckUserInterrupt(void) {
  if (g_interrupt) {
    g_interrupt = false;
    Rf_error("interrupted");
  }
}

int orvane_host_interrupt_pending(void) {
  if (g_interrupt_countdown > 0 && --g_interrupt_countdown == 0) g_interrupt = true;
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
