\name{tidy.orvane}
\alias{tidy.orvane}
\alias{glance.orvane}
\alias{augment.orvane}
\alias{as.data.frame.orvane}
\title{A Clustering of Directions as Tables}
\description{
  The clusters of an \code{\link{orvane}} fit as a data frame with one
  row per cluster, and the methods of the \pkg{broom} generics:
  \code{tidy} (one row per cluster), \code{glance} (one row for the fit)
  and \code{augment} (the data with each row's cluster).
}
\usage{
\method{as.data.frame}{orvane}(x, row.names = NULL, optional = FALSE, centers = TRUE, \dots)

\method{tidy}{orvane}(x, centers = TRUE, \dots)

\method{glance}{orvane}(x, \dots)

\method{augment}{orvane}(x, data = NULL, newdata = NULL, \dots)
}
\arguments{
  \item{x}{a fit returned by \code{\link{orvane}}.}
  \item{row.names}{\code{NULL} or the row names of the result.}
  \item{optional}{ignored (the column names are always set).}
  \item{centers}{whether to include the coordinates of the mean
    directions, one column per coordinate of the data.}
  \item{data}{for \code{augment}, the data that was clustered (the fit does
    not keep it), with its \code{n} rows and \code{p} columns.}
  \item{newdata}{for \code{augment}, new rows to assign to the clusters
    instead, as for \code{\link{predict.orvane}}.}
  \item{\dots}{ignored.}
}
\details{
  \code{as.data.frame} gives one row per cluster with the columns
  \describe{
    \item{\code{cluster}}{the cluster number, 1 to \eqn{k}.}
    \item{\code{size}}{the number of its members.}
    \item{\code{rbar}}{its mean resultant length.}
    \item{\code{dispersion}}{\code{size * (1 - rbar^2)}, the sum of squared
      distances of its unit rows to their mean; these add up to the
      criterion.}
    \item{\code{resultant}}{\code{size * rbar}, the length of the sum of its
      unit rows.}
    \item{\code{kappa}}{the von Mises-Fisher concentration estimated from
      \code{rbar} (as in \code{\link{orvane_choose_k}} and
      \code{predict(type = "prob")}): \code{Inf} for a cluster whose
      directions coincide, \code{NA} for directions in one coordinate.}
  }
  and then, with \code{centers = TRUE}, the \eqn{p} coordinates of the
  mean direction, named by the columns of the data (\code{x1}, \ldots,
  \code{xp} when it had no column names; a coordinate whose name is one
  of the columns above gets the suffix \code{.1}).  For data of many
  coordinates (term vectors) \code{centers = FALSE} gives the summary
  columns alone.

  \code{tidy} is the same table as a tibble, with \code{cluster} a factor
  (as \code{augment} gives it).  \code{glance} gives one row: \code{k},
  \code{n}, \code{p}; \code{totss}, the sum of squares of the unit rows
  about their mean (\eqn{n - |S|^2/n} for the resultant \eqn{S} of all
  rows), \code{criterion} (the within-cluster sum of squares) and
  \code{betweenss}, their difference; \code{cosine}
  (\code{sum(size * rbar)}); \code{logLik}, \code{AIC} and \code{BIC} of
  the von Mises-Fisher model (\code{\link{logLik.orvane}}; \code{NA} when
  a cluster is degenerate, without the warning \code{logLik} gives); and
  \code{converged}.  All of these come from the fit alone.

  \code{augment} returns the data as a tibble (the columns of \code{data}
  or \code{newdata}; none for sparse data, which would have to be made
  dense; with a column \code{.rownames} when the rows have names) and
  adds \code{.cluster}, the cluster of each row (of the fit for
  \code{data}, as \code{predict} gives it for \code{newdata}),
  \code{.cosine}, the cosine of the row with the mean direction of that
  cluster, and \code{.uncertainty}, one less the posterior probability of
  that cluster under the von Mises-Fisher mixture of
  \code{predict(type = "prob")}.

  The \code{tidy}, \code{glance} and \code{augment} methods need the
  \pkg{broom} package (and \pkg{tibble}): they are registered when
  \pkg{broom} is installed, as soon as it is loaded.  \code{as.data.frame}
  needs neither.
}
\value{
  \code{as.data.frame}: a data frame with one row per cluster.
  \code{tidy}, \code{augment}: tibbles with one row per cluster and per
  row of the data.  \code{glance}: a tibble with one row.
}
\seealso{\code{\link{orvane}}, \code{\link{summary.orvane}},
  \code{\link{predict.orvane}}.}
\examples{
data(reuters)
set.seed(1)
fit <- orvane(reuters$x, 3, nstart = 20)
as.data.frame(fit, centers = FALSE)
## the leading terms of each mean direction, from the coordinates
df <- as.data.frame(fit)
terms <- df[, -(1:6)]
apply(terms, 1, function(w) names(sort(w, decreasing = TRUE))[1:5])

if (requireNamespace("broom", quietly = TRUE)) {
    broom::tidy(fit, centers = FALSE)
    broom::glance(fit)
    aug <- broom::augment(fit, data = reuters$x)
    table(aug$.cluster, reuters$topic)
}
}
\keyword{cluster}
