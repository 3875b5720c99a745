// .C entry to the library's own random deviates, for the R layer and tests.
// It draws only from the library's source (rand), never from R's generator,
// so R's .Random.seed is left as it was.
#include <R_ext/Arith.h>

#include <climits>

#include "host.h"
#include "orvane.h"
#include "r_glue.h"

namespace {

// True when v truncates to a value of int: finite and inside
// (INT_MIN - 1, INT_MAX + 1).  Converting any other double is undefined.
bool truncates_to_int(double v) {
  return v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0;
}

// A count of rpois or rbin as R sees it: their "no value", INT_MIN, is NA.
double count_value(int v) { return v == INT_MIN ? NA_REAL : static_cast<double>(v); }

}  // namespace

extern "C" {

// Seeds the source with *seed, empties the cached normal deviate (so that the
// same seed always gives the same stream) and writes *n deviates of the kind
// *which into out:
//   0 genseed        1 runi            2 runir(par1, par2)   3 runii(par1, par2)
//   4 rnor(par1, par2)  5 rpois(par1)   6 rexp(par1)          7 rcauchy(par1, par2)
//   8 rncauchy(par1, par2)  9 rgamma(par1)  10 rbeta(par1, par2)  11 rlogistic
//  12 rlnorm(par1, par2)  13 rbin(par1, par2)  14 rweibull(par1)  15 rchisq(par1)
//  16 rf(par1, par2)  17 rstudent(par1)
// Integer parameters (runii's two, rbin's par1) are taken as the truncated
// values of par1, par2; one that is NaN, infinite or outside the int range is
// refused with an error before anything is drawn.  NaN and infinite real
// parameters give what random.cpp documents: NaN for a NaN parameter (NA for
// the counts of rpois and rbin), the limit where the deviate has one.
// An unknown code, a refused parameter and a faulty source in the gamma
// generator end the call through Rf_error; nothing here owns storage, so the
// jump skips no release.  A pending interrupt is honoured every 4096 deviates.
void R_orv_draw(int *which, double *par1, double *par2, int *seed, int *n, double *out) {
  const int kind = *which;
  if (kind < 0 || kind > 17) Rf_error("unknown deviate code %d", kind);
  const double a = *par1, b = *par2;
  if ((kind == 3 || kind == 13) && !truncates_to_int(a))
    Rf_error("deviate code %d: the integer parameter par1 = %g is not a finite value in the "
             "int range",
             kind, a);
  if (kind == 3 && !truncates_to_int(b))
    Rf_error("deviate code %d: the integer parameter par2 = %g is not a finite value in the "
             "int range",
             kind, b);
  const int count = *n;
  setseed(*seed);
  ixxx1 = 0;
  for (int i = 0; i < count; ++i) {
    if ((i & 4095) == 4095) R_CheckUserInterrupt();
    double v = 0.0;
    switch (kind) {
      case 0: v = genseed(); break;
      case 1: v = runi(); break;
      case 2: v = runir(a, b); break;
      case 3: v = runii(static_cast<int>(a), static_cast<int>(b)); break;
      case 4: v = rnor(a, b); break;
      case 5: v = count_value(rpois(a)); break;
      case 6: v = rexp(a); break;
      case 7: v = rcauchy(a, b); break;
      case 8: v = rncauchy(a, b); break;
      case 9: v = rgamma(a); break;
      case 10: v = rbeta(a, b); break;
      case 11: v = rlogistic(); break;
      case 12: v = rlnorm(a, b); break;
      case 13: v = count_value(rbin(static_cast<int>(a), b)); break;
      case 14: v = rweibull(a); break;
      case 15: v = rchisq(a); break;
      case 16: v = rf(a, b); break;
      default: v = rstudent(a); break;
    }
    out[i] = v;
  }
}

}  // extern "C"
