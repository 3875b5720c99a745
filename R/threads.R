# The number of threads a fit may use.  getOption("orvane.threads") when
# set, else half the cores (at least one); never more than 2 while R CMD
# check limits the cores (_R_CHECK_LIMIT_CORES_).  The fit is the same for
# every thread count.
orvane_default_threads <- function()
{
    n <- getOption("orvane.threads")
    if (is.null(n)) {
        cores <- parallel::detectCores(logical = TRUE)
        n <- if (is.na(cores)) 1L else max(1L, cores %/% 2L)
    }
    n <- orvane_thread_count(n)
    if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_")) &&
        !identical(tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_")), "false"))
        n <- min(n, 2L)
    n
}

# A thread count: a single whole number of at least 1.
orvane_thread_count <- function(threads)
{
    threads <- orvane_whole_number(threads, "threads")
    if (threads < 1L)
        stop("'threads' must be at least 1", call. = FALSE)
    threads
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
