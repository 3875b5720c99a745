// The product kernels (kernels.h) for each vector unit, and the choice of
// the set in use.  The body (kernels_body.h) is compiled once per unit, the
// functions of each marked with that unit's target, so that the package is
// built without -march and still runs the widest unit the CPU has.  Every
// lane adds a rounded product (or a rounded square) to its own sum in
// coordinate order; with -ffp-contract=off nothing is fused, so all units
// give the bits of the SSE2 pairs.
#include "kernels.h"

#include <cstdlib>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ORVANE_X86_KERNELS 1
#include <immintrin.h>
#else
#define ORVANE_X86_KERNELS 0
#endif

// The loops over a few sums are unrolled, so that each sum stays in a
// register.
#define ORV_UNROLL _Pragma("GCC unroll 8")

namespace hw {

namespace {

// The smallest of bound, the first count lanes of a vector minimum and
// v[q], ..., v[m - 1]: the scalar end of every unit's lowest().
double lowest_after(const double *lanes, int count, const double *v, int q, int m,
                    double bound) {
  double out = bound;
  for (int l = 0; l < count; ++l)
    if (lanes[l] < out) out = lanes[l];
  for (; q < m; ++q)
    if (v[q] < out) out = v[q];
  return out;
}

namespace pairs {

constexpr Isa kIsa = Isa::kSse2;

struct Lanes {
  static constexpr int kGroup = 2;  // 8 sums of pairs: the 16 registers of SSE2
  static constexpr int kRows = 2;
  typedef Pair B;
  struct V8 {
    Pair a[4];
  };
  struct V4 {
    Pair a[2];
  };
  typedef Pair V2;
  static B bcast(double v) { return Pair{v, v}; }
  static V8 zero8() { return V8{{Pair{0.0, 0.0}, Pair{0.0, 0.0}, Pair{0.0, 0.0}, Pair{0.0, 0.0}}}; }
  static V4 zero4() { return V4{{Pair{0.0, 0.0}, Pair{0.0, 0.0}}}; }
  static V2 zero2() { return Pair{0.0, 0.0}; }
  static V8 madd8(V8 s, B v, const double *q) {
    ORV_UNROLL
    for (int m = 0; m < 4; ++m) s.a[m] += v * load_pair(q + 2 * m);
    return s;
  }
  static V4 madd4(V4 s, B v, const double *q) {
    ORV_UNROLL
    for (int m = 0; m < 2; ++m) s.a[m] += v * load_pair(q + 2 * m);
    return s;
  }
  static V2 madd2(V2 s, B v, const double *q) { return s + v * load_pair(q); }
  static V8 sqd8(V8 s, B v, const double *t) {
    ORV_UNROLL
    for (int m = 0; m < 4; ++m) {
      const Pair d = v - load_pair(t + 2 * m);
      s.a[m] += d * d;
    }
    return s;
  }
  static V4 sqd4(V4 s, B v, const double *t) {
    ORV_UNROLL
    for (int m = 0; m < 2; ++m) {
      const Pair d = v - load_pair(t + 2 * m);
      s.a[m] += d * d;
    }
    return s;
  }
  static V2 sqd2(V2 s, B v, const double *t) {
    const Pair d = v - load_pair(t);
    return s + d * d;
  }
  static void store8(double *at, V8 s) {
    ORV_UNROLL
    for (int m = 0; m < 4; ++m) store_pair(at + 2 * m, s.a[m]);
  }
  static void store4(double *at, V4 s) {
    ORV_UNROLL
    for (int m = 0; m < 2; ++m) store_pair(at + 2 * m, s.a[m]);
  }
  static void store2(double *at, V2 s) { store_pair(at, s); }
};

double lowest(const double *v, int m, double bound) {
  return lowest_after(nullptr, 0, v, 0, m, bound);
}

#define ORV_TARGET
#include "kernels_body.h"
#undef ORV_TARGET

}  // namespace pairs

#if ORVANE_X86_KERNELS

#define ORV_LANE __attribute__((target("avx2"), always_inline)) static inline

namespace avx2 {

constexpr Isa kIsa = Isa::kAvx2;

struct Lanes {
  static constexpr int kGroup = 4;  // 8 sums of four
  static constexpr int kRows = 4;
  typedef __m256d B;
  struct V8 {
    __m256d a[2];
  };
  typedef __m256d V4;
  typedef __m128d V2;
  ORV_LANE B bcast(double v) { return _mm256_set1_pd(v); }
  ORV_LANE V8 zero8() { return V8{{_mm256_setzero_pd(), _mm256_setzero_pd()}}; }
  ORV_LANE V4 zero4() { return _mm256_setzero_pd(); }
  ORV_LANE V2 zero2() { return _mm_setzero_pd(); }
  ORV_LANE V4 madd4(V4 s, B v, const double *q) {
    return _mm256_add_pd(s, _mm256_mul_pd(v, _mm256_loadu_pd(q)));
  }
  ORV_LANE V8 madd8(V8 s, B v, const double *q) {
    s.a[0] = madd4(s.a[0], v, q);
    s.a[1] = madd4(s.a[1], v, q + 4);
    return s;
  }
  ORV_LANE V2 madd2(V2 s, B v, const double *q) {
    return _mm_add_pd(s, _mm_mul_pd(_mm256_castpd256_pd128(v), _mm_loadu_pd(q)));
  }
  ORV_LANE V4 sqd4(V4 s, B v, const double *t) {
    const __m256d d = _mm256_sub_pd(v, _mm256_loadu_pd(t));
    return _mm256_add_pd(s, _mm256_mul_pd(d, d));
  }
  ORV_LANE V8 sqd8(V8 s, B v, const double *t) {
    s.a[0] = sqd4(s.a[0], v, t);
    s.a[1] = sqd4(s.a[1], v, t + 4);
    return s;
  }
  ORV_LANE V2 sqd2(V2 s, B v, const double *t) {
    const __m128d d = _mm_sub_pd(_mm256_castpd256_pd128(v), _mm_loadu_pd(t));
    return _mm_add_pd(s, _mm_mul_pd(d, d));
  }
  ORV_LANE void store4(double *at, V4 s) { _mm256_storeu_pd(at, s); }
  ORV_LANE void store8(double *at, V8 s) {
    _mm256_storeu_pd(at, s.a[0]);
    _mm256_storeu_pd(at + 4, s.a[1]);
  }
  ORV_LANE void store2(double *at, V2 s) { _mm_storeu_pd(at, s); }
};

// vminpd gives its second operand where either is NaN: low is never NaN.
__attribute__((target("avx2"))) double lowest(const double *v, int m, double bound) {
  __m256d low = _mm256_set1_pd(bound);
  int q = 0;
  for (; q + 4 <= m; q += 4) low = _mm256_min_pd(_mm256_loadu_pd(v + q), low);
  double lanes[4];
  _mm256_storeu_pd(lanes, low);
  return lowest_after(lanes, 4, v, q, m, bound);
}

#define ORV_TARGET __attribute__((target("avx2")))
#include "kernels_body.h"
#undef ORV_TARGET

}  // namespace avx2

#undef ORV_LANE
#define ORV_LANE __attribute__((target("avx512f"), always_inline)) static inline

namespace avx512 {

constexpr Isa kIsa = Isa::kAvx512;

struct Lanes {
  static constexpr int kGroup = 4;  // 4 sums of eight: as many as the adders take
  static constexpr int kRows = 8;
  // The value broadcast, and itself for the narrow sums (GCC 12's narrowing
  // casts of a broadcast read a register it calls uninitialised).
  struct B {
    __m512d v;
    double s;
  };
  typedef __m512d V8;
  typedef __m256d V4;
  typedef __m128d V2;
  ORV_LANE B bcast(double v) { return B{_mm512_set1_pd(v), v}; }
  ORV_LANE V8 zero8() { return _mm512_setzero_pd(); }
  ORV_LANE V4 zero4() { return _mm256_setzero_pd(); }
  ORV_LANE V2 zero2() { return _mm_setzero_pd(); }
  ORV_LANE V8 madd8(V8 s, B v, const double *q) {
    return _mm512_add_pd(s, _mm512_mul_pd(v.v, _mm512_loadu_pd(q)));
  }
  ORV_LANE V4 madd4(V4 s, B v, const double *q) {
    return _mm256_add_pd(s, _mm256_mul_pd(_mm256_set1_pd(v.s), _mm256_loadu_pd(q)));
  }
  ORV_LANE V2 madd2(V2 s, B v, const double *q) {
    return _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(v.s), _mm_loadu_pd(q)));
  }
  ORV_LANE V8 sqd8(V8 s, B v, const double *t) {
    const __m512d d = _mm512_sub_pd(v.v, _mm512_loadu_pd(t));
    return _mm512_add_pd(s, _mm512_mul_pd(d, d));
  }
  ORV_LANE V4 sqd4(V4 s, B v, const double *t) {
    const __m256d d = _mm256_sub_pd(_mm256_set1_pd(v.s), _mm256_loadu_pd(t));
    return _mm256_add_pd(s, _mm256_mul_pd(d, d));
  }
  ORV_LANE V2 sqd2(V2 s, B v, const double *t) {
    const __m128d d = _mm_sub_pd(_mm_set1_pd(v.s), _mm_loadu_pd(t));
    return _mm_add_pd(s, _mm_mul_pd(d, d));
  }
  ORV_LANE void store8(double *at, V8 s) { _mm512_storeu_pd(at, s); }
  ORV_LANE void store4(double *at, V4 s) { _mm256_storeu_pd(at, s); }
  ORV_LANE void store2(double *at, V2 s) { _mm_storeu_pd(at, s); }
};

__attribute__((target("avx512f"))) double lowest(const double *v, int m, double bound) {
  __m512d low = _mm512_set1_pd(bound);
  int q = 0;
  // (the masked form: GCC 12 calls the unmasked one's filler uninitialised)
  for (; q + 8 <= m; q += 8) low = _mm512_mask_min_pd(low, 0xFF, _mm512_loadu_pd(v + q), low);
  double lanes[8];
  _mm512_storeu_pd(lanes, low);
  return lowest_after(lanes, 8, v, q, m, bound);
}

#define ORV_TARGET __attribute__((target("avx512f")))
#include "kernels_body.h"
#undef ORV_TARGET

}  // namespace avx512

