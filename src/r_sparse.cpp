// The .Call entries for sparse data, which the R layer hands over as the
// slots of a compressed matrix of the Matrix package: by rows (a dgRMatrix:
// row offsets p, columns j, values x) or by columns (a dgCMatrix: column
// offsets p, rows i, values x), offsets as integers or doubles.
//
//   R_orvane_sparse_fit_call   the fit: the store by rows in R_alloc memory
//                              (the values copied, scaled in place), the
//                              library's fit on it (from the given centres
//                              when there are any), a list like that of
//                              R_orvane_fit_call
//   R_orvane_sparse_unit_call  the same unit rows, handed back as the slots
//                              of a dgRMatrix, for predict, plot and the
//                              choice of k
//
// Every R vector is allocated before the library runs and the library's
// holders live only inside run_fit, so that an R error can never skip a
// release.  Nothing here forms the n x p matrix.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "counted_fits.h"
#include "orvane.h"
#include "r_console.h"
#include "r_fit.h"
#include "unit_rows.h"

namespace {

// A compressed-row store over memory that R reclaims when the call returns.
struct Store {
  int n = 0, p = 0;
  int64_t nnz = 0;
  int64_t *ptr = nullptr;
  const int *col = nullptr;
  double *val = nullptr;
  int fault = ORV_SPARSE_FINE;  // ORV_SPARSE_BAD_OFFSETS: the slots do not fit together
};

// Offset i of R's offset vector, or -1 where it is no whole number.
int64_t offset_at(SEXP ptr, R_xlen_t i) {
  if (TYPEOF(ptr) == INTSXP) {
    const int v = INTEGER(ptr)[i];
    return v == NA_INTEGER ? -1 : v;
  }
  const double v = REAL(ptr)[i];
  if (!(v >= 0.0 && v <= 9007199254740992.0) || v != std::floor(v)) return -1;
  return static_cast<int64_t>(v);
}

// The types and lengths of the slots, which end the call with an error
// when they cannot be a matrix of the Matrix package; then whether their
// offsets and indices fit together (orv::compressed_slots_fault).
orv::SlotCheck check_slots(SEXP form, SEXP ptr, SEXP idx, SEXP val, SEXP dims, const char *entry) {
  if (TYPEOF(dims) != INTSXP || XLENGTH(dims) != 2 || INTEGER(dims)[0] == NA_INTEGER ||
      INTEGER(dims)[1] == NA_INTEGER || INTEGER(dims)[0] < 0 || INTEGER(dims)[1] < 0)
    Rf_error("%s: 'dims' must be two non-negative integers", entry);
  const int f = Rf_asInteger(form);
  if (f != 0 && f != 1) Rf_error("%s: 'form' must be 0 (rows) or 1 (columns)", entry);
  if ((TYPEOF(ptr) != INTSXP && TYPEOF(ptr) != REALSXP) || TYPEOF(idx) != INTSXP ||
      TYPEOF(val) != REALSXP)
    Rf_error("%s: the offsets must be numeric, the indices integer and the values double",
             entry);
  const int outer = INTEGER(dims)[f == 0 ? 0 : 1], inner = INTEGER(dims)[f == 0 ? 1 : 0];
  if (XLENGTH(ptr) != static_cast<R_xlen_t>(outer) + 1 || XLENGTH(idx) != XLENGTH(val))
    Rf_error("%s: the slots of the sparse matrix do not fit its dimensions", entry);
  return orv::compressed_slots_fault(outer, inner, XLENGTH(val),
                                     [&](int o) { return offset_at(ptr, o); }, INTEGER(idx));
}

// The smallest distinct values seen, up to six of them, in increasing order.
struct FirstSix {
  int rows[6];
  int count = 0;
  void see(int r) {
    int at = 0;
    while (at < count && rows[at] < r) ++at;
    if ((at < count && rows[at] == r) || at == 6) return;
    if (count < 6) ++count;
    for (int q = count - 1; q > at; --q) rows[q] = rows[q - 1];
    rows[at] = r;
  }
};

// The rows that cannot be scaled, when the slots alone show that some row
// is empty: found before anything of the size of n is allocated, so that
// data of a huge n and few entries are refused at once.  By rows, an empty
// row shows in the offsets, and every row is then looked at in place; by
// columns, fewer stored entries than rows leave a row empty, and the rows
// holding a non-zero value are sorted (O(nnz) scratch) to find the first
// rows without one.  The report is that of the full check: rows with a
// non-finite value first, else the rows of zero length, up to six, 1-based,
// in bad.  0 when nothing was found this way, or when the slots are not
// well formed (slots: build_store and the library report that).
int early_row_fault(int form, SEXP ptr, SEXP idx, SEXP val, SEXP dims, const orv::SlotCheck &slots,
                    int *bad, int *nbad) {
  *nbad = 0;
  if (slots.fault != ORV_SPARSE_FINE) return ORV_SPARSE_FINE;
  const int n = INTEGER(dims)[0];
  const int64_t nnz = XLENGTH(val);
  const int *in = INTEGER(idx);
  const double *x = REAL(val);
  if (form == 0) {
    bool empty = false;
    for (int i = 0; i < n && !empty; ++i) empty = offset_at(ptr, i + 1) == offset_at(ptr, i);
    if (!empty) return ORV_SPARSE_FINE;
    orv::RowFaults faults;
    for (int i = 0; i < n; ++i) {
      const int64_t from = offset_at(ptr, i), len = offset_at(ptr, i + 1) - from;
      faults.look(i, x + from, len, orv::row_square_sum(x + from, len));
    }
    return faults.result(bad, nbad);
  }
  if (nnz >= n) return ORV_SPARSE_FINE;
  FirstSix not_finite, zero;
  int *held = reinterpret_cast<int *>(R_alloc(nnz > 0 ? nnz : 1, sizeof(int)));
  int64_t count = 0;
  for (int64_t e = 0; e < nnz; ++e) {
    if (!std::isfinite(x[e])) not_finite.see(in[e] + 1);
    if (x[e] != 0.0) held[count++] = in[e];
  }
  if (not_finite.count == 0) {
    std::sort(held, held + count);
    int64_t e = 0;
    for (int row = 0; row < n && zero.count < 6; ++row) {
      while (e < count && held[e] < row) ++e;
      if (e == count || held[e] != row) zero.see(row + 1);
    }
  }
  const FirstSix &report = not_finite.count > 0 ? not_finite : zero;
  for (int q = 0; q < report.count; ++q) bad[q] = report.rows[q];
  *nbad = report.count;
  return not_finite.count > 0 ? ORV_SPARSE_NOT_FINITE : ORV_SPARSE_ZERO_ROW;
}

// The store by rows: the offsets widened to 64 bits; by rows the columns
// are read where they are (or copied to col_to when given), by columns
// rows and columns are exchanged by a counting pass (so that every row's
// columns come in increasing order) into col_to.  The values go to val_to.
// Slots that cannot be read (slots.readable false) make an empty store of
// fault ORV_SPARSE_BAD_OFFSETS; whether the columns of each row increase
// the library checks.
Store build_store(int form, SEXP ptr, SEXP idx, SEXP val, SEXP dims, const orv::SlotCheck &slots,
                  int *col_to, double *val_to) {
  Store s;
  s.n = INTEGER(dims)[0];
  s.p = INTEGER(dims)[1];
  s.nnz = XLENGTH(val);
  s.ptr = reinterpret_cast<int64_t *>(R_alloc(static_cast<size_t>(s.n) + 1, sizeof(int64_t)));
  s.val = val_to;
  const int *in = INTEGER(idx);
  if (!slots.readable) {
    s.fault = ORV_SPARSE_BAD_OFFSETS;
    s.ptr[0] = 0;
    for (int i = 0; i < s.n; ++i) s.ptr[i + 1] = 0;
    s.col = in;
    s.nnz = 0;
    return s;
  }
  const double *x = REAL(val);
  if (form == 0) {
    for (int i = 0; i <= s.n; ++i) s.ptr[i] = offset_at(ptr, i);
    for (int64_t e = 0; e < s.nnz; ++e) val_to[e] = x[e];
    if (col_to != nullptr) {
      for (int64_t e = 0; e < s.nnz; ++e) col_to[e] = in[e];
      s.col = col_to;
    } else {
      s.col = in;
    }
    return s;
  }
  for (int i = 0; i <= s.n; ++i) s.ptr[i] = 0;
  for (int64_t e = 0; e < s.nnz; ++e) s.ptr[in[e] + 1] += 1;
  for (int i = 0; i < s.n; ++i) s.ptr[i + 1] += s.ptr[i];
  int64_t *next = reinterpret_cast<int64_t *>(R_alloc(s.n > 0 ? s.n : 1, sizeof(int64_t)));
  for (int i = 0; i < s.n; ++i) next[i] = s.ptr[i];
  for (int j = 0; j < s.p; ++j)
    for (int64_t e = offset_at(ptr, j), end = offset_at(ptr, j + 1); e < end; ++e) {
      const int64_t to = next[in[e]]++;
      col_to[to] = j;
      val_to[to] = x[e];
    }
  s.col = col_to;
  return s;
}

// Scales the store's rows in place; the fault code, with the rows at fault
// in a new integer vector put in slot at of out.
int scale_rows(Store &s, SEXP out, int at) {
  int bad[6], nbad = 0;
  int fault = s.fault;
  if (fault == ORV_SPARSE_FINE)
    fault = orvane_sparse_unit_rows(s.n, s.p, s.ptr, s.col, s.val, bad, &nbad);
  set_bad_rows(out, at, bad, nbad);
  return fault;
}

}  // namespace

