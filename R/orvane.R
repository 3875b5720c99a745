# The user function: checks its arguments, scales the rows to unit length,
# runs the compiled clustering through .Call and builds the "orvane" fit object.

orvane <- function(x, k, nstart = 10L, iter.max = 100L,
                   start = c("random", "polar", "polar-projected", "kmeans++"),
                   rule = c("criterion", "cosine", "dispersion"),
                   threads = orvane_default_threads(), trace = FALSE, centers = NULL,
                   weights = NULL)
{
    cl <- match.call()
    # Rows held by the workers of a cluster (orvane_shards) are fitted there.
    if (inherits(x, "orvane_shards"))
        return(orvane_shards_fit(x, k, nstart, iter.max, start, rule, threads, trace, centers,
                                 nstart_given = !missing(nstart), start_given = !missing(start),
                                 threads_given = !missing(threads), weights = weights,
                                 call = cl))
    # A single number as 'centers' is the number of clusters, as for
    # stats::kmeans; a matrix gives the starting centres themselves.
    if (is.numeric(centers) && length(centers) == 1L && is.null(dim(centers))) {
        count <- orvane_whole_number(centers, "centers")
        if (!missing(k) && !identical(orvane_whole_number(k, "k"), count))
            stop(sprintf(paste0("'centers' (%d) and 'k' (%s) are both numbers of clusters ",
                                "and differ: give one of them"),
                         count, format(k)), call. = FALSE)
        k <- count
        centers <- NULL
    }
    given <- !is.null(centers)
    nstart_given <- !missing(nstart)
    if (given && !missing(start))
        stop("give either 'start' or 'centers': a fit from given centres draws no start",
             call. = FALSE)
    start <- orvane_choice(start, c("random", "polar", "polar-projected", "kmeans++"), "start")
    rule <- orvane_choice(rule, c("criterion", "cosine", "dispersion"), "rule")
    if (!given && start == "kmeans++" && rule == "dispersion")
        stop("start = \"kmeans++\" needs an exact rule (\"criterion\" or \"cosine\")",
             call. = FALSE)
    # Sparse data (Matrix, slam, tm) is fitted as it is, never densified.
    sparse <- orvane_is_sparse(x)
    if (sparse) {
        orvane_sparse_refusal(rule, start)
        x <- orvane_sparse_matrix(x)
    } else x <- orvane_data_matrix(x)
    n <- nrow(x)
    p <- ncol(x)
    counts <- orvane_fit_counts(if (missing(k)) NULL else k, centers, given, nstart,
                                nstart_given, iter.max, n, p)
    k <- counts$k
    centers <- counts$centers
    nstart <- counts$nstart
    iter.max <- counts$iter.max
    if (given) start <- "given"
    weighted <- !is.null(weights)
    if (weighted) {
        weights <- orvane_case_weights(weights, n)
        if (rule == "dispersion")
            stop("'weights' need an exact rule (\"criterion\" or \"cosine\")", call. = FALSE)
        if (start != "random" && start != "given")
            stop("'weights' are taken with start = \"random\" or with given 'centers'",
                 call. = FALSE)
    }
    # The library's start code.
    start_name <- switch(start,
                         "given"           = "start_given",
                         "random"          = "start_random",
                         "polar"           = "start_polar",
                         "polar-projected" = "start_polar_projected",
                         "kmeans++"        = "start_spread")

    # The polar start enumerates a grid of at least 2^d points for d angle
    # coordinates; beyond 2^24 points it would run for hours, so it is not
    # attempted and the best random start stands, as when it cannot be formed.
    grid_skipped <- FALSE
    if (start %in% c("polar", "polar-projected")) {
        grid <- orvane_polar_grid_size(p, k, projected = start == "polar-projected")
        if (grid > 2^24) {
            warning(sprintf(paste0("the polar start would need a grid of %.3g points ",
                                   "(more than 2^24); the best random start was used"),
                            grid), call. = FALSE)
            start_name <- "start_random"
            grid_skipped <- TRUE
        }
    }

    start_code <- orvane_code(start_name)
    rule_code <- orvane_code(paste0("rule_", rule))
    threads <- orvane_thread_count(threads)
    # The compiled entry scales the rows to unit length as it copies them
    # (as orvane_unit_rows does for predict) and names rows it cannot scale.
    trace <- orvane_trace_level(trace)
    # What a traced fit tells goes through R's conditions (see progress.R).
    console <- orvane_fit_console(trace)
    on.exit(console$close(), add = TRUE)
    z <- if (weighted)
        orvane_weighted_fit(x, sparse, weights, k, nstart, iter.max, start_code, rule,
                            threads, trace, if (given) centers, console$report)
    else if (sparse)
        orvane_sparse_fit(x, k, nstart, iter.max, start_code, rule_code, threads, trace,
                          if (given) centers, console$report)
    else .Call(C_R_orvane_fit_call, x, k, nstart, iter.max, start_code, rule_code, threads,
               trace, if (given) centers, console$report)
    console$close()
    orvane_row_fault(z$row.fault, z$bad.rows)
    orvane_signal_outcome(z$status, z$ifault, k, iter.max, given = given)

    # With one cluster there is no iteration, hence no fault to report.
    ifault <- if (k == 1L) orvane_code("ifault_ok") else z$ifault
    converged <- ifault == orvane_code("ifault_ok")
    cluster <- z$cluster + 1L
    names(cluster) <- rownames(x)
    # the compiled entry gives the centres a column each (p x k)
    centers <- t(z$centers)
    z$centers <- NULL
    dimnames(centers) <- list(as.character(seq_len(k)), colnames(x))
    # The sums of squares of the unit rows as stats::kmeans reports them: a
    # cluster of m members with resultant S has m - |S|^2 / m = m (1 - rbar^2)
    # around its mean, and all n rows, whose resultant is the sum of the
    # clusters' S = m rbar c, have n - |sum S|^2 / n around theirs.
    withinss <- z$size * (1 - z$rbar^2)
    resultant <- colSums(z$size * z$rbar * centers)
    total <- if (weighted) sum(weights) else n
    totss <- total - sum(resultant^2) / total
    # An exact rule's descents are compared by its criterion as the library
    # computes it: the fit reports that value for the rule's own criterion.
    own <- k > 1L && rule != "dispersion"
    fit <- structure(list(cluster = cluster,
                   centers = centers,
                   size = z$size,
                   rbar = z$rbar,
                   criterion = if (own && rule == "criterion") z$criterion else sum(withinss),
                   cosine = if (own && rule == "cosine") z$criterion else sum(z$size * z$rbar),
                   totss = totss,
                   withinss = withinss,
                   tot.withinss = sum(withinss),
                   betweenss = totss - sum(withinss),
                   rule = rule,
                   reseeded = z$reseeded,
                   iter = z$iter,
                   ifault = ifault,
                   converged = converged,
                   iter.max = iter.max,
                   nstart = nstart,
                   start = start,
                   start.status = if (grid_skipped) orvane_code("status_polar_failed") else z$status,
                   n = n,
                   p = p,
                   call = cl),
              class = "orvane")
    if (weighted) fit$weights <- weights
    fit
}

