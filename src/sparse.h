// Fits on compressed sparse rows (sparse_fit.cpp): the starts of a fit are
// kept as the row numbers of their seeds, and the descents from them run in
// the pool of the dense fits (descents.cpp) with the SparseRows store of
// rows.h, so that the memory of a fit is the data once plus O(n + k p) a
// thread, never n x p.
#ifndef ORVANE_SPARSE_H
#define ORVANE_SPARSE_H

#include <cstddef>

#include "rows.h"

// The starts of a sparse fit: k seed rows of the data each, start s at
// rows[s k], ..., rows[s k + k - 1]; or, when given is not null, the one
// start of the k x p centres given there row after row.
struct SparseStarts {
  const hw::SparseRows *x;
  const int *rows;
  const double *given;
  int count, k;

  // The seeds of start s as k dense centres of p coordinates (zeros but for
  // the entries the seed row stores), as the dense fit copies its seed rows.
  // Allocates nothing, so that any thread may call it.
  void fill(int s, double **c) const {
    if (given != nullptr) {
      for (int l = 0; l < k; ++l)
        for (int j = 0; j < x->p; ++j) c[l][j] = given[static_cast<size_t>(l) * x->p + j];
      return;
    }
    const int *seed = rows + static_cast<size_t>(s) * k;
    for (int l = 0; l < k; ++l) {
      double *cl = c[l];
      for (int j = 0; j < x->p; ++j) cl[j] = 0.0;
      x->scatter(seed[l], cl);
    }
  }
};

// Descends from every start on up to threads threads and writes the best
// final partition (centres, labels, sizes, lengths, the fault code of its
// descent, its criterion and its optimal-transfer passes), exactly as the
// dense fit chooses among its starts; returns the run status.  Defined in
// descents.cpp.
int sparse_best_descent(const hw::SparseRows &rows, const SparseStarts &starts, int k, int iter,
                        int rule, int threads, double **centres, int *labels, int *sizes,
                        double *rbar, int *ifault, double *criterion, int *passes);

#endif  // ORVANE_SPARSE_H
