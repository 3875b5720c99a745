// Scaling the rows of a fit to unit length with the arithmetic of R's
// x / sqrt(rowSums(x^2)), for the dense and the sparse fit entries alike:
// the squares summed in extended precision (as rowSums sums them), and a
// row whose sum underflows or overflows divided by its largest magnitude
// first.  A row's entries are len doubles at v (a sparse row's stored
// values: the zeros it does not store change no sum).
#ifndef ORVANE_UNIT_ROWS_H
#define ORVANE_UNIT_ROWS_H

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "orvane.h"
#include "threads.h"

namespace orv {

// What is wrong with the slots of a compressed matrix: outer offsets
// offset(0..outer) and inner indices idx (row offsets and columns of a
// matrix by rows, or column offsets and rows of one by columns).
//   fault     ORV_SPARSE_BAD_OFFSETS: offsets not from 0 to nnz, or
//             decreasing; ORV_SPARSE_BAD_COLUMNS: an index outside
//             0..inner-1, or not increasing along its slice; else
//             ORV_SPARSE_FINE
//   slice     the first slice at fault (1-based), offsets before indices
//   readable  offsets and every index fit, whatever the order of the
//             indices: the slots can be read without leaving them
// offset(o) is offset o as a 64-bit number, negative where it is none.
// The indices are read only once the offsets are known to fit.
struct SlotCheck {
  int fault = ORV_SPARSE_FINE;
  int slice = 0;
  bool readable = true;
};

template <class Offset>
SlotCheck compressed_slots_fault(int outer, int inner, int64_t nnz, Offset offset,
                                 const int *idx) {
  SlotCheck c;
  const auto bad_offsets = [&](int slice) {
    c.fault = ORV_SPARSE_BAD_OFFSETS;
    c.slice = slice;
    c.readable = false;
    return c;
  };
  if (offset(0) != 0) return bad_offsets(1);
  for (int o = 0; o < outer; ++o)
    if (offset(o + 1) < offset(o)) return bad_offsets(o + 1);
  if (offset(outer) != nnz) return bad_offsets(outer > 0 ? outer : 1);
  for (int o = 0; o < outer; ++o)
    for (int64_t from = offset(o), e = from, end = offset(o + 1); e < end; ++e) {
      const int j = idx[e];
      const bool outside = j < 0 || j >= inner;
      if (!outside && (e == from || j > idx[e - 1])) continue;
      if (c.fault == ORV_SPARSE_FINE) {
        c.fault = ORV_SPARSE_BAD_COLUMNS;
        c.slice = o + 1;
      }
      if (outside) {
        c.readable = false;
        return c;
      }
    }
  return c;
}

// The same for slots with integer offsets, as R holds them.
inline SlotCheck int_slots_fault(int outer, int inner, int64_t nnz, const int *offsets,
                                 const int *idx) {
  return compressed_slots_fault(outer, inner, nnz,
                                [&](int o) { return static_cast<int64_t>(offsets[o]); }, idx);
}

// Whether a store by rows (64-bit offsets) is well formed: the first row
// at fault goes to *row (1-based).
inline int sparse_store_fault(int n, int p, const int64_t *ptr, const int *col, int *row) {
  const SlotCheck c = compressed_slots_fault(n, p, ptr[n], [&](int i) { return ptr[i]; }, col);
  *row = c.slice;
  return c.fault;
}

// The sum of the squares of the len entries at v, in extended precision.
inline double row_square_sum(const double *v, long long len) {
  long double sum = 0.0L;
  for (long long e = 0; e < len; ++e) {
    const double sq = v[e] * v[e];
    sum += sq;
  }
  return static_cast<double>(sum);
}

// The extended sums of squares (row_square_sum) of the count rows of p
// entries at rows, into ss: four rows at a time, so that their additions
// overlap (each row's sum in its own order).
inline void row_square_sums(const double *const *rows, int count, int p, double *ss) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const double *a = rows[i], *b = rows[i + 1], *c = rows[i + 2], *d = rows[i + 3];
    long double sa = 0.0L, sb = 0.0L, sc = 0.0L, sd = 0.0L;
    for (int j = 0; j < p; ++j) {
      const double qa = a[j] * a[j], qb = b[j] * b[j], qc = c[j] * c[j], qd = d[j] * d[j];
      sa += qa;
      sb += qb;
      sc += qc;
      sd += qd;
    }
    ss[i] = static_cast<double>(sa);
    ss[i + 1] = static_cast<double>(sb);
    ss[i + 2] = static_cast<double>(sc);
    ss[i + 3] = static_cast<double>(sd);
  }
  for (; i < count; ++i) ss[i] = row_square_sum(rows[i], p);
}

