// Storage shapes shared by every routine, and the one out-of-memory report.
//
//  vector              malloc'd array of doubles or ints; length known to the caller
//  row-pointer matrix  r+1 pointers, slot i -> row i (c doubles), slot r = NULL
//  host matrix         r pointers from R_alloc, rows from R_alloc, never freed by us
//  packed symmetric    p(p+1)/2 doubles, (a,b) with b <= a at a(a+1)/2 + b;
//                      the same array is LAPACK's packed 'U' storage
//  packed array        k+1 pointers to packed matrices, built and freed like a
//                      row-pointer matrix
//
// Every allocation helper prints the report itself on failure and returns
// NULL; callers pass their unit, routine name and source line so that the
// report names the failing allocation.
#ifndef ORVANE_ARRAY_H
#define ORVANE_ARRAY_H

#include <cstddef>
#include <memory>
#include <type_traits>

extern "C" {

// Prints "*** in file %s, function %s(), line %d: out of memory!\n" through REprintf.
void orv_oom_report(const char *unit, const char *func, int line);

// malloc/free as the library uses them (counted and failable in the standalone build).
void *orv_malloc(size_t size, const char *unit, const char *func, int line);
void orv_free(void *ptr);

// Vectors: lengths of 0 or less still yield a (one-element) block, so that NULL
// always means "allocation failed".
double *orv_dvector(long long len, const char *unit, const char *func, int line);
int *orv_ivector(long long len, const char *unit, const char *func, int line);

// Row-pointer matrix of r rows and c columns, or NULL after a report.  On a
// failed row the rows already made are released and NULL is returned.
double **orv_dmatrix(int r, int c, const char *unit, const char *func, int line);

// Array of k packed p x p symmetric matrices (k+1 slots, the last NULL).
double **orv_packed_array(int k, int p, const char *unit, const char *func, int line);

// Releases a row-pointer matrix or packed array: walks the slots up to the
// NULL one, freeing each row and nulling its slot, then frees the pointer array.
// A NULL matrix is left alone.
void orv_free_matrix(double **m);

}  // extern "C"

namespace orv {

// Asks the system to back the 2 MB pages inside the bytes at block with
// large pages where it offers them on request (Linux with transparent huge
// pages in "madvise" mode): a block written once from end to end then
// costs one page fault per 2 MB instead of one per 4 KB.  A hint only;
// nothing depends on whether it is taken.
void ask_for_large_pages(void *block, size_t bytes);

}  // namespace orv

// Convenience forms that fill in the source line of the call.
#define ORV_MALLOC(size, unit, func) orv_malloc((size), (unit), (func), __LINE__)
#define ORV_DVEC(len, unit, func) orv_dvector((len), (unit), (func), __LINE__)
#define ORV_IVEC(len, unit, func) orv_ivector((len), (unit), (func), __LINE__)
#define ORV_DMAT(r, c, unit, func) orv_dmatrix((r), (c), (unit), (func), __LINE__)
#define ORV_PACKED(k, p, unit, func) orv_packed_array((k), (p), (unit), (func), __LINE__)
#define ORV_OOM(unit, func) orv_oom_report((unit), (func), __LINE__)

// Owning holders of scratch storage, built on the helpers above so that the
// out-of-memory report and the stand-in's failure injection apply to them
// unchanged.  Each releases its storage when it goes out of scope, so that
// every return path of a routine frees what it obtained.  A holder that
// failed to obtain its storage is null (test it with `if (!holder)`).
//
// They have destructors, so none may be alive where Rf_error can jump: the
// few routines that end a call through Rf_error hold their scratch in an
// inner scope (or a helper function) that has closed before they call it.
template <class T>
class Scratch {
 public:
  Scratch() = default;
  Scratch(long long len, const char *unit, const char *func, int line)
      : ptr_(static_cast<T *>(obtain(len, unit, func, line))) {}
  ~Scratch() { orv_free(ptr_); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  Scratch(Scratch &&other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  Scratch &operator=(Scratch &&other) noexcept {
    if (this != &other) {
      orv_free(ptr_);
      ptr_ = other.ptr_;
      other.ptr_ = nullptr;
    }
    return *this;
  }
  T *get() const { return ptr_; }
  T &operator[](long long i) const { return ptr_[i]; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // Hands the block to the caller, who then frees it with orv_free.
  T *release() {
    T *p = ptr_;
    ptr_ = nullptr;
    return p;
  }

 private:
  // Doubles and ints go through the vector builders (a length of 0 or less
  // still gives one element); any other type through orv_malloc.
  static void *obtain(long long len, const char *unit, const char *func, int line) {
    if constexpr (std::is_same<T, double>::value)
      return orv_dvector(len, unit, func, line);
    else if constexpr (std::is_same<T, int>::value)
      return orv_ivector(len, unit, func, line);
    else
      return orv_malloc(len > 0 ? static_cast<size_t>(len) * sizeof(T) : sizeof(T), unit, func,
                        line);
  }
  T *ptr_ = nullptr;
};

// Owns a row-pointer matrix or a packed array (released by the slot walk).
class RowMatrix {
 public:
  RowMatrix() = default;
  explicit RowMatrix(double **m) : m_(m) {}
  ~RowMatrix() { orv_free_matrix(m_); }
  RowMatrix(const RowMatrix &) = delete;
  RowMatrix &operator=(const RowMatrix &) = delete;
  RowMatrix(RowMatrix &&other) noexcept : m_(other.m_) { other.m_ = nullptr; }
  RowMatrix &operator=(RowMatrix &&other) noexcept {
    if (this != &other) {
      orv_free_matrix(m_);
      m_ = other.m_;
      other.m_ = nullptr;
    }
    return *this;
  }
  double **get() const { return m_; }
  double *operator[](long long i) const { return m_[i]; }
  explicit operator bool() const { return m_ != nullptr; }
  double **release() {
    double **m = m_;
    m_ = nullptr;
    return m;
  }

 private:
  double **m_ = nullptr;
};

// Ownership of a block that does not come from the reporting helpers: a
// silent allocation (ORV_SYS_MALLOC), or a block that another routine hands
// back for its caller to free.  It is released with orv_free when it goes
// out of scope; .release() hands it on instead.
struct OrvFreeDeleter {
  void operator()(void *ptr) const noexcept { orv_free(ptr); }
};
template <class T>
using OwnedBlock = std::unique_ptr<T[], OrvFreeDeleter>;

// Convenience forms that fill in the source line of the call.
#define ORV_SCRATCH(T, len, unit, func) Scratch<T>((len), (unit), (func), __LINE__)
#define ORV_ROWS(r, c, unit, func) RowMatrix(orv_dmatrix((r), (c), (unit), (func), __LINE__))
#define ORV_PACKED_ROWS(k, p, unit, func) \
  RowMatrix(orv_packed_array((k), (p), (unit), (func), __LINE__))

// Index of element (a, b), b <= a, of a packed symmetric matrix.
inline long long orv_packed_index(int a, int b) {
  return static_cast<long long>(a) * (a + 1) / 2 + b;
}

#endif  // ORVANE_ARRAY_H
