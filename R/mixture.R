# Mixtures of von Mises-Fisher distributions fitted by EM: every component
# l a von Mises-Fisher density with mean direction mu_l and concentration
# kappa_l, weighted by pi_l.  The passes over the data (E-step and the
# resultants of the memberships) are compiled (src/mixture.cpp); the
# M-step's concentrations and the stopping rule are here.

orvane_mixture <- function(x, k, start = NULL, variant = c("soft", "hard"),
                           common.kappa = FALSE, equal.weights = FALSE, tol = 1e-8,
                           iter.max = 500L, nstart = 10L, threads = orvane_default_threads(),
                           keep.posterior = NULL, weights = NULL)
{
    cl <- match.call()
    variant <- orvane_choice(variant, c("soft", "hard"), "variant")
    common.kappa <- orvane_flag(common.kappa, "common.kappa")
    equal.weights <- orvane_flag(equal.weights, "equal.weights")
    if (!is.numeric(tol) || length(tol) != 1L || !is.finite(tol) || tol < 0)
        stop("'tol' must be a single non-negative number", call. = FALSE)
    iter.max <- orvane_iteration_limit(iter.max)
    threads <- orvane_thread_count(threads)

    rows <- orvane_mixture_rows(x)
    n <- rows$n
    p <- rows$p
    if (p < 2L)
        stop("the von Mises-Fisher mixture needs directions of at least two coordinates",
             call. = FALSE)
    case_weights <- orvane_case_weights(weights, n)
    if (!is.null(keep.posterior)) keep.posterior <- orvane_flag(keep.posterior, "keep.posterior")
    hard <- variant == "hard"

    init <- orvane_mixture_start(start, x, k, missing(k), rows, nstart, threads)
    k <- init$k
    if (is.null(keep.posterior)) keep.posterior <- as.double(n) * k <= 1e6

    step <- function(theta, memberships = NULL)
        .Call(C_R_orvane_mixture_step_call, rows$data, theta$centers,
              if (is.null(memberships)) log(theta$weights), theta$logc, theta$kappa, hard,
              memberships, case_weights, threads, TRUE)
    mstep <- function(z)
        orvane_mixture_mstep(z$size, z$resultant, p, common.kappa, equal.weights)

    theta <- if (!is.null(init$theta)) init$theta
             else mstep(step(list(centers = init$centers), init$memberships))
    init$memberships <- NULL
    z <- step(theta)
    path <- z$loglik
    cpath <- z$cloglik
    monitored <- function(z) if (hard) z$cloglik else z$loglik
    converged <- FALSE
    iter <- 0L
    while (iter < iter.max) {
        iter <- iter + 1L
        next_theta <- mstep(z)
        next_z <- step(next_theta)
        old <- monitored(z)
        new <- monitored(next_z)
        theta <- next_theta
        same_labels <- hard && identical(z$label, next_z$label)
        z <- next_z
        path <- c(path, z$loglik)
        cpath <- c(cpath, z$cloglik)
        if (!is.finite(new))
            stop(sprintf("the log-likelihood of the mixture is not finite after %d iteration%s",
                         iter, if (iter == 1L) "" else "s"), call. = FALSE)
        if (same_labels || abs(new - old) <= tol * abs(new)) {
            converged <- TRUE
            break
        }
    }
    if (!converged)
        warning(sprintf("the mixture did not converge in %d iteration%s (iter.max)",
                        iter.max, if (iter.max == 1L) "" else "s"), call. = FALSE)

    component <- as.character(seq_len(k))
    centers <- theta$centers
    dimnames(centers) <- list(component, rows$colnames)
    posterior <- if (keep.posterior) {
        post <- t(z$posterior)
        dimnames(post) <- list(rows$rownames, component)
        post
    }
    cluster <- z$label
    names(cluster) <- rows$rownames
    total <- if (is.null(case_weights)) n else sum(case_weights)
    structure(list(weights = stats::setNames(theta$weights, component),
                   centers = centers,
                   kappa = stats::setNames(theta$kappa, component),
                   size = stats::setNames(z$size, component),
                   cluster = cluster,
                   posterior = posterior,
                   loglik = z$loglik,
                   cloglik = z$cloglik,
                   loglik.path = path,
                   cloglik.path = cpath,
                   df = orvane_mixture_df(k, p, common.kappa, equal.weights),
                   iter = iter,
                   converged = converged,
                   tol = tol,
                   iter.max = iter.max,
                   variant = variant,
                   common.kappa = common.kappa,
                   equal.weights = equal.weights,
                   start = init$kind,
                   case.weights = !is.null(case_weights),
                   total.weight = total,
                   n = n,
                   p = p,
                   call = cl),
              class = "orvane_mixture")
}

# TRUE or FALSE, or an error naming the argument.
orvane_flag <- function(v, name)
{
    if (!is.logical(v) || length(v) != 1L || is.na(v))
        stop(sprintf("'%s' must be TRUE or FALSE", name), call. = FALSE)
    v
}