extern "C" SEXP R_orvane_sparse_fit_call(SEXP form, SEXP ptr, SEXP idx, SEXP val, SEXP dims,
                                         SEXP k, SEXP nstart, SEXP iter_max, SEXP start,
                                         SEXP rule, SEXP threads, SEXP trace, SEXP given,
                                         SEXP report) {
  const char *const entry = "R_orvane_sparse_fit_call";
  const orv::SlotCheck slots = check_slots(form, ptr, idx, val, dims, entry);
  const int f = Rf_asInteger(form);
  const int n = INTEGER(dims)[0], p = INTEGER(dims)[1];
  const FitArguments a =
      read_fit_arguments(k, nstart, iter_max, start, rule, threads, trace, given, p, entry);
  int bad[6], nbad = 0;
  const int early = early_row_fault(f, ptr, idx, val, dims, slots, bad, &nbad);
  if (early != ORV_SPARSE_FINE) {
    // an empty result; the R side stops on the fault
    const FitList none = new_fit_list(0, 0, 0);
    *none.row_fault = early;
    set_bad_rows(none.out, 9, bad, nbad);
    UNPROTECT(1);
    return none.out;
  }
  const FitList out = new_fit_list(n, a.k, p);
  RConsole console;
  r_console_init(&console, report, PROTECT(R_MakeUnwindCont()));

  const size_t nnz = static_cast<size_t>(XLENGTH(val));
  double *values = reinterpret_cast<double *>(R_alloc(nnz > 0 ? nnz : 1, sizeof(double)));
  int *cols = f == 0 ? nullptr : reinterpret_cast<int *>(R_alloc(nnz > 0 ? nnz : 1, sizeof(int)));
  Store s = build_store(f, ptr, idx, val, dims, slots, cols, values);
  const int fault = scale_rows(s, out.out, 9);
  *out.row_fault = fault;
  if (fault == ORV_SPARSE_FINE)
    run_fit(a, p, r_console_sink(&console), out, [&] {
      return orv::fit_sparse(s.n, s.p, s.ptr, s.col, s.val, out.centre_rows, a.k, out.labels,
                             a.iter, out.rbar, out.sizes, a.nstart, a.start, a.rule, out.ifault,
                             out.criterion, a.threads, a.trace, out.passes);
    });
  r_console_finish(&console);
  UNPROTECT(2);
  return out.out;
}

