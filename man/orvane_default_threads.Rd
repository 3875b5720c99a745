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
  the first count of the environment variable \env{OMP_NUM_THREADS} when
  it is set; otherwise half the CPUs that the process may run on, at least
  one.  The CPUs are those of the process's affinity mask (so that under
  \command{taskset -c 0,1} the default is 1), or the CPUs online where the
  system has no such mask; they are counted without starting a process,
  and the call costs microseconds.  The result is never more than those
  CPUs, \env{OMP_THREAD_LIMIT} and 64; while the environment variable
  \env{_R_CHECK_LIMIT_CORES_} is set (and not \code{"false"}), as
  \command{R CMD check} sets it, it is at most 2.  In a child process made
  by \code{fork()} (\code{parallel::mclapply}) it is 1, whatever the option
  and the environment say: give \code{threads} to \code{\link{orvane}} in
  the child to use more.  A fit is the same, bit for bit, whatever the
  number of threads: only its speed depends on it.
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
