// The library's own random source, the cached normal deviate and the deviates
// built on them: ranges and extreme values, exact draw counts, the cache
// shared by rnor, rlnorm and rstudent, the gamma generator's guard, the ratio
// deviates at parameters where their parts underflow or overflow, and NaN and
// infinite parameters (each call must return promptly; a watchdog ends the
// program, naming the case, when one does not).
//
// Draw counts are measured against the source itself: reseed, record the
// integers that follow, reseed, make the call, and find where the next
// integers sit in the recorded stream.
#include "support/fixture.h"

#include <signal.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace orv_random_internal {
double rgam_from(double a, double (*draw)(void *), void *state, double *logx);
}

namespace {

// The cache as the process started, read before any test runs.
const int kInitialIxxx1 = ixxx1;
const double kInitialRxxx1 = rxxx1;

double u_of(int r) { return (r + 0.5) / 32768.0; }

std::vector<int> stream_after(int seed, size_t len) {
  setseed(seed);
  std::vector<int> s(len);
  for (auto &v : s) v = genseed();
  return s;
}

// Integers of the source that `call` consumed after setseed(seed), or -1.
long draws_of(int seed, const std::function<void()> &call, size_t window = 8192) {
  const std::vector<int> s = stream_after(seed, window + 4);
  setseed(seed);
  call();
  int next[4];
  for (int &v : next) v = genseed();
  for (size_t k = 0; k + 4 <= s.size(); ++k) {
    if (s[k] == next[0] && s[k + 1] == next[1] && s[k + 2] == next[2] && s[k + 3] == next[3]) {
      return static_cast<long>(k);
    }
  }
  return -1;
}

// Seeds the source so that its next integer is `value`.
void position_before(int value) {
  const int seed = 12345;
  setseed(seed);
  long k = 0;
  while (genseed() != value) {
    ++k;
    ASSERT_LT(k, 1L << 24) << "source never yields " << value;
  }
  setseed(seed);
  for (long i = 0; i < k; ++i) genseed();
}

class RandomTest : public orvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ixxx1 = 0;
    rxxx1 = 0.0;
  }
};

TEST_F(RandomTest, CacheIsEmptyWhenTheLibraryLoads) {
  EXPECT_EQ(kInitialIxxx1, 0);
  EXPECT_EQ(kInitialRxxx1, 0.0);
}

TEST_F(RandomTest, SourceCoversExactlyFifteenBitsEvenly) {
  std::vector<long> count(32768, 0);
  setseed(2024);
  const long draws = 32768L * 32;
  for (long i = 0; i < draws; ++i) {
    const int r = genseed();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    ++count[static_cast<size_t>(r)];
  }
  double chi2 = 0.0;
  long missing = 0;
  for (long c : count) {
    if (c == 0) ++missing;
    chi2 += (c - 32.0) * (c - 32.0) / 32.0;
  }
  EXPECT_EQ(missing, 0);
  // 32767 degrees of freedom: mean 32767, sd 256.
  EXPECT_LT(std::fabs(chi2 - 32767.0), 6 * 256.0);
}

TEST_F(RandomTest, SeedingRepeatsTheStreamAndLeavesTheCacheAlone) {
  const std::vector<int> a = stream_after(7, 16);
  ixxx1 = 1;
  rxxx1 = 0.25;
  const std::vector<int> b = stream_after(7, 16);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, stream_after(8, 16));
  EXPECT_EQ(ixxx1, 1);
  EXPECT_EQ(rxxx1, 0.25);
  // The deviate cached before the reseed is the next normal deviate, scaled
  // by the consuming call, and costs no draw.
  double v = 0.0;
  EXPECT_EQ(draws_of(7, [&] { v = rnor(1.0, 2.0); }), 0);
  EXPECT_EQ(v, 1.5);
  EXPECT_EQ(ixxx1, 0);
}

