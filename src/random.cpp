// The library's own random source and the deviates built on it.
//
// Integer source.  Every deviate assumes a source of integers uniform on
// exactly 0 ... 32767 (15 bits), with the basic uniform U = (r + 0.5) * 2^-15
// strictly inside (0, 1): its extreme values are 1/65536 and 65535/65536, so
// log(U), log(1 - U) and 1/U are always finite.  The runtime library's rand()
// may cover a wider range (0 ... 2^31 - 1 with glibc), so the source takes the
// 15 highest-order bits of each rand() value: the result is still seeded by
// srand(), takes one rand() value per integer, and is uniform on 0 ... 32767
// whenever rand() is uniform on 0 ... RAND_MAX with RAND_MAX + 1 a power of
// two.  The high-order bits are used because the low-order bits of additive
// generators such as glibc's are the weakest.  Where RAND_MAX is 32767 the
// value is used as it stands.
//
// Cached normal deviate.  The polar method makes normal deviates in pairs; the
// second, unscaled, waits in rxxx1 while ixxx1 is 1.  Whichever of rnor, rlnorm
// and rstudent runs next consumes it, with its own mean and standard
// deviation.  Seeding leaves the cache alone.
//
// Parameters that are NaN or infinite.  Every deviate returns promptly for any
// parameter: no rejection loop runs on a parameter for which it could never
// accept, and the Poisson rejection method, whose test loses all precision at
// huge means, gives up after a bound on its rejections.  A NaN parameter gives NaN: the rejection-based deviates (rgamma,
// rbeta, rchisq, rf, rstudent) return it without a draw and leave the cached
// normal deviate alone, the closed forms carry it through their arithmetic
// and draw as usual.  The integer deviates rpois and rbin cannot return NaN
// and give INT_MIN instead, the integer NA of R, without a draw.  An infinite
// parameter gives the limit of the deviate where that limit exists, and NaN
// where it does not:
//   runir(a, b)       NaN when an end is infinite (no uniform on an unbounded
//                     interval); one draw as always
//   rnor, rlnorm      through the arithmetic: an infinite mean or sd gives an
//                     infinite deviate (0 from rlnorm at -Inf), NaN when the
//                     two infinities cancel
//   rpois(mu)         INT_MAX at +Inf (the saturated count), without a draw;
//                     also at every finite mean far beyond INT_MAX
//   rexp(rate)        0 at +Inf; +Inf at rate 0 (-Inf at -0); a negative
//                     rate (also -Inf) gives a value at or below 0 from the
//                     same formula
//   rcauchy, rncauchy through the arithmetic, like rnor
//   rgamma(a), rchisq(nu)   +Inf at +Inf, without a draw
//   rbeta(a, b)       1 when only a is +Inf, 0 when only b is, NaN when both
//                     are; no draw
//   rbin(n, p)        p = +Inf counts every trial and -Inf none, as any p
//                     above 1 or below 0 does
//   rweibull(k)       1 at +Inf (the limit), one draw
//   rf(nu1, nu2)      the limit law: chi-square(nu1)/nu1 when nu2 is +Inf,
//                     nu2/chi-square(nu2) when nu1 is, 1 without a draw when
//                     both are
//   rstudent(nu)      a standard normal deviate at +Inf (the limit law), no
//                     gamma draw
// -Inf, 0 and negative values follow each deviate's rule for parameters at or
// below 0: 0 without a draw for rpois, rgamma, rbeta, rchisq, rf, rstudent and
// rweibull (rbin: n at or below 0 gives 0).
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "host.h"
#include "orvane.h"

namespace {

constexpr int bits_of(unsigned long long v) { return v == 0 ? 0 : 1 + bits_of(v >> 1); }
constexpr unsigned long long kRandSpan = static_cast<unsigned long long>(RAND_MAX) + 1ULL;
static_assert(RAND_MAX >= 32767, "rand() must yield at least 15 bits");
static_assert((kRandSpan & (kRandSpan - 1ULL)) == 0ULL,
              "RAND_MAX + 1 must be a power of two for the 15-bit source to be uniform");
// Right shift that leaves the 15 highest-order bits of a rand() value.
constexpr int kSourceShift = bits_of(static_cast<unsigned long long>(RAND_MAX)) - 15;

constexpr double kTwoToMinus15 = 1.0 / 32768.0;  // exact
constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459046;

// The next integer of the source, 0 ... 32767.
inline int source_next() { return std::rand() >> kSourceShift; }

// U = (r + 0.5) * 2^-15 for the next integer r.
inline double uniform() { return (source_next() + 0.5) * kTwoToMinus15; }

double uniform_from_source(void *) { return uniform(); }

// Polar method: a normal deviate with the given mean and standard deviation;
// the other deviate of the pair is cached, unscaled.
double rnorpair(double mean, double sd) {
  double v1, v2, s;
  do {
    v1 = (uniform() * 2.0) - 1.0;
    v2 = (uniform() * 2.0) - 1.0;
    s = v1 * v1 + v2 * v2;
  } while (s > 1.0);
  const double f = std::sqrt((-2.0 * std::log(s)) / s);
  rxxx1 = v1 * f;
  ixxx1 = 1;
  return (v2 * f) * sd + mean;
}

// Takes the cached standard normal deviate when one waits, otherwise makes a
// pair and caches its second deviate.  Returns the standard deviate.
double standard_normal_from_cache() {
  if (ixxx1 != 0) {
    ixxx1 = 0;
    return rxxx1;
  }
  return rnorpair(0.0, 1.0);
}

}  // namespace

