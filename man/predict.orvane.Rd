\name{predict.orvane}
\alias{predict.orvane}
\title{Assign New Directions to the Clusters of a Fit}
\description{
  Labels each row of new data with a cluster of a fit, by the criterion of
  the fit's rule: the nearest cluster mean for \code{rule = "criterion"},
  the mean direction closest in angle otherwise.  Or, with
  \code{type = "prob"}, gives every row its probabilities of belonging to
  each cluster under a von Mises-Fisher mixture built from the fit.
}
\usage{
\method{predict}{orvane}(object, newdata, type = c("class", "prob"), \dots)
}
\arguments{
  \item{object}{a fit returned by \code{\link{orvane}}.}
  \item{newdata}{a numeric matrix or a data frame of numbers with as many
    columns as the data that was clustered, or sparse data of the kinds
    \code{\link{orvane}} takes (a sparse matrix of \pkg{Matrix}, a
    \pkg{slam} or \pkg{tm} triplet matrix), which is never densified.
    Its columns are matched by name when both it and the clustered data
    have column names, else by position (see Details).  Every row must
    be finite and
    have at least one non-zero coordinate.  When missing, the labels of
    the fit are returned (\code{type = "class"}; \code{"prob"} needs
    the data).}
  \item{type}{\code{"class"}, the cluster labels, or \code{"prob"}, the
    posterior probabilities of the clusters.}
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
  \strong{Columns.}  When the clustered data had column names (they are
  the column names of \code{object$centers}) and \code{newdata} has
  column names too, the columns are matched by name, whatever their
  order: for documents, a term of the fit that \code{newdata} lacks
  counts as zero in every row, and a term that the fit lacks is dropped;
  a message says how many of each there were.  The rows are scaled to
  unit length after that, in the fit's columns, so a row holding only
  terms that the fit lacks has zero length there: an error.  A
  \code{newdata} with no column name of the fit, or with one of them
  twice, is an error.  When either side has no column names (or the
  fit's names repeat) the columns are matched by position, and
  \code{newdata} must have the fit's number of columns.

  Of equal scores the lowest cluster number wins.  For sparse
  \code{newdata} the cosines come from the product of its unit rows (sparse)
  with the centres, an \code{nrow(newdata)} by \code{k} matrix.  \code{newdata} is checked as \code{orvane} checks its data: a
  numeric matrix or data frame, no \code{NA}, \code{NaN} or infinite
  value, no row of zero length, and the number of columns of the fit
  (or, matched by name, at least one of its columns).

  For the rows of the clustered data, a converged fit of rule
  \code{"criterion"} or \code{"cosine"} is predicted its own labels: a
  row nearer to another cluster's mean (or mean direction) than to its
  own would be moved by a transfer that improves the rule's criterion
  (up to the tolerance of \eqn{10^{-12}}{1e-12} on a move).  With
  \code{"dispersion"}, whose moves compare the dispersions of the two
  clusters rather than the angles, that need not hold.

  \strong{Probabilities.}  \code{type = "prob"} reads the fit as a
  mixture of von Mises-Fisher distributions: cluster \eqn{l} has the
  density \eqn{C_p(\kappa_l) \exp(\kappa_l c_l^\top y)}{C_p(kappa[l]) exp(kappa[l] c[l]'y)}
  with the fitted mean direction \eqn{c_l}{c[l]}, the concentration
  \eqn{\kappa_l}{kappa[l]} that solves \eqn{A_p(\kappa) = \bar r_l}{A_p(kappa) = rbar[l]}
  (as in \code{\link{orvane_choose_k}}, finite for every concentration) and the weight \eqn{w_l = n_l / n}{w[l] = size[l] / n}.  The
  probability of cluster \eqn{l} for the row \eqn{y} is
  \deqn{\frac{w_l C_p(\kappa_l) e^{\kappa_l \cos_l}}{\sum_m w_m C_p(\kappa_m) e^{\kappa_m \cos_m}},}{w[l] C_p(kappa[l]) exp(kappa[l] cos[l]) / sum_m w[m] C_p(kappa[m]) exp(kappa[m] cos[m]),}
  computed from the logarithms, less their largest, so that the large
  concentrations of tight clusters in many coordinates (a \eqn{\kappa}
  of some hundreds is common for term vectors) neither overflow nor round
  every probability to 0.  Such concentrations make the probabilities
  close to 0 or 1 for most rows; they are graded where clusters overlap on
  the sphere, as loose clusters in few coordinates do.  The most probable
  cluster is the one \code{type = "class"} gives for most rows; the two
  can differ near the boundary of clusters of different concentrations or
  sizes, since the class follows the rule's criterion rather than the
  likelihood.

  A cluster whose directions all coincide (a single member, or
  \eqn{\bar r = 1}{rbar = 1} to within rounding) has an
  infinite concentration: a point mass at its mean direction.  A row on
  that direction (up to the cluster's own spread,
  \eqn{1 - \cos \le n_l (1 - \bar r_l)}{1 - cos <= size[l] (1 - rbar[l])},
  and rounding) belongs to it with probability 1 (shared equally should
  several such clusters claim it); every other row has probability 0
  there and is shared among the other clusters as above.  When every
  cluster is of this kind, a row on none of their directions goes wholly
  to the cluster that \code{type = "class"} gives it.
}
\value{
  For \code{type = "class"}, an integer vector of cluster labels from 1
  to \code{k}, one per row of \code{newdata}, named by its row names.
  For \code{type = "prob"}, a numeric matrix with one row per row of
  \code{newdata} (named by its row names) and one column per cluster,
  whose rows sum to 1.
}
\seealso{\code{\link{orvane}}; \code{\link{logLik.orvane}} for the
  likelihood of the same model; \code{fitted(fit, "prob", newdata = x)}
  (\code{\link{fitted.orvane}}) for the probabilities at the clustered
  rows.}
\examples{
data(reuters)
set.seed(1)
train <- sample(nrow(reuters$x), 50)
fit <- orvane(reuters$x[train, ], 2, nstart = 5)
pred <- predict(fit, reuters$x[-train, ])
table(cluster = pred, topic = reuters$topic[-train])

## probabilities: nearly 0 or 1 in 300 coordinates ...
prob <- predict(fit, reuters$x[-train, ], type = "prob")
round(head(prob), 3)
## ... graded where loose clusters in few coordinates meet
x2 <- rbind(matrix(rnorm(60, c(1, 0), 0.6), ncol = 2, byrow = TRUE),
            matrix(rnorm(60, c(0, 1), 0.6), ncol = 2, byrow = TRUE))
fit2 <- orvane(x2, 2)
round(predict(fit2, rbind(c(1, 0), c(1, 1), c(0, 1)), type = "prob"), 3)
}
\keyword{cluster}
