// The E-step and the resultants of EM for von Mises-Fisher mixtures (see
// mixture.h).
#include "mixture.h"

#include <cmath>
#include <cstddef>

#include "threads.h"

namespace orv {

namespace {

// Rows of a block of the dense E-step: each column's run of them is
// contiguous, and the block's scores stay in cache across the columns.
constexpr int kRowBlock = 64;
// Columns of a block of the dense resultants: a row's memberships are read
// once for all of them.
constexpr int kColumnBlock = 4;

// Turns the cosines s[0..k) of one row into its scores, its log-sum, its
// largest score and posterior memberships.
inline void finish_row(double *s, const MixtureParameters &par, bool hard, double *lse,
                       double *top, int *label) {
  // Works in place: s enters holding cosines and leaves holding memberships, so the cosines are
  // gone afterwards. k must be at least 1, since s[0] is read even when the loops are empty.
  const int k = par.k;
  int best = 0;
  for (int l = 0; l < k; ++l) {
    // With kappa 1000 and cosine 0.999 the subtracted term is about 1, so the score stays near the
    // weight and constant instead of being a small difference of large numbers.
    s[l] = (par.log_weight[l] + par.log_const[l]) - par.kappa[l] * (1.0 - s[l]);
    // The strict comparison keeps the lowest index among equal scores. s[best] is already a score
    // here, because best never exceeds l.
    if (s[l] > s[best]) best = l;
  }
  // Subtracting the largest score makes the largest exponential exactly 1. For scores -1000 and
  // -1001 the plain exponentials would both be 0; here they are 1 and 0.368, the sum is 1.368, the
  // log-sum is about -999.687 and the memberships are 0.731 and 0.269.
  const double m = s[best];
  double sum = 0.0;
  for (int l = 0; l < k; ++l) {
    const double e = std::exp(s[l] - m);
    s[l] = e;
    sum += e;
  }
  *lse = m + std::log(sum);
  *top = m;
  *label = best;
  // The log-sum is taken before this step, so it is the same for hard and soft memberships.
  if (hard) {
    for (int l = 0; l < k; ++l) s[l] = 0.0;
    s[best] = 1.0;
  } else {
    for (int l = 0; l < k; ++l) s[l] /= sum;
  }
}

void dense_expectation(const MixtureRows &rows, const MixtureParameters &par, bool hard,
                       int team, double *post, double *row_loglik, double *row_top,
                       int *label) {
  const int n = rows.n, p = rows.p, k = par.k;
  // Rounds up so that a short last block is kept: 130 rows give 3 blocks, the last holding rows
  // 128 and 129.
  const int blocks = (n + kRowBlock - 1) / kRowBlock;
  (void)team;
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
#endif
  // A block writes only to its own rows of post, row_loglik, row_top and label, so threads need no
  // locking.
  for (int q = 0; q < blocks; ++q) {
    const int from = q * kRowBlock, to = from + kRowBlock < n ? from + kRowBlock : n;
    for (int i = from; i < to; ++i)
      for (int l = 0; l < k; ++l) post[static_cast<size_t>(i) * k + l] = 0.0;
    // The columns run outside the rows, so each cosine still gathers its products in coordinate
    // order while the dense matrix is read along its columns.
    for (int j = 0; j < p; ++j) {
      const double *column = rows.dense + static_cast<size_t>(j) * n;
      const double *mu = par.centers + static_cast<size_t>(j) * k;
      for (int i = from; i < to; ++i) {
        const double v = column[i];
        // A NaN compares unequal to 0 and so still reaches the sums.
        if (v == 0.0) continue;
        double *s = post + static_cast<size_t>(i) * k;
        for (int l = 0; l < k; ++l) s[l] += v * mu[l];
      }
    }
    // The scores can be formed only now, when all p columns have been added to the block's
    // cosines.
    for (int i = from; i < to; ++i)
      finish_row(post + static_cast<size_t>(i) * k, par, hard, row_loglik + i, row_top + i,
                 label + i);
  }
}

void sparse_expectation(const MixtureRows &rows, const MixtureParameters &par, bool hard,
                        int team, double *post, double *row_loglik, double *row_top,
                        int *label) {
  const int n = rows.n, k = par.k;
  (void)team;
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static, 64) if (team > 1)
#endif
  for (int i = 0; i < n; ++i) {
    double *s = post + static_cast<size_t>(i) * k;
    for (int l = 0; l < k; ++l) s[l] = 0.0;
    // A row without stored entries keeps cosines of 0 and is still scored. Agreement with the
    // dense bits needs the entries of a row in ascending column order.
    for (int e = rows.row_ptr[i]; e < rows.row_ptr[i + 1]; ++e) {
      const double v = rows.row_val[e];
      if (v == 0.0) continue;
      const double *mu = par.centers + static_cast<size_t>(rows.row_col[e]) * k;
      for (int l = 0; l < k; ++l) s[l] += v * mu[l];
    }
    finish_row(s, par, hard, row_loglik + i, row_top + i, label + i);
  }
}

void dense_resultants(const MixtureRows &rows, int k, const double *post,
                      const double *case_weights, int team, double *resultant) {
  const int n = rows.n, p = rows.p;
  const int blocks = (p + kColumnBlock - 1) / kColumnBlock;
  (void)team;
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static) if (team > 1)
#endif
  // Each block of columns sweeps all the rows itself, so every resultant is summed in row order by
  // a single thread.
  for (int q = 0; q < blocks; ++q) {
    const int from = q * kColumnBlock, to = from + kColumnBlock < p ? from + kColumnBlock : p;
    for (int j = from; j < to; ++j)
      for (int l = 0; l < k; ++l) resultant[static_cast<size_t>(j) * k + l] = 0.0;
    for (int i = 0; i < n; ++i) {
      const double *r = post + static_cast<size_t>(i) * k;
      for (int j = from; j < to; ++j) {
        double v = rows.dense[static_cast<size_t>(j) * n + i];
        if (v == 0.0) continue;
        // The weight is multiplied into the coordinate before the membership, in the same order as
        // in the sparse routine, so both round alike.
        if (case_weights != nullptr) v *= case_weights[i];
        double *acc = resultant + static_cast<size_t>(j) * k;
        for (int l = 0; l < k; ++l) acc[l] += v * r[l];
      }
    }
  }
}