namespace orv_random_internal {

// Gamma deviate of shape a (a > 0, a != 1) and scale 1, drawing its uniforms
// from `draw`.  When logx is not NULL it receives log of the deviate, formed
// from the same uniforms, so that ratios of deviates can still be taken where
// a deviate underflows or overflows.
//
// Shapes below 1 use the GS method of Ahrens and Dieter, shapes above 1 the
// GKM3 method of Cheng and Feast.  Rejection goes on while the second uniform
// of the rejected pair is below 2, which it always is with the 15-bit source;
// a rejected pair with a larger second uniform can only come from a faulty
// source and ends the call.  Nothing with a destructor and no scratch is alive
// when that happens.  Neither method can be relied on to accept a pair for a
// shape that is NaN, infinite or negative (their constants are then NaN or out
// of their range, and some never accept), so such a shape gives NaN, and NaN
// in *logx, without a draw.  A shape of 0 (a half-degree of freedom that
// underflowed) accepts the first pair with the deviate 0 and log -Inf.
__attribute__((visibility("hidden"))) double rgam_from(double a, double (*draw)(void *),
                                                       void *state, double *logx) {
  if (!(a >= 0.0 && a < HUGE_VAL)) {
    if (logx != nullptr) *logx = NAN;
    return NAN;
  }
  double u2;
  if (a < 1.0) {
    const double b = (a + kE) / kE;
    do {
      const double u1 = draw(state);
      u2 = draw(state);
      if (u1 > 1.0 / b) {
        const double x = -std::log(((1.0 - u1) * b) / a);
        if (std::pow(x, a - 1.0) > u2) {
          if (logx != nullptr) *logx = std::log(x);
          return x;
        }
      } else {
        const double x = std::pow(u1 * b, 1.0 / a);
        if (std::exp(-x) > u2) {
          if (logx != nullptr) *logx = std::log(u1 * b) / a;
          return x;
        }
      }
    } while (u2 < 2.0);
  } else {
    const double c1 = a - 1.0;
    const double c2 = (a - 1.0 / (6.0 * a)) / c1;
    const double c3 = 2.0 / c1;
    const double c4 = 2.0 + c3;
    const double c5 = 1.0 / std::sqrt(a);
    do {
      double u1 = draw(state);
      u2 = draw(state);
      if (a > 2.5) u1 = (1.0 - 1.86 * u1) * c5 + u2;
      if (u1 <= 0.0 || u1 >= 1.0) continue;
      const double w = (c2 * u2) / u1;
      if ((c3 * u1 + w) + 1.0 / w <= c4 || (c3 * std::log(u1) - std::log(w)) + w < 1.0) {
        if (logx != nullptr) *logx = std::log(c1) + std::log(w);
        return c1 * w;
      }
    } while (u2 < 2.0);
  }
  Rf_error("Error in Gamma deviate generation.");
}

}  // namespace orv_random_internal

