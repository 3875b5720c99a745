# The number of threads a fit may use.  getOption("orvane.threads") when
# set, else OMP_NUM_THREADS when the environment sets it, else half the CPUs
# the process may run on (at least one); never more than those CPUs,
# OMP_THREAD_LIMIT or 64, and never more than 2 while R CMD check limits
# the cores (_R_CHECK_LIMIT_CORES_).  In a child made by fork() it is 1.
# Counted in C, without starting a process.  The fit is the same for every
# thread count.
orvane_default_threads <- function()
{
    option <- getOption("orvane.threads")
    if (!is.null(option))
        option <- orvane_thread_count(option, "orvane.threads")
    n <- .Call(C_R_orvane_default_threads, option)
    limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_")
    if (nzchar(limit) && !identical(tolower(limit), "false"))
        n <- min(n, 2L)
    n
}

# A thread count: a single whole number of at least 1.  Counts beyond the
# integers are taken as the largest integer (the compiled code clamps every
# count to the CPUs the process may use).
orvane_thread_count <- function(threads, name = "threads")
{
    if (!is.numeric(threads) || length(threads) != 1L || !is.finite(threads) ||
        threads != round(threads))
        stop(sprintf("'%s' must be a single whole number", name), call. = FALSE)
    if (threads < 1)
        stop(sprintf("'%s' must be at least 1", name), call. = FALSE)
    as.integer(min(threads, .Machine$integer.max))
}

# The console level of a fit: FALSE (or 0) prints nothing, TRUE (or 1)
# the closing line of the random starts and the progress of the descents
# about once a second, 2 every step of it.
orvane_trace_level <- function(trace)
{
    if (is.logical(trace) && length(trace) == 1L && !is.na(trace))
        return(as.integer(trace))
    if (is.numeric(trace) && length(trace) == 1L && trace %in% 0:2)
        return(as.integer(trace))
    stop("'trace' must be TRUE, FALSE or a level 0, 1 or 2", call. = FALSE)
}
