// Agglomerative hierarchical clustering of the rows of a matrix.
//
// Nearest-neighbour-list scheme: every active element i keeps its nearest
// active element above it (nn[i], at dissimilarity nnd[i]), so that one merge
// costs a scan of those entries, one Lance-Williams update of the surviving
// row and a rescan of the few rows whose remembered neighbour took part in
// the merge.  The dissimilarities live in one packed array of n(n-1)/2
// doubles, pair (i, j), i < j, at j + n*i - (i+1)(i+2)/2.
//
// Tie rules: the initial lists, the closest-pair scan and the neighbour of
// the merged cluster keep the lowest index among equal values (strictly
// smaller replaces); the rescan after a merge keeps the highest (smaller or
// equal replaces).
#include "orvane.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "constants.h"
#include "host.h"
#include "polar_start.h"

namespace {

// Start of row i in the packed array, so that pair (i, j) sits at
// row_start(n, i) + j.  Never overflows once n(n-1) fits in an int.
inline long long row_start(long long n, long long i) { return n * i - (i + 1) * (i + 2) / 2; }

// The merge sequence written when no clustering can be done: every element
// joined to element 0 in turn, at height NaN.  It has the shape of a real
// sequence (ia < ib, every element but 0 absorbed once), so cutting it
// still gives valid labels.
void placeholder_merges(int n, int *ia, int *ib, double *crit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int k = 0; k + 1 < n; ++k) {
    ia[k] = 0;
    ib[k] = k + 1;
    crit[k] = nan;
  }
}

