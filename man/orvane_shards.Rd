\name{orvane_shards}
\alias{orvane_shards}
\alias{print.orvane_shards}
\alias{fitted.orvane_shards_fit}
\alias{predict.orvane_shards_fit}
\alias{as.integer.orvane_shard_labels}
\alias{print.orvane_shard_labels}
\title{Rows Held by the Workers of a Cluster}
\description{
  Makes shards: every worker of a \pkg{parallel} cluster loads (or is sent)
  its own rows and holds them, scaled to unit length once, for fits by
  \code{\link{orvane}} that never bring the rows to the calling process.
}
\usage{
orvane_shards(cl, load, x)

\method{fitted}{orvane_shards_fit}(object, method = c("centers", "classes", "prob"),
       newdata, max.bytes = 2^30, ...)
\method{predict}{orvane_shards_fit}(object, newdata, type = c("class", "prob"),
        gather = TRUE, ...)
}
\arguments{
  \item{cl}{a cluster of the \pkg{parallel} package: socket workers on this
    or other hosts (\code{parallel::makePSOCKcluster}), or MPI workers
    (\code{snow::makeMPIcluster}).  Every worker must be able to load
    orvane.}
  \item{load}{a function \code{load(worker_index, n_workers)} that runs on
    every worker and returns that worker's rows: a numeric matrix, a data
    frame of numbers, or sparse data (\pkg{Matrix}, \pkg{slam}), every
    worker's with the same columns.  Rows are numbered worker after worker.}
  \item{x}{instead of \code{load}, data in this process to split into
    contiguous blocks of rows, one a worker (for trying things out).}
  \item{object}{a fit of \code{orvane(shards, ...)}.}
  \item{method, max.bytes}{as for \code{\link{fitted.orvane}}; the labels
    are gathered from the workers.}
  \item{newdata}{shards (labelled on their workers) or data in this process.}
  \item{type}{\code{"class"}; \code{"prob"} only for data in this process.}
  \item{gather}{for shards: \code{TRUE} returns the labels; \code{FALSE}
    leaves them on the workers and returns a handle of class
    \code{"orvane_shard_labels"}, which \code{as.integer()} gathers.}
  \item{\dots}{passed on.}
}
\details{
  \code{orvane(shards, k, nstart, iter.max, start, rule, centers = )} fits
  the rows where they are, by the rules \code{"criterion"} and
  \code{"cosine"} (the \code{"dispersion"} rule compares levels that rounds
  over workers cannot combine, and the polar starts need every row in one
  process: both are refused).  The fit object is that of \code{orvane()}
  without \code{cluster}: the labels stay on the workers until
  \code{fitted(fit, "classes")} or \code{predict(fit, shards)} asks for them.
  It has the component \code{rounds.redone} and keeps the shards.  The
  workers keep the labels of the last fit over the shards only: for an
  earlier fit \code{fitted()} stops and says so, and
  \code{predict(fit, shards)} labels the rows again from its centres.

  \emph{Starts.}  Random starts draw the seed rows from R's stream in the
  calling process exactly as a fit of the same rows, in the same order, in
  one process draws them (the same samples, the same starts thrown away and
  drawn again), and fetch the seed rows from their workers.  Only a fit in
  one process turns to the distinct rows after 100 thrown starts in a row.
  \code{start = "kmeans++"} is the scalable D^2 seeding: one row drawn
  uniformly, then five rounds in which every row joins the candidates with
  probability \eqn{2k D^2 / \sum D^2}{2 k D^2 / sum(D^2)} (its uniform derived from a number drawn
  in the calling process and the row's number, so that the candidates do
  not depend on how the rows are split), the candidates weighted by the
  rows nearest to them, and each of the \code{nstart} starts a weighted D^2
  seeding of the candidates in the calling process.  Both are reproducible
  under \code{set.seed()}.

  \emph{Rounds.}  From the assignment to the seeds, a descent runs in
  rounds: every worker makes one optimal-transfer pass (every cluster a
  candidate for every row) and one quick-transfer pass over its rows
  against the global resultants and sizes, applying its own moves to its
  copy, and sends back its member sums and sizes, \eqn{k(p + 1)}{k (p + 1)} numbers;
  the calling process receives \eqn{k p}{k p} numbers a worker and sends the
  new global state, \eqn{k(p+1)}{k (p + 1)} numbers, to each.  The sums are added
  in worker order and the criterion is formed from them.  When a round did
  not improve the criterion (or emptied a cluster), because moves on
  different workers were made against each other's stale state, it is
  taken back and made again with the workers moving one after another, so
  that no round makes the fit worse.  The descent ends when a round moves
  no row: then no single transfer improves the criterion for any row
  against the global state, the local optimum of a fit in one process.
  \code{iter} counts the rounds.  The fit depends on the shards and the
  seed, never on timing.

  A worker that fails (an R error) or cannot be reached ends the call with
  an error naming it; the calling session goes on (the cluster may have to
  be made again).  \code{threads} is the number of threads of each worker
  (1 unless given: several workers may share a host) for the passes of the
  \code{"kmeans++"} seeding, whose rows are independent; a round's passes
  run on one thread, as their moves follow one another.
}
\value{
  \code{orvane_shards} returns an object of class \code{"orvane_shards"}:
  the cluster, the shard id, \code{n}, \code{p}, the rows per worker
  (\code{rows}) and whether the data are sparse.
}
\seealso{\code{\link{orvane}}}
\examples{
\dontrun{
library(parallel)
cl <- makePSOCKcluster(2)
data(reuters)
sh <- orvane_shards(cl, x = reuters$x)
set.seed(1)
fit <- orvane(sh, k = 3, nstart = 10)
table(fitted(fit, "classes"), reuters$topic)
stopCluster(cl)
}
}