# Starting centres given by the caller, as a k x p double matrix of unit
# rows (k = nrow), after the checks: numbers, p columns, 1 <= k < n, finite
# rows of non-zero length, and (unless distinct is FALSE) k distinct
# directions.
orvane_given_centers <- function(centers, n, p, distinct = TRUE)
{
    # sparse centres are made dense: k x p is no more than the fit's own centres
    if (orvane_is_sparse(centers)) centers <- as.matrix(orvane_sparse_matrix(centers, "centers"))
    if (!is.matrix(centers) && !is.data.frame(centers) && !inherits(centers, "denseMatrix"))
        stop("'centers' must be a numeric matrix with one starting centre per row", call. = FALSE)
    u <- orvane_checked_rows(centers, "centers")
    if (ncol(u) != p)
        stop(sprintf("'centers' must have the %d columns of 'x', not %d", p, ncol(u)),
             call. = FALSE)
    k <- nrow(u)
    if (k >= n)
        stop(sprintf("'centers' must have fewer rows than 'x' (%d), not %d", n, k), call. = FALSE)
    if (distinct && k > 1L) {
        # the same direction up to rounding: unit rows that differ by a few ulps
        d <- as.matrix(stats::dist(u, method = "maximum"))
        same <- which(d <= 8 * .Machine$double.eps & upper.tri(d), arr.ind = TRUE)
        if (nrow(same))
            stop(sprintf("rows %d and %d of 'centers' are the same direction: the centres must be distinct",
                         min(same[1L, ]), max(same[1L, ])), call. = FALSE)
    }
    storage.mode(u) <- "double"
    dimnames(u) <- NULL
    u
}

