# Methods for "orvane_mixture" fits: print, summary, predict, fitted,
# logLik, tables (as.data.frame and the broom generics) and plot.

print.orvane_mixture <- function(x, digits = getOption("digits"), ...)
{
    k <- length(x$weights)
    cat(sprintf("Mixture of %d von Mises-Fisher component%s fitted by %s to %d directions in %d coordinates\n",
                k, if (k == 1L) "" else "s",
                if (x$variant == "hard") "classification EM" else "EM", x$n, x$p))
    cat(sprintf("Start: %s; %s\n", x$start, orvane_mixture_state(x)))
    cat(sprintf("Log-likelihood: %s (df %d)\n", format(x$loglik, digits = digits), x$df))
    cat("\n")
    tab <- data.frame(weight = x$weights, kappa = x$kappa, size = x$size,
                      row.names = names(x$weights))
    print(tab, digits = digits, ...)
    shown <- min(x$p, 8L)
    cat(sprintf("\nMean directions%s:\n",
                if (shown < x$p) sprintf(" (first %d of %d coordinates)", shown, x$p) else ""))
    print(zapsmall(x$centers[, seq_len(shown), drop = FALSE], digits), digits = digits, ...)
    cat("\nAvailable components:\n")
    print(names(x))
    invisible(x)
}

# Whether EM converged, in words.
orvane_mixture_state <- function(fit)
{
    if (fit$converged)
        sprintf("converged in %d iteration%s (relative change of the %slog-likelihood <= %g)",
                fit$iter, if (fit$iter == 1L) "" else "s",
                if (fit$variant == "hard") "classification " else "", fit$tol)
    else if (fit$iter.max == 0L) "not converged: no iteration was allowed (iter.max = 0)"
    else sprintf("not converged: the iteration limit (%d) was used up", fit$iter.max)
}

summary.orvane_mixture <- function(object, ...)
{
    components <- data.frame(weight = object$weights, kappa = object$kappa,
                             size = object$size,
                             rbar = orvane_mixture_rbar(object),
                             row.names = names(object$weights))
    ll <- logLik(object)
    structure(list(call = object$call, n = object$n, p = object$p,
                   k = length(object$weights), components = components,
                   variant = object$variant, common.kappa = object$common.kappa,
                   equal.weights = object$equal.weights, start = object$start,
                   state = orvane_mixture_state(object),
                   loglik = object$loglik, cloglik = object$cloglik, df = object$df,
                   AIC = stats::AIC(ll), BIC = stats::BIC(ll)),
              class = "summary.orvane_mixture")
}

print.summary.orvane_mixture <- function(x, digits = max(3L, getOption("digits") - 3L), ...)
{
    if (!is.null(x$call)) {
        cat("Call:\n")
        print(x$call)
        cat("\n")
    }
    cat(sprintf("%d directions in %d coordinates, %d von Mises-Fisher component%s\n",
                x$n, x$p, x$k, if (x$k == 1L) "" else "s"))
    cat(sprintf("Variant: %s%s%s\n",
                if (x$variant == "hard") "hard (classification EM)" else "soft (EM)",
                if (x$common.kappa) "; one concentration for all components" else "",
                if (x$equal.weights) "; equal weights" else ""))
    cat(sprintf("Start: %s; %s\n\n", x$start, x$state))
    cat("Components (size: the sum of the memberships; rbar: A_p(kappa)):\n")
    print(x$components, digits = digits, ...)
    cat(sprintf("\nLog-likelihood: %s (df %d); AIC %s, BIC %s\n",
                format(x$loglik, digits = digits), x$df, format(x$AIC, digits = digits),
                format(x$BIC, digits = digits)))
    cat(sprintf("Classification log-likelihood: %s\n", format(x$cloglik, digits = digits)))
    invisible(x)
}

# The mean resultant length A_p(kappa) of every component.
orvane_mixture_rbar <- function(fit)
    vapply(fit$kappa, function(kp) if (kp == 0) 0 else orvane_vmf_ratio(kp, fit$p), 0)

logLik.orvane_mixture <- function(object, ...)
    structure(object$loglik, df = object$df, nobs = object$total.weight, class = "logLik")

nobs.orvane_mixture <- function(object, ...) object$total.weight

coef.orvane_mixture <- function(object, ...) object$centers

# The posterior memberships of new rows (n x k), their components, or
# both, from one E-step at the fit's parameters.
orvane_mixture_posterior <- function(object, newdata, name = "newdata")
{
    y <- orvane_newdata_rows(object, newdata, name)
    data <- if (inherits(y, "Matrix")) {
        y <- methods::as(y, "RsparseMatrix")
        list(nrow(y), ncol(y), y@p, y@j, y@x, NULL, NULL, NULL)
    } else {
        u <- y
        storage.mode(u) <- "double"
        dimnames(u) <- NULL
        u
    }
    k <- length(object$weights)
    logc <- vapply(object$kappa, orvane_vmf_logc_shifted, 0, p = object$p)
    centers <- object$centers
    dimnames(centers) <- NULL
    z <- .Call(C_R_orvane_mixture_step_call, data, centers, log(unname(object$weights)),
               logc, unname(object$kappa), FALSE, NULL, NULL,
               orvane_default_threads(), FALSE)
    post <- t(z$posterior)
    dimnames(post) <- list(rownames(y), names(object$weights))
    cluster <- z$label
    names(cluster) <- rownames(y)
    list(posterior = post, cluster = cluster, row.loglik = z$row.loglik, rows = y)
}