TEST_F(RandomTest, ExtremeSourceValues) {
  struct Case {
    const char *what;
    int source;
    std::function<double()> call;
    double expected;
  };
  const std::vector<Case> cases = {
      {"runi", 0, [] { return runi(); }, 1.0 / 65536},
      {"runi", 32767, [] { return runi(); }, 65535.0 / 65536},
      {"runii(1, 6)", 0, [] { return double(runii(1, 6)); }, 1},
      {"runii(1, 6)", 32767, [] { return double(runii(1, 6)); }, 6},
      {"runii(6, 1)", 0, [] { return double(runii(6, 1)); }, 6},
      {"runii(6, 1)", 32767, [] { return double(runii(6, 1)); }, 1},
      {"runii(min, max)", 0, [] { return double(runii(INT_MIN, INT_MAX)); }, double(INT_MIN) + 65536.0},
      {"runii(min, max)", 32767, [] { return double(runii(INT_MIN, INT_MAX)); },
       double(INT_MIN) + 4294901760.0},
      {"runir(-1, 1)", 0, [] { return runir(-1, 1); }, 2.0 / 65536 - 1},
      {"runir(1, -1)", 32767, [] { return runir(1, -1); }, -1 + 2.0 / 65536},
      {"rlogistic", 0, [] { return rlogistic(); }, 1.0 / 65535},
      {"rlogistic", 32767, [] { return rlogistic(); }, 65535},
      {"rbin(1, 1/65536)", 0, [] { return double(rbin(1, 1.0 / 65536)); }, 0},
      {"rbin(1, 3/65536)", 0, [] { return double(rbin(1, 3.0 / 65536)); }, 1},
      {"rexp(1)", 0, [] { return rexp(1); }, std::log(65536.0)},
      {"rexp(1)", 32767, [] { return rexp(1); }, -std::log(65535.0 / 65536)},
  };
  for (const Case &c : cases) {
    position_before(c.source);
    const double got = c.call();
    EXPECT_NEAR(got, c.expected, 1e-12 * std::fmax(1.0, std::fabs(c.expected)))
        << c.what << " at source value " << c.source;
  }
}

TEST_F(RandomTest, IntegerAndIntervalUniformsStayInTheirRange) {
  setseed(99);
  std::vector<int> seen(6, 0);
  for (int i = 0; i < 20000; ++i) {
    EXPECT_EQ(runii(-3, -3), -3);
    EXPECT_EQ(runir(2.5, 2.5), 2.5);
    const double r = runir(3, -2);
    EXPECT_GT(r, -2);
    EXPECT_LT(r, 3);
    const int h = runii(6, 1);
    ASSERT_GE(h, 1);
    ASSERT_LE(h, 6);
    ++seen[static_cast<size_t>(h - 1)];
    const int w = runii(-2000000000, 2000000000);
    EXPECT_GE(w, -2000000000);
    EXPECT_LE(w, 2000000000);
  }
  for (int c : seen) EXPECT_GT(c, 3000);
}

TEST_F(RandomTest, DrawCountsAndFixedResults) {
  struct Case {
    const char *what;
    std::function<double()> call;
    long draws;
    bool check_value;
    double value;
  };
  const std::vector<Case> cases = {
      {"genseed", [] { return genseed(); }, 1, false, 0},
      {"runi", [] { return runi(); }, 1, false, 0},
      {"runir", [] { return runir(0, 1); }, 1, false, 0},
      {"runii", [] { return runii(0, 9); }, 1, false, 0},
      {"rexp", [] { return rexp(3); }, 1, false, 0},
      {"rcauchy", [] { return rcauchy(0, 1); }, 1, false, 0},
      {"rncauchy", [] { return rncauchy(0, 1); }, 1, false, 0},
      {"rlogistic", [] { return rlogistic(); }, 1, false, 0},
      {"rweibull(2)", [] { return rweibull(2); }, 1, false, 0},
      {"rgamma(1)", [] { return rgamma(1); }, 1, false, 0},
      {"rchisq(2)", [] { return rchisq(2); }, 1, false, 0},
      {"rbeta(1, 1)", [] { return rbeta(1, 1); }, 2, false, 0},
      {"rf(2, 2)", [] { return rf(2, 2); }, 2, false, 0},
      {"rbin(10, 1)", [] { return rbin(10, 1); }, 10, true, 10},
      {"rbin(10, 0)", [] { return rbin(10, 0); }, 10, true, 0},
      {"rbin(10, 1.5)", [] { return rbin(10, 1.5); }, 10, true, 10},
      {"rbin(10, -0.5)", [] { return rbin(10, -0.5); }, 10, true, 0},
      {"rbin(0, 0.5)", [] { return rbin(0, 0.5); }, 0, true, 0},
      {"rbin(-3, 0.5)", [] { return rbin(-3, 0.5); }, 0, true, 0},
      {"rpois(0)", [] { return rpois(0); }, 0, true, 0},
      {"rpois(-1)", [] { return rpois(-1); }, 0, true, 0},
      {"rgamma(0)", [] { return rgamma(0); }, 0, true, 0},
      {"rgamma(-2)", [] { return rgamma(-2); }, 0, true, 0},
      {"rbeta(0, 1)", [] { return rbeta(0, 1); }, 0, true, 0},
      {"rbeta(1, -1)", [] { return rbeta(1, -1); }, 0, true, 0},
      {"rweibull(0)", [] { return rweibull(0); }, 0, true, 0},
      {"rweibull(-1)", [] { return rweibull(-1); }, 0, true, 0},
      {"rchisq(0)", [] { return rchisq(0); }, 0, true, 0},
      {"rchisq(-4)", [] { return rchisq(-4); }, 0, true, 0},
      {"rf(0, 3)", [] { return rf(0, 3); }, 0, true, 0},
      {"rf(3, -1)", [] { return rf(3, -1); }, 0, true, 0},
      {"rstudent(0)", [] { return rstudent(0); }, 0, true, 0},
      {"rstudent(-2)", [] { return rstudent(-2); }, 0, true, 0},
  };
  for (int seed : {1, 77, 4242}) {
    for (const Case &c : cases) {
      double v = -1;
      EXPECT_EQ(draws_of(seed, [&] { v = c.call(); }), c.draws) << c.what << ", seed " << seed;
      if (c.check_value) {
        EXPECT_EQ(v, c.value) << c.what;
      }
    }
  }
  // None of this touches R's generator.
  EXPECT_EQ(standin::uniform_draws(), 0);
  EXPECT_EQ(standin::get_state_calls(), 0);
  EXPECT_EQ(standin::put_state_calls(), 0);
}