# Points of the grid the polar start enumerates: m^d with d angle coordinates
# (p - 1, or p - 2 after the projection) and m = ceiling((d k)^(1/d)).
orvane_polar_grid_size <- function(p, k, projected)
{
    d <- p - 1 - projected
    if (d < 1) return(0)
    m <- ceiling((d * k)^(1 / d))
    m^d
}

# x as a numeric matrix (x itself when it already is one), or a clear error.
# Dense matrices of the Matrix package are taken as ordinary matrices, and
# logical values, in every form of the data, as 0 and 1.
orvane_data_matrix <- function(x, name = "x")
{
    if (is.data.frame(x)) {
        if (!all(vapply(x, function(col) (is.numeric(col) || is.logical(col)) && is.null(dim(col)),
                        NA)))
            stop(sprintf("every column of the data frame '%s' must be numeric", name),
                 call. = FALSE)
        x <- as.matrix(x)
    }
    if (inherits(x, "denseMatrix")) x <- as.matrix(x)
    if (!is.matrix(x))
        stop(sprintf("'%s' must be a numeric matrix or a data frame of numbers", name),
             call. = FALSE)
    if (nrow(x) == 0L)
        stop(sprintf("'%s' has no rows", name), call. = FALSE)
    if (ncol(x) == 0L)
        stop(sprintf("'%s' has no columns: its rows have zero length", name), call. = FALSE)
    if (!is.numeric(x) && !is.logical(x))
        stop(sprintf("'%s' must be a numeric matrix or a data frame of numbers", name),
             call. = FALSE)
    if (as.double(nrow(x)) * ncol(x) > .Machine$integer.max)
        stop(sprintf("'%s' is too large: nrow(x) * ncol(x) must not exceed 2^31 - 1", name),
             call. = FALSE)
    x
}
# The counts of a fit, checked: nstart, k (NULL when the caller left it
# out) and the given centres, iter.max.  With centres one descent is made
# from them (scaled to unit length): nothing is drawn, and k is their
# number.
orvane_fit_counts <- function(k, centers, given, nstart, nstart_given, iter.max, n, p)
{
    nstart <- orvane_start_count(nstart)
    if (given) {
        centers <- orvane_given_centers(centers, n, p)
        if (nstart_given && nstart != 1L)
            stop("'nstart' must be 1 (or left out) with 'centers': one descent is made from them",
                 call. = FALSE)
        nstart <- 1L
        if (is.null(k)) k <- nrow(centers)
        else {
            k <- orvane_cluster_count(k, "k", n)
            if (k != nrow(centers))
                stop(sprintf("'k' (%d) must be the number of rows of 'centers' (%d), or left out",
                             k, nrow(centers)), call. = FALSE)
        }
    } else {
        if (is.null(k))
            stop(paste0("'k' is missing: give the number of clusters (as 'k' or as ",
                        "'centers'), or starting centres as 'centers'"), call. = FALSE)
        k <- orvane_cluster_count(k, "k", n)
    }
    list(k = k, centers = centers, nstart = nstart, iter.max = orvane_iteration_limit(iter.max))
}

# The number of starts: a whole number of at least 1.
orvane_start_count <- function(nstart)
{
    nstart <- orvane_whole_number(nstart, "nstart")
    if (nstart < 1L)
        stop("'nstart' must be at least 1", call. = FALSE)
    nstart
}

# The iteration limit: a whole number, 0 or more.
orvane_iteration_limit <- function(iter.max)
{
    iter.max <- orvane_whole_number(iter.max, "iter.max")
    if (iter.max < 0L)
        stop("'iter.max' must not be negative", call. = FALSE)
    iter.max
}


# One of choices for a character argument, by partial matching as
# match.arg() does (the whole default vector stands for its first element);
# the error names the argument.
orvane_choice <- function(arg, choices, name)
{
    if (identical(arg, choices)) return(choices[1L])
    i <- if (is.character(arg) && length(arg) == 1L && !is.na(arg) && nzchar(arg))
        pmatch(arg, choices) else NA_integer_
    if (is.na(i))
        stop(sprintf("'%s' must be one of %s", name,
                     paste0("\"", choices, "\"", collapse = ", ")), call. = FALSE)
    choices[i]
}

# A single whole number that fits an R integer, as an integer.
orvane_whole_number <- function(v, name)
{
    if (!is.numeric(v) || length(v) != 1L || !is.finite(v) || v != round(v) ||
        abs(v) > .Machine$integer.max)
        stop(sprintf("'%s' must be a single whole number", name), call. = FALSE)
    as.integer(v)
}

