// Assigns a point to the normal-mixture component with the largest
// log(weight) + log-density.  The comparison is strict: among equal scores the
// lowest index wins, and a NaN score or one not above kImpossible (-1e140)
// never wins, so the default answer is component 0.
#include <cmath>
#include <cstring>

#include "array.h"
#include "constants.h"
#include "host.h"
#include "orvane.h"

extern "C" {

int classify(const double *x, int p, int k, const double *pi, double **mus, double **Sigmas) {
  long long plen = p > 0 ? p : 0;
  long long slen = plen * (plen + 1) / 2;
  Scratch<double> mean = ORV_SCRATCH(double, plen, "classify", "classify");
  Scratch<double> cov = ORV_SCRATCH(double, slen, "classify", "classify");
  double best = kImpossible;
  int besti = 0;
  for (int i = 0; i < k; ++i) {
    // The density reads its arguments only, so without scratch it reads the
    // component's own storage.
    const double *m = mus[i], *s = Sigmas[i];
    if (mean && cov) {
      if (plen > 0) std::memcpy(mean.get(), mus[i], static_cast<size_t>(plen) * sizeof(double));
      if (slen > 0) std::memcpy(cov.get(), Sigmas[i], static_cast<size_t>(slen) * sizeof(double));
      m = mean.get();
      s = cov.get();
    }
    double score = dlmvnorm(x, p, m, s) + std::log(pi[i]);
    if (score > best) {
      best = score;
      besti = i;
    }
  }
  return besti;
}

}  // extern "C"