TEST_F(RandomTest, GammaDeviatesThroughTheGeneratorDrawInPairs) {
  for (double a : {0.5, 1.7, 3.0}) {
    for (int seed = 1; seed <= 30; ++seed) {
      const long d = draws_of(seed, [&] { rgamma(a); });
      EXPECT_GE(d, 2) << "shape " << a;
      EXPECT_EQ(d % 2, 0) << "shape " << a;
    }
  }
}

TEST_F(RandomTest, PoissonSwitchesMethodAtThirty) {
  for (double mu : {0.01, 1.0, 4.5, 29.9}) {
    for (int seed = 1; seed <= 40; ++seed) {
      int v = -1;
      const long d = draws_of(seed, [&] { v = rpois(mu); });
      EXPECT_EQ(d, v + 1L) << "mu " << mu << ", seed " << seed;
    }
  }
  // At 30 the rejection method takes a uniform for the candidate and one for
  // its test, far fewer than the value.
  for (double mu : {30.0, 500.0}) {
    for (int seed = 1; seed <= 40; ++seed) {
      int v = -1;
      const long d = draws_of(seed, [&] { v = rpois(mu); });
      EXPECT_GE(d, 2);
      EXPECT_LT(d, 12) << "mu " << mu << ", seed " << seed;
      EXPECT_GT(v, 12);
    }
  }
}

TEST_F(RandomTest, DeviatesFromOneOrTwoUniforms) {
  // Each case: the value a routine gives from the next integers of the source.
  const std::vector<int> s = stream_after(31, 2);
  const double u0 = u_of(s[0]), u1 = u_of(s[1]);
  const double x = -std::log(u0), y = -std::log(u1);
  struct Case {
    const char *what;
    std::function<double()> call;
    double expected;
  };
  const std::vector<Case> cases = {
      {"rgamma(1)", [] { return rgamma(1); }, x},
      {"rexp(4)", [] { return rexp(4); }, x / 4},
      {"rweibull(1)", [] { return rweibull(1); }, x},
      {"rweibull(2)", [] { return rweibull(2); }, std::sqrt(x)},
      {"rchisq(2)", [] { return rchisq(2); }, 2 * x},
      {"rbeta(1, 1)", [] { return rbeta(1, 1); }, x / (x + y)},
      {"rf(2, 2)", [] { return rf(2, 2); }, x / y},
      {"rcauchy(1, 2)", [] { return rcauchy(1, 2); }, std::tan((u0 - 0.5) * 3.141592653589793) * 2 + 1},
      {"rncauchy(1, 2)", [] { return rncauchy(1, 2); },
       std::tan((u0 - 0.5) * 3.141592653589793) * 1.34 + 1},
      {"rlogistic", [] { return rlogistic(); }, u0 / (1 - u0)},
      {"runir(2, 5)", [] { return runir(2, 5); }, 2 + 3 * u0},
      {"rbin(2, 0.5)", [] { return rbin(2, 0.5); }, double((u0 < 0.5) + (u1 < 0.5))},
  };
  for (const Case &c : cases) {
    setseed(31);
    EXPECT_NEAR(c.call(), c.expected, 1e-12 * std::fmax(1.0, std::fabs(c.expected))) << c.what;
  }
  // The narrowed Cauchy is the Cauchy deviate at 0.67 of the scale, exactly.
  for (int seed = 1; seed <= 50; ++seed) {
    setseed(seed);
    const double c = rcauchy(0, 1);
    setseed(seed);
    EXPECT_EQ(rncauchy(0, 1), 0.67 * c);
  }
}

