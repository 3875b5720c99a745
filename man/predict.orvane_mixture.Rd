\name{predict.orvane_mixture}
\alias{predict.orvane_mixture}
\alias{print.orvane_mixture}
\alias{summary.orvane_mixture}
\alias{print.summary.orvane_mixture}
\alias{fitted.orvane_mixture}
\alias{coef.orvane_mixture}
\alias{logLik.orvane_mixture}
\alias{nobs.orvane_mixture}
\alias{as.data.frame.orvane_mixture}
\alias{tidy.orvane_mixture}
\alias{glance.orvane_mixture}
\alias{augment.orvane_mixture}
\alias{plot.orvane_mixture}
\title{Methods for von Mises-Fisher Mixture Fits}
\description{
  Printing, summaries, predictions, likelihoods, tables and plots of an
  \code{\link{orvane_mixture}} fit.
}
\usage{
\method{predict}{orvane_mixture}(object, newdata, type = c("class", "prob"), \dots)
\method{print}{orvane_mixture}(x, digits = getOption("digits"), \dots)
\method{summary}{orvane_mixture}(object, \dots)
\method{print}{summary.orvane_mixture}(x, digits = max(3L, getOption("digits") - 3L), \dots)
\method{fitted}{orvane_mixture}(object, method = c("centers", "classes", "prob"), \dots)
\method{coef}{orvane_mixture}(object, \dots)
\method{logLik}{orvane_mixture}(object, \dots)
\method{nobs}{orvane_mixture}(object, \dots)
\method{as.data.frame}{orvane_mixture}(x, row.names = NULL, optional = FALSE, centers = TRUE, \dots)
\method{tidy}{orvane_mixture}(x, centers = TRUE, \dots)
\method{glance}{orvane_mixture}(x, \dots)
\method{augment}{orvane_mixture}(x, data = NULL, newdata = NULL, \dots)
\method{plot}{orvane_mixture}(x, y, col = NULL, \dots)
}
\arguments{
  \item{object, x}{a fit returned by \code{\link{orvane_mixture}} (for
    \code{print.summary.orvane_mixture}, its summary).}
  \item{newdata}{new rows, of the kinds \code{\link{predict.orvane}}
    takes (columns matched by name in the same way); when missing,
    \code{predict} gives the fit's own components, or its kept
    memberships for \code{type = "prob"}.}
  \item{type}{\code{"class"}, every row's component of largest posterior,
    or \code{"prob"}, the \eqn{n \times k}{n x k} posterior memberships.}
  \item{method}{for \code{fitted}: \code{"centers"}, the mean direction of
    every row's component (an \eqn{n \times p}{n x p} matrix),
    \code{"classes"}, the components, or \code{"prob"}, the kept
    memberships.}
  \item{digits}{significant digits to print.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}
    (\code{optional} is ignored).}
  \item{centers}{whether the tables include the coordinates of the mean
    directions.}
  \item{data}{for \code{augment}, the data that was fitted.}
  \item{y}{for \code{plot}, the data that was fitted (the fit does not
    keep it).}
  \item{col}{the colours of the components (by default those of
    \code{\link{plot.orvane}}).}
  \item{\dots}{for \code{print}, passed to \code{print}; for \code{plot},
    passed to \code{\link{plot.orvane}} (\code{view}, \code{alpha},
    \code{hull}, \dots); ignored otherwise.}
}
\details{
  \code{logLik} gives the mixture log-likelihood with its degrees of
  freedom and, as the number of observations, the total case weight
  (\eqn{n} without weights), so that \code{AIC} and \code{BIC} apply.

  \code{tidy} and \code{as.data.frame} give one row per component
  (\code{weight}, \code{kappa}, \code{size}, the sum of the memberships,
  and \code{rbar}, \eqn{A_p(\kappa)}{A_p(kappa)}); \code{glance} one row
  for the fit; \code{augment} the data with \code{.cluster},
  \code{.cosine} (with that component's mean direction),
  \code{.probability} (its posterior), \code{.uncertainty} (one less it)
  and \code{.loglik} (the row's log mixture density).  They need
  \pkg{broom} and \pkg{tibble}, and are registered when \pkg{broom} is
  installed.

  \code{plot} draws the directions as \code{\link{plot.orvane}} does,
  every point in a colour that mixes the components' colours in the
  proportions of its posterior memberships: a row shared between two
  components shows a colour between theirs.  The arrows of the mean
  directions have length \eqn{A_p(\kappa)}{A_p(kappa)}; the legend gives
  the rounded sizes.
}
\value{
  \code{predict}: a vector of components or a matrix of memberships.
  \code{logLik}: an object of class \code{"logLik"}.  \code{plot}: what
  \code{\link{plot.orvane}} returns and the points' colours
  (\code{colours}), invisibly.  The others as their
  generics.
}
\seealso{\code{\link{orvane_mixture}}.}
\examples{
data(reuters)
set.seed(1)
mix <- orvane_mixture(reuters$x, k = 2, threads = 1)
summary(mix)
c(AIC = AIC(mix), BIC = BIC(mix))
as.data.frame(mix, centers = FALSE)
plot(mix, reuters$x)
}
\keyword{cluster}
