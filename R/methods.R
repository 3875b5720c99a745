# summary and predict methods for "orvane" fits.

# The rows of `data` scaled to unit length (with the row names of the data),
# after the checks that orvane() makes of its data; errors name the caller's
# argument.  Sparse data gives sparse unit rows (a dgRMatrix).
orvane_checked_rows <- function(data, name)
{
    if (orvane_is_sparse(data)) return(orvane_sparse_unit(data, name))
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
                           resultant = object$size * object$rbar,
                           row.names = rownames(object$centers))
    structure(list(call = object$call,
                   n = object$n, p = object$p, k = k,
                   clusters = clusters,
                   rule = orvane_rule_of(object),
                   criterion = object$criterion,
                   cosine = sum(object$size * object$rbar),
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
    cat(sprintf("Rule: %s\n", orvane_rule_text(x$rule)))
    start <- if (x$k == 1L) "none needed for one cluster"
             else if (x$start == "given") "the given centres (one descent)"
             else if (x$start == "random") sprintf("%d random starts", x$nstart)
             else if (x$start == "kmeans++") sprintf("%d kmeans++ seedings", x$nstart)
             else if (x$start.status == 1L)
                 sprintf("%s start (not formed; best of %d random starts used)", x$start, x$nstart)
             else sprintf("%s start", x$start)
    cat(sprintf("Start: %s; iteration limit %d; %s\n\n", start, x$iter.max,
                orvane_state_text(x)))
    cat(paste0("Clusters (rbar: mean resultant length; dispersion: size * (1 - rbar^2);\n",
               "          resultant: size * rbar):\n"))
    print(x$clusters, digits = digits, ...)
    cat(sprintf("\nCriterion sum(size * (1 - rbar^2)): %s (%s per direction)\n",
                format(x$criterion, digits = digits),
                format(x$criterion / x$n, digits = digits)))
    cat(sprintf("sum(size * rbar): %s (%s per direction)\n",
                format(x$cosine, digits = digits),
                format(x$cosine / x$n, digits = digits)))
    invisible(x)
}

# The rule a fit was made with.
orvane_rule_of <- function(fit) if (is.null(fit$rule)) "dispersion" else fit$rule

# What a rule optimises, in words, for print and summary.
orvane_rule_text <- function(rule)
    switch(rule,
           criterion = "criterion, moves that lower sum(size * (1 - rbar^2))",
           cosine = "cosine, moves that raise sum(size * rbar)",
           dispersion = "dispersion, moves by the dispersion levels size * (1 - rbar^2)",
           rule)

# Whether the iteration of a fit converged, in words.  A fit allowed no
# iteration at all (iter.max = 0) has not converged, whatever its fault
# code says.
orvane_state_text <- function(fit)
{
    if (!fit$converged && fit$iter.max == 0L)
        "not converged: no iteration was allowed (iter.max = 0)"
    else orvane_fault_text(fit$ifault)
}

predict.orvane <- function(object, newdata, type = c("class", "prob"), ...)
{
    type <- match.arg(type)
    if (missing(newdata) || is.null(newdata)) {
        if (type == "class") return(object$cluster)
        stop(paste0("type = \"prob\" needs the data (the fit does not keep it): ",
                    "predict(fit, newdata = x, type = \"prob\")"), call. = FALSE)
    }
    y <- orvane_newdata_rows(object, newdata, "newdata")
    if (type == "prob") return(orvane_vmf_posterior(object, y))
    # Both sides have unit length, so the inner product is the cosine.
    # Sparse rows give their cosines as a dense n x k matrix.
    cluster <- orvane_assign(object, as.matrix(y %*% t(object$centers)))
    names(cluster) <- rownames(y)
    cluster
}

# The rows of data scaled to unit length, checked as orvane() checks its
# data and against the fit's number of columns; errors name the argument.
orvane_newdata_rows <- function(object, data, name)
{
    y <- orvane_checked_rows(data, name)
    if (ncol(y) != object$p)
        stop(sprintf("'%s' must have the %d columns of the data that was clustered, not %d",
                     name, object$p, ncol(y)), call. = FALSE)
    y
}

# The cluster of every row from its cosines with the mean directions (an
# n x k matrix), by the rule of the fit.  The criterion rule assigns to the
# nearest cluster mean, rbar * centre: |y - rbar c|^2 = 1 - 2 rbar cos +
# rbar^2, so the largest 2 rbar cos - rbar^2 wins; the other rules to the
# largest cosine with the mean direction.  The first of equal scores wins,
# so ties go to the lowest cluster.
orvane_assign <- function(object, score)
{
    if (orvane_rule_of(object) == "criterion") {
        score <- sweep(score, 2L, 2 * object$rbar, "*")
        score <- sweep(score, 2L, object$rbar^2, "-")
    }
    max.col(score, ties.method = "first")
}