# Case weights for n rows: NULL (every row counts once) or n finite
# non-negative numbers, not all zero, as doubles.
orvane_case_weights <- function(weights, n)
{
    if (is.null(weights)) return(NULL)
    if (!is.numeric(weights) || !is.null(dim(weights)) && length(dim(weights)) > 1L)
        stop("'weights' must be a numeric vector with one weight per row of 'x'", call. = FALSE)
    if (length(weights) != n)
        stop(sprintf("'weights' must have one weight per row of 'x' (%d), not %d",
                     n, length(weights)), call. = FALSE)
    if (anyNA(weights) || any(!is.finite(weights)))
        stop("'weights' must not hold NA, NaN or infinite values", call. = FALSE)
    if (any(weights < 0))
        stop("'weights' must not be negative", call. = FALSE)
    if (!any(weights > 0))
        stop("'weights' must not all be zero", call. = FALSE)
    as.double(weights)
}

# The unit rows of x for the compiled passes: a double matrix (dense data)
# or the slots of the same unit rows by rows and by columns (sparse data),
# with n, p and the dimnames.
orvane_mixture_rows <- function(x)
{
    if (orvane_is_sparse(x)) {
        u <- orvane_sparse_unit(x, "x")
        by_columns <- methods::as(u, "CsparseMatrix")
        data <- list(nrow(u), ncol(u), u@p, u@j, u@x, by_columns@p, by_columns@i,
                     by_columns@x)
        return(list(data = data, n = nrow(u), p = ncol(u), sparse = TRUE,
                    rownames = rownames(u), colnames = colnames(u)))
    }
    m <- orvane_data_matrix(x)
    u <- orvane_unit_rows(m)
    storage.mode(u) <- "double"
    rn <- rownames(m)
    cn <- colnames(m)
    dimnames(u) <- NULL
    list(data = u, n = nrow(u), p = ncol(u), sparse = FALSE, rownames = rn, colnames = cn)
}

# Where EM starts, from `start`:
#   NULL                a hard fit orvane(x, k, nstart) and its partition
#   an "orvane" fit     its partition
#   an "orvane_mixture" its parameters
#   a list              centers (k x p), with weights and kappa when known
#   a matrix            k x p starting centres (fewer rows than x), or
#                       n x k memberships (one row per row of x, rows
#                       summing to 1)
# Parameters start with an E-step; a partition, memberships or centres
# alone (each row to the centre of largest cosine) with an M-step.  Returns
# k, kind (in words) and either theta or (centers, memberships k x n).
orvane_mixture_start <- function(start, x, k, k_missing, rows, nstart, threads)
{
    n <- rows$n
    p <- rows$p
    check_k <- function(found, what) {
        if (!k_missing && !identical(orvane_whole_number(k, "k"), as.integer(found)))
            stop(sprintf("'k' (%s) must be the number of components of %s (%d), or left out",
                         format(k), what, found), call. = FALSE)
        as.integer(found)
    }
    from_labels <- function(labels, k, kind) {
        m <- matrix(0, k, n)
        m[cbind(labels, seq_len(n))] <- 1
        list(k = k, kind = kind, centers = matrix(0, k, p), memberships = m)
    }
    if (is.null(start)) {
        if (k_missing)
            stop("'k' is missing: give the number of components, or a start", call. = FALSE)
        k <- orvane_cluster_count(k, "k", n)
        nstart <- orvane_start_count(nstart)
        fit <- if (k == 1L) NULL else orvane(x, k, nstart = nstart, threads = threads)
        labels <- if (is.null(fit)) rep(1L, n) else unname(fit$cluster)
        return(from_labels(labels, k, sprintf("hard fit (%d random starts)", nstart)))
    }
    if (inherits(start, "orvane")) {
        if (length(start$cluster) != n || start$p != p)
            stop(sprintf("the fit given as 'start' must be of the %d x %d data 'x', not %d x %d",
                         n, p, length(start$cluster), start$p), call. = FALSE)
        k <- check_k(length(start$size), "the fit given as 'start'")
        return(from_labels(unname(start$cluster), k, "the given hard fit"))
    }
    if (inherits(start, "orvane_mixture"))
        start <- list(centers = start$centers, weights = start$weights, kappa = start$kappa)
    if (is.list(start) && !is.data.frame(start)) {
        if (is.null(start$centers))
            stop("a list given as 'start' must hold 'centers' (and may hold 'weights' and 'kappa')",
                 call. = FALSE)
        centers <- orvane_given_centers(start$centers, n, p, distinct = is.null(start$weights))
        k <- check_k(nrow(centers), "'start'")
        if (is.null(start$weights) != is.null(start$kappa))
            stop("'start' must give both 'weights' and 'kappa', or neither", call. = FALSE)
        if (is.null(start$weights))
            return(orvane_mixture_nearest(centers, rows, threads, "the given centres"))
        w <- start$weights
        if (!is.numeric(w) || length(w) != k || any(!is.finite(w)) || any(w <= 0))
            stop(sprintf("'start$weights' must be %d positive numbers", k), call. = FALSE)
        kappa <- start$kappa
        if (!is.numeric(kappa) || length(kappa) != k || any(!is.finite(kappa)) || any(kappa < 0))
            stop(sprintf("'start$kappa' must be %d finite non-negative numbers", k), call. = FALSE)
        w <- as.double(w) / sum(w)
        kappa <- as.double(kappa)
        theta <- list(centers = centers, weights = w, kappa = kappa,
                      logc = vapply(kappa, orvane_vmf_logc_shifted, 0, p = p))
        return(list(k = k, kind = "the given parameters", theta = theta))
    }
    if (!is.matrix(start) && !is.data.frame(start) && !inherits(start, "Matrix"))
        stop(paste0("'start' must be NULL, a fit, a list of parameters, a matrix of ",
                    "centres or a matrix of memberships"), call. = FALSE)
    if (nrow(start) == n) {
        m <- as.matrix(start)
        if (!is.numeric(m) || any(!is.finite(m)) || any(m < 0))
            stop("the memberships given as 'start' must be finite non-negative numbers",
                 call. = FALSE)
        if (any(abs(rowSums(m) - 1) > 1e-8))
            stop("every row of the memberships given as 'start' must sum to 1", call. = FALSE)
        k <- check_k(ncol(m), "the memberships given as 'start'")
        if (k < 1L || k >= n)
            stop(sprintf("the memberships given as 'start' must have 1 to %d columns", n - 1L),
                 call. = FALSE)
        storage.mode(m) <- "double"
        return(list(k = k, kind = "the given memberships", centers = matrix(0, k, p),
                    memberships = t(m)))
    }
    centers <- orvane_given_centers(start, n, p)
    k <- check_k(nrow(centers), "'start'")
    orvane_mixture_nearest(centers, rows, threads, "the given centres")
}

