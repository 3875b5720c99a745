// Bounds on the cosine between every row and the direction of the resultant
// of each cluster, kept by the exact rules (rules.h): from below for a row's
// closest (lo1) and second-closest (lo2) cluster in 16-bit codes, from
// above for every cluster (hi, n x k) in 8-bit codes of how far each lies
// below lo2, with the pass they were written in as an 8-bit stamp: k + 5
// bytes a row, which every descent running at the same time holds for
// itself.  They let a step pass over a row
// whose products could not change anything, or weigh only the clusters whose
// bounds leave a doubt: once few rows move, most rows of a pass are such
// rows.  A step passes over work only where the bounds prove it would change
// nothing, so a descent ends in the partition it reaches without them.
//
// A row's cosine with a direction changes by at most the distance the
// direction travels on the unit sphere.  Bounds are kept relative to the
// directions at the start of the optimal-transfer pass in which they were
// written (widened by the turns of the pass so far), and widened where they
// are read by the distance each direction has travelled since: the sum of
// its displacements from pass start to pass start (shift, recorded at the
// start of each of the last kRing passes; older bounds count as missing)
// and the turns of the moves since the present pass began (intra).  A row
// that moves loses its bounds until its next full evaluation.
//
// Codes round outward: an upper bound is coded up and a lower bound down,
// so that a coded bound still holds.  The steps of lo are far below the
// drift of a pass.  An upper bound is coded as its gap below the row's
// coded lo2, in steps of about a tenth of the gap (finer near no gap): what
// a step weighs is whether a cluster could come near the second-closest
// one, which a wide gap settles for many passes however coarsely it is
// held, and a narrow one is held finely.
//
// Rounding.  Every bound must hold for the computed products, not only for
// exact ones.  With e the machine epsilon (a rounding changes a result by at
// most e/2 of it) and rows and directions of length 1:
//   - a sum of p products strays by at most (p/2) e |x| |S| from the exact
//     product, and a length formed as the square root of a sum of p squares
//     by (p/4 + 1/2) e of itself;
//   - every running sum of distances (shift, intra) is rounded upward at
//     each addition (see up_sum), so that it is never below the exact sum of
//     its terms.
// The slack of each conversion below states the error it covers and the
// factor it allows on top (for the second-order terms).
#ifndef ORVANE_COSINE_BOUNDS_H
#define ORVANE_COSINE_BOUNDS_H

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "array.h"

