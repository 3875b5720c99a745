\name{logLik.orvane}
\alias{logLik.orvane}
\alias{nobs.orvane}
\title{Von Mises-Fisher Likelihood of a Clustering of Directions}
\description{
  The classification log-likelihood of an \code{\link{orvane}} fit under
  a von Mises-Fisher model of its clusters, the one
  \code{\link{orvane_choose_k}} tabulates; with it \code{\link{AIC}} and
  \code{\link{BIC}} apply to fits.
}
\usage{
\method{logLik}{orvane}(object, \dots)

\method{nobs}{orvane}(object, \dots)
}
\arguments{
  \item{object}{a fit returned by \code{\link{orvane}}.}
  \item{\dots}{ignored.}
}
\details{
  Every cluster \eqn{j} is modelled by a von Mises-Fisher distribution on
  the unit sphere in \eqn{p} coordinates, density
  \eqn{C_p(\kappa_j) \exp(\kappa_j \mu_j^\top x)}, with the fitted mean
  direction \eqn{\mu_j}, the concentration \eqn{\kappa_j} that solves
  \eqn{A_p(\kappa) = \bar r_j} and the share \eqn{n_j / n} of the data
  (see \code{\link{orvane_choose_k}} for \eqn{C_p}, \eqn{A_p} and the
  solution).  The log-likelihood of the partition is
  \deqn{\ell = \sum_j \Bigl( \sum_{i \in j} \log f(x_i; \mu_j, \kappa_j)
        + n_j \log(n_j / n) \Bigr).}{l = sum_j ( sum_{i in j} log f(x_i; mu_j, kappa_j) + n_j log(n_j / n) ).}
  The mean direction is the unit-length resultant of the cluster's unit
  rows, so the cosines of its members with it add up to
  \eqn{n_j \bar r_j} and
  \deqn{\ell = \sum_j n_j \bigl( \log C_p(\kappa_j) + \kappa_j \bar r_j
        + \log(n_j / n) \bigr):}{l = sum_j n_j (log C_p(kappa_j) + kappa_j rbar_j + log(n_j / n)):}
  the likelihood needs the sizes, the mean resultant lengths and \eqn{p}
  alone, not the data.  It has \code{df} \eqn{= k(p - 1) + k + (k - 1)}
  parameters (mean directions, concentrations and shares), and
  \code{nobs} is the number of rows \eqn{n}, so \code{BIC(fit)} is the
  \code{BIC} column of \code{orvane_choose_k} for that fit.

  A cluster whose directions all coincide (a single member, or
  \eqn{\bar r_j = 1} to within rounding) has an infinite
  concentration and an unbounded likelihood: the log-likelihood is then
  \code{NA}, with a warning.  The model needs \eqn{p \ge 2}{p >= 2}.  It
  is the likelihood of the partition the rule found, not of a fitted
  mixture; see \code{\link{orvane_choose_k}} for what that means for the
  BIC.
}
\value{
  \code{logLik}: an object of class \code{"logLik"}, the log-likelihood
  with attributes \code{df} and \code{nobs}.  \code{nobs}: the number of
  rows that were clustered.
}
\seealso{\code{\link{orvane_choose_k}}, \code{\link{predict.orvane}} for
  the posterior probabilities of the clusters under the same model.}
\examples{
data(reuters)
set.seed(1)
fits <- lapply(1:3, function(k) orvane(reuters$x, k, nstart = 10))
sapply(fits, function(f) c(logLik = logLik(f), AIC = AIC(f), BIC = BIC(f)))
}
\keyword{cluster}
\keyword{models}