// How far from 1 the plain double sum of the p squares of a row (in
// coordinate order) may lie for the row to pass unit_square_sum with its
// extended sum; negative when p is too large for the double sum to show
// it.  The two sums each stray from the exact sum of the squares by at
// most (p - 1) u of it (u = e/2 for the double sum, far less for the
// extended one) and the extended sum's rounding to double adds u: for a
// sum near 1, (p/2 + 1) e covers them with room for the second-order
// terms, and 0.51 p + 2 e is allowed.
inline double unit_by_double_sum(int p) {
  return (100.0 - (0.51 * p + 2.0)) * DBL_EPSILON;
}

// A sum of squares from which the row cannot be scaled directly (it
// overflowed, fell below the smallest normal double, or is NaN).
inline bool odd_square_sum(double ss) { return std::isnan(ss) || ss < DBL_MIN || ss == HUGE_VAL; }

// A row already of unit length, to within 100 ulps.
inline bool unit_square_sum(double ss) { return std::fabs(ss - 1.0) <= 100 * DBL_EPSILON; }

// The rows that cannot be scaled, as they are reported: rows holding a
// non-finite value first, then rows of zero length, up to six of a kind;
// and whether every row already has unit length.  Codes: orv_row_fault of
// orvane.h.
struct RowFaults {
  int not_finite[6], zero[6];
  int not_finite_count = 0, zero_count = 0;
  bool unit = true;

  // Row i (1-based in the report) of len entries at v, sum of squares ss.
  void look(int i, const double *v, long long len, double ss) {
    unit = unit && unit_square_sum(ss);
    if (!odd_square_sum(ss)) return;
    bool finite = true, all_zero = true;
    for (long long e = 0; e < len; ++e) {
      finite = finite && std::isfinite(v[e]);
      all_zero = all_zero && v[e] == 0.0;
    }
    if (!finite && not_finite_count < 6) not_finite[not_finite_count++] = i + 1;
    if (finite && all_zero && zero_count < 6) zero[zero_count++] = i + 1;
  }
  // The code, with the rows of that kind in bad (*nbad of them).
  int result(int *bad, int *nbad) const {
    const int *rows = not_finite_count > 0 ? not_finite : zero;
    *nbad = not_finite_count > 0 ? not_finite_count : zero_count;
    for (int q = 0; q < *nbad; ++q) bad[q] = rows[q];
    return not_finite_count > 0 ? ORV_ROW_NOT_FINITE : zero_count > 0 ? ORV_ROW_ZERO : ORV_ROWS_FINE;
  }
};

// Scales the row to unit length, ss being its sum of squares (finite rows
// with a non-zero entry only).
inline void scale_row_to_unit(double *v, long long len, double ss) {
  if (ss < DBL_MIN || ss == HUGE_VAL) {
    double big = 0.0;
    for (long long e = 0; e < len; ++e) big = std::fabs(v[e]) > big ? std::fabs(v[e]) : big;
    for (long long e = 0; e < len; ++e) v[e] /= big;
    ss = row_square_sum(v, len);
  }
  const double length = std::sqrt(ss);
  for (long long e = 0; e < len; ++e) v[e] /= length;
}

// The check and the scaling of the rows of a fit, for every fit entry:
// row i is length(i) doubles at values(i) with the sum of squares
// square_sum(i) (by row_square_sum's arithmetic).  Rows that cannot be
// scaled go to bad (RowFaults) and nothing is scaled; otherwise every row
// is scaled to unit length in place, except when keep_unit and every row
// already has unit length (to within 100 ulps), where the rows stay as
// they are.  The rows are scaled on up to team threads, each on its own.
// Returns the row fault code.
template <class Values, class Length, class SquareSum>
int scale_rows_to_unit(int n, Values values, Length length, SquareSum square_sum, bool keep_unit,
                       int team, int *bad, int *nbad) {
  RowFaults faults;
  for (int i = 0; i < n; ++i) faults.look(i, values(i), length(i), square_sum(i));
  const int fault = faults.result(bad, nbad);
  if (fault != ORV_ROWS_FINE || (faults.unit && keep_unit)) return fault;
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
#endif
  for (int i = 0; i < n; ++i) scale_row_to_unit(values(i), length(i), square_sum(i));
  return fault;
}

}  // namespace orv

#endif  // ORVANE_UNIT_ROWS_H