namespace hw {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Slack of a distance between two computed unit vectors (v = c / |c|) of p
// coordinates: each vector strays from the exact direction by (p/4 + 1) e,
// the difference and its length add (p/2 + 2) e, (p + 4) e in all; eight
// times that is allowed.
inline double unit_distance_slack(int p) { return 8.0 * (p + 4.0) * kEpsilon; }

// Slack of a computed product x.S against |x| |S| times the cosine: the sum
// strays by (p/2) e |x| |S|, the two lengths of the scale by (p/4 + 1/2) e
// each and the quotient by e/2, (p + 2) e of the scale in all; about eight
// times that is allowed.
inline double product_slack(int p) { return 8.0 * (p + 16.0) * kEpsilon; }

// Slack of a value formed in closed form (a few operations on terms no
// larger than 4 + |S| + |v| for unit rows: |x|^2 = 1, |S|^2 / m^2 <= 1) from
// a product: each operation rounds by e/2 of its result, a few e of those
// terms in all; 64 e is allowed.
inline double value_slack(double resultant_length, double value) {
  return 64.0 * kEpsilon * (4.0 + resultant_length + std::fabs(value));
}

// a + b with the sum rounded upward: (a + b)(1 + 2e) rounded is at least the
// exact a + b for a, b >= 0 (each of the two roundings loses at most e/2).
inline double up_sum(double a, double b) { return (a + b) * (1.0 + 2.0 * kEpsilon); }

// The gaps of the 8-bit upper-bound codes, increasing with the code: code
// 128 is no gap; codes 129 + j and 127 - j are the gaps g_j and -g_j, with
// g_j = 2^(j / 8 - 13) (1 + (j % 8) / 8) for j = 0 .. 126 (from 2^-13 to 7,
// eight steps an octave, every one exact); code 0 is -8, whose bound lies
// above every cosine (lo2 is at least -2).
struct GapCodes {
  static constexpr int kZero = 128;
  static constexpr int kOctaves = 13;  // the least gap is 2^-kOctaves
  std::array<double, 256> gap{};
  constexpr GapCodes() {
    double octave = 1.0;
    for (int q = 0; q < kOctaves; ++q) octave /= 2.0;
    for (int j = 0; j <= 126; ++j) {
      if (j > 0 && j % 8 == 0) octave *= 2.0;
      const double g = octave * (1.0 + (j % 8) / 8.0);
      gap[static_cast<size_t>(kZero + 1 + j)] = g;
      gap[static_cast<size_t>(kZero - 1 - j)] = -g;
    }
    gap[kZero] = 0.0;
    gap[0] = -8.0;
  }
  // g_j is the double whose exponent and first three bits of mantissa are
  // kFirst + j (shifted by kCut) and whose other bits are zero: the j of a
  // magnitude m >= 0 rounded down to the g_j is its top bits less kFirst
  // (-1 or less below g_0), rounded up the same after adding the bits cut.
  static constexpr int kCut = 49;
  static constexpr int64_t kFirst = (1023 - kOctaves) * 8;
  static int64_t magnitude_below(uint64_t bits) {
    return static_cast<int64_t>(bits >> kCut) - kFirst;
  }
  static int64_t magnitude_above(uint64_t bits) {
    return static_cast<int64_t>((bits + ((uint64_t{1} << kCut) - 1)) >> kCut) - kFirst;
  }
};

struct CosineBounds {
  // Bounds older than this many passes count as missing: a ring of kRing
  // shift records a cluster bounds the memory (kRing x k doubles) and the
  // drift a bound can carry.
  static constexpr int kRing = 64;
  // A stamp is the pass number modulo kStampCycle, or kNoStamp for a row
  // without bounds.  Every kRing passes the stamps of kRing passes or more
  // are dropped (see begin_pass), so that no stamp lives to kStampCycle
  // passes and the age read from one is its true age.
  using Stamp = uint8_t;
  static constexpr int kStampCycle = 2 * kRing;
  static constexpr Stamp kNoStamp = 255;
  // Bounds are kept only once a pass moves at most n / kArmingShare rows
  // (armed): while many rows move they would hardly ever hold, and keeping
  // them costs a write of k codes a row.
  static constexpr int kArmingShare = 64;
  // Bounds that do not pay rest.  Once they have held for a whole pass, a
  // pass that passed over fewer than half of its steps whole paid for the
  // test of every row's k bounds and the writing of its codes while most
  // rows formed their products anyway (rows far from every direction,
  // whose bounds leave some cluster in doubt).  The bounds are then
  // dropped for kRestPasses passes, after which they may be armed again.
  static constexpr int kRestPasses = 8;
  // Lower bounds are held as codes of this step from kLowFloor (see
  // code_below).
  static constexpr double kLowStep = 1.0 / 16384.0;
  static constexpr double kLowFloor = -2.0;

  // The codes are types of their own, so that none is read as the bound it
  // stands for without being decoded.
  struct High {
    uint8_t code;
  };
  struct Low {
    uint16_t code;
  };
  static_assert(sizeof(High) == 1 && sizeof(Low) == 2, "codes of one and two bytes");
  static constexpr GapCodes kGaps{};

  Low *lo1 = nullptr, *lo2 = nullptr;  // n each, as codes (see code_below)
  High *hi = nullptr;                  // n x k, as codes (see code_above)
  Stamp *stamp = nullptr;                   // n: the pass the bounds were written in
  double *intra = nullptr, *shift = nullptr;  // k each
  double *ring = nullptr;                // kRing x k
  double *last = nullptr;                // k x p: the directions at the last pass start
  unsigned char *last_known = nullptr;   // k: whether last[l] is a direction
  int k = 0, p = 0;
  int pass = -1;
  int n = 0;
  long long moves = 0;
  bool armed = false;
  // Whether the bounds rest after passes that pass over too few steps (a
  // fit's choice; off, the bounds stay armed once armed); the passes they
  // have been armed for, the passes left to rest, and the steps of this
  // pass that met armed bounds and of those the steps passed over whole
  // (counted by the rule).
  bool rests = false;
  int armed_passes = 0;
  int resting = 0;
  int times_rested = 0, times_armed = 0;
  long long steps = 0, passed_over = 0;