#undef ORV_LANE

#endif  // ORVANE_X86_KERNELS

const Kernels *table_of(Isa isa) {
#if ORVANE_X86_KERNELS
  if (isa == Isa::kAvx512) return &avx512::kTable;
  if (isa == Isa::kAvx2) return &avx2::kTable;
#endif
  (void)isa;
  return &pairs::kTable;
}

// The set ORVANE_ISA asks for, or the widest when it is unset or unknown.
Isa requested_isa() {
  const char *value = std::getenv("ORVANE_ISA");
  if (value == nullptr) return Isa::kAvx512;
  if (std::strcmp(value, "sse2") == 0) return Isa::kSse2;
  if (std::strcmp(value, "avx2") == 0) return Isa::kAvx2;
  return Isa::kAvx512;
}

Isa narrower(Isa a, Isa b) { return static_cast<int>(a) < static_cast<int>(b) ? a : b; }

}  // namespace

namespace kernels_detail {

std::atomic<const Kernels *> current{nullptr};

const Kernels *choose() {
  const Kernels *chosen = table_of(narrower(requested_isa(), widest_isa()));
  const Kernels *expected = nullptr;
  // The first choice stands (two threads choosing at once choose alike).
  if (!current.compare_exchange_strong(expected, chosen, std::memory_order_acq_rel))
    return expected;
  return chosen;
}

}  // namespace kernels_detail

bool isa_available(Isa isa) {
  if (isa == Isa::kSse2) return true;
#if ORVANE_X86_KERNELS
  __builtin_cpu_init();
  if (isa == Isa::kAvx2) return __builtin_cpu_supports("avx2");
  if (isa == Isa::kAvx512) return __builtin_cpu_supports("avx512f");
#endif
  return false;
}

Isa widest_isa() {
  if (isa_available(Isa::kAvx512)) return Isa::kAvx512;
  if (isa_available(Isa::kAvx2)) return Isa::kAvx2;
  return Isa::kSse2;
}

Isa use_isa(Isa isa) {
  const Isa before = kernels().isa;
  kernels_detail::current.store(table_of(narrower(isa, widest_isa())), std::memory_order_release);
  return before;
}

const char *isa_name(Isa isa) {
  switch (isa) {
    case Isa::kAvx512: return "avx512";
    case Isa::kAvx2: return "avx2";
    default: return "sse2";
  }
}

}  // namespace hw