TEST_F(RandomTest, PolarMethodReturnsTheSecondOfTheFirstAcceptedPair) {
  for (int seed = 1; seed <= 40; ++seed) {
    const std::vector<int> s = stream_after(seed, 64);
    size_t i = 0;
    double v1 = 0, v2 = 0, q = 2;
    while (q > 1) {
      v1 = 2 * u_of(s[i]) - 1;
      v2 = 2 * u_of(s[i + 1]) - 1;
      q = v1 * v1 + v2 * v2;
      i += 2;
    }
    const double f = std::sqrt(-2 * std::log(q) / q);
    ixxx1 = 0;
    double got = 0;
    EXPECT_EQ(draws_of(seed, [&] { got = rnor(10, 3); }), static_cast<long>(i));
    EXPECT_NEAR(got, v2 * f * 3 + 10, 1e-12);
    EXPECT_EQ(ixxx1, 1);
    EXPECT_NEAR(rxxx1, v1 * f, 1e-12);
  }
}

TEST_F(RandomTest, CachedDeviateTakesTheScaleOfTheCallThatConsumesIt) {
  // Whichever of rnor, rlnorm and rstudent runs next takes the cached deviate.
  struct Consumer {
    const char *what;
    std::function<double()> call;
    long draws;                             // beyond the cached deviate
    std::function<double(double, int)> of;  // expected from the cached z and next integer
  };
  const std::vector<Consumer> consumers = {
      {"rnor(5, 2)", [] { return rnor(5, 2); }, 0, [](double z, int) { return 2 * z + 5; }},
      {"rnor(-1, 0)", [] { return rnor(-1, 0); }, 0, [](double, int) { return -1.0; }},
      {"rlnorm(0.5, 3)", [] { return rlnorm(0.5, 3); }, 0,
       [](double z, int) { return std::exp(3 * z + 0.5); }},
      {"rstudent(2)", [] { return rstudent(2); }, 1,
       [](double z, int r) { return z / std::sqrt(-std::log(u_of(r))); }},
  };
  struct Producer {
    const char *what;
    std::function<double()> call;
  };
  const std::vector<Producer> producers = {
      {"rnor", [] { return rnor(100, 50); }},
      {"rlnorm", [] { return rlnorm(3, 4); }},
      {"rstudent", [] { return rstudent(7); }},
  };
  for (const Producer &p : producers) {
    for (const Consumer &c : consumers) {
      ixxx1 = 0;
      setseed(5);
      p.call();
      ASSERT_EQ(ixxx1, 1) << p.what << " must fill the cache";
      const double z = rxxx1;
      const int seed = 6;
      const int next = stream_after(seed, 1)[0];
      double got = 0;
      EXPECT_EQ(draws_of(seed, [&] { got = c.call(); }), c.draws) << p.what << " then " << c.what;
      EXPECT_EQ(ixxx1, 0) << c.what << " must empty the cache";
      EXPECT_NEAR(got, c.of(z, next), 1e-12 * std::fmax(1.0, std::fabs(got)))
          << p.what << " then " << c.what;
    }
  }
}

TEST_F(RandomTest, NormalCallsAlternateBetweenFillingAndEmptying) {
  setseed(3);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(ixxx1, 0);
    const double first = rnor(4, 0);
    EXPECT_EQ(first, 4.0);
    ASSERT_EQ(ixxx1, 1);
    const double cached = rxxx1;
    const int before = stream_after(3 + i, 1)[0];
    setseed(3 + i);
    EXPECT_EQ(rnor(0, 1), cached);
    EXPECT_EQ(genseed(), before) << "the cached call must not draw";
  }
}

// Scripted uniforms for the gamma generator; once they run out it yields 3,
// which only a faulty source could give, so a loop that fails to stop ends
// through the guard instead of hanging.
struct Script {
  std::vector<double> u;
  size_t pos = 0;
};
double next_scripted(void *state) {
  Script *s = static_cast<Script *>(state);
  return s->pos < s->u.size() ? s->u[s->pos++] : 3.0;
}

