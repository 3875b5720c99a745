\name{orvane_default_threads}
\alias{orvane_default_threads}
\title{Default Number of Threads of a Fit}
\description{
  The number of threads that \code{\link{orvane}} and the functions built
  on it use unless told otherwise.
}
\usage{
orvane_default_threads()
}
\details{
  \code{getOption("orvane.threads")} when that option is set; otherwise
  half the cores that \code{\link[parallel]{detectCores}} reports, at least
  one.  While the environment variable \env{_R_CHECK_LIMIT_CORES_} is set
  (and not \code{"false"}), as \command{R CMD check} sets it, the result is
  at most 2.  A fit is the same, bit for bit, whatever the number of
  threads: only its speed depends on it.
}
\value{A single integer, at least 1.}
\seealso{\code{\link{orvane}}}
\examples{
orvane_default_threads()
op <- options(orvane.threads = 1)
orvane_default_threads()
options(op)
}
\keyword{cluster}
