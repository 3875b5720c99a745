\name{plot.orvane}
\alias{plot.orvane}
\title{Plot a Clustering of Directions}
\description{
  Draws the clustered directions coloured by cluster, with the mean
  directions marked: on the unit circle for two coordinates, on the unit
  sphere seen from the side that shows most of the mean directions for
  three, and projected on their two leading principal directions for
  more.
}
\usage{
\method{plot}{orvane}(x, y, view = NULL, col = NULL, pch = 19, cex = 0.8,
     main = NULL, legend = TRUE, hull = FALSE, alpha = NULL, \dots)
}
\arguments{
  \item{x}{a fit returned by \code{\link{orvane}}.}
  \item{y}{the data that was clustered (the fit does not keep it), with
    the same number of rows and columns: dense, or sparse as
    \code{\link{orvane}} takes it (never densified beyond three
    columns).}
  \item{view}{for three coordinates, the side from which the sphere is
    seen: \code{NULL} (the default) for the side chosen from the fit (see
    Details), \code{"x"}, \code{"y"}, \code{"z"}, \code{"-x"},
    \code{"-y"}, \code{"-z"} (looking from the positive or negative end of
    a coordinate axis towards the centre) or a numeric vector of length 3
    pointing at the viewer.  Ignored for other dimensions.}
  \item{col}{colours of the clusters, recycled to their number; by
    default the Okabe-Ito colours, which stay apart for colour-blind
    readers, for up to 8 clusters (blue, orange, bluish green,
    vermilion, sky blue, reddish purple, black, yellow), and
    \code{hcl.colors(k, "Dark 3")} beyond.}
  \item{pch}{the symbol of the points: one, or one per row of \code{y}
    (to show known groups, say).  Directions on the far side of the sphere
    are drawn as open circles.}
  \item{cex}{the size of the points.}
  \item{main}{a title; by default one that names the view.}
  \item{legend}{whether to draw a legend of the clusters and their sizes.}
  \item{hull}{whether to outline every cluster by the convex hull
    (\code{\link[grDevices]{chull}}) of its plotted points, faintly
    filled in its colour: on the circle, in the principal plane and, of
    the points on the near side, on the sphere.  Clusters of fewer than
    three such points get none.}
  \item{alpha}{the opacity of the points, in (0, 1]; by default 1 for
    up to 500 rows and \code{sqrt(500 / n)} beyond (one half for 2000
    rows, about 0.07 for 100,000, never below 0.04), so that on large
    data dense clusters do not hide one another.  The rows are drawn in
    a fixed order that mixes the clusters, so that none covers the others
    only because its rows come last.}
  \item{\dots}{further graphical parameters, passed to
    \code{\link[graphics]{plot.default}} when the plot is set up;
    \code{xlim}, \code{ylim}, \code{xlab}, \code{ylab} and \code{asp}
    given here replace the method's own.}
}
\details{
  The rows of \code{y} are scaled to unit length first.

  Two coordinates: the directions are points on the unit circle.  Each
  mean direction is a diamond on the circle with an arrow from the centre
  of length \eqn{\bar r}, the mean resultant vector of the cluster.

  Three coordinates: an orthographic projection of the unit sphere onto the
  plane perpendicular to the viewing direction; up is the projection of the
  third coordinate axis (of the second when looking along the third).
  Directions on the near half of the sphere are drawn solid, those on the
  far half as faded open circles; mean directions on the far half keep
  their colour but have a grey border, a dashed arrow and a grey label.
  By default the view is chosen so that as many mean directions as
  possible lie on the front, at a cosine of at least 0.1 with the viewing
  direction (clear of the rim): of the six axis views and 2000 directions
  spread evenly over the sphere, the one showing the most mean directions
  so, then the most rows in their clusters, then keeping the shown
  direction nearest the rim farthest from it.  An axis view is preferred
  when it shows as many and is less than 0.1 short in that last
  respect.  Nothing is drawn at random.

  More coordinates: the scaled rows are centred and projected on their two
  leading principal directions (the first two right singular vectors of
  the centred rows); the axis labels give the share of the variance that
  each carries.  A unit-length mean direction projects far outside the
  cloud of its cluster, so the diamond marks its mean resultant vector
  (\eqn{\bar r} times the mean direction, the mean of the cluster's rows)
  instead.

  The plane costs little more than one pass over the data, whatever its
  size.  Dense data of at most 5000 rows take \code{\link{svd}} of all its
  centred rows.  Larger data, and sparse data, take the plane of 5000
  evenly spaced rows (all of them when there are fewer) from a truncated
  singular value decomposition (\code{irlba::irlba}, which centres
  implicitly, so sparse rows stay sparse) when \pkg{irlba} is installed;
  without it, of 1000 such rows from \code{svd} (dense data) or from the
  eigenvectors of their centred cross-products (sparse data).  Every row
  is then projected on the plane.  No random number is drawn.
}
\value{
  Invisibly, a list with the plotted coordinates of the directions
  (\code{points}, one row per row of \code{y}) and of the marks of the mean
  directions (\code{centers}), \code{near}, which directions lie on the
  near side (all of them unless \code{p = 3}), \code{view}, the unit
  vector pointing at the viewer (\code{NULL} unless \code{p = 3}), and
  the \code{alpha} of the points.
}
\seealso{\code{\link{orvane}}, \code{\link{orvane_choose_k}}.}
\examples{
## directions in the plane
set.seed(1)
x2 <- rbind(matrix(rnorm(60, c(1, 0), 0.3), ncol = 2, byrow = TRUE),
            matrix(rnorm(60, c(-0.5, 0.8), 0.3), ncol = 2, byrow = TRUE))
plot(orvane(x2, 2), x2)

## on the sphere, seen from the x axis and from (1, 1, 1)
x3 <- rbind(matrix(rnorm(90, c(1, 0, 0), 0.3), ncol = 3, byrow = TRUE),
            matrix(rnorm(90, c(0, 0, -1), 0.3), ncol = 3, byrow = TRUE))
fit3 <- orvane(x3, 2)
plot(fit3, x3)                   # the side that shows both mean directions
plot(fit3, x3, view = c(1, 1, 1), hull = TRUE)

## 300 coordinates: the leading principal plane
data(reuters)
fit <- orvane(reuters$x, 2, nstart = 5)
plot(fit, reuters$x, col = c("darkorange", "steelblue"))
}
\keyword{cluster}
\keyword{hplot}
