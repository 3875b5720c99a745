\name{orvane_choose_k}
\alias{orvane_choose_k}
\alias{print.orvane_choose_k}
\alias{plot.orvane_choose_k}
\title{Choose the Number of Clusters of Directions}
\description{
  Fits \code{\link{orvane}} with \eqn{k = 1, \ldots, K} clusters and
  tabulates, for each \eqn{k}, the criterion
  \code{sum(size * (1 - rbar^2))}, the sum of resultant lengths
  \code{sum(size * rbar)} and a Bayesian information criterion
  (BIC) built on the von Mises-Fisher (Langevin) likelihood of the
  partition.  Several runs from fresh random starts show how stable the
  choice is; the plot method draws the criterion, the BIC and the share
  of the runs that choose each \eqn{k}.
}
\usage{
orvane_choose_k(x, kmax = 10L, nstart = 10L, iter.max = 100L,
                rule = c("criterion", "cosine", "dispersion"), runs = 5L,
                trace = FALSE, bic = c("partition", "mixture"), \dots)

\method{print}{orvane_choose_k}(x, digits = max(3L, getOption("digits") - 3L), \dots)

\method{plot}{orvane_choose_k}(x, y, which = c("criterion", "BIC", "stability"), \dots)
}
\arguments{
  \item{x}{for \code{orvane_choose_k}, the data, as for
    \code{\link{orvane}} (dense, or sparse: then scaled to unit rows once,
    kept sparse, and every fit made from them), with at least two
    columns; for the methods, the table returned by
    \code{orvane_choose_k}.}
  \item{kmax}{the largest number of clusters \eqn{K}, a whole number with
    \code{1 <= kmax < nrow(x)}.  A \eqn{k} beyond the number of distinct
    directions of \code{x} cannot be fitted: its row of the table says so
    and the smaller \eqn{k} are fitted as usual.}
  \item{nstart, iter.max}{passed to \code{orvane} for every \eqn{k} in
    every run.}
  \item{rule}{the rule of every fit, passed to \code{orvane}: what the
    transfers optimise (see \code{\link{orvane}}).}
  \item{runs}{the number of runs (a whole number, at least 1): each fits
    every \eqn{k} from \code{nstart} fresh random starts.  1 makes no
    check of stability.}
  \item{trace}{\code{FALSE} (the default) prints nothing; \code{TRUE}
    (or 1) shows one progress bar over all the fits (\pkg{cli}'s; the fit
    under way and its descents as its status, the smallest BIC so far, an
    estimate of the time left), or, without \pkg{cli} or with
    \code{options(orvane.progress.bar = FALSE)}, reports every run and
    every \eqn{k} as it is fitted, with its criterion and BIC, and the
    fits done about once a second; 2 reports every run and \eqn{k} and
    passes level 2 on to \code{orvane}.  All of it comes as R messages
    (see \code{trace} in \code{\link{orvane}}).}
  \item{bic}{\code{"partition"} (the default): the BIC of the
    classification likelihood of each partition, below; \code{"mixture"}:
    that of the von Mises-Fisher mixture fitted by EM from each partition
    (\code{\link{orvane_mixture}} with \code{start = fit}; the same
    degrees of freedom).  A mixture with a degenerate component has no
    BIC.  The table's \code{loglik}, \code{BIC} and the runs' choices
    are then the mixtures'.}
  \item{\dots}{for \code{orvane_choose_k}, further arguments of
    \code{orvane} (\code{start}, \code{threads}; not \code{centers});
    for \code{print}, passed to
    \code{\link{print.data.frame}}; for \code{plot}, graphical parameters.}
  \item{digits}{the number of significant digits to print.}
  \item{y}{ignored.}
  \item{which}{which panels to draw, one or more of: \code{"criterion"},
    the criterion of the rule (column \code{cosine} for
    \code{rule = "cosine"}, \code{criterion} otherwise), with what every
    run reached in grey; \code{"BIC"}, with the chosen \eqn{k} circled;
    \code{"stability"}, the share of the runs whose smallest BIC lies at
    each \eqn{k}.  All three by default; \code{"both"} is the first two.}
}
\details{
  \strong{The criteria.}  For unit-length rows the criterion
  \eqn{\sum_j n_j (1 - \bar r_j^2)} is the within-cluster sum of squared
  distances to the cluster means, the objective of the default rule
  \code{"criterion"}.  It can only fall as \eqn{k} grows (at the optimum;
  a fit from random starts may miss it), down to 0 when every direction
  has a cluster of its own, so it never chooses \eqn{k} by itself: look
  for the \eqn{k} after which it stops falling steeply (an
  \dQuote{elbow}).  Column \code{cosine},
  \eqn{\sum_j n_j \bar r_j}, is the objective of the rule \code{"cosine"}
  and rises with \eqn{k} in the same way (up to \eqn{n}); both columns
  are given whatever the rule, and for \code{rule = "cosine"} it is the
  one to read (and the one the plot draws).  Fits of rule
  \code{"dispersion"} need not improve either with \eqn{k}.

  \strong{The BIC.}  Each cluster \eqn{j} is modelled by a von Mises-Fisher
  distribution on the unit sphere in \eqn{p} coordinates, with density
  \eqn{C_p(\kappa_j) \exp(\kappa_j \mu_j^\top x)}, where
  \eqn{C_p(\kappa) = \kappa^{p/2-1} / ((2\pi)^{p/2} I_{p/2-1}(\kappa))}
  and \eqn{I} is the modified Bessel function of the first kind.  The
  mean direction \eqn{\mu_j} is the fitted one; the concentration
  \eqn{\kappa_j} is estimated from the mean resultant length by solving
  \eqn{A_p(\kappa) = I_{p/2}(\kappa) / I_{p/2-1}(\kappa) = \bar r_j}:
  the approximation \eqn{\bar r (p - \bar r^2) / (1 - \bar r^2)} of
  Banerjee et al. (2005), refined by Newton's method to a relative
  accuracy of \eqn{10^{-12}}{1e-12}.  The classification
  log-likelihood of the partition is
  \deqn{\ell = \sum_j \Bigl( \sum_{i \in j} \log f(x_i; \mu_j, \kappa_j)
        + n_j \log(n_j / n) \Bigr),}{l = sum_j ( sum_{i in j} log f(x_i; mu_j, kappa_j) + n_j log(n_j / n) ),}
  the second term for the share of the data in each cluster.  The model
  has \eqn{k(p - 1)} parameters for the mean directions, \eqn{k} for the
  concentrations and \eqn{k - 1} for the shares, so
  \eqn{\mathrm{BIC} = -2\ell + (kp + k - 1)\log n}{BIC = -2 l + (k p + k - 1) log n};
  smaller is better.  This is \code{\link{logLik.orvane}} of each fit
  (so \code{BIC(fit)} gives the same number); it needs only the sizes,
  the mean resultant lengths and \eqn{p}.  The Bessel functions come from
  the package's compiled library (its \code{besselI} routine).

  \strong{What the BIC favours, and its limits.}
  \itemize{
    \item It favours clusters that are tight (large \eqn{\bar r}) and
      differ in concentration, against a penalty that grows with \eqn{kp}.
      In many coordinates (term vectors, gene profiles) the penalty
      \eqn{p \log n} per cluster is large against the gain in likelihood,
      and the BIC tends to choose very few clusters, often one, even when
      the clusters are real: see the example.  It suits low and moderate
      \eqn{p} with many more rows than coordinates.
    \item It is the likelihood of a hard partition found by the rule's
      criterion, not of a fitted mixture: the partition is not the
      maximum-likelihood one for the model, overlap between clusters is
      ignored, and the usual large-sample justification of the BIC applies
      only loosely.
    \item The concentrations are estimates from \eqn{\bar r} alone.  The
      solution of \eqn{A_p(\kappa) = \bar r} is accurate to many digits, but
      the estimate itself is biased upwards for small clusters in many
      coordinates: a cluster of \eqn{n_j} directions spread at random has
      \eqn{\bar r} near \eqn{1/\sqrt{n_j}}, not 0.
    \item \eqn{\log I_\nu(\kappa)}{log I_nu(kappa)} comes from R's
      \code{\link{besselI}} (exponentially scaled) where that is accurate,
      from the Hankel large-argument expansion where it converges to full
      precision (\eqn{\kappa > 1000}{kappa > 1000} and
      \eqn{\nu^2 \le \kappa / 64}{nu^2 <= kappa / 64}, two coordinates
      included), and from the uniform large-order expansion where the
      Bessel function underflows (high \eqn{p} and low concentration) or
      the argument is beyond \code{besselI}'s range (\eqn{10^5}): finite
      for every concentration up to that of the largest \eqn{\bar r < 1}.
      \eqn{\kappa}{kappa} is solved from \eqn{\log(1 - A_p)}{log(1 - A_p)},
      accurate also when \eqn{1 - \bar r}{1 - rbar} is a few units in the
      last place.  Below \eqn{\kappa = 10^{-5}} the density is taken as
      uniform.
    \item Tiny clusters: a cluster whose directions all coincide (a single
      member, or repeated rows) has \eqn{\bar r = 1}, an infinite
      concentration and an unbounded likelihood.  Such a cluster is
      counted in column \code{degenerate} and the BIC of that \eqn{k} is
      \code{NA}.  Clusters of very few, nearly equal directions are not
      caught this way but still get a very large likelihood.
  }

  \strong{Runs and stability.}  Every one of the \code{runs} runs fits
  \eqn{k = 1, \ldots, K} from \code{nstart} fresh random starts
  (\code{\link{set.seed}} makes the whole reproducible) and takes the
  \eqn{k} of smallest BIC; column \code{share} is the share of the runs
  that chose each \eqn{k}.  A share well below 1 at the chosen \eqn{k}
  says that the choice hangs on the starts: the partitions found for
  neighbouring \eqn{k} differ from run to run by enough to move the
  BIC, and more starts (\code{nstart}) or a look at several candidate
  \eqn{k} are called for.  This measures the dependence on the random
  starts only, not the sampling variability of the data.  The table
  itself holds, for every \eqn{k}, the best fit of all the runs (the
  lowest criterion; the highest \code{cosine} for \code{rule = "cosine"}),
  so the runs also act as \code{runs * nstart} starts for it, and column
  \code{reached} is the share of the runs whose fit came within rounding
  of that best one: low values for large \eqn{k} are common (many
  partitions are nearly as good) and harmless unless the criterion column
  then fails to fall with \eqn{k}.  The cost is \code{runs} times that of
  one run.
}
\value{
  \code{orvane_choose_k} returns a data frame of class
  \code{c("orvane_choose_k", "data.frame")} with one row per \eqn{k} and
  columns
  \item{k}{the number of clusters.}
  \item{criterion}{\code{sum(size * (1 - rbar^2))} of the fit.}
  \item{cosine}{\code{sum(size * rbar)} of the fit.}
  \item{loglik}{the classification log-likelihood \eqn{\ell} (\code{NA}
    when a cluster is degenerate).}
  \item{df}{the number of parameters, \eqn{kp + k - 1}.}
  \item{BIC}{\eqn{-2\ell + \mathrm{df} \log n}{-2 l + df log n}.}
  \item{degenerate}{the number of clusters whose directions coincide.}
  \item{converged}{whether the fit converged.}
  \item{reached}{the share of the runs whose fit reached the tabulated
    (best) criterion.}
  \item{share}{the share of the runs whose smallest BIC lies at this
    \eqn{k}.}
  \item{note}{empty, or why the row has no BIC: \code{"no BIC: a
    degenerate cluster"}, \code{"no BIC: the likelihood is not finite"}
    (a BIC that is not a finite number is never ranked), or
    \code{"not fittable: only 2 distinct directions"} for a \eqn{k} beyond
    them (all its other columns but \code{k} and \code{share} are then
    \code{NA}).  \code{print} lists the notes below the table.}
  Its attributes hold the fits (\code{attr(, "fits")}, a list of
  \code{"orvane"} objects, element \eqn{k} for \eqn{k} clusters, the
  best of the runs; \code{NULL} for a \eqn{k} that cannot be fitted),
  the estimated concentrations (\code{attr(, "kappa")},
  a list of vectors), the \eqn{k} of smallest BIC in the table
  (\code{attr(, "best")}, \code{NA} when there is none), the \eqn{k}
  each run chose (\code{attr(, "chosen")}, \code{NA} for a run without
  a BIC), the criterion of the rule that every run reached
  (\code{attr(, "run.criterion")}, a \code{runs} by \eqn{K} matrix),
  \code{n}, \code{p}, the \code{rule} and the call.

  A warning lists the \eqn{k} whose fit used up \code{iter.max} without
  converging.  Another says so when the smallest BIC is at
  \code{kmax}: the BIC was still falling at the largest \eqn{k} tried, so
  the table cannot show where it would stop; try a larger \code{kmax}, or
  choose \eqn{k} by another criterion, such as a bend in the plot of
  the rule's criterion (\code{plot(x, which = "criterion")}).  The methods return \code{x} invisibly.
}
\references{
  Banerjee, A., Dhillon, I. S., Ghosh, J. and Sra, S. (2005) Clustering on
  the unit hypersphere using von Mises-Fisher distributions.
  \emph{Journal of Machine Learning Research} \bold{6}, 1345--1382.

  Mardia, K. V. and Jupp, P. E. (2000) \emph{Directional Statistics}.
  Wiley.
}
\seealso{\code{\link{orvane}}, \code{\link{plot.orvane}}.}
\examples{
## three tight groups in three coordinates: the BIC finds them
set.seed(1)
mu <- diag(3)
x <- mu[rep(1:3, each = 30), ] + matrix(rnorm(90 * 3, sd = 0.15), 90)
ck <- orvane_choose_k(x, kmax = 5, nstart = 5)
ck
plot(ck)
best <- attr(ck, "fits")[[attr(ck, "best")]]
table(best$cluster, rep(1:3, each = 30))

## 300 coordinates and 70 rows: the penalty wins and the BIC picks k = 1,
## while the criterion keeps falling
data(reuters)
ck <- orvane_choose_k(reuters$x, kmax = 4, nstart = 5)
ck

## loose groups: the choice hangs on the starts; progress as it goes
x2 <- mu[rep(1:3, each = 30), ] + matrix(rnorm(90 * 3, sd = 0.45), 90)
ck2 <- orvane_choose_k(x2, kmax = 5, nstart = 2, runs = 10, trace = TRUE)
ck2[, c("k", "criterion", "BIC", "share")]
plot(ck2, which = "stability")
}
\keyword{cluster}
