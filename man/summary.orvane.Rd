\name{summary.orvane}
\alias{summary.orvane}
\alias{print.summary.orvane}
\title{Summarise a Clustering of Directions}
\description{
  The sizes, mean resultant lengths, dispersions and resultant lengths of
  the clusters of an \code{\link{orvane}} fit, its rule, both criteria
  and whether the iteration converged.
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
  The length of the cluster's resultant (the sum of its members) is
  \eqn{n_j \bar r_j}, the sum of the cosines of the members to their mean
  direction; \code{cosine} is the sum of these over the clusters.  The
  rule of the fit (see \code{\link{orvane}}) says which of the two the
  iteration optimised: \code{"criterion"} lowers the first,
  \code{"cosine"} raises the second, and \code{"dispersion"} moves by the
  dispersions of the two clusters concerned.
}
\value{
  An object of class \code{"summary.orvane"}, a list with components
  \item{call}{the call of the fit.}
  \item{n, p, k}{the number of directions, of coordinates and of clusters.}
  \item{clusters}{a data frame with one row per cluster and columns
    \code{size}, \code{rbar} (the mean resultant length),
    \code{dispersion} (\code{size * (1 - rbar^2)}) and \code{resultant}
    (\code{size * rbar}).}
  \item{rule}{the rule of the fit.}
  \item{criterion}{\code{sum(size * (1 - rbar^2))}.}
  \item{cosine}{\code{sum(size * rbar)}.}
  \item{converged, ifault}{whether the iteration converged, and its fault
    code (0 converged, 2 the iteration limit was used up).  A fit allowed
    no iteration (\code{iter.max = 0}) has not converged, whatever its
    fault code.}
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
