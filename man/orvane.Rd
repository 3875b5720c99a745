\name{orvane}
\alias{orvane}
\alias{print.orvane}
\alias{fitted.orvane}
\alias{coef.orvane}
\title{Cluster Directions around Mean Directions}
\description{
  Partitions the rows of a numeric matrix, read as directions (points on
  the unit hypersphere), into \code{k} clusters around unit-length mean
  directions.
}
\usage{
orvane(x, k, nstart = 10L, iter.max = 100L,
       start = c("random", "polar", "polar-projected", "kmeans++"),
       rule = c("criterion", "cosine", "dispersion"),
       threads = orvane_default_threads(), trace = FALSE, centers = NULL,
       weights = NULL)

\method{print}{orvane}(x, digits = getOption("digits"), \dots)

\method{fitted}{orvane}(object, method = c("centers", "classes", "prob"), newdata,
       max.bytes = 2^30, \dots)

\method{coef}{orvane}(object, \dots)
}
\arguments{
  \item{x}{a numeric matrix, or a data frame whose columns are all
    numeric: one observation per row; logical values count as 0 and 1
    (in every form of the data), and a dense matrix of \pkg{Matrix}
    (\code{dgeMatrix} and the like) is taken as the matrix it holds.  Or
    sparse data, taken as it is (see
    \sQuote{Sparse data}): a sparse matrix of \pkg{Matrix}
    (\code{dgCMatrix}, \code{dgRMatrix}, \code{dgTMatrix} and the like),
    a \code{simple_triplet_matrix} of \pkg{slam} or a
    \code{DocumentTermMatrix} of \pkg{tm}.  Every row must be finite and
    have at least one non-zero coordinate.  For \code{print}, a fit
    returned by \code{orvane}.}
  \item{k}{the number of clusters, a whole number with
    \code{1 <= k < nrow(x)}.  May be left out when \code{centers} is
    given: as a number it is \code{k}; as a matrix \code{k} is the number
    of its rows (and must be, when given too).}
  \item{nstart}{the number of starts (a whole number, at least 1): random
    starts, or seedings for \code{start = "kmeans++"}.  With the rules
    \code{"criterion"} and \code{"cosine"} every start is descended and
    the best final partition kept; with \code{"dispersion"} the best
    random start is selected and descended once.}
  \item{iter.max}{the largest number of optimal-transfer and quick-transfer
    rounds (a whole number, at least 0).  With \code{iter.max = 0} every
    observation stays with the closest starting centre and the fit is not
    converged (for \code{k >= 2}, with the warning of a used-up limit).}
  \item{start}{how the starting partition is chosen: \code{"random"}, the
    best of \code{nstart} random starts; \code{"polar"}, in addition a
    deterministic start built from the polar angles of the directions,
    kept when it scores strictly better; \code{"polar-projected"}, the same
    on the data projected onto its leading right singular vectors.  The
    polar start enumerates a grid of at least \eqn{2^d}{2^d} points for
    \eqn{d = p - 1}{d = p - 1} angle coordinates (\eqn{p - 2}{p - 2} when
    projected), so its time doubles with every further column; when the
    grid would exceed \eqn{2^{24}}{2^24} points it is not attempted, a
    warning says so and the best random start is used.  \code{"kmeans++"}:
    greedy \eqn{D^2}{D^2} seeding on the unit rows (the first seed a row
    drawn uniformly; for every further one, \eqn{2 + \lfloor \ln k
    \rfloor}{2 + floor(log(k))} candidate rows each drawn with probability
    proportional to its squared distance to the nearest seed so far, and
    the candidate kept that leaves the smallest sum of those distances; for
    \code{rule = "cosine"} the distance is \eqn{1 - \cos}{1 - cos}), from
    R's random stream (reproducible under \code{set.seed}), once for each
    of the \code{nstart} starts; dense and sparse data give the same seeds; only with the rules
    \code{"criterion"} and \code{"cosine"}.  With a polar start the exact
    rules descend that one start.}
  \item{rule}{what a transfer of an observation between clusters must
    achieve, hence what the fit optimises: \code{"criterion"} (the
    default), \code{"cosine"} or \code{"dispersion"}; see Details.}
  \item{threads}{the number of threads the fit may use: for copying and
    scaling the rows, labelling the rows for every random start, the
    distances of the \code{"kmeans++"} seeding, the nearest-candidate
    searches of the polar starts, and the descents of the exact rules (a
    team of threads a descent; the threads left over when there are fewer
    starts than threads go into the descents, which weigh blocks of rows
    ahead of their steps once few rows move).  The fit is the
    same, bit for bit, for every number of threads.  Any whole number of
    at least 1 is taken; a fit never uses more threads than the CPUs the
    process may run on, \env{OMP_THREAD_LIMIT} and 64 (a larger number is
    taken as that limit), and it uses fewer where the work is too small to
    gain from them (see the section \sQuote{Threads}).  The default is
    \code{\link{orvane_default_threads}()}: \code{getOption("orvane.threads")}
    when set, else \env{OMP_NUM_THREADS} when set, else half the CPUs the
    process may run on; 1 in a child process made by \code{fork()}.}
  \item{trace}{what the fit reports: \code{FALSE} (or 0, the default)
    nothing; \code{TRUE} (or 1) the line \samp{Finished Random Starts}
    and the progress of the descents: a progress bar of the \pkg{cli}
    package (descents done, the best criterion so far, an estimate of the
    time left), or, when \pkg{cli} is not installed or
    \code{options(orvane.progress.bar = FALSE)} is set, a line about once
    a second; 2 a line for every descent done and the criterion that every
    start reached.  Everything is signalled as R messages from the calling
    thread (the fit's worker threads only count), so
    \code{suppressMessages()} silences it and
    \code{withCallingHandlers(message = )} sees it; a handler that leaves
    the call (\code{tryCatch(message = )}, an error) ends the fit, as an
    interrupt would.}
  \item{centers}{a single number, the number of clusters, as
    \code{\link[stats]{kmeans}} takes it: \code{orvane(x, centers = 3)}
    is \code{orvane(x, k = 3)}, and giving both \code{k} and a different
    number is an error.  Or starting centres: a numeric matrix with one row
    per cluster and the \code{ncol(x)} columns of \code{x} (a sparse
    matrix is made dense first).  Its rows are
    scaled to unit length; they must be finite, of non-zero length and
    distinct directions, and there must be fewer of them than rows of
    \code{x}.  The fit is then one descent from these centres and draws
    nothing from the random number generator; \code{start} must be left
    out and \code{nstart} left out or 1.}
  \item{weights}{\code{NULL}, or case weights: one finite, non-negative
    number a row of \code{x}, not all zero, for the rules
    \code{"criterion"} and \code{"cosine"} from random starts or given
    \code{centers}.  A row of weight \eqn{w} counts \eqn{w} times in the
    sizes, the resultants and the criteria
    (\eqn{\sum_l (W_l - |S_l|^2 / W_l)}{sum(W - |S|^2 / W)} with \eqn{W_l}
    the weights summed over cluster \eqn{l} and \eqn{S_l} the weighted sum
    of its unit rows, and \eqn{\sum_l |S_l|}{sum |S|}), and every move is
    decided on the weighted change: integer weights give the partition of
    the rows repeated that many times.  A row of weight 0 counts for
    nothing and is given the cluster its direction earns (as
    \code{predict} would).  The random starts draw among the rows of
    positive weight, scaled by their weights; the bounds that let the
    descents pass over rows are not used.  \code{size} is then the sum of
    the weights of each cluster, and the fit keeps \code{weights}.}
  \item{object}{a fit returned by \code{orvane}.}
  \item{method}{\code{"centers"} gives, for every observation, the mean
    direction of its cluster (one row each; an error when that dense
    \code{n} by \code{p} matrix would have more than \eqn{2^{31} - 1}{2^31 - 1}
    cells, or take more than \code{max.bytes}, as it may for sparse
    data); \code{"classes"} gives the
    cluster labels; \code{"prob"} the posterior probabilities of the
    clusters for every observation under the von Mises-Fisher mixture of
    the fit, an \code{n} by \code{k} matrix (see
    \code{\link{predict.orvane}}).}
  \item{newdata}{for \code{method = "prob"}, the data that was clustered
    (the fit does not keep it), with its \code{n} rows and \code{p}
    columns, matched by name when both have column names (as by
    \code{\link{predict.orvane}}); ignored otherwise.}
  \item{max.bytes}{for \code{method = "centers"}, the largest result
    (\code{8 * n * p} bytes) made without asking: 1 GB by default;
    \code{Inf} allows any that can be held.}
  \item{digits}{the number of significant digits to print.}
  \item{\dots}{passed on to \code{\link{print}} (ignored by \code{fitted}
    and \code{coef}).}
}
\details{
  Each row of \code{x} is first scaled to unit length, so only its
  direction matters; \code{x} itself is never modified.  Data whose rows
  all have length 1 to within rounding (as the rows of
  \code{\link{reuters}} do) are used as they are, which saves a copy of
  \code{x}.

  A random start draws \code{k} distinct rows of the scaled data as seeds
  and labels every row with its nearest seed (squared Euclidean distance).
  Observations are then moved between clusters one at a time in
  alternating optimal-transfer and quick-transfer stages, in the manner of
  the Hartigan-Wong k-means algorithm, until a full pass moves nothing (with
  \code{k = 2}, also when a quick-transfer stage moves nothing: it has then
  weighed every possible move) or \code{iter.max} rounds are used up, which
  is reported for every \code{k}.  What a move must achieve is set by
  \code{rule}.  Once few rows move, the exact rules keep bounds on each
  row's cosines with the mean directions and pass over the rows (or the
  clusters) that the bounds show cannot change anything; the partition is
  the one they would reach without them.

  For unit-length rows, a cluster of \eqn{m} members with resultant
  \eqn{S} (the sum of its members) has mean resultant length
  \eqn{\bar r = |S|/m}{rbar = |S|/m} and within-cluster sum of squares
  \eqn{m(1 - \bar r^2) = m - |S|^2/m}{m(1 - rbar^2) = m - |S|^2/m} around
  its mean; the reported \code{criterion} is the sum of these over the
  clusters, directly comparable with the \code{tot.withinss} of
  \code{\link[stats]{kmeans}} on the scaled rows, and \code{cosine} is
  \eqn{\sum |S| = }{sum |S| = }\code{sum(size * rbar)}, the sum of the
  cosines of the rows to their mean directions.

  \describe{
    \item{\code{"criterion"}}{A move is made when it lowers the total
      \code{sum(size * (1 - rbar^2))}: the fit minimises the within-cluster
      sum of squares of the unit rows, the objective of
      \code{stats::kmeans(x / sqrt(rowSums(x^2)), k)}.  The choice when
      that sum of squares, the package's own criterion, is what is to be
      made small: it is the criterion \code{\link{orvane_choose_k}} plots
      by default and the one comparable with \code{stats::kmeans}.}
    \item{\code{"cosine"}}{A move is made when it raises
      \code{sum(size * rbar)}: the objective of spherical k-means, in
      which a row counts by its angle to the mean direction alone, not by
      its distance to the mean (which, for a loose cluster, lies well
      inside the sphere).  Favoured for documents (term vectors) and other
      sparse directions in many coordinates.}
    \item{\code{"dispersion"}}{The original mean-resultant-length rule: a
      move is made when the dispersion \eqn{m(1 - \bar r^2)}{m(1 - rbar^2)}
      that the receiving cluster would have after the move is below the one
      the giving cluster would keep.  That compares levels, not the change
      of the total, so a fit can stop where a single move would still lower
      \code{criterion}, a move can even raise it, and the clusters drift
      toward equal dispersions (a small tight group next to a large one
      gains members from it).  The best of the \code{nstart} random starts
      is selected by the sum of squared distances to its seeds, the
      unit-length means of its clusters become the starting centres, and
      that one start is descended.
      Kept for compatibility with the labelling-only compiled entry point
      \code{.C("R_orvane")}, whose labels it reproduces.}
  }
  For the two exact rules (\code{"criterion"} and \code{"cosine"}) every
  one of the \code{nstart} starts is descended and the partition with the
  best final criterion kept, as \code{stats::kmeans} does with its
  \code{nstart}; a transfer must improve the rule's criterion by more than
  \eqn{10^{-12}}{1e-12} (an absolute tolerance, on the unit rows) so that
  rounding cannot keep the iteration going, and no transfer empties a
  cluster.  Such a fit has converged when no single transfer improves the
  criterion by more than that tolerance.  The rule \code{"dispersion"} has
  no such tolerance: on near-identical directions it may go on moving rows
  on rounding noise until \code{iter.max} rounds are used up.  Every rule
  takes the same draws for its random starts, so a seed gives the same
  starting centres whatever the rule.

  Antipodal members (a row \eqn{x}{x} and its opposite \eqn{-x}{-x} in one
  cluster) cancel in the resultant, and a cluster whose members sum to the
  zero vector has no mean direction: its row of \code{centers} is then the
  zero vector and its \code{rbar} 0, because the library leaves a zero
  centre as it is rather than dividing by its zero length.

  The random starts draw from R's random number generator, so
  \code{\link{set.seed}} makes a fit reproducible.  With \code{k = 1} no
  random number is drawn.  A random start in which a seed keeps no member
  (possible only when \code{x} has repeated directions) is thrown away and
  drawn again.  A fit creates or changes no file: such starts are counted
  in the memory of the R process only.  (The labelling-only compiled entry
  \code{.C("R_orvane")} and the library's C routines keep their count in
  the file \file{random.seed} of the working directory.)  A fit prints
  nothing unless \code{trace} asks for it.

  \strong{Given centres.}  With \code{centers}, every row of \code{x} is
  first assigned to the nearest of the (unit-length) given centres, and the
  partition is then descended by the rule as a random start would be:
  one descent, for every rule.  Nothing is drawn, so the fit is the same
  whatever the state of the random number generator, and that state is
  left as it was.  A centre to which no row of \code{x} is nearest would
  leave its cluster empty: that is an error.  The fit records
  \code{start = "given"} and \code{nstart = 1}.  Refining a fit from its
  own centres, or starting from the centres of a fit to other data (a
  sample, or last month's documents), are the typical uses.
}
\section{Sparse data}{
  Sparse data (term counts or tf-idf weights of documents, say) is
  clustered without ever forming the \code{n} by \code{p} matrix: a fit
  holds the non-zero entries once, scaled to unit rows, the \code{k} by
  \code{p} result, and \eqn{O(n + k p)}{O(n + k p)} more for each thread
  that descends (the working centres, the same by panels of eight for the
  products, the last panel narrower when \code{k} leaves it part-empty,
  and, once the cosine bounds are used, a copy for them: about three
  \code{k} by \code{p} matrices), and a pass over the data costs in
  proportion to the number of non-zero entries times \code{k}.  Rows of
  zero length are found from the matrix's slots before anything of the
  size of \code{n} is allocated.  A \code{dgCMatrix} or \code{dgRMatrix} is read where it is;
  other sparse matrices of \pkg{Matrix} and the triplet matrices of
  \pkg{slam} and \pkg{tm} (whose repeated entries are summed) are first
  made a \code{dgCMatrix}.  The row names (documents) and column names
  (terms) carry over to \code{cluster} and \code{centers}.

  On the same data, sparse and dense, a fit is the same: the rows are
  scaled by the same arithmetic, a random start draws the same rows, and
  the descents give the same partitions and centres.  A random start
  takes each row's nearest seed from \eqn{|x|^2 - 2 x \cdot s + |s|^2}{|x|^2
  - 2 x.s + |s|^2} rather than from the sum of squared differences, so
  the two could part only where two seeds are equally near a row to
  within rounding.

  The rule \code{"dispersion"} and the polar starts need dense data:
  for them use \code{orvane(as.matrix(x), ...)}.  A
  \code{TermDocumentMatrix} has the documents in its columns: transpose
  it, \code{t(x)}, to cluster the documents.  \code{\link{predict.orvane}},
  \code{\link{plot.orvane}} and \code{\link{orvane_choose_k}} take sparse
  data as well; the vignette \dQuote{Clustering documents}
  (\code{vignette("clustering-documents", package = "orvane")}) works
  through a collection of news articles.
}
\section{Threads}{
  A step of the fit runs on several threads only when its work pays for
  them.  Each parallel step counts its work in products of a coordinate
  (about a nanosecond each) and gives every thread at least
  \eqn{2.5 \times 10^5}{2.5e5} of them, using one thread below
  \eqn{5 \times 10^5}{5e5}: copying and scaling the rows, \eqn{n p}{n * p}
  products; one distance pass of the \code{"kmeans++"} seeding (one a
  candidate), \eqn{n p}{n * p}
  (sparse data: the stored entries plus \eqn{n}{n}); the descents,
  \eqn{n p k}{n * p * k} times \code{nstart} (a team of threads a
  descent; with fewer starts than threads the rest go into the descents,
  each team's threads needing \eqn{n p k}{n * p * k} between them, and a
  block of rows is weighed ahead on them only when its products give two
  threads or more their share).  So a fit with
  \eqn{n p k \cdot \code{nstart} < 5 \times 10^5}{n * p * k * nstart < 5e5}
  (for sparse data \eqn{n}{n} plus the stored entries in place of
  \eqn{n p}{n * p}) runs entirely on one thread, whatever \code{threads}
  says.  The threshold was set from \file{bench/bench_threads.R} (in the
  package sources) on a 15-CPU machine shared with other work: 428 fits
  (dense \eqn{n}{n} from 300 to 50,000, \eqn{p}{p} from 3 to 200; sparse
  up to 50,000 by 20,000; \eqn{k}{k} from 2 to 30; \code{nstart} 1 and
  10; random starts and \code{"kmeans++"}; pinned to 4 and to 15 CPUs).
  No fit at the default was slower than at one thread by more than 10\%
  (the default costs a few microseconds a call); fits of 10 starts above
  about \eqn{2 \times 10^6}{2e6} products ran 1.6 to 2 times faster on 2
  threads and 3 to 5 times on 7.  A single start gains less: its steps
  are taken one row after another as on one thread, the threads only
  weighing blocks of rows ahead of them once few rows move, which the first
  passes of a descent from random starts do not.
  The kmeans++ seeding opens no parallel region per candidate on small
  data.  A random start of the exact rules is judged on one thread: its
  \eqn{k}{k} seed rows are labelled first, and every row only when one of
  them falls to another seed.  The polar starts share the
  rows among the threads when they look for every row's nearest grid
  point, \eqn{n d}{n * d} products a candidate.

  \strong{Busy machines.}  The threads that help a descent take its blocks
  of rows in small chunks, so that a thread the system holds back (other
  work on its CPU) delays nothing but a chunk it took, and a helper with
  no chunk to take for a millisecond sleeps until there is one, leaving
  its CPU to other work.  Measured on 4 CPUs that 4 other busy processes
  shared, a single start of 1,000,000 by 20 with \code{k = 10} on 4
  threads took 2.3 s, and 2.4 s on one thread.

  \strong{Vector units.}  The products of the rows with the centres and
  the seeds run on the widest vector unit the CPU has (SSE2, AVX2 or
  AVX-512), chosen when the package first needs them; every unit gives the
  same bits, each sum still taken over the coordinates in order.  The
  environment variable \env{ORVANE_ISA} (\code{"sse2"}, \code{"avx2"} or
  \code{"avx512"}), set before the package is loaded, asks for a narrower
  one.

  \strong{Forked processes.}  A child process made by \code{fork()}, as
  \code{parallel::mclapply} and \code{parallel::mcparallel} make them,
  fits on one thread by default: \code{orvane_default_threads()} is 1 there
  whatever \code{options(orvane.threads)} or \env{OMP_NUM_THREADS} said in
  the parent, so that \code{mc.cores} children do not each start a team of
  threads.  Give \code{threads} in the child to use more: before a fork
  the package releases the idle threads of OpenMP's team (they do not
  exist in the child, and a child's parallel region would otherwise wait
  for them forever), so a child may start threads of its own.  A fork
  made while a fit runs on another thread of the parent leaves the child
  only the default of one thread.
}