extern "C" SEXP R_orvane_sparse_unit_call(SEXP form, SEXP ptr, SEXP idx, SEXP val, SEXP dims) {
  const char *const entry = "R_orvane_sparse_unit_call";
  const orv::SlotCheck slots = check_slots(form, ptr, idx, val, dims, entry);
  const int f = Rf_asInteger(form);
  const int n = INTEGER(dims)[0];
  if (XLENGTH(val) > INT_MAX)
    Rf_error("%s: more than 2^31 - 1 stored entries do not fit a dgRMatrix", entry);
  const char *names[] = {"p", "j", "x", "row.fault", "bad.rows", ""};
  int bad[6], nbad = 0;
  const int early = early_row_fault(f, ptr, idx, val, dims, slots, bad, &nbad);
  if (early != ORV_SPARSE_FINE) {
    SEXP none = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(none, 3, Rf_ScalarInteger(early));
    set_bad_rows(none, 4, bad, nbad);
    UNPROTECT(1);
    return none;
  }
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP offsets = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n) + 1);
  SET_VECTOR_ELT(out, 0, offsets);
  SEXP cols = Rf_allocVector(INTSXP, XLENGTH(val));
  SET_VECTOR_ELT(out, 1, cols);
  SEXP values = Rf_allocVector(REALSXP, XLENGTH(val));
  SET_VECTOR_ELT(out, 2, values);
  SEXP row_fault = Rf_ScalarInteger(0);
  SET_VECTOR_ELT(out, 3, row_fault);
  Store s = build_store(f, ptr, idx, val, dims, slots, INTEGER(cols), REAL(values));
  const int fault = scale_rows(s, out, 4);
  INTEGER(row_fault)[0] = fault;
  for (int i = 0; i <= n; ++i) INTEGER(offsets)[i] = static_cast<int>(s.ptr[i]);
  UNPROTECT(1);
  return out;
}