  // The rows' stamps are first written when the bounds are armed, so that a
  // descent that never arms them leaves their pages untouched.
  void begin_descent(int rows) {
    n = rows;
    for (int l = 0; l < k; ++l) {
      intra[l] = shift[l] = 0.0;
      last_known[l] = 0;
    }
    pass = -1;
    moves = 0;
    armed = false;
    armed_passes = resting = 0;
    times_rested = times_armed = 0;
    steps = passed_over = 0;
  }
  // A pass starts with the resultants c of lengths len: each direction's
  // displacement since the last pass start goes into its shift.
  void begin_pass(double *const *c, const double *len) {
    if (armed && rests && armed_passes >= 2 && 2 * passed_over < steps) {
      armed = false;
      resting = kRestPasses;
      ++times_rested;
    }
    const bool arming = !armed && pass >= 0 && resting == 0 && moves <= n / kArmingShare;
    if (resting > 0) --resting;
    if (arming) {
      armed = true;
      armed_passes = 0;
      ++times_armed;
    }
    ++pass;
    moves = 0;
    steps = passed_over = 0;
    if (!armed) return;
    ++armed_passes;
    if (arming) {
      forget_rows();
    } else if (pass % kRing == 0) {
      for (int i = 0; i < n; ++i)
        if (stamp[i] != kNoStamp && age(i) >= kRing) stamp[i] = kNoStamp;
    }
    for (int l = 0; l < k; ++l) {
      double *u = last + static_cast<size_t>(l) * p;
      const double *cl = c[l];
      double moved = 2.0;
      if (len[l] > 0.0) {
        double s = 0.0;
        for (int j = 0; j < p; ++j) {
          const double v = cl[j] / len[l];
          const double t = v - u[j];
          s += t * t;
          u[j] = v;
        }
        if (last_known[l]) moved = std::sqrt(s) + unit_distance_slack(p);
        last_known[l] = 1;
      } else {
        last_known[l] = 0;
      }
      shift[l] = up_sum(shift[l], moved < 2.0 ? moved : 2.0);
      intra[l] = 0.0;
    }
    double *at = ring + static_cast<size_t>(pass % kRing) * k;
    for (int l = 0; l < k; ++l) at[l] = shift[l];
  }
  // Every row without bounds.
  void forget_rows() {
    for (int i = 0; i < n; ++i) stamp[i] = kNoStamp;
  }
  // The stamp of bounds written in this pass.
  Stamp stamp_now() const { return static_cast<Stamp>(pass & (kStampCycle - 1)); }
  // The passes since row i's bounds were written (a row with a stamp).
  int age(int i) const { return (pass - stamp[i]) & (kStampCycle - 1); }
  // The shifts at the start of the pass of row i's bounds, or null when it
  // has none.
  const double *base(int i) const {
    if (!armed) return nullptr;
    const Stamp st = stamp[i];
    if (st == kNoStamp || age(i) >= kRing) return nullptr;
    return ring + static_cast<size_t>(st % kRing) * k;
  }
  // Row i's lower bounds on its cosines with its closest and second-closest
  // cluster.
  double low1(int i) const { return decoded_low(lo1[i]); }
  double low2(int i) const { return decoded_low(lo2[i]); }
  // Row i's upper bound on its cosine with cluster l.
  double high(int i, int l) const {
    return decoded(low2(i), hi[static_cast<size_t>(i) * k + l]);
  }
  // How far direction l may have travelled from the start of the pass
  // whose shifts are at to the start of this pass (shifted), and to now
  // (turned).  shift is never below the exact sum of its terms, so the
  // difference is at least the exact travel less the rounding of the
  // subtraction (e/2 of shift; e of it is allowed).
  double shifted(int l, const double *at) const {
    return (shift[l] - at[l]) + kEpsilon * shift[l];
  }
  double turned(int l, const double *at) const { return shifted(l, at) + intra[l]; }
  // A move turned direction l by at most t (see ExactRule::turn).
  void add_turn(int l, double t) { intra[l] = up_sum(intra[l], t); }
  // An upper bound v on a cosine as an 8-bit code relative to low, the
  // row's decoded lower bound on its second-closest cluster (at least
  // kLowFloor): decoded(low, code) = low - gap is at least v, the gap the
  // largest of the codes' gaps that keeps it so in the arithmetic of
  // decoded (a bound more than 7 above low, or NaN, gets code 0, which lies
  // above every cosine: low + 8 >= 6).  The gap of d = low - v is rounded
  // down to the codes (a negative one up in size), then stepped down while
  // the decoded bound falls below v, which the rounding of d can cause.
  static High code_above(double low, double v) {
    const double d = low - v;
    if (!(d >= -7.0)) return High{0};  // NaN included
    const double size = std::fabs(d);
    uint64_t bits;
    std::memcpy(&bits, &size, sizeof bits);
    int64_t code;
    if (d >= 0.0) {
      const int64_t j = GapCodes::magnitude_below(bits);
      code = GapCodes::kZero + 1 + (j < -1 ? -1 : j > 126 ? 126 : j);
    } else {
      const int64_t j = GapCodes::magnitude_above(bits);
      code = GapCodes::kZero - 1 - (j < 0 ? 0 : j);
    }
    while (code > 0 && !(decoded(low, High{static_cast<uint8_t>(code)}) >= v)) --code;
    return High{static_cast<uint8_t>(code)};
  }
  static double decoded(double low, High c) { return low - kGaps.gap[c.code]; }
  // Lower bounds on cosines as 16-bit codes: code * kLowStep + kLowFloor is
  // at most the bound, for bounds from kLowFloor up (a higher one than the
  // codes reach is kept as the highest code, which is below it).  A bound
  // below kLowFloor (or NaN) has no code: low_codable tells, and a row with
  // such a bound keeps none.  The code is the bound's steps rounded down,
  // less one step for the rounding of v - kLowFloor (far below a step; the
  // scaling by a power of two and the decoding are exact).
  static bool low_codable(double v) { return v >= kLowFloor; }
  static Low code_below(double v) {
    const double scaled = std::floor((v - kLowFloor) / kLowStep) - 1.0;
    if (!(scaled > 0.0)) return Low{0};
    return Low{scaled >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(scaled)};
  }
  static double decoded_low(Low c) { return c.code * kLowStep + kLowFloor; }
};

// Scratch of the bounds for n rows, k clusters and p coordinates.
struct BoundScratch {
  Scratch<CosineBounds::Low> lo1, lo2;
  Scratch<CosineBounds::High> hi;
  Scratch<CosineBounds::Stamp> stamp;
  Scratch<double> intra, shift, ring, last;
  Scratch<unsigned char> last_known;
  int k = 0, p = 0;