// The clustering itself.  With a poll it counts the work of every row of
// dissimilarities and neighbours and of every merge, asks for an interrupt
// as that work goes by (polar_start.h) and, when the user asks, writes the
// placeholder sequence and returns true; without one it never polls.
bool run_hc(int n, int p, int method, double **x, int *ia, int *ib, double *crit,
            orv::WorkPoll *poll) {
  const auto interrupted = [&](long long work) {
    if (poll == nullptr || !poll->spend(work)) return false;
    placeholder_merges(n, ia, ib, crit);
    return true;
  };
  if (n < 2) return false;
  if (static_cast<long long>(n) * (n - 1) > INT_MAX) {
    REprintf("hc: %d observations are too many (n(n-1) exceeds %d); no merges computed\n", n,
             INT_MAX);
    placeholder_merges(n, ia, ib, crit);
    return false;
  }
  const long long nn_ = n;
  const long long npairs = nn_ * (nn_ - 1) / 2;

  Scratch<double> diss = ORV_SCRATCH(double, npairs, "hc", "hc");
  Scratch<int> active = ORV_SCRATCH(int, n, "hc", "hc");  // sorted indices of the active elements
  Scratch<double> size = ORV_SCRATCH(double, n, "hc", "hc");  // cluster sizes
  Scratch<int> nn = ORV_SCRATCH(int, n, "hc", "hc");          // nearest active neighbour above
  Scratch<double> nnd = ORV_SCRATCH(double, n, "hc", "hc");   // its dissimilarity
  if (!diss || !active || !size || !nn || !nnd) {
    placeholder_merges(n, ia, ib, crit);
    return false;
  }

  for (int i = 0; i < n; ++i) {
    active[i] = i;
    size[i] = 1.0;
  }
  int nactive = n;

  // Initial dissimilarities: half the squared distance for Ward's method,
  // the distance for every other method number.
  for (int i = 0; i + 1 < n; ++i) {
    const double *xi = x[i];
    double *row = diss.get() + row_start(nn_, i);
    for (int j = i + 1; j < n; ++j) {
      const double *xj = x[j];
      double s = 0.0;
      for (int c = 0; c < p; ++c) {
        double t = xi[c] - xj[c];
        s += t * t;
      }
      row[j] = method == 1 ? 0.5 * s : std::sqrt(s);
    }
    if (interrupted(static_cast<long long>(n - i) * (p > 0 ? p : 1))) return true;
  }

  // Initial neighbour lists: lowest j among equal dissimilarities.
  for (int i = 0; i + 1 < n; ++i) {
    const double *row = diss.get() + row_start(nn_, i);
    double dmin = kBig;
    int jmin = 0;
    for (int j = i + 1; j < n; ++j) {
      if (row[j] < dmin) {
        dmin = row[j];
        jmin = j;
      }
    }
    nn[i] = jmin;
    nnd[i] = dmin;
    if (interrupted(n - i)) return true;
  }
  nn[n - 1] = 0;
  nnd[n - 1] = kBig;

  for (int k = 0; k + 1 < n; ++k) {
    // A merge costs a few passes over the active elements and a rescan of
    // the rows whose neighbour took part in it.
    long long work = 2LL * nactive;
    // Closest pair: lowest i among equal neighbour dissimilarities.  Element
    // n-1 has no entry of its own and is never scanned.
    double dmin = kBig;
    int im = -1;
    for (int a = 0; a < nactive; ++a) {
      int i = active[a];
      if (i == n - 1) break;
      if (nnd[i] < dmin) {
        dmin = nnd[i];
        im = i;
      }
    }
    int jm;
    if (im >= 0) {
      jm = nn[im];
    } else {
      // Every remembered dissimilarity is 1e40 or more (or NaN): no pair
      // qualifies, so join element 0 (always active) to the next active one.
      im = 0;
      jm = active[1];
      dmin = diss[row_start(nn_, 0) + jm];
    }
    const int i2 = im < jm ? im : jm;
    const int j2 = im < jm ? jm : im;
    ia[k] = i2;
    ib[k] = j2;
    crit[k] = dmin;

    // Take j2 out of the active list, which stays sorted.
    int pos_j2 = 0;
    while (active[pos_j2] != j2) ++pos_j2;
    std::memmove(active.get() + pos_j2, active.get() + pos_j2 + 1,
                 static_cast<size_t>(nactive - pos_j2 - 1) * sizeof(int));
    --nactive;

    // Lance-Williams update of the row of i2, with the nearest neighbour of
    // i2 among the active elements above it (lowest l among equals).
    const double m1 = size[i2];
    const double m2 = size[j2];
    const long long start_i2 = row_start(nn_, i2);
    const long long start_j2 = row_start(nn_, j2);
    const double d12 = diss[start_i2 + j2];
    double lmin = kBig;
    int lbest = 0;
    for (int a = 0; a < nactive; ++a) {
      const int l = active[a];
      if (l == i2) continue;
      const double ml = size[l];
      double *p1 = l < i2 ? &diss[row_start(nn_, l) + i2] : &diss[start_i2 + l];
      const double d1 = *p1;
      const double d2 = l < j2 ? diss[row_start(nn_, l) + j2] : diss[start_j2 + l];
      double dnew;
      switch (method) {
        case 1:
          dnew = ((m1 + ml) * d1 + (m2 + ml) * d2 - ml * d12) / (m1 + m2 + ml);
          break;
        case 2:
          dnew = d1 < d2 ? d1 : d2;
          break;
        case 3:
          dnew = d1 > d2 ? d1 : d2;
          break;
        case 4:
          dnew = (m1 * d1 + m2 * d2) / (m1 + m2);
          break;
        case 5:
          dnew = 0.5 * d1 + 0.5 * d2;
          break;
        case 6:
          dnew = 0.5 * d1 + 0.5 * d2 - 0.25 * d12;
          break;
        case 7:
          dnew = (m1 * d1 + m2 * d2 - m1 * m2 * d12 / (m1 + m2)) / (m1 + m2);
          break;
        default:
          dnew = d1;
          break;
      }
      *p1 = dnew;
      if (l > i2 && dnew < lmin) {
        lmin = dnew;
        lbest = l;
      }
    }
    size[i2] = m1 + m2;
    nn[i2] = lbest;
    nnd[i2] = lmin;

    // Neighbour repair: rows whose neighbour was i2 or j2 are rescanned,
    // and here the highest j wins among equal dissimilarities.
    for (int a = 0; a < nactive; ++a) {
      const int i = active[a];
      if (i == n - 1) break;
      if (nn[i] != i2 && nn[i] != j2) continue;
      const double *row = diss.get() + row_start(nn_, i);
      double rmin = kBig;
      int rbest = 0;
      for (int b = a + 1; b < nactive; ++b) {
        const int j = active[b];
        if (row[j] <= rmin) {
          rmin = row[j];
          rbest = j;
        }
      }
      nn[i] = rbest;
      nnd[i] = rmin;
      work += nactive - a;
    }
    if (interrupted(work)) return true;
  }
  return false;
}

}  // namespace

extern "C" void hc(int n, int p, int method, double **x, int *ia, int *ib, double *crit) {
  run_hc(n, p, method, x, ia, ib, crit, nullptr);
}

bool orv::hc_interruptible(int n, int p, int method, double **x, int *ia, int *ib, double *crit) {
  WorkPoll poll;
  return run_hc(n, p, method, x, ia, ib, crit, &poll);
}