predict.orvane_mixture <- function(object, newdata, type = c("class", "prob"), ...)
{
    type <- match.arg(type)
    if (missing(newdata) || is.null(newdata)) {
        if (type == "class") return(object$cluster)
        if (is.null(object$posterior))
            stop(paste0("the fit did not keep its memberships (keep.posterior = FALSE): ",
                        "predict(fit, newdata = x, type = \"prob\")"), call. = FALSE)
        return(object$posterior)
    }
    e <- orvane_mixture_posterior(object, newdata)
    if (type == "prob") e$posterior else e$cluster
}

fitted.orvane_mixture <- function(object, method = c("centers", "classes", "prob"), ...)
{
    method <- match.arg(method)
    if (method == "classes") return(object$cluster)
    if (method == "prob") return(predict.orvane_mixture(object, type = "prob"))
    orvane_fitted_centers(object, Inf)
}

as.data.frame.orvane_mixture <- function(x, row.names = NULL, optional = FALSE, centers = TRUE,
                                         ...)
{
    out <- data.frame(component = seq_along(x$weights), weight = unname(x$weights),
                      kappa = unname(x$kappa), size = unname(x$size),
                      rbar = orvane_mixture_rbar(x))
    orvane_with_centres(out, x, centers, row.names)
}

tidy.orvane_mixture <- function(x, centers = TRUE, ...)
{
    out <- as.data.frame.orvane_mixture(x, centers = centers)
    out$component <- factor(out$component, levels = seq_along(x$weights))
    tibble::as_tibble(out)
}

glance.orvane_mixture <- function(x, ...)
{
    ll <- logLik(x)
    tibble::tibble(k = length(x$weights), n = x$n, p = x$p, variant = x$variant,
                   logLik = x$loglik, cloglik = x$cloglik, df = x$df,
                   AIC = stats::AIC(ll), BIC = stats::BIC(ll),
                   iter = x$iter, converged = x$converged)
}

augment.orvane_mixture <- function(x, data = NULL, newdata = NULL, ...)
{
    if (is.null(newdata) && is.null(data))
        stop("augment needs the data that was fitted (the fit does not keep it): augment(fit, data = x)",
             call. = FALSE)
    rows <- if (is.null(newdata)) data else newdata
    e <- orvane_mixture_posterior(x, rows, if (is.null(newdata)) "data" else "newdata")
    if (is.null(newdata) && nrow(e$posterior) != x$n)
        stop(sprintf("'data' must be the %d x %d data that was fitted, not %d x %d",
                     x$n, x$p, nrow(e$posterior), x$p), call. = FALSE)
    n <- nrow(e$posterior)
    out <- if (orvane_is_sparse(rows)) data.frame(row.names = seq_len(n))
           else as.data.frame(rows)
    rn <- rownames(e$rows)
    if (!is.null(rn) && !identical(rn, as.character(seq_len(n))))
        out <- cbind(data.frame(.rownames = rn), out)
    row.names(out) <- NULL
    cosine <- as.matrix(e$rows %*% t(x$centers))
    out$.cluster <- factor(unname(e$cluster), levels = seq_along(x$weights))
    out$.cosine <- cosine[cbind(seq_len(n), e$cluster)]
    out$.probability <- e$posterior[cbind(seq_len(n), e$cluster)]
    out$.uncertainty <- 1 - out$.probability
    out$.loglik <- e$row.loglik
    tibble::as_tibble(out, .name_repair = "minimal")
}

# The directions coloured by their memberships: every point's colour mixes
# the components' colours in the proportions of its posterior memberships
# (a row shared between two components takes a colour between theirs), on
# the views of plot.orvane; the mean directions are marked with arrows of
# length A_p(kappa).
plot.orvane_mixture <- function(x, y, col = NULL, ...)
{
    if (missing(y) || is.null(y))
        stop("plot needs the data that was fitted: plot(fit, x)", call. = FALSE)
    e <- orvane_mixture_posterior(x, y, "y")
    if (nrow(e$posterior) != x$n)
        stop(sprintf("'y' must be the %d x %d data that was fitted, not %d x %d",
                     x$n, x$p, nrow(e$posterior), x$p), call. = FALSE)
    k <- length(x$weights)
    if (is.null(col)) col <- orvane_cluster_colours(k)
    col <- rep_len(col, k)
    rgb <- grDevices::col2rgb(col) / 255
    mixed <- e$posterior %*% t(rgb)
    mixed[] <- pmin(1, pmax(0, mixed))
    shown <- list(cluster = unname(e$cluster), centers = x$centers,
                  size = as.integer(round(x$size)), rbar = orvane_mixture_rbar(x),
                  n = x$n, p = x$p,
                  point.colours = grDevices::rgb(mixed[, 1L], mixed[, 2L], mixed[, 3L]))
    class(shown) <- "orvane"
    out <- plot.orvane(shown, y, col = col, ...)
    out$colours <- shown$point.colours
    invisible(out)
}