struct GuardCall {
  double a;
  Script script;
  double result = -1;
};
void run_gamma(void *arg) {
  GuardCall *g = static_cast<GuardCall *>(arg);
  g->result = orv_random_internal::rgam_from(g->a, next_scripted, &g->script, nullptr);
}

TEST_F(RandomTest, GammaGuardEndsTheCallOnAnImpossibleUniform) {
  // Each shape: a rejected pair whose second uniform is 2 (for 4, a first
  // uniform pushed outside (0, 1), which restarts the pair).
  for (double a : {0.5, 1.5, 4.0}) {
    standin::reset();
    GuardCall g{a, Script{{0.5, 2.0, 0.5, 0.5}}};
    EXPECT_FALSE(standin::call_catching_error(run_gamma, &g)) << "shape " << a;
    EXPECT_EQ(standin::last_error(), "Error in Gamma deviate generation.");
    EXPECT_EQ(g.script.pos, 2u) << "the guard must stop at the first impossible pair";
    EXPECT_EQ(g.result, -1);
    EXPECT_EQ(standin::allocations_live(), 0);
    EXPECT_EQ(standin::printed(), "");
  }
}

TEST_F(RandomTest, GammaGeneratorRejectsAndRestartsPairs) {
  struct Case {
    const char *what;
    double a;
    std::vector<double> rejected;  // pairs that must not yield a deviate
    std::vector<double> accepted;  // the pair that yields it
    double deviate;                // worked out by hand from the accepted pair
  };
  const std::vector<Case> cases = {
      {"shape 0.5, rejected above 1/b", 0.5, {0.99, 0.999}, {0.5, 0.1}, 0.350428315495149},
      {"shape 0.3, rejected below 1/b", 0.3, {0.5, 0.999}, {0.95, 0.2}, 1.68707173071774},
      {"shape 1.5", 1.5, {0.02, 0.98}, {0.5, 0.3}, 0.833333333333333},
      {"shape 3, first uniform pushed out", 3.0, {0.1, 0.6}, {0.5, 0.5}, 2.72424624226127},
      {"shape 4, first uniform pushed out", 4.0, {0.01, 0.9}, {0.5, 0.5}, 3.6993769470405},
  };
  for (const Case &c : cases) {
    GuardCall alone{c.a, Script{c.accepted}};
    ASSERT_TRUE(standin::call_catching_error(run_gamma, &alone)) << c.what;
    ASSERT_EQ(alone.script.pos, 2u) << c.what << ": the accepting pair must be accepted";
    std::vector<double> both = c.rejected;
    both.insert(both.end(), c.accepted.begin(), c.accepted.end());
    GuardCall after{c.a, Script{both}};
    ASSERT_TRUE(standin::call_catching_error(run_gamma, &after)) << c.what;
    EXPECT_EQ(after.script.pos, 4u) << c.what;
    EXPECT_EQ(after.result, alone.result) << c.what;
    EXPECT_NEAR(alone.result, c.deviate, 1e-12) << c.what;
  }
}

TEST_F(RandomTest, GammaGeneratorLogarithmMatchesItsDeviate) {
  for (double a : {0.05, 0.5, 0.9, 1.2, 2.5, 7.0}) {
    setseed(11);
    for (int i = 0; i < 500; ++i) {
      Script s;
      for (int j = 0; j < 64; ++j) s.u.push_back(runi());
      double lx = 0;
      const double x = orv_random_internal::rgam_from(a, next_scripted, &s, &lx);
      if (x > 1e-300) {
        EXPECT_NEAR(lx, std::log(x), 1e-9) << "shape " << a;
      }
    }
  }
}

TEST_F(RandomTest, RatioDeviatesSurviveUnderflowAndOverflowOfTheirParts) {
  setseed(17);
  int low = 0, high = 0;
  for (int i = 0; i < 4000; ++i) {
    const double b = rbeta(0.001, 0.001);
    ASSERT_FALSE(std::isnan(b));
    ASSERT_GE(b, 0);
    ASSERT_LE(b, 1);
    low += b < 0.5;
    high += b >= 0.5;
    const double f = rf(0.002, 0.002);
    ASSERT_FALSE(std::isnan(f));
    ASSERT_GE(f, 0);
    const double big = rf(1e200, 1e200);
    ASSERT_TRUE(std::isfinite(big));
    ASSERT_NEAR(big, 1, 1e-6);
    const double t = rstudent(0.001);
    ASSERT_FALSE(std::isnan(t));
    const double lb = rbeta(1e308, 1e308);
    ASSERT_NEAR(lb, 0.5, 1e-6);
  }
  EXPECT_GT(low, 1800);
  EXPECT_GT(high, 1800);
}

