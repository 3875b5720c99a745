# A fit as tables: as.data.frame (one row per cluster), and the tidy,
# glance and augment methods for the generics of broom (registered when
# broom is installed, see .onLoad; broom itself is only suggested).

as.data.frame.orvane <- function(x, row.names = NULL, optional = FALSE, centers = TRUE, ...)
{
    k <- length(x$size)
    out <- data.frame(cluster = seq_len(k),
                      size = x$size,
                      rbar = x$rbar,
                      dispersion = x$size * (1 - x$rbar^2),
                      resultant = x$size * x$rbar,
                      kappa = orvane_kappa_or_na(x))
    orvane_with_centres(out, x, centers, row.names)
}

# A table of clusters (or components) with the coordinates of their centres
# appended when `centers` is TRUE, named x1, x2, ... where the data had no
# column names.
orvane_with_centres <- function(out, fit, centers, row.names)
{
    if (isTRUE(centers)) {
        coords <- as.data.frame(unclass(fit$centers), optional = TRUE)
        names(coords) <- if (is.null(colnames(fit$centers))) paste0("x", seq_len(fit$p))
                         else colnames(fit$centers)
        out <- cbind(out, coords)
        # a coordinate named like one of the columns before it keeps its
        # name with a suffix, ".1"
        names(out) <- make.unique(names(out))
    }
    row.names(out) <- if (is.null(row.names)) NULL else row.names
    out
}

# The concentrations of the clusters (Inf for coinciding directions), NA
# where the von Mises-Fisher model does not apply (one coordinate).
orvane_kappa_or_na <- function(fit)
    if (fit$p < 2L) rep(NA_real_, length(fit$size)) else orvane_vmf_model(fit)$kappa

tidy.orvane <- function(x, centers = TRUE, ...)
{
    out <- as.data.frame.orvane(x, centers = centers)
    out$cluster <- factor(out$cluster, levels = seq_along(x$size))
    tibble::as_tibble(out)
}

glance.orvane <- function(x, ...)
{
    # The resultant of all rows is the sum of the clusters' resultants,
    # size * rbar * centre, so the total sum of squares of the unit rows
    # about their mean, n - |S|^2 / n, needs no data either.
    total <- colSums(x$size * x$rbar * x$centers)
    totss <- x$n - sum(total^2) / x$n
    v <- if (x$p >= 2L) orvane_vmf_loglik(x) else list(loglik = NA_real_, df = NA_integer_)
    tibble::tibble(k = length(x$size), n = x$n, p = x$p,
                   totss = totss, criterion = x$criterion, betweenss = totss - x$criterion,
                   cosine = x$cosine, logLik = v$loglik,
                   AIC = -2 * v$loglik + 2 * v$df, BIC = -2 * v$loglik + log(x$n) * v$df,
                   converged = x$converged)
}

augment.orvane <- function(x, data = NULL, newdata = NULL, ...)
{
    if (!is.null(newdata)) {
        rows <- newdata
        y <- orvane_newdata_rows(x, newdata, "newdata")
        cosines <- as.matrix(y %*% t(x$centers))
        cluster <- orvane_assign(x, cosines)
    } else {
        if (is.null(data))
            stop("augment needs the data that was clustered (the fit does not keep it): augment(fit, data = x)",
                 call. = FALSE)
        rows <- data
        y <- orvane_newdata_rows(x, data, "data")
        if (nrow(y) != x$n)
            stop(sprintf("'data' must be the %d x %d data that was clustered, not %d x %d",
                         x$n, x$p, nrow(y), ncol(y)), call. = FALSE)
        cosines <- as.matrix(y %*% t(x$centers))
        cluster <- unname(x$cluster)
    }
    out <- if (orvane_is_sparse(rows)) data.frame(row.names = seq_len(nrow(y)))
           else as.data.frame(rows)
    # the row names of the data, when it has any, as a column
    rn <- rownames(y)
    if (!is.null(rn) && !identical(rn, as.character(seq_len(nrow(y)))))
        out <- cbind(data.frame(.rownames = rn), out)
    row.names(out) <- NULL
    out$.cluster <- factor(cluster, levels = seq_along(x$size))
    out$.cosine <- cosines[cbind(seq_len(nrow(y)), cluster)]
    prob <- if (x$p >= 2L) orvane_vmf_posterior(x, y) else NULL
    out$.uncertainty <- if (is.null(prob)) NA_real_
                        else 1 - prob[cbind(seq_len(nrow(y)), cluster)]
    tibble::as_tibble(out, .name_repair = "minimal")
}
