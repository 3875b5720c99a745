\name{orvane}
\alias{orvane}
\alias{print.orvane}
\alias{fitted.orvane}
\title{Cluster Directions around Mean Directions}
\description{
  Partitions the rows of a numeric matrix, read as directions (points on
  the unit hypersphere), into \code{k} clusters around unit-length mean
  directions.
}
\usage{
orvane(x, k, nstart = 10L, iter.max = 100L,
       start = c("random", "polar", "polar-projected"))

\method{print}{orvane}(x, digits = getOption("digits"), \dots)

\method{fitted}{orvane}(object, method = c("centers", "classes"), \dots)
}
\arguments{
  \item{x}{a numeric matrix, or a data frame whose columns are all
    numeric: one observation per row.  Every row must be finite and have
    at least one non-zero coordinate.  For \code{print}, a fit returned by
    \code{orvane}.}
  \item{k}{the number of clusters, a whole number with
    \code{1 <= k < nrow(x)}.}
  \item{nstart}{the number of random starts to evaluate (a whole number,
    at least 1); the best of them is kept.}
  \item{iter.max}{the largest number of optimal-transfer and quick-transfer
    rounds (a whole number, at least 0).  With \code{iter.max = 0} every
    observation stays with the closest starting centre.}
  \item{start}{how the starting partition is chosen: \code{"random"}, the
    best of \code{nstart} random starts; \code{"polar"}, in addition a
    deterministic start built from the polar angles of the directions,
    kept when it scores strictly better; \code{"polar-projected"}, the same
    on the data projected onto its leading right singular vectors.  The
    polar start enumerates a grid of at least \eqn{2^d}{2^d} points for
    \eqn{d = p - 1}{d = p - 1} angle coordinates (\eqn{p - 2}{p - 2} when
    projected), so its time doubles with every further column; when the
    grid would exceed \eqn{2^{24}}{2^24} points it is not attempted, a
    warning says so and the best random start is used.}
  \item{object}{a fit returned by \code{orvane}.}
  \item{method}{\code{"centers"} gives, for every observation, the mean
    direction of its cluster (one row each); \code{"classes"} gives the
    cluster labels.}
  \item{digits}{the number of significant digits to print.}
  \item{\dots}{passed on to \code{\link{print}} (ignored by \code{fitted}).}
}
\details{
  Each row of \code{x} is first scaled to unit length, so only its
  direction matters; \code{x} itself is never modified.  Data whose rows
  all have length 1 to within rounding (as the rows of
  \code{\link{reuters}} do) are used as they are, which saves a copy of
  \code{x}.

  A random start draws \code{k} distinct rows of the scaled data as seeds
  and labels every row with its nearest seed (squared Euclidean distance);
  the start with the smallest sum of squared distances to the seeds is
  kept, and the unit-length means of its clusters become the starting
  centres.  Observations are then moved between clusters in alternating
  optimal-transfer and quick-transfer stages, in the manner of the
  Hartigan-Wong k-means algorithm, with criteria built on the clusters'
  mean resultant lengths, until a full pass moves nothing or
  \code{iter.max} rounds are used up (with \code{k = 2} one round is
  made).

  For unit-length rows, a cluster of \eqn{m} members whose mean has length
  \eqn{\bar r} has within-cluster sum of squares \eqn{m(1 - \bar r^2)}
  around its mean; the reported \code{criterion} is the sum of these over
  the clusters, directly comparable with the \code{tot.withinss} of
  \code{\link[stats]{kmeans}} on the scaled rows.

  A transfer step moves an observation when the dispersion
  \eqn{m(1 - \bar r^2)}{m(1 - rbar^2)} that its new cluster would have after
  the move is below the one its old cluster would keep.  This is not the
  change of the total criterion, so a fit can stop where a single move
  would still lower \code{criterion}; more random starts give a better
  starting partition.

  The random starts draw from R's random number generator, so
  \code{\link{set.seed}} makes a fit reproducible.  With \code{k = 1} no
  random number is drawn.  A random start in which a seed keeps no member
  (possible only when \code{x} has repeated directions) is thrown away and
  drawn again; every such start is counted in a small text file
  \file{random.seed} in the working directory (created when missing; two
  counters on one line).  The compiled code prints
  \samp{Finished Random Starts} on the console once per fit.
}
\value{
  An object of class \code{"orvane"}, a list with components
  \item{cluster}{integer labels from 1 to \code{k}, one per row of
    \code{x} (named by its row names).}
  \item{centers}{a \code{k} by \code{ncol(x)} matrix whose rows are the
    unit-length mean directions of the clusters.}
  \item{size}{the number of observations in each cluster.}
  \item{rbar}{the mean resultant length of each cluster: the length of
    the mean of its (unit-length) members, between 0 and 1.}
  \item{criterion}{\code{sum(size * (1 - rbar^2))}.}
  \item{ifault}{the fault code of the iteration: 0 converged, 2 the
    iteration limit was used up.}
  \item{converged}{\code{ifault == 0}.}
  \item{iter.max, nstart, start}{the arguments used.}
  \item{start.status}{0, or 1 when a polar start was asked for but could
    not be formed and the best random start was used instead.}
  \item{n, p}{the dimensions of \code{x}.}
  \item{call}{the matched call.}
}
\section{Errors and warnings}{
  \code{orvane} stops for a malformed \code{x}, \code{k}, \code{nstart} or
  \code{iter.max}, when \code{x} has fewer than \code{k} distinct
  directions, and when a cluster is left empty by the assignment to the
  starting centres.  It warns when the iteration limit was used up before
  convergence, and when a polar start could not be formed.
}
\seealso{
  \code{\link[stats]{kmeans}} for Euclidean k-means;
  \code{\link{reuters}} for a bundled set of term vectors.
}
\examples{
## three groups of directions in five coordinates
set.seed(1)
mu <- diag(5)[1:3, ]
x <- mu[rep(1:3, each = 20), ] + matrix(rnorm(60 * 5, sd = 0.1), 60)
fit <- orvane(x, 3)
fit
table(fit$cluster, rep(1:3, each = 20))
head(fitted(fit))

## news articles as tf-idf term vectors
data(reuters)
fit <- orvane(reuters$x, 3, nstart = 50)
table(cluster = fit$cluster, topic = reuters$topic)
}
\keyword{cluster}
\keyword{multivariate}