# The partition of the rows by the centre of largest cosine (the first of
# equal ones), as the memberships EM starts from.
orvane_mixture_nearest <- function(centers, rows, threads, kind)
{
    k <- nrow(centers)
    # equal weights and concentrations: the scores are the cosines
    z <- .Call(C_R_orvane_mixture_step_call, rows$data, centers, rep(0, k), rep(0, k),
               rep(1, k), TRUE, NULL, NULL, threads, FALSE)
    empty <- which(tabulate(z$label, k) == 0L)
    if (length(empty))
        stop(sprintf("no row of 'x' is nearest to centre %d of 'start': choose other centres",
                     empty[1L]), call. = FALSE)
    list(k = k, kind = kind, centers = centers, memberships = z$posterior)
}

# The M-step from the sums of the memberships: mean directions, weights and
# concentrations that maximise the expected log-likelihood.  A component
# with no weight, or whose weight lies on coinciding directions (an
# unbounded likelihood), is an error of class orvane_mixture_degenerate.
orvane_mixture_mstep <- function(size, resultant, p, common.kappa, equal.weights)
{
    k <- length(size)
    length_of <- sqrt(rowSums(resultant^2))
    degenerate <- function(j, why)
        stop(structure(class = c("orvane_mixture_degenerate", "error", "condition"),
                       list(message = sprintf(paste0("component %d of the mixture %s: try a smaller k, ",
                                                     "another start or common.kappa = TRUE"),
                                              j, why), call = NULL)))
    lost <- which(!(size > 0) | !(length_of > 0))
    if (length(lost)) degenerate(lost[1L], "has lost all its weight")
    centers <- resultant / length_of
    rbar <- length_of / size
    one <- 1 - 64 * .Machine$double.eps
    if (common.kappa) {
        rbar_all <- sum(length_of) / sum(size)
        if (rbar_all > one) degenerate(1L, "and all others have their weight on single directions")
        kappa <- rep(orvane_vmf_kappa(rbar_all, p), k)
    } else {
        collapsed <- which(rbar > one)
        if (length(collapsed))
            degenerate(collapsed[1L], "has all its weight on one direction (unbounded likelihood)")
        kappa <- vapply(rbar, orvane_vmf_kappa, 0, p = p)
    }
    weights <- if (equal.weights) rep(1 / k, k) else size / sum(size)
    logc <- if (common.kappa) rep(orvane_vmf_logc_shifted(kappa[1L], p), k)
            else vapply(kappa, orvane_vmf_logc_shifted, 0, p = p)
    list(centers = centers, weights = weights, kappa = kappa, logc = logc)
}

# The free parameters of a mixture: k (p - 1) mean directions, k
# concentrations (one when common) and k - 1 weights (none when equal).
orvane_mixture_df <- function(k, p, common.kappa, equal.weights)
    as.integer(k * (p - 1L) + (if (common.kappa) 1L else k) + (if (equal.weights) 0L else k - 1L))