# A number of clusters for n rows: a whole number with 1 <= v < n.
orvane_cluster_count <- function(v, name, n)
{
    v <- orvane_whole_number(v, name)
    if (v < 1L || v >= n)
        stop(sprintf("'%s' must satisfy 1 <= %s < nrow(x); here %s = %d and nrow(x) = %d",
                     name, name, name, v, n), call. = FALSE)
    v
}

# The rows of the numeric matrix x scaled to unit length, as a double
# matrix, by the scaling the compiled fit applies to its data (rows whose
# sum of squares underflows or overflows rescaled by their largest entry
# first).  Rows holding NA, NaN or an infinite value, and rows of zero
# length, are errors naming `name`.
orvane_unit_rows <- function(x, name = "x")
{
    z <- .Call(C_R_orvane_unit_rows_call, x)
    orvane_row_fault(z$row.fault, z$bad.rows, name)
    z$rows
}

# The errors for rows that cannot be scaled (found here or by the compiled
# entry): kind row_not_finite rows holding NA, NaN or an infinite value,
# row_zero rows of zero length; rows lists them (the compiled entry gives up
# to six), name is the caller's argument.
orvane_row_fault <- function(kind, rows, name = "x")
{
    if (kind == orvane_code("row_not_finite"))
        stop(sprintf("'%s' must not hold NA, NaN or infinite values (row%s %s)", name,
                     if (length(rows) > 1L) "s" else "", orvane_which(rows)), call. = FALSE)
    if (kind == orvane_code("row_zero"))
        stop(sprintf("row%s %s of '%s' ha%s zero length: a direction needs a non-zero coordinate",
                     if (length(rows) > 1L) "s" else "", orvane_which(rows), name,
                     if (length(rows) > 1L) "ve" else "s"), call. = FALSE)
    invisible(NULL)
}

orvane_which <- function(i)
{
    if (length(i) > 5L) paste0(paste(i[1:5], collapse = ", "), ", ...")
    else paste(i, collapse = ", ")
}

orvane_interrupted <- function()
    stop(structure(class = c("interrupt", "condition"),
                   list(message = "interrupted", call = NULL)))

fitted.orvane <- function(object, method = c("centers", "classes", "prob"), newdata,
                          max.bytes = 2^30, ...)
{
    method <- match.arg(method)
    if (method == "prob") {
        # the posterior probabilities of the clusters at the clustered rows,
        # which the fit does not keep
        if (missing(newdata) || is.null(newdata))
            stop(paste0("fitted(object, \"prob\") needs the data that was clustered: ",
                        "fitted(fit, \"prob\", newdata = x)"), call. = FALSE)
        y <- orvane_newdata_rows(object, newdata, "newdata")
        if (nrow(y) != object$n)
            stop(sprintf("'newdata' must be the %d x %d data that was clustered, not %d x %d",
                         object$n, object$p, nrow(y), ncol(y)), call. = FALSE)
        return(orvane_vmf_posterior(object, y))
    }
    if (method == "centers") orvane_fitted_centers(object, max.bytes)
    else object$cluster
}

# The mean direction of every row's cluster (or component), n x p.  A fit
# of sparse data may have more rows and columns than a dense matrix of them
# could hold, or than memory should be spent on unasked (max.bytes).
orvane_fitted_centers <- function(object, max.bytes)
{
    if (!is.numeric(max.bytes) || length(max.bytes) != 1L || is.na(max.bytes) ||
        max.bytes < 0)
        stop("'max.bytes' must be a single non-negative number", call. = FALSE)
    cells <- as.double(object$n) * object$p
    if (cells > .Machine$integer.max)
        stop(sprintf(paste0("the fitted mean directions would be a dense %d x %d matrix; ",
                            "use fitted(object, \"classes\") and object$centers"),
                     object$n, object$p), call. = FALSE)
    if (8 * cells > max.bytes)
        stop(sprintf(paste0("the fitted mean directions would be a dense %d x %d matrix ",
                            "of %s; use fitted(object, \"classes\") and object$centers, ",
                            "or allow it with fitted(object, max.bytes = Inf)"),
                     object$n, object$p, orvane_bytes_text(8 * cells)), call. = FALSE)
    object$centers[object$cluster, , drop = FALSE]
}

# The mean directions, one row per cluster.
coef.orvane <- function(object, ...) object$centers

# A number of bytes in words, e.g. "8.4 GB".
orvane_bytes_text <- function(bytes)
{
    units <- c("bytes", "kB", "MB", "GB", "TB")
    at <- max(1L, min(length(units), floor(log(max(bytes, 1), 1024)) + 1L))
    sprintf("%.3g %s", bytes / 1024^(at - 1L), units[at])
}

