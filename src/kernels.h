// The product kernels of the exact rules, for the widest vector unit the CPU
// has: the products of a row with every centre of the centre panels (dense
// or compressed rows, one row or several at once) and the squared distances
// of a row to transposed seeds.
//
// Every kernel vectorises across centres (or rows): each lane holds one
// sum, formed over the coordinates in order by a multiplication and a
// separate addition (no fused multiply-add), so every vector unit gives
// the same bits as the plain pairs of SSE2 and as a scalar loop.  The set
// is chosen once per process, the widest the CPU supports; the environment
// variable ORVANE_ISA (sse2, avx2 or avx512) asks for a narrower one, as
// the tests do to compare them.
#ifndef ORVANE_KERNELS_H
#define ORVANE_KERNELS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hw {

// Two doubles side by side (GCC's vector extension: SSE2 on x86-64, the
// plain pairs of any other target); the compiler turns the element-wise
// products and sums into vector instructions, each lane an ordinary IEEE
// operation.
typedef double Pair __attribute__((vector_size(16)));

inline Pair load_pair(const double *at) {
  Pair v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void store_pair(double *at, Pair v) { std::memcpy(at, &v, sizeof v); }

enum class Isa { kSse2 = 0, kAvx2 = 1, kAvx512 = 2 };

// Centre panels (rules.h, CentrePanels): k centres of p coordinates by
// panels of eight, coordinate j of centre 8 b + q at cells[8 p b + w j + q],
// w the panel's width (8, or 2 or 4 for a last panel of few centres).  The
// products land at dots[8 b + q], a panel's unused lanes included (k
// rounded up to the last panel's width).
struct Kernels {
  Isa isa;
  // x . c for every centre, x dense (p coordinates).
  void (*dense_panels)(const double *x, int p, const double *cells, int k, double *dots);
  // The same for the m stored entries (val at the columns col) of a row.
  void (*sparse_panels)(const int *col, const double *val, std::int64_t m, int p,
                        const double *cells, int k, double *dots);
  // dense_panels for rows x[0 .. rows - 1] at once, row r's products at
  // dots + r * stride.
  void (*dense_panels_rows)(const double *const *x, int rows, int p, const double *cells, int k,
                            double *dots, std::size_t stride);
  // dist[j] = sum over c of (x[c] - t[c k + j])^2, the coordinates in order,
  // for the k seeds of the transposed seeds t.
  void (*seed_distances)(const double *x, int p, int k, const double *t, double *dist);
  // seed_distances for rows x[0 .. rows - 1] at once, row r's at
  // dist + r * stride.
  void (*seed_distances_rows)(const double *const *x, int rows, int p, int k, const double *t,
                              double *dist, std::size_t stride);
  // The smallest of v[0 .. m - 1] and bound, NaNs passed over (distances:
  // no negative zero among them).
  double (*lowest)(const double *v, int m, double bound);
};

namespace kernels_detail {
extern std::atomic<const Kernels *> current;
const Kernels *choose();
}  // namespace kernels_detail

// The kernels in use (chosen on the first call).
inline const Kernels &kernels() {
  const Kernels *k = kernels_detail::current.load(std::memory_order_acquire);
  return k != nullptr ? *k : *kernels_detail::choose();
}

// Whether this build and this CPU can run the kernels of isa.
bool isa_available(Isa isa);
// The widest set available.
Isa widest_isa();
// Puts the kernels of isa in use (the widest available one at most) and
// returns the set in use before; for tests that compare them.
Isa use_isa(Isa isa);
// "sse2", "avx2" or "avx512".
const char *isa_name(Isa isa);

}  // namespace hw

#endif  // ORVANE_KERNELS_H