TEST_F(RandomTest, PoissonMeansBeyondTheIntegerRangeSaturate) {
  setseed(23);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(rpois(1e12), INT_MAX);
    const int v = rpois(1e9);
    EXPECT_GT(v, 999000000);
    EXPECT_LT(v, 1001000000);
  }
}

// ---- NaN and infinite parameters ---------------------------------------------

const double kNaN = std::nan("");
const double kInf = HUGE_VAL;

// A deviate that never returns would stall the whole suite: the watchdog ends
// the program instead, naming the case that was running.
const char *volatile g_running = "";
extern "C" void on_watchdog(int) {
  const char *what = g_running;
  static const char kHead[] = "deviate did not return: ";
  ssize_t ignored = write(2, kHead, sizeof kHead - 1);
  ignored = write(2, what, std::strlen(what));
  ignored = write(2, "\n", 1);
  (void)ignored;
  _exit(1);
}
class Watchdog {
 public:
  Watchdog() { signal(SIGALRM, on_watchdog); }
  ~Watchdog() {
    alarm(0);
    signal(SIGALRM, SIG_DFL);
  }
  void start(const char *what) {
    g_running = what;
    alarm(20);
  }
};

bool same_or_both_nan(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST_F(RandomTest, NonFiniteParametersReturnTheDocumentedValue) {
  struct Case {
    const char *what;
    std::function<double()> call;
    double expected;  // NaN: the result must be NaN
    long draws;       // -1: not checked (the polar method's pair varies)
  };
  const std::vector<Case> cases = {
      // rejection-based: NaN gives NaN, +Inf the limit, no draw either way
      {"rgamma(NaN)", [] { return rgamma(kNaN); }, kNaN, 0},
      {"rgamma(Inf)", [] { return rgamma(kInf); }, kInf, 0},
      {"rgamma(-Inf)", [] { return rgamma(-kInf); }, 0, 0},
      {"rchisq(NaN)", [] { return rchisq(kNaN); }, kNaN, 0},
      {"rchisq(Inf)", [] { return rchisq(kInf); }, kInf, 0},
      {"rchisq(-Inf)", [] { return rchisq(-kInf); }, 0, 0},
      {"rbeta(NaN, 2)", [] { return rbeta(kNaN, 2); }, kNaN, 0},
      {"rbeta(2, NaN)", [] { return rbeta(2, kNaN); }, kNaN, 0},
      {"rbeta(NaN, -1)", [] { return rbeta(kNaN, -1); }, kNaN, 0},
      {"rbeta(Inf, 2)", [] { return rbeta(kInf, 2); }, 1, 0},
      {"rbeta(2, Inf)", [] { return rbeta(2, kInf); }, 0, 0},
      {"rbeta(Inf, Inf)", [] { return rbeta(kInf, kInf); }, kNaN, 0},
      {"rbeta(-Inf, 2)", [] { return rbeta(-kInf, 2); }, 0, 0},
      {"rbeta(Inf, 0)", [] { return rbeta(kInf, 0); }, 0, 0},
      {"rf(NaN, 2)", [] { return rf(kNaN, 2); }, kNaN, 0},
      {"rf(2, NaN)", [] { return rf(2, kNaN); }, kNaN, 0},
      {"rf(Inf, Inf)", [] { return rf(kInf, kInf); }, 1, 0},
      {"rf(-Inf, 2)", [] { return rf(-kInf, 2); }, 0, 0},
      {"rf(Inf, -2)", [] { return rf(kInf, -2); }, 0, 0},
      {"rstudent(NaN)", [] { return rstudent(kNaN); }, kNaN, 0},
      {"rstudent(-Inf)", [] { return rstudent(-kInf); }, 0, 0},
      // counts: NaN gives INT_MIN, R's integer NA, without a draw
      {"rpois(NaN)", [] { return double(rpois(kNaN)); }, double(INT_MIN), 0},
      {"rpois(Inf)", [] { return double(rpois(kInf)); }, double(INT_MAX), 0},
      {"rpois(-Inf)", [] { return double(rpois(-kInf)); }, 0, 0},
      {"rbin(10, NaN)", [] { return double(rbin(10, kNaN)); }, double(INT_MIN), 0},
      {"rbin(0, NaN)", [] { return double(rbin(0, kNaN)); }, double(INT_MIN), 0},
      {"rbin(10, Inf)", [] { return double(rbin(10, kInf)); }, 10, 10},
      {"rbin(10, -Inf)", [] { return double(rbin(10, -kInf)); }, 0, 10},
      // closed forms: one draw as always
      {"rweibull(NaN)", [] { return rweibull(kNaN); }, kNaN, 1},
      {"rweibull(Inf)", [] { return rweibull(kInf); }, 1, 1},
      {"rweibull(-Inf)", [] { return rweibull(-kInf); }, 0, 0},
      {"rexp(NaN)", [] { return rexp(kNaN); }, kNaN, 1},
      {"rexp(Inf)", [] { return rexp(kInf); }, 0, 1},
      {"rexp(0)", [] { return rexp(0); }, kInf, 1},
      {"runir(NaN, 1)", [] { return runir(kNaN, 1); }, kNaN, 1},
      {"runir(0, Inf)", [] { return runir(0, kInf); }, kNaN, 1},
      {"runir(-Inf, 0)", [] { return runir(-kInf, 0); }, kNaN, 1},
      {"runir(-Inf, Inf)", [] { return runir(-kInf, kInf); }, kNaN, 1},
      {"rcauchy(NaN, 1)", [] { return rcauchy(kNaN, 1); }, kNaN, 1},
      {"rcauchy(Inf, 1)", [] { return rcauchy(kInf, 1); }, kInf, 1},
      {"rnor(NaN, 1)", [] { return rnor(kNaN, 1); }, kNaN, -1},
      {"rnor(-Inf, 1)", [] { return rnor(-kInf, 1); }, -kInf, -1},
      {"rlnorm(Inf, 1)", [] { return rlnorm(kInf, 1); }, kInf, -1},
      {"rlnorm(-Inf, 1)", [] { return rlnorm(-kInf, 1); }, 0, -1},
  };
  Watchdog watchdog;
  for (int seed : {1, 77}) {
    for (const Case &c : cases) {
      watchdog.start(c.what);
      ixxx1 = 0;
      double v = -1;
      const long d = draws_of(seed, [&] { v = c.call(); });
      EXPECT_TRUE(same_or_both_nan(v, c.expected)) << c.what << " gave " << v;
      if (c.draws >= 0) {
        EXPECT_EQ(d, c.draws) << c.what << ", seed " << seed;
      }
    }
  }
}

TEST_F(RandomTest, NanParametersLeaveTheCachedNormalDeviateAlone) {
  const std::vector<std::pair<const char *, std::function<double()>>> calls = {
      {"rstudent(NaN)", [] { return rstudent(kNaN); }},
      {"rgamma(NaN)", [] { return rgamma(kNaN); }},
      {"rf(NaN, 1)", [] { return rf(kNaN, 1); }},
  };
  Watchdog watchdog;
  for (const auto &c : calls) {
    watchdog.start(c.first);
    ixxx1 = 1;
    rxxx1 = 0.375;
    EXPECT_TRUE(std::isnan(c.second())) << c.first;
    EXPECT_EQ(ixxx1, 1) << c.first;
    EXPECT_EQ(rxxx1, 0.375) << c.first;
  }
}

TEST_F(RandomTest, InfiniteDegreesOfFreedomDrawFromTheLimitLaw) {
  // t with infinite degrees is the standard normal; F with one infinite
  // degree is the other chi-square over its degrees (or its reciprocal).
  struct Case {
    const char *what;
    std::function<double()> call;
    std::function<double()> limit;  // the same draws, formed directly
  };
  const std::vector<Case> cases = {
      {"rstudent(Inf)", [] { return rstudent(kInf); }, [] { return rnor(0, 1); }},
      {"rf(3, Inf)", [] { return rf(3, kInf); }, [] { return rchisq(3) / 3; }},
      {"rf(0.5, Inf)", [] { return rf(0.5, kInf); }, [] { return rchisq(0.5) / 0.5; }},
      {"rf(Inf, 4)", [] { return rf(kInf, 4); }, [] { return 4 / rchisq(4); }},
  };
  Watchdog watchdog;
  for (const Case &c : cases) {
    watchdog.start(c.what);
    for (int seed = 1; seed <= 30; ++seed) {
      ixxx1 = 0;
      double expected = 0;
      const long dl = draws_of(seed, [&] { expected = c.limit(); });
      const int cached = ixxx1;
      const double cached_value = rxxx1;
      ixxx1 = 0;
      double got = 0;
      EXPECT_EQ(draws_of(seed, [&] { got = c.call(); }), dl) << c.what << ", seed " << seed;
      EXPECT_NEAR(got, expected, 1e-14 * std::fabs(expected)) << c.what << ", seed " << seed;
      EXPECT_EQ(ixxx1, cached) << c.what;
      EXPECT_EQ(rxxx1, cached_value) << c.what;
    }
  }
}

TEST_F(RandomTest, PoissonMeansWhereTheRejectionMethodFailsSaturate) {
  // Beyond about 1e33 the method's acceptance test has no digits left and
  // at some means rejects every candidate; from about 2.5e305 on its terms
  // overflow.  The count is INT_MAX either way.
  Watchdog watchdog;
  for (double mu : {1e41, 5.9e41, 3.7e53, 1e300, 3e305, 1e308, DBL_MAX}) {
    watchdog.start("rpois at a huge mean");
    for (int seed = 1; seed <= 5; ++seed) {
      setseed(seed);
      EXPECT_EQ(rpois(mu), INT_MAX) << "mu " << mu;
    }
  }
  // Means whose terms overflow are answered without a draw.
  EXPECT_EQ(draws_of(3, [] { rpois(3e305); }), 0);
}

TEST_F(RandomTest, RatiosOfTwoUnderflowedDeviatesFollowTheirShapes) {
  // Both gamma deviates (and their logarithms) underflow: the ratio is 0 or
  // unbounded, the first deviate being the larger with probability a/(a+b).
  struct Case {
    const char *what;
    std::function<double()> call;
    double high;  // the value when the first part is the larger
    double p;     // a / (a + b)
  };
  const std::vector<Case> cases = {
      {"rbeta(1e-320, 3e-320)", [] { return rbeta(1e-320, 3e-320); }, 1, 0.25},
      {"rbeta(5e-324, 5e-324)", [] { return rbeta(4.9406564584124654e-324, 4.9406564584124654e-324); },
       1, 0.5},
      {"rf(3e-320, 1e-320)", [] { return rf(3e-320, 1e-320); }, kInf, 0.75},
  };
  Watchdog watchdog;
  for (const Case &c : cases) {
    watchdog.start(c.what);
    setseed(41);
    int high = 0;
    const int n = 8000;
    for (int i = 0; i < n; ++i) {
      const double v = c.call();
      ASSERT_TRUE(v == 0 || v == c.high) << c.what << " gave " << v;
      high += v == c.high;
    }
    // 5 standard deviations of the binomial count
    EXPECT_NEAR(high, c.p * n, 5 * std::sqrt(n * c.p * (1 - c.p))) << c.what;
  }
}

TEST_F(RandomTest, UniformBetweenEndsWhoseDistanceOverflows) {
  setseed(8);
  for (int i = 0; i < 2000; ++i) {
    const double v = runir(-DBL_MAX, DBL_MAX);
    ASSERT_TRUE(std::isfinite(v));
    const double w = runir(DBL_MAX, -0.5 * DBL_MAX);
    ASSERT_GE(w, -0.5 * DBL_MAX);
    ASSERT_LE(w, DBL_MAX);
  }
  // Both halves are reached, the draw being (1 - u) a + u b.
  const std::vector<int> s = stream_after(9, 1);
  setseed(9);
  EXPECT_EQ(runir(-DBL_MAX, DBL_MAX), (1 - u_of(s[0])) * -DBL_MAX + u_of(s[0]) * DBL_MAX);
}

TEST_F(RandomTest, GammaGeneratorRefusesShapesItCannotDrawFrom) {
  // NaN, infinite and negative shapes: NaN without taking a uniform.  A
  // shape of 0 accepts the first pair with the deviate 0.
  for (double a : {kNaN, kInf, -kInf, -2.7}) {
    Script s{{0.5, 0.1, 0.5, 0.1}};
    double lx = 0;
    EXPECT_TRUE(std::isnan(orv_random_internal::rgam_from(a, next_scripted, &s, &lx))) << a;
    EXPECT_TRUE(std::isnan(lx)) << a;
    EXPECT_EQ(s.pos, 0u) << a;
  }
  Script s{{0.5, 0.1}};
  double lx = 0;
  EXPECT_EQ(orv_random_internal::rgam_from(0.0, next_scripted, &s, &lx), 0.0);
  EXPECT_EQ(lx, -kInf);
  EXPECT_EQ(s.pos, 2u);
}

}  // namespace
