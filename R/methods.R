# summary and predict methods for "orvane" fits.

# The rows of `data` scaled to unit length (with the row names of the data),
# after the checks that orvane() makes of its data; errors name the caller's
# argument.  Sparse data gives sparse unit rows (a dgRMatrix).
orvane_checked_rows <- function(data, name)
{
    if (orvane_is_sparse(data)) return(orvane_sparse_unit(data, name))
    m <- orvane_data_matrix(data, name)
    y <- orvane_unit_rows(m, name)
    rownames(y) <- rownames(m)
    y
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
             else if (x$start.status == orvane_code("status_polar_failed"))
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

# Whether the iteration of a fit converged, in words; a fit allowed no
# iteration at all (iter.max = 0) says so.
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
# When both the fit and the data name their columns, the data's columns are
# taken by name (see orvane_fit_columns); else by position.
orvane_newdata_rows <- function(object, data, name)
{
    fit_names <- colnames(object$centers)
    if (!is.null(fit_names) && !anyDuplicated(fit_names)) {
        data <- if (orvane_is_sparse(data)) orvane_sparse_matrix(data, name)
                else orvane_data_matrix(data, name)
        if (!is.null(colnames(data)) && !identical(colnames(data), fit_names))
            data <- orvane_fit_columns(data, fit_names, name)
    }
    y <- orvane_checked_rows(data, name)
    if (ncol(y) != object$p)
        stop(sprintf("'%s' must have the %d columns of the data that was clustered, not %d",
                     name, object$p, ncol(y)), call. = FALSE)
    y
}

# The columns of x (a numeric matrix, or a dgCMatrix or dgRMatrix) in the
# order of the fit's column names: a column of the fit that x lacks is all
# zero (a term a document does not use), a column of x that the fit lacks is
# dropped, and a message says how many of each there were.  Names that
# match none of the fit's, or a name x repeats, are errors.
orvane_fit_columns <- function(x, fit_names, name)
{
    have <- colnames(x)
    at <- match(fit_names, have)
    kept <- !is.na(at)
    if (!any(kept))
        stop(sprintf(paste0("no column name of '%s' is one of the fit's (%s): columns are ",
                            "matched by name when both have names"),
                     name, orvane_name_list(fit_names)), call. = FALSE)
    twice <- have[duplicated(have) & have %in% fit_names]
    if (length(twice))
        stop(sprintf("'%s' has the column name \"%s\" more than once: columns are matched by name",
                     name, twice[1L]), call. = FALSE)
    missing <- sum(!kept)
    dropped <- length(have) - sum(kept)
    if (missing > 0L || dropped > 0L)
        message(sprintf("'%s': columns matched by name to the fit's %d; %s",
                        name, length(fit_names),
                        paste(c(if (missing > 0L)
                                    sprintf("%d of the fit's not in '%s' count as zero",
                                            missing, name),
                                if (dropped > 0L)
                                    sprintf("%d not in the fit %s dropped", dropped,
                                            if (dropped == 1L) "is" else "are")),
                              collapse = "; ")))
    if (!inherits(x, "sparseMatrix")) {
        y <- matrix(0, nrow(x), length(fit_names), dimnames = list(rownames(x), fit_names))
        y[, kept] <- x[, at[kept], drop = FALSE]
        return(y)
    }
    # by columns: every column of the result is a column of x, or empty
    x <- methods::as(x, "CsparseMatrix")
    from <- x@p[at[kept]]
    len <- integer(length(fit_names))
    len[kept] <- x@p[at[kept] + 1L] - from
    entries <- sequence(len[kept], from = from + 1L)
    methods::new("dgCMatrix", i = x@i[entries], x = x@x[entries],
                 p = c(0L, cumsum(len)), Dim = c(nrow(x), length(fit_names)),
                 Dimnames = list(rownames(x), fit_names))
}

# The first few of a vector of names, quoted, for a message.
orvane_name_list <- function(names, shown = 3L)
    paste0(paste0("\"", names[seq_len(min(shown, length(names)))], "\"", collapse = ", "),
           if (length(names) > shown) ", ..." else "")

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
