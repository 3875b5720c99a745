\name{predict.orvane}
\alias{predict.orvane}
\title{Assign New Directions to the Clusters of a Fit}
\description{
  Labels each row of new data with a cluster of a fit, by the criterion of
  the fit's rule: the nearest cluster mean for \code{rule = "criterion"},
  the mean direction closest in angle otherwise.
}
\usage{
\method{predict}{orvane}(object, newdata, \dots)
}
\arguments{
  \item{object}{a fit returned by \code{\link{orvane}}.}
  \item{newdata}{a numeric matrix or a data frame of numbers with as many
    columns as the data that was clustered.  Every row must be finite and
    have at least one non-zero coordinate.  When missing, the labels of
    the fit are returned.}
  \item{\dots}{ignored.}
}
\details{
  Each row \eqn{y} of \code{newdata} is scaled to unit length, as
  \code{orvane} scales its data, and given a cluster by the rule of the
  fit (\code{object$rule}):
  \describe{
    \item{\code{"criterion"}}{the cluster of nearest mean.  The mean of
      cluster \eqn{l} is \eqn{\bar r_l c_l}{rbar[l] * centers[l, ]}, and
      \eqn{|y - \bar r_l c_l|^2 = 1 - 2\bar r_l \cos_l + \bar r_l^2}{|y - rbar[l] c[l]|^2 = 1 - 2 rbar[l] cos[l] + rbar[l]^2},
      so the cluster of largest
      \eqn{2\bar r_l \cos_l - \bar r_l^2}{2 rbar[l] cos[l] - rbar[l]^2}
      wins, where \eqn{\cos_l}{cos[l]} is the cosine between the row and
      the mean direction \eqn{c_l}{c[l]} (row \eqn{l} of
      \code{object$centers}).  This is the assignment of
      \code{stats::kmeans} on the unit rows.}
    \item{\code{"cosine"}, \code{"dispersion"}}{the cluster of greatest
      cosine between the row and the mean direction.}
  }
  Of equal scores the lowest cluster number wins.  \code{newdata} is checked as \code{orvane} checks its data: a
  numeric matrix or data frame, no \code{NA}, \code{NaN} or infinite
  value, no row of zero length, and the number of columns of the fit.

  For the rows of the clustered data, a converged fit of rule
  \code{"criterion"} or \code{"cosine"} is predicted its own labels: a
  row nearer to another cluster's mean (or mean direction) than to its
  own would be moved by a transfer that improves the rule's criterion
  (up to the tolerance of \eqn{10^{-12}}{1e-12} on a move).  With
  \code{"dispersion"}, whose moves compare the dispersions of the two
  clusters rather than the angles, that need not hold.
}
\value{
  An integer vector of cluster labels from 1 to \code{k}, one per row of
  \code{newdata}, named by its row names.
}
\seealso{\code{\link{orvane}}.}
\examples{
data(reuters)
set.seed(1)
train <- sample(nrow(reuters$x), 50)
fit <- orvane(reuters$x[train, ], 2, nstart = 5)
pred <- predict(fit, reuters$x[-train, ])
table(cluster = pred, topic = reuters$topic[-train])
}
\keyword{cluster}
