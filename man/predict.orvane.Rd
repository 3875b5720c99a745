\name{predict.orvane}
\alias{predict.orvane}
\title{Assign New Directions to the Clusters of a Fit}
\description{
  Labels each row of new data with the cluster whose mean direction is
  closest to it in angle.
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
  Each row of \code{newdata} is scaled to unit length, as \code{orvane}
  scales its data, and given the cluster of greatest cosine between the
  row and the cluster's mean direction (the rows of
  \code{object$centers}).  Of equal cosines the lowest cluster number
  wins.  \code{newdata} is checked as \code{orvane} checks its data: a
  numeric matrix or data frame, no \code{NA}, \code{NaN} or infinite
  value, no row of zero length, and the number of columns of the fit.

  For a row of the clustered data itself the prediction is usually its
  label in the fit, but not always: the iteration moves a direction only
  when that lowers the criterion, which weighs the sizes of the clusters
  as well as the angles.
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
