\name{orvane-package}
\alias{orvane-package}
\docType{package}
\title{Clustering Directions on the Hypersphere}
\description{
  Partitions observations that are directions (rows of a data matrix read
  as points on the unit hypersphere) into clusters around unit-length mean
  directions: random starts followed by optimal-transfer and
  quick-transfer stages in the manner of the Hartigan-Wong k-means
  algorithm, with criteria built on mean resultant lengths.
}
\details{
  The user function is \code{\link{orvane}}; it returns a fit of class
  \code{"orvane"} with \code{print}, \code{fitted},
  \code{\link[=summary.orvane]{summary}},
  \code{\link[=predict.orvane]{predict}} and
  \code{\link[=plot.orvane]{plot}} methods, a von Mises-Fisher likelihood
  (\code{\link[=logLik.orvane]{logLik}}, hence \code{AIC} and
  \code{BIC}), posterior probabilities of the clusters
  (\code{predict(type = "prob")}), and tables
  (\code{\link[=as.data.frame.orvane]{as.data.frame}}; \code{tidy},
  \code{glance} and \code{augment} with \pkg{broom}).  Its \code{rule} chooses
  what the transfers optimise: the within-cluster sum of squares of the
  unit rows (\code{"criterion"}, the default), the sum of the cosines to
  the mean directions (\code{"cosine"}, spherical k-means) or the
  original dispersion levels (\code{"dispersion"}).
  \code{\link{orvane_choose_k}} helps to choose the number of clusters.  The data
  set \code{\link{reuters}} holds term vectors of 70 news articles on two
  topics.

  The compiled half of the package is a C++ library that also provides
  Euclidean k-means, hierarchical clustering, linear algebra over LAPACK,
  normal and directional densities, random deviates, sorting and
  quantiles for C code.
}
\seealso{\code{\link{orvane}}, \code{\link{reuters}}}
\keyword{package}
