// Fuzz target: the random deviates with arbitrary parameters.
//
// Each input seeds the source, picks a deviate and its parameters (any
// doubles: NaN, infinities, huge and subnormal values included; any ints) and
// draws a few deviates.  Every call must return (a rejection loop that cannot
// accept shows up as a time-out) and keep within the deviate's range: NaN only
// where a parameter is NaN or the deviate has no limit, the counts' "no value"
// (INT_MIN) only for a NaN parameter, 0 for parameters at or below 0 where the
// deviate gives 0.  A NaN parameter of a rejection-based deviate leaves the
// cached normal deviate alone.  The deviates allocate nothing.
#include <climits>

#include "fuzz_input.h"

namespace {

int any_int(fuzz::Input &in) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v = (v << 8) | in.byte();
  int32_t r;
  std::memcpy(&r, &v, sizeof r);
  return r;
}

// A parameter: often one of the values at the edges of a deviate's domain,
// otherwise any number the input makes.
double parameter(fuzz::Input &in) {
  static const double kEdge[] = {std::numeric_limits<double>::quiet_NaN(),
                                 INFINITY,
                                 -INFINITY,
                                 0.0,
                                 -2.0,
                                 1.0,
                                 30.0,
                                 1e41,
                                 3e305,
                                 DBL_MAX,
                                 4.9406564584124654e-324,
                                 1e-310};
  const uint8_t s = in.byte();
  if (s < 48) return kEdge[s % (sizeof kEdge / sizeof kEdge[0])];
  return in.value();
}

bool nonneg(double v) { return v >= 0.0; }       // [0, +Inf]
bool not_nan(double v) { return !std::isnan(v); }

void check(bool ok, const char *what) {
  if (!ok) fuzz::fail("deviate out of its range:", what);
}

void draw(fuzz::Input &in) {
  const int which = in.range(0, 17);
  const int seed = any_int(in);
  const double a = parameter(in), b = parameter(in);
  const int ia = any_int(in), ib = any_int(in);
  const int trials = in.range(-4, 300);  // rbin's n: one draw per trial
  const int count = in.range(1, 8);
  const bool a_nan = std::isnan(a), b_nan = std::isnan(b);
  const bool a_fin = std::isfinite(a), b_fin = std::isfinite(b);
  setseed(seed);
  ixxx1 = in.flag() ? 1 : 0;
  rxxx1 = 0.25;
  fuzz::begin();
  for (int i = 0; i < count; ++i) {
    const int cached = ixxx1;
    const double cached_value = rxxx1;
    switch (which) {
      case 0: {
        const int r = genseed();
        check(r >= 0 && r <= 32767, "genseed");
        break;
      }
      case 1: {
        const double u = runi();
        check(u > 0.0 && u < 1.0, "runi");
        break;
      }
      case 2: {
        const double v = runir(a, b);
        if (a_fin && b_fin)
          check(v >= std::fmin(a, b) && v <= std::fmax(a, b), "runir between its ends");
        else
          check(std::isnan(v), "runir with a non-finite end is NaN");
        break;
      }
      case 3: {
        const int v = runii(ia, ib);
        check(v >= (ia < ib ? ia : ib) && v <= (ia < ib ? ib : ia), "runii between its ends");
        break;
      }
      case 4: {
        const double v = rnor(a, b);
        if (a_fin && b_fin) check(not_nan(v), "rnor with finite parameters");
        if (a_nan || b_nan) check(std::isnan(v), "rnor with a NaN parameter");
        break;
      }
      case 5: {
        const int v = rpois(a);
        if (a_nan)
          check(v == INT_MIN, "rpois(NaN) is INT_MIN");
        else if (a <= 0.0)
          check(v == 0, "rpois at or below 0 is 0");
        else if (std::isinf(a))
          check(v == INT_MAX, "rpois(Inf) is INT_MAX");
        else
          check(v >= 0, "rpois is a count");
        break;
      }
      case 6: {
        const double v = rexp(a);
        if (a_nan) check(std::isnan(v), "rexp(NaN)");
        if (a > 0.0) check(nonneg(v), "rexp of a positive rate");
        if (a < 0.0) check(v <= 0.0, "rexp of a negative rate");
        if (a == 0.0) check(v == std::copysign(HUGE_VAL, a), "rexp(0) is +Inf, rexp(-0) -Inf");
        break;
      }
      case 7:
      case 8: {
        const double v = which == 7 ? rcauchy(a, b) : rncauchy(a, b);
        if (a_fin && b_fin) check(not_nan(v), "Cauchy with finite parameters");
        if (a_nan || b_nan) check(std::isnan(v), "Cauchy with a NaN parameter");
        break;
      }
      case 9:
      case 15: {
        const double v = which == 9 ? rgamma(a) : rchisq(a);
        if (a_nan)
          check(std::isnan(v), "gamma or chi-square of NaN");
        else if (a <= 0.0)
          check(v == 0.0, "gamma or chi-square at or below 0");
        else
          check(nonneg(v), "gamma or chi-square deviate");
        break;
      }
      case 10: {
        const double v = rbeta(a, b);
        if (a_nan || b_nan)
          check(std::isnan(v), "rbeta with a NaN shape");
        else if (a <= 0.0 || b <= 0.0)
          check(v == 0.0, "rbeta with a shape at or below 0");
        else if (std::isinf(a) && std::isinf(b))
          check(std::isnan(v), "rbeta(Inf, Inf) has no limit");
        else
          check(v >= 0.0 && v <= 1.0, "rbeta in [0, 1]");
        break;
      }
      case 11: {
        const double v = rlogistic();
        check(v > 0.0 && std::isfinite(v), "rlogistic");
        break;
      }
      case 12: {
        const double v = rlnorm(a, b);
        if (a_fin && b_fin) check(nonneg(v), "rlnorm with finite parameters");
        if (a_nan || b_nan) check(std::isnan(v), "rlnorm with a NaN parameter");
        break;
      }
      case 13: {
        const int v = rbin(trials, b);
        if (b_nan)
          check(v == INT_MIN, "rbin with NaN p is INT_MIN");
        else
          check(v >= 0 && v <= (trials > 0 ? trials : 0), "rbin in 0 ... n");
        break;
      }
      case 14: {
        const double v = rweibull(a);
        if (a_nan)
          check(std::isnan(v), "rweibull(NaN)");
        else if (a <= 0.0)
          check(v == 0.0, "rweibull at or below 0");
        else
          check(nonneg(v), "rweibull deviate");
        break;
      }
      case 16: {
        const double v = rf(a, b);
        if (a_nan || b_nan)
          check(std::isnan(v), "rf with a NaN parameter");
        else if (a <= 0.0 || b <= 0.0)
          check(v == 0.0, "rf with degrees at or below 0");
        else
          check(nonneg(v), "rf deviate");
        break;
      }
      default: {
        const double v = rstudent(a);
        if (a_nan)
          check(std::isnan(v), "rstudent(NaN)");
        else if (a <= 0.0)
          check(v == 0.0, "rstudent at or below 0");
        else
          check(not_nan(v), "rstudent deviate");
        break;
      }
    }
    // A NaN parameter ends a rejection-based deviate before it touches the
    // cached normal deviate.
    const bool two_shapes = which == 10 || which == 16;
    if ((a_nan && (two_shapes || which == 9 || which == 15 || which == 17)) ||
        (b_nan && two_shapes))
      check(ixxx1 == cached && rxxx1 == cached_value, "NaN parameter left the cache alone");
  }
  fuzz::end("the deviates");
}

}  // namespace

ORVANE_FUZZ_ENTRIES(draw)
