\name{reuters}
\alias{reuters}
\docType{data}
\title{Term Vectors of 70 Reuters News Articles}
\description{
  tf-idf term vectors of 70 articles of the Reuters-21578 collection, 50 on
  corporate acquisitions (topic \code{"acq"}) and 20 on crude oil (topic
  \code{"crude"}), each scaled to unit length: a small set of directions
  with known groups.
}
\usage{data(reuters)}
\format{
  A list with two components:
  \describe{
    \item{\code{x}}{a 70 by 300 numeric matrix, one row per article (row
      names: the article ids of the collection), one column per term
      (column names: the terms).  Every row has length 1.}
    \item{\code{topic}}{a factor with levels \code{"acq"} and
      \code{"crude"}, the topic of each article (named by article id).}
  }
}
\details{
  Built by \file{scripts/make_reuters.R} in the package's sources from the
  data sets \code{acq} and \code{crude} of the \pkg{tm} package: the
  articles were lower-cased, stripped of punctuation, numbers and English
  stop words, and cut into words of at least three letters (no stemming).
  Terms that occur in every article or in only one were dropped, and the
  300 terms with the largest total count kept.  Each entry is the term's
  frequency within the article times \eqn{\log_2(70 / d)}, \eqn{d} the
  number of articles holding the term; each row is then scaled to unit
  length.
}
\source{
  The articles are part of the Reuters-21578 text categorization
  collection, Distribution 1.0 (David D. Lewis, 1997), as shipped in the
  \pkg{tm} package (data sets \code{acq} and \code{crude}; Debian package
  r-cran-tm).  The copyright of the texts and of their Reuters annotations
  belongs to Reuters Ltd.; Reuters Ltd. and Carnegie Group, Inc. allow the
  collection to be distributed freely for research purposes.  This data
  set holds only term weights derived from the articles, not their text,
  and is distributed on the same terms.
}
\references{
  Lewis, D. D. (1997) \emph{Reuters-21578 Text Categorization Collection,
  Distribution 1.0}.
  \url{https://archive.ics.uci.edu/ml/datasets/reuters-21578+text+categorization+collection}
}
\examples{
data(reuters)
dim(reuters$x)
table(reuters$topic)
summary(rowSums(reuters$x^2))
}
\keyword{datasets}