\value{
  An object of class \code{"orvane"}, a list with components
  \item{cluster}{integer labels from 1 to \code{k}, one per row of
    \code{x} (named by its row names).}
  \item{centers}{a \code{k} by \code{ncol(x)} matrix whose rows are the
    unit-length mean directions of the clusters.}
  \item{size}{the number of observations in each cluster (with
    \code{weights}, the sum of their weights).}
  \item{rbar}{the mean resultant length of each cluster: the length of
    the mean of its (unit-length) members, between 0 and 1.}
  \item{criterion}{\code{sum(size * (1 - rbar^2))}, the within-cluster
    sum of squares of the unit rows.}
  \item{cosine}{\code{sum(size * rbar)}, the sum of the cosines of the
    rows to the mean directions of their clusters.}
  \item{totss}{the total sum of squares of the unit rows about their
    mean, \code{n - |s|^2 / n} for the sum \code{s} of the unit rows, as
    \code{\link[stats]{kmeans}} reports it for the scaled rows.}
  \item{withinss}{the within-cluster sum of squares of each cluster,
    \code{size * (1 - rbar^2)}.}
  \item{tot.withinss}{\code{sum(withinss)}, the same number as
    \code{criterion}.}
  \item{betweenss}{\code{totss - tot.withinss}, the sum of squares of
    the cluster means about the overall mean, weighted by the sizes.}
  \item{rule}{the rule used.}
  \item{reseeded}{how many times a cluster left empty by the assignment
    to the starting centres was given the row farthest from its own
    starting centre before the descent started again (rule
    \code{"dispersion"} only, at most \code{k} times; 0 otherwise).}
  \item{iter}{the number of optimal-transfer passes of the descent that
    was kept (each pass after the first follows a quick-transfer pass):
    at most \code{iter.max}, and 0 for \code{k = 1}, where nothing is
    iterated.  A descent that converges in \code{iter} passes uses up
    the limit with \code{iter.max = iter - 1}.}
  \item{ifault}{the fault code of the iteration: 0 converged, 2 the
    iteration limit was used up.}
  \item{converged}{\code{ifault == 0}: \code{FALSE} whenever the
    iteration limit ended the fit, \code{iter.max = 0} with \code{k >= 2}
    included.}
  \item{iter.max, nstart, start}{the arguments used; \code{start} is
    \code{"given"} (and \code{nstart} 1) for a fit from \code{centers}.}
  \item{start.status}{0, or 1 when a polar start was asked for but could
    not be formed and the best random start was used instead.}
  \item{n, p}{the dimensions of \code{x}.}
  \item{call}{the matched call.}
  The names \code{cluster}, \code{centers}, \code{size}, \code{iter},
  \code{ifault} and the sums of squares are those of
  \code{\link[stats]{kmeans}}, and they mean the same for the unit rows:
  for the same partition of \code{x / sqrt(rowSums(x^2))} kmeans reports
  the same sums of squares.  \code{coef(fit)} gives the mean directions,
  \code{fit$centers}.
}
\section{Errors and warnings}{
  \code{orvane} stops for a malformed \code{x}, \code{k}, \code{nstart} or
  \code{iter.max}, for an unknown \code{start} or \code{rule} (naming
  the argument and its choices), for a number as \code{centers} that
  differs from \code{k}, and for
  \code{start = "kmeans++"} with \code{rule = "dispersion"}, for
  malformed \code{centers} (not a numeric matrix, the wrong number of
  columns, \code{NA} or zero rows, repeated directions, as many rows as
  \code{x}, a \code{k} that disagrees with them, or \code{start} given
  too), when
  \code{x} has fewer than \code{k} distinct directions, and when a cluster
  is left empty by the assignment to the starting centres.  For sparse
  \code{x} it stops for a \code{TermDocumentMatrix}, for matrices whose
  slots do not fit together (offsets, indices outside the dimensions,
  missing dimensions; for a triplet matrix also \code{i}, \code{j} and
  \code{v} of different lengths and indices that are not whole numbers),
  and for the rule \code{"dispersion"} and the polar starts.  It warns when the iteration limit was used up before
  convergence, and when a polar start could not be formed.
}
\seealso{
  \code{\link{predict.orvane}}, \code{\link{summary.orvane}},
  \code{\link{orvane_choose_k}}, \code{\link{logLik.orvane}},
  \code{\link{as.data.frame.orvane}};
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

## news articles as tf-idf term vectors, by each rule
data(reuters)
fit <- orvane(reuters$x, 3, nstart = 50)
table(cluster = fit$cluster, topic = reuters$topic)
fit_cos <- orvane(reuters$x, 3, nstart = 50, rule = "cosine")
fit_dis <- orvane(reuters$x, 3, nstart = 50, rule = "dispersion")
## both criteria of each fit, one column per rule
sapply(list(criterion = fit, cosine = fit_cos, dispersion = fit_dis),
       function(f) c(criterion = f$criterion, cosine = f$cosine))

## the criterion rule against stats::kmeans on the unit rows
u <- reuters$x / sqrt(rowSums(reuters$x^2))
c(orvane = fit$criterion, kmeans = kmeans(u, 3, nstart = 50)$tot.withinss)

## kmeans++ seeding
fit_pp <- orvane(reuters$x, 3, nstart = 20, start = "kmeans++")
fit_pp$criterion

## progress on the console while it runs
fit <- orvane(reuters$x, 3, nstart = 50, trace = TRUE)

## one descent from given centres: here those of a fit to half the articles
half <- seq(1, nrow(reuters$x), by = 2)
fit_half <- orvane(reuters$x[half, ], 3, nstart = 20)
fit_all <- orvane(reuters$x, centers = fit_half$centers)
table(half = predict(fit_half, reuters$x), all = fit_all$cluster)

## sparse data, as it is: the same fit as of the dense matrix
xs <- Matrix::Matrix(reuters$x, sparse = TRUE)
set.seed(2)
fit_s <- orvane(xs, 3, rule = "cosine")
set.seed(2)
fit_d <- orvane(reuters$x, 3, rule = "cosine")
identical(fit_s$cluster, fit_d$cluster)
}
\keyword{cluster}
\keyword{multivariate}
