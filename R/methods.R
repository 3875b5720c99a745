# summary and predict methods for "orvane" fits.

# The rows of `data` scaled to unit length (with the row names of the data),
# after the checks that orvane() makes of its data; errors name the caller's
# argument.
orvane_checked_rows <- function(data, name)
{
    tryCatch({
        m <- orvane_data_matrix(data)
        y <- orvane_unit_rows(m)
        rownames(y) <- rownames(m)
        y
    }, error = function(e)
        stop(gsub("'x'", sprintf("'%s'", name), conditionMessage(e), fixed = TRUE),
             call. = FALSE))
}

summary.orvane <- function(object, ...)
{
    k <- length(object$size)
    clusters <- data.frame(size = object$size,
                           rbar = object$rbar,
                           dispersion = object$size * (1 - object$rbar^2),
                           row.names = rownames(object$centers))
    structure(list(call = object$call,
                   n = object$n, p = object$p, k = k,
                   clusters = clusters,
                   criterion = object$criterion,
                   converged = object$converged,
                   ifault = object$ifault,
                   iter.max = object$iter.max,
                   nstart = object$nstart,
                   start = object$start,
                   start.status = object$start.status),
              class = "summary.orvane")
}

print.summary.orvane <- function(x, digits = max(3L, getOption("digits") - 3L), ...)
{
    if (!is.null(x$call)) {
        cat("Call:\n")
        print(x$call)
        cat("\n")
    }
    cat(sprintf("%d directions in %d coordinates, %d cluster%s\n",
                x$n, x$p, x$k, if (x$k == 1L) "" else "s"))
    start <- if (x$k == 1L) "none needed for one cluster"
             else if (x$start == "random") sprintf("%d random starts", x$nstart)
             else if (x$start.status == 1L)
                 sprintf("%s start (not formed; best of %d random starts used)", x$start, x$nstart)
             else sprintf("%s start", x$start)
    cat(sprintf("Start: %s; iteration limit %d; %s\n\n", start, x$iter.max,
                orvane_fault_text(x$ifault)))
    cat("Clusters (rbar: mean resultant length; dispersion: size * (1 - rbar^2)):\n")
    print(x$clusters, digits = digits, ...)
    cat(sprintf("\nCriterion sum(size * (1 - rbar^2)): %s (%s per direction)\n",
                format(x$criterion, digits = digits),
                format(x$criterion / x$n, digits = digits)))
    invisible(x)
}

predict.orvane <- function(object, newdata, ...)
{
    if (missing(newdata) || is.null(newdata))
        return(object$cluster)
    y <- orvane_checked_rows(newdata, "newdata")
    if (ncol(y) != object$p)
        stop(sprintf("'newdata' must have the %d columns of the data that was clustered, not %d",
                     object$p, ncol(y)), call. = FALSE)
    # Both sides have unit length, so the inner product is the cosine; the
    # first of equal cosines wins, so ties go to the lowest cluster.
    cosines <- y %*% t(object$centers)
    cluster <- max.col(cosines, ties.method = "first")
    names(cluster) <- rownames(y)
    cluster
}