namespace {

double rgam(double a, double *logx) {
  return orv_random_internal::rgam_from(a, uniform_from_source, nullptr, logx);
}

// The standard gamma deviate of shape a > 0 as every exported routine forms
// it: exactly 1 is an exponential deviate from one draw; an infinite shape
// gives +Inf, the limit of the deviate, without a draw.
double standard_gamma(double a, double *logx) {
  if (std::isinf(a)) {
    if (logx != nullptr) *logx = HUGE_VAL;
    return HUGE_VAL;
  }
  if (a == 1.0) {
    const double x = -std::log(uniform());
    if (logx != nullptr) *logx = std::log(x);
    return x;
  }
  return rgam(a, logx);
}

// Chi-square deviate with nu degrees of freedom; a half-degree at or below 0
// (also one that underflows to 0) gives 0 without a draw, NaN gives NaN and
// +Inf gives +Inf, neither with a draw.
double chisq_deviate(double nu, double *logx) {
  if (std::isnan(nu)) {
    if (logx != nullptr) *logx = nu;
    return nu;
  }
  const double g = 0.5 * nu;
  if (g <= 0.0) {
    if (logx != nullptr) *logx = -HUGE_VAL;
    return 0.0;
  }
  double lg = 0.0;
  const double x = 2.0 * standard_gamma(g, logx != nullptr ? &lg : nullptr);
  if (logx != nullptr) *logx = std::log(2.0) + lg;
  return x;
}

inline bool out_of_range(double v) { return v == 0.0 || std::isinf(v); }

// A chi-square deviate over its finite degrees of freedom nu > 0, from the
// logarithms where the deviate or the quotient underflows or overflows.
double chisq_over_degrees(double nu) {
  double l = 0.0;
  const double x = chisq_deviate(nu, &l);
  const double r = x / nu;
  if (out_of_range(x) || out_of_range(r)) {
    const double e = std::exp(l - std::log(nu));
    if (!std::isnan(e)) return e;
  }
  return r;
}

// True with probability a / (a + b), from one draw, for shapes a, b > 0.  It
// settles the ratio of two gamma deviates of shapes a and b that have both
// underflowed past the range of their logarithms (shapes below about 1e-307,
// whose deviates are exp(-E/a) for an exponential E): the ratio is then 0 or
// unbounded, and the first deviate is the larger with this probability.
inline bool first_is_larger(double a, double b) { return uniform() < a / (a + b); }

// The count that stands for "no value" where an integer deviate has no draw
// to give: R's integer NA.
constexpr int kNoCount = INT_MIN;

// Rejections after which the Poisson rejection method gives up.  For means it
// can handle it accepts about two candidates in three (never more than a few
// dozen rejections in a row); beyond about 1e33 its acceptance test, a
// difference of terms near mu log mu, has lost every digit, and at some such
// means it rejects every candidate.
constexpr int kPoissonMaxRejections = 1000;

}  // namespace

extern "C" {

int ixxx1 = 0;
double rxxx1 = 0.0;

void setseed(int seed) { std::srand(static_cast<unsigned int>(seed)); }

int genseed(void) { return source_next(); }

double runi(void) { return uniform(); }

// A uniform deviate between a and b.  When b - a overflows (ends of opposite
// signs near the double range) it is formed as a weighted sum instead, which
// stays between the ends.
double runir(double a, double b) {
  const double u = uniform();
  if (!std::isfinite(a) || !std::isfinite(b)) return std::isnan(a) ? a : std::isnan(b) ? b : NAN;
  const double w = b - a;
  if (std::isinf(w)) return (1.0 - u) * a + u * b;
  return u * w + a;
}

int runii(int a, int b) {
  // The width is formed in 64 bits so that ranges wider than INT_MAX do not
  // overflow; a range given high end first is drawn from b to a, mirroring
  // runir.
  const double u = uniform();
  if (a <= b) {
    const double t = ((static_cast<long long>(b) - a) + 1.0) * u;
    return static_cast<int>(a + static_cast<long long>(std::floor(t)));
  }
  const double t = ((static_cast<long long>(a) - b) + 1.0) * u;
  return static_cast<int>(a - static_cast<long long>(std::floor(t)));
}

double rnor(double mean, double sd) {
  if (ixxx1 == 0) return rnorpair(mean, sd);
  ixxx1 = 0;
  return (sd * rxxx1) + mean;
}

int rpois(double mu) {
  if (std::isnan(mu)) return kNoCount;
  if (mu <= 0.0) return 0;
  if (mu < 30.0) {
    // Multiplication method: count uniforms until their product drops below e^-mu.
    const double limit = std::exp(-mu);
    double p = 1.0;
    int draws = 0;
    do {
      p = p * uniform();
      ++draws;
    } while (!(p < limit));
    return draws - 1;
  }
  // Rejection method PA of Atkinson, logistic envelope.
  const double c = 0.767 - 3.36 / mu;
  const double beta = kPi / std::sqrt(3.0 * mu);
  const double alpha = mu * beta;
  const double k = (std::log(c) - mu) - std::log(beta);
  const double logmu = std::log(mu + 1e-19);
  // From about 2.5e305 on (+Inf included) n log mu overflows for every
  // candidate, whose test is then NaN and never accepts; the count saturates.
  if (!std::isfinite(mu * logmu)) return INT_MAX;
  for (int rejected = 0; rejected < kPoissonMaxRejections; ++rejected) {
    double x;
    do {
      const double u = uniform();
      x = (alpha - std::log((1.0 - u) / u + 1e-19)) / beta;
    } while (x <= -0.5);
    // x + 0.5 > 0, so truncation is floor; kept in double so that a mean too
    // large for a 32-bit result cannot overflow the conversion.
    const double n = std::floor(x + 0.5);
    const double v = uniform();
    const double y = alpha - x * beta;
    const double e1 = 1.0 + std::exp(y);
    const double lhs = y + std::log(v / (e1 * e1) + 1e-19);
    const double rhs = (n * logmu + k) - std::lgamma(n + 1.0);
    if (lhs <= rhs) return n >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(n);
  }
  // Only a mean far beyond INT_MAX gets here: the count is its rounded value,
  // saturated.
  const double m = std::floor(mu + 0.5);
  return m >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(m);
}

double rexp(double rate) { return -std::log(uniform()) / rate; }

double rcauchy(double location, double scale) {
  return std::tan((uniform() - 0.5) * kPi) * scale + location;
}

double rncauchy(double location, double scale) {
  return std::tan((uniform() - 0.5) * kPi) * (0.67 * scale) + location;
}

double rgamma(double a) {
  if (std::isnan(a)) return a;
  if (a <= 0.0) return 0.0;
  return standard_gamma(a, nullptr);
}

double rbeta(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  if (a <= 0.0 || b <= 0.0) return 0.0;
  // An infinite shape draws the deviate to its end; two have no limit.
  if (std::isinf(a)) return std::isinf(b) ? NAN : 1.0;
  if (std::isinf(b)) return 0.0;
  double lx = 0.0, ly = 0.0;
  const double x = standard_gamma(a, &lx);
  const double y = standard_gamma(b, &ly);
  const double s = y + x;
  // With very small shapes both deviates can underflow to 0 (and with huge
  // ones their sum can overflow); the ratio then comes from the logarithms,
  // and when both of those underflow too (shapes below about 1e-307) it is 0
  // or 1, settled by one more draw.
  if (out_of_range(s)) {
    const double r = 1.0 / (1.0 + std::exp(ly - lx));
    if (!std::isnan(r)) return r;
    if (lx == -HUGE_VAL && ly == -HUGE_VAL) return first_is_larger(a, b) ? 1.0 : 0.0;
  }
  return x / s;
}

double rlogistic(void) { return 1.0 / (1.0 - uniform()) - 1.0; }

double rlnorm(double mean, double sd) { return std::exp(rnor(mean, sd)); }

int rbin(int n, double p) {
  if (std::isnan(p)) return kNoCount;
  if (n <= 0) return 0;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (p > uniform()) ++count;
  }
  return count;
}

