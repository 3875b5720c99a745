\name{summary.orvane}
\alias{summary.orvane}
\alias{print.summary.orvane}
\title{Summarise a Clustering of Directions}
\description{
  The sizes, mean resultant lengths and dispersions of the clusters of an
  \code{\link{orvane}} fit, its criterion and whether the iteration
  converged.
}
\usage{
\method{summary}{orvane}(object, \dots)

\method{print}{summary.orvane}(x, digits = max(3L, getOption("digits") - 3L), \dots)
}
\arguments{
  \item{object}{a fit returned by \code{\link{orvane}}.}
  \item{x}{a summary returned by \code{summary.orvane}.}
  \item{digits}{the number of significant digits to print.}
  \item{\dots}{ignored by \code{summary}; passed on to
    \code{\link{print.data.frame}} by \code{print}.}
}
\details{
  The mean resultant length \eqn{\bar r_j} of cluster \eqn{j} is the length
  of the mean of its unit-length members: near 1 for a tight cluster, near
  0 for directions spread evenly around the sphere.  A cluster of
  \eqn{n_j} members has within-cluster sum of squared distances
  \eqn{n_j(1 - \bar r_j^2)} around its mean; this is its
  \code{dispersion}, and the criterion is the sum of the dispersions.
}
\value{
  An object of class \code{"summary.orvane"}, a list with components
  \item{call}{the call of the fit.}
  \item{n, p, k}{the number of directions, of coordinates and of clusters.}
  \item{clusters}{a data frame with one row per cluster and columns
    \code{size}, \code{rbar} (the mean resultant length) and
    \code{dispersion} (\code{size * (1 - rbar^2)}).}
  \item{criterion}{\code{sum(size * (1 - rbar^2))}.}
  \item{converged, ifault}{whether the iteration converged, and its fault
    code (0 converged, 2 the iteration limit was used up).}
  \item{iter.max, nstart, start, start.status}{as in the fit.}
}
\seealso{\code{\link{orvane}}, \code{\link{predict.orvane}}, \code{\link{plot.orvane}}.}
\examples{
data(reuters)
set.seed(1)
fit <- orvane(reuters$x, 2, nstart = 5)
s <- summary(fit)
s
s$clusters$rbar
}
\keyword{cluster}
