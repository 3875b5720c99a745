// The two passes over the data of one EM iteration for a mixture of von
// Mises-Fisher distributions: the expectation (the log-density of every row
// under every component, its log-sum and the posterior memberships) and
// the resultants of the memberships (the sums the M-step needs).  The
// concentrations, their log normalising constants and the stopping rule
// belong to the caller.
//
// Every sum that ends in a result runs in a fixed order: a row's products
// with the mean directions over its coordinates, a column's resultants over
// the rows, the totals over the rows in row order.  Threads split rows or
// columns, never a sum, so the results are the same for any thread count;
// dense and sparse rows holding the same numbers give the same bits (a
// zero coordinate changes no sum and is skipped).
#ifndef ORVANE_MIXTURE_H
#define ORVANE_MIXTURE_H

namespace orv {

// The unit rows: dense (column-major n x p, as R holds a matrix) or
// sparse, then held twice, by rows (for the products with the mean
// directions) and by columns (for the resultants).
struct MixtureRows {
  int n = 0, p = 0;
  const double *dense = nullptr;
  const int *row_ptr = nullptr, *row_col = nullptr;
  const double *row_val = nullptr;
  const int *col_ptr = nullptr, *col_row = nullptr;
  const double *col_val = nullptr;
};

// The parameters of the k components.  centers: the unit mean directions,
// k x p column-major (coordinate j of component l at centers[j k + l]);
// log_weight: log mixing weights; log_const: log C_p(kappa) + kappa, the
// log normalising constant shifted by kappa, so that the log-density of a
// row of cosine c with the mean direction is log_const - kappa (1 - c)
// and nothing of the order of kappa cancels at large kappa.
struct MixtureParameters {
  int k = 0;
  const double *centers = nullptr;
  const double *log_weight = nullptr;
  const double *log_const = nullptr;
  const double *kappa = nullptr;
};

// Sums over the rows, case-weighted: the mixture log-likelihood
// sum_i w_i log sum_l exp(s_il) and the classification log-likelihood
// sum_i w_i max_l s_il, with s_il = log weight_l + log f_l(x_i).
struct MixtureTotals {
  double loglik = 0.0;
  double cloglik = 0.0;
};

// The E-step: for every row i the scores s_il (in log space, no
// underflow at any kappa), row_loglik[i] = log sum_l exp(s_il),
// row_top[i] = max_l s_il and label[i] its component (the first of equal
// scores); post (k x n, row i's memberships at post[i k]) the posterior
// memberships, or with hard the indicator of label[i].  case_weights may
// be null (every row counts once).
MixtureTotals mixture_expectation(const MixtureRows &rows, const MixtureParameters &par,
                                  bool hard, const double *case_weights, int threads,
                                  double *post, double *row_loglik, double *row_top,
                                  int *label);

// The M-step's sums of the memberships post (k x n as above): size[l] =
// sum_i w_i post_il, and resultant (k x p column-major, component l's sum
// of coordinate j at resultant[j k + l]) = sum_i w_i post_il x_ij.
void mixture_resultants(const MixtureRows &rows, int k, const double *post,
                        const double *case_weights, int threads, double *size,
                        double *resultant);

}  // namespace orv

#endif  // ORVANE_MIXTURE_H