double rweibull(double k) {
  if (k <= 0.0) return 0.0;
  return std::pow(-std::log(uniform()), 1.0 / k);
}

double rchisq(double nu) { return chisq_deviate(nu, nullptr); }

double rf(double nu1, double nu2) {
  if (std::isnan(nu1) || std::isnan(nu2)) return nu1 + nu2;
  if (nu1 <= 0.0 || nu2 <= 0.0) return 0.0;
  // A chi-square deviate over its infinite degrees of freedom is exactly 1:
  // the limit law keeps the other part alone.
  if (std::isinf(nu1) && std::isinf(nu2)) return 1.0;
  if (std::isinf(nu2)) return chisq_over_degrees(nu1);
  if (std::isinf(nu1)) return 1.0 / chisq_over_degrees(nu2);
  double l1 = 0.0, l2 = 0.0;
  const double x1 = chisq_deviate(nu1, &l1);
  const double x2 = chisq_deviate(nu2, &l2);
  const double num = x1 * nu2;
  const double den = nu1 * x2;
  // Tiny degrees of freedom underflow the deviates, huge ones overflow the
  // products; the ratio then comes from the logarithms, and when both of
  // those underflow too it is 0 or +Inf, settled by one more draw.
  if (out_of_range(num) || out_of_range(den)) {
    const double r = std::exp((l1 + std::log(nu2)) - (std::log(nu1) + l2));
    if (!std::isnan(r)) return r;
    if (l1 == -HUGE_VAL && l2 == -HUGE_VAL) return first_is_larger(nu1, nu2) ? HUGE_VAL : 0.0;
  }
  return num / den;
}

double rstudent(double nu) {
  if (std::isnan(nu)) return nu;
  if (nu <= 0.0) return 0.0;
  const double z = standard_normal_from_cache();
  if (std::isinf(nu)) return z;  // the limit law is the standard normal
  double lg = 0.0;
  const double g = standard_gamma(0.5 * nu, &lg);
  const double v = (g + g) / nu;
  // A gamma deviate that underflows to 0 (tiny nu) would give an infinite or
  // undefined quotient; it is then formed from the logarithm.
  if (out_of_range(v)) {
    const double t = z * std::exp(-0.5 * ((std::log(2.0) + lg) - std::log(nu)));
    if (!std::isnan(t)) return t;
  }
  return z / std::sqrt(v);
}

}  // extern "C"