print.orvane <- function(x, digits = getOption("digits"), ...)
{
    cat(sprintf("Clustering of %d directions in %d coordinates into %d cluster%s of sizes %s\n",
                x$n, x$p, length(x$size), if (length(x$size) == 1L) "" else "s",
                paste(x$size, collapse = ", ")))
    cat(sprintf("Rule: %s\n", orvane_rule_text(orvane_rule_of(x))))
    if (identical(x$start, "given"))
        cat(sprintf("Start: the given centres (one descent); iteration limit %d\n", x$iter.max))
    else
        cat(sprintf("Start: %s (%d %s%s); iteration limit %d\n",
                    x$start, x$nstart, if (x$start == "kmeans++") "seeding" else "random start",
                    if (x$nstart == 1L) "" else "s", x$iter.max))
    cat("\nMean resultant lengths:\n")
    print(stats::setNames(x$rbar, rownames(x$centers)), digits = digits, ...)
    shown <- min(ncol(x$centers), 8L)
    cat(sprintf("\nMean directions%s:\n",
                if (shown < ncol(x$centers))
                    sprintf(" (first %d of %d coordinates)", shown, ncol(x$centers))
                else ""))
    # rounding noise of the library's arithmetic (a coordinate of 1e-19
    # where the mean direction has none) is shown as 0
    print(zapsmall(x$centers[, seq_len(shown), drop = FALSE], digits), digits = digits, ...)
    cat(sprintf("\nCriterion sum(size * (1 - rbar^2)): %s\n",
                format(x$criterion, digits = digits)))
    cat(sprintf("sum(size * rbar): %s\n", format(sum(x$size * x$rbar), digits = digits)))
    if (!x$converged) {
        state <- orvane_state_text(x)
        cat(sprintf("%s%s (fault code %d)\n", toupper(substr(state, 1L, 1L)),
                    substring(state, 2L), x$ifault))
    }
    cat("\nAvailable components:\n")
    print(names(x))
    invisible(x)
}

# The fit with case weights: the rows of positive weight fitted by the
# compiled entry (each unit row scaled by its weight, the rule weighted),
# then the weighted sizes (sums of the weights), resultants, mean
# directions and mean resultant lengths formed from the labels, and every
# row of weight zero given the cluster its direction earns, as predict
# would.  The list of the fit entries, the sizes doubles.
orvane_weighted_fit <- function(x, sparse, weights, k, nstart, iter.max, start_code, rule,
                                threads, trace, given, report)
{
    u <- if (sparse) orvane_sparse_unit(x, "x") else orvane_unit_rows(x)
    keep <- which(weights > 0)
    if (k > 1L && length(keep) <= k)
        stop(sprintf("'weights' leave %d row%s of positive weight: k must be smaller",
                     length(keep), if (length(keep) == 1L) "" else "s"), call. = FALSE)
    held <- u[keep, , drop = FALSE]
    rows <- if (sparse) {
        held <- methods::as(held, "RsparseMatrix")
        list(nrow(held), ncol(held), held@p, held@j, held@x)
    } else {
        storage.mode(held) <- "double"
        dimnames(held) <- NULL
        held
    }
    z <- .Call(C_R_orvane_weighted_fit_call, rows, weights[keep], k, nstart, iter.max,
               start_code, orvane_code(paste0("rule_", rule)), threads, trace, given, report)
    if (z$status < 0L || !(z$ifault %in% c(orvane_code("ifault_ok"),
                                           orvane_code("ifault_iterlimit"))))
        return(z)
    labels <- z$cluster + 1L
    member <- Matrix::sparseMatrix(i = labels, j = seq_along(keep), x = weights[keep],
                                   dims = c(k, length(keep)))
    resultant <- as.matrix(member %*% held)
    size <- as.vector(Matrix::rowSums(member))
    len <- sqrt(rowSums(resultant^2))
    centers <- resultant / len
    rbar <- len / size
    cluster <- integer(nrow(u))
    cluster[keep] <- labels
    zero <- which(weights == 0)
    if (length(zero))
        cluster[zero] <- orvane_assign(list(rule = rule, rbar = rbar),
                                       as.matrix(u[zero, , drop = FALSE] %*% t(centers)))
    z$cluster <- cluster - 1L
    z$centers <- t(centers)
    z$size <- size
    z$rbar <- rbar
    z
}
