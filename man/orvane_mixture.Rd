\name{orvane_mixture}
\alias{orvane_mixture}
\title{Mixtures of von Mises-Fisher Distributions Fitted by EM}
\description{
  Fits a mixture of \eqn{k} von Mises-Fisher distributions to directions
  (the rows of a data matrix scaled to unit length) by the EM algorithm,
  or by its classification variant: a soft partition with a mixing
  weight, a mean direction and a concentration \eqn{\kappa}{kappa} for
  every component, and a likelihood to compare models by.  Dense and
  sparse data are taken as \code{\link{orvane}} takes them.
}
\usage{
orvane_mixture(x, k, start = NULL, variant = c("soft", "hard"),
               common.kappa = FALSE, equal.weights = FALSE, tol = 1e-8,
               iter.max = 500L, nstart = 10L, threads = orvane_default_threads(),
               keep.posterior = NULL, weights = NULL)
}
\arguments{
  \item{x}{the data: a numeric matrix, a data frame of numbers or sparse
    data (a sparse matrix of \pkg{Matrix}, a \pkg{slam} or \pkg{tm}
    triplet matrix), as for \code{\link{orvane}}; at least two columns.
    Every row is scaled to unit length; \code{x} itself is not changed.}
  \item{k}{the number of components, \eqn{1 \le k < n}; may be left out
    when \code{start} gives it.}
  \item{start}{where EM starts: \code{NULL} (the default) for the
    partition of a hard fit \code{orvane(x, k, nstart = nstart)}; an
    \code{"orvane"} fit of \code{x} (its partition); an
    \code{"orvane_mixture"} fit (its parameters); a list with
    \code{centers} (a \eqn{k \times p}{k x p} matrix) and, optionally,
    \code{weights} and \code{kappa} (both or neither); a \eqn{k \times
    p}{k x p} matrix of starting centres (every row of \code{x} goes to
    the centre of largest cosine); or an \eqn{n \times k}{n x k} matrix of
    memberships whose rows sum to 1.  Parameters start with an E-step,
    the others with an M-step.}
  \item{variant}{\code{"soft"}, EM with posterior memberships, or
    \code{"hard"}, classification EM: every row belongs wholly to its
    component of largest posterior before each M-step.}
  \item{common.kappa}{one concentration for all components.}
  \item{equal.weights}{mixing weights fixed at \eqn{1/k}.}
  \item{tol}{the stopping tolerance: EM stops when an iteration changes
    the log-likelihood (for \code{"hard"}, the classification
    log-likelihood) by at most \code{tol} times its absolute value, or
    (for \code{"hard"}) leaves the partition as it was.}
  \item{iter.max}{the most iterations (an M-step and an E-step each).}
  \item{nstart}{the random starts of the hard fit that starts EM when
    \code{start} is \code{NULL}.}
  \item{threads}{the number of threads of the passes over the data, as
    for \code{\link{orvane}}: the result is the same for every count.}
  \item{keep.posterior}{whether the fit keeps the \eqn{n \times k}{n x k}
    posterior memberships; by default when \eqn{nk \le 10^6}{n k <= 1e6}.
    They can always be had from \code{predict(fit, x, type = "prob")}.}
  \item{weights}{\code{NULL}, or case weights: \eqn{n} finite non-negative
    numbers, not all zero.  A row of weight \eqn{w} counts \eqn{w} times
    in the sizes, the resultants and the log-likelihood (a row of integer
    weight \eqn{w} as \eqn{w} copies of it); a row of weight 0 counts for
    nothing but is still given memberships.  The hard fit that starts EM
    by default does not use them: give a start of your own where that
    matters.}
}
\details{
  Component \eqn{l} has the density
  \eqn{f_l(x) = C_p(\kappa_l) \exp(\kappa_l \mu_l^\top x)}{f_l(x) = C_p(kappa[l]) exp(kappa[l] mu[l]'x)}
  on the unit sphere in \eqn{p} coordinates, with
  \eqn{C_p(\kappa) = \kappa^{p/2-1} / ((2\pi)^{p/2} I_{p/2-1}(\kappa))}{C_p(kappa) = kappa^(p/2-1) / ((2 pi)^(p/2) I_(p/2-1)(kappa))}.
  The E-step works in log space: the log-density of a row of cosine
  \eqn{c} with \eqn{\mu_l}{mu[l]} is formed as
  \eqn{(\log C_p(\kappa_l) + \kappa_l) - \kappa_l (1 - c)}{(log C_p(kappa) + kappa) - kappa (1 - c)},
  with the log-Bessel function evaluated finitely at any
  \eqn{\kappa}{kappa}, and the memberships from the log-scores less their
  largest, so that nothing underflows or overflows at large
  \eqn{\kappa}{kappa} or \eqn{p} (\eqn{\kappa = 10^5}{kappa = 1e5} in
  \eqn{p = 10^4}{p = 1e4} coordinates, say).  An E-step costs
  \eqn{O(\mathrm{nnz}\,k)}{O(nnz k)}: the products of the stored entries
  of the rows with the mean directions.

  The M-step takes the mean direction of a component as its normalised
  resultant \eqn{R_l = \sum_i w_i z_{il} x_i}{R[l] = sum_i w[i] z[i,l] x[i]},
  its weight as its share of the memberships and its concentration as
  the root of \eqn{A_p(\kappa) = \bar r_l = |R_l| / \sum_i w_i z_{il}}{A_p(kappa) = rbar[l] = |R[l]| / sum_i w[i] z[i,l]},
  \eqn{A_p = I_{p/2} / I_{p/2-1}}{A_p = I_(p/2) / I_(p/2-1)}
  (with \code{common.kappa}, \eqn{\bar r = \sum_l |R_l| / \sum_i w_i}{rbar = sum |R[l]| / sum w}):
  the approximation of Banerjee et al. (2005),
  \eqn{\bar r (p - \bar r^2) / (1 - \bar r^2)}{rbar (p - rbar^2) / (1 - rbar^2)},
  refined by Newton steps in \eqn{\log\kappa}{log kappa} on
  \eqn{\log A_p}{log A_p} (\eqn{\bar r < 1/2}{rbar < 1/2}) or on
  \eqn{\log(1 - A_p)}{log(1 - A_p)}, until a step changes
  \eqn{\kappa}{kappa} by less than a relative \eqn{10^{-12}}{1e-12}.

  A component that loses all its weight, or whose weight lies on a
  single direction (its \eqn{\bar r}{rbar} is 1 and its likelihood
  unbounded), ends the fit with an error of class
  \code{"orvane_mixture_degenerate"}.  A fit that reaches
  \code{iter.max} warns, as the clustering does.
}
\value{
  An object of class \code{"orvane_mixture"}, a list with
  \item{weights, centers, kappa}{the mixing weights, the unit mean
    directions (one row per component) and the concentrations.}
  \item{size}{the sum of every component's (case-weighted) memberships.}
  \item{cluster}{every row's component of largest posterior (the lowest
    of equal ones).}
  \item{posterior}{the \eqn{n \times k}{n x k} posterior memberships, or
    \code{NULL} (see \code{keep.posterior}); for \code{"hard"} the
    posterior probabilities at the final parameters.}
  \item{loglik, cloglik}{the mixture log-likelihood and the
    classification log-likelihood
    \eqn{\sum_i w_i \max_l \log(\pi_l f_l(x_i))}{sum_i w[i] max_l log(pi[l] f_l(x[i]))}
    at the final parameters.}
  \item{loglik.path, cloglik.path}{both at the start and after every
    iteration.}
  \item{df}{the free parameters: \eqn{k(p-1)} for the mean directions,
    \eqn{k} concentrations (1 with \code{common.kappa}) and \eqn{k-1}
    weights (none with \code{equal.weights}).}
  \item{iter, converged, tol, iter.max}{the iterations made and whether
    the stopping rule was met.}
  \item{variant, common.kappa, equal.weights, start, case.weights,
    total.weight, n, p, call}{how the fit was made.}
}
\references{
  Banerjee, A., Dhillon, I. S., Ghosh, J. and Sra, S. (2005).
  Clustering on the unit hypersphere using von Mises-Fisher
  distributions.  \emph{Journal of Machine Learning Research}, 6,
  1345--1382.
}
\seealso{\code{\link{predict.orvane_mixture}} and the other methods,
  \code{\link{orvane}} (hard partitions), \code{\link{orvane_choose_k}}
  (\code{bic = "mixture"}).}
\examples{
data(reuters)
set.seed(1)
mix <- orvane_mixture(reuters$x, k = 2, threads = 1)
mix
table(component = mix$cluster, topic = reuters$topic)
BIC(mix)
head(predict(mix, reuters$x, type = "prob"))
}
\keyword{cluster}
