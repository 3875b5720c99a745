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