void sparse_resultants(const MixtureRows &rows, int k, const double *post,
                       const double *case_weights, int team, double *resultant) {
  const int p = rows.p;
  (void)team;
#ifdef _OPENMP
#pragma omp parallel for num_threads(team) schedule(static, 64) if (team > 1)
#endif
  for (int j = 0; j < p; ++j) {
    double *acc = resultant + static_cast<size_t>(j) * k;
    for (int l = 0; l < k; ++l) acc[l] = 0.0;
    // Entries must be in ascending row order within a column for the sums to match the dense ones
    // bit for bit.
    for (int e = rows.col_ptr[j]; e < rows.col_ptr[j + 1]; ++e) {
      double v = rows.col_val[e];
      if (v == 0.0) continue;
      const int i = rows.col_row[e];
      if (case_weights != nullptr) v *= case_weights[i];
      const double *r = post + static_cast<size_t>(i) * k;
      for (int l = 0; l < k; ++l) acc[l] += v * r[l];
    }
  }
}

// The multiply-adds of one pass: every stored coordinate against k centres.
double pass_work(const MixtureRows &rows, int k) {
  // The cast comes before the product, which therefore cannot overflow an int: 100000 rows by
  // 50000 columns make 5e9 cells.
  const double cells = rows.dense != nullptr ? static_cast<double>(rows.n) * rows.p
                                             : static_cast<double>(rows.row_ptr[rows.n]);
  return cells * k;
}

}  // namespace

MixtureTotals mixture_expectation(const MixtureRows &rows, const MixtureParameters &par,
                                  bool hard, const double *case_weights, int threads,
                                  double *post, double *row_loglik, double *row_top,
                                  int *label) {
  const int team = region_threads(threads, pass_work(rows, par.k));
  if (rows.dense != nullptr)
    dense_expectation(rows, par, hard, team, post, row_loglik, row_top, label);
  else
    sparse_expectation(rows, par, hard, team, post, row_loglik, row_top, label);
  MixtureTotals t;
  // The totals are added serially after the pass, which keeps them in row order whatever the team
  // size.
  for (int i = 0; i < rows.n; ++i) {
    const double w = case_weights != nullptr ? case_weights[i] : 1.0;
    // a row of weight zero counts for nothing, whatever its scores
    if (w == 0.0) continue;
    // Without the skip above, a zero weight times an infinite log-sum would turn the total into
    // NaN.
    t.loglik += w * row_loglik[i];
    t.cloglik += w * row_top[i];
  }
  return t;
}

void mixture_resultants(const MixtureRows &rows, int k, const double *post,
                        const double *case_weights, int threads, double *size,
                        double *resultant) {
  const int team = region_threads(threads, pass_work(rows, k));
  if (rows.dense != nullptr)
    dense_resultants(rows, k, post, case_weights, team, resultant);
  else
    sparse_resultants(rows, k, post, case_weights, team, resultant);
  for (int l = 0; l < k; ++l) size[l] = 0.0;
  // post must have been filled with the same k, as row i is found at offset i k. With null case
  // weights and memberships that sum to 1 in each row, the sizes add up to n, apart from rounding.
  for (int i = 0; i < rows.n; ++i) {
    const double w = case_weights != nullptr ? case_weights[i] : 1.0;
    const double *r = post + static_cast<size_t>(i) * k;
    for (int l = 0; l < k; ++l) size[l] += w * r[l];
  }
}

}  // namespace orv