  bool obtain(int n, int k_, int p_, const char *unit, const char *func) {
    k = k_;
    p = p_;
    lo1 = Scratch<CosineBounds::Low>(n, unit, func, __LINE__);
    lo2 = Scratch<CosineBounds::Low>(n, unit, func, __LINE__);
    hi = Scratch<CosineBounds::High>(static_cast<long long>(n) * k_, unit, func, __LINE__);
    stamp = Scratch<CosineBounds::Stamp>(n, unit, func, __LINE__);
    intra = Scratch<double>(k_, unit, func, __LINE__);
    shift = Scratch<double>(k_, unit, func, __LINE__);
    ring = Scratch<double>(static_cast<long long>(CosineBounds::kRing) * k_, unit, func, __LINE__);
    last = Scratch<double>(static_cast<long long>(k_) * (p_ > 0 ? p_ : 1), unit, func, __LINE__);
    last_known = Scratch<unsigned char>(k_, unit, func, __LINE__);
    return lo1 && lo2 && hi && stamp && intra && shift && ring && last && last_known;
  }
  // The bounds over this scratch, before their first descent.
  CosineBounds view() {
    CosineBounds v;
    v.lo1 = lo1.get();
    v.lo2 = lo2.get();
    v.hi = hi.get();
    v.stamp = stamp.get();
    v.intra = intra.get();
    v.shift = shift.get();
    v.ring = ring.get();
    v.last = last.get();
    v.last_known = last_known.get();
    v.k = k;
    v.p = p;
    return v;
  }
};

}  // namespace hw

#endif  // ORVANE_COSINE_BOUNDS_H
