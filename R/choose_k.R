# Choosing the number of clusters: fits for k = 1, ..., kmax, with both
# criteria and a Bayesian information criterion built on the von
# Mises-Fisher (Langevin) likelihood of the partition.

orvane_choose_k <- function(x, kmax = 10L, nstart = 10L, iter.max = 100L,
                            rule = c("criterion", "cosine", "dispersion"), ...)
{
    cl <- match.call()
    rule <- match.arg(rule)
    # Sparse data: the unit rows (sparse too) are formed once and every fit
    # is made from them.
    sparse <- orvane_is_sparse(x)
    if (sparse) orvane_sparse_refusal(rule, "random")
    u <- orvane_checked_rows(x, "x")
    if (sparse) x <- u
    n <- nrow(u)
    p <- ncol(u)
    if (p < 2L)
        stop("choosing k needs directions of at least two coordinates", call. = FALSE)
    kmax <- orvane_cluster_count(kmax, "kmax", n)

    fits <- vector("list", kmax)
    kappa <- vector("list", kmax)
    rows <- vector("list", kmax)
    for (k in seq_len(kmax)) {
        fit <- withCallingHandlers(
            tryCatch(orvane(x, k, nstart = nstart, iter.max = iter.max, rule = rule, ...),
                     error = function(e)
                         stop(sprintf("the fit with k = %d failed: %s", k, conditionMessage(e)),
                              call. = FALSE)),
            # non-convergence is reported once for all k below
            warning = function(w)
                if (grepl("did not converge", conditionMessage(w), fixed = TRUE))
                    invokeRestart("muffleWarning"))
        fit$call <- call("orvane", cl$x, k = k, rule = rule)
        fits[[k]] <- fit
        v <- orvane_vmf_loglik(fit)
        kappa[[k]] <- v$kappa
        rows[[k]] <- data.frame(k = k, criterion = fit$criterion, cosine = fit$cosine,
                                loglik = v$loglik, df = v$df,
                                BIC = -2 * v$loglik + v$df * log(n),
                                degenerate = v$degenerate, converged = fit$converged)
    }
    res <- do.call(rbind, rows)
    bad <- res$k[!res$converged]
    if (length(bad))
        warning(sprintf("the fit did not converge in %d iterations for k = %s (iter.max)",
                        fits[[bad[1L]]]$iter.max, paste(bad, collapse = ", ")), call. = FALSE)
    best <- if (all(is.na(res$BIC))) NA_integer_ else res$k[which.min(res$BIC)]
    structure(res, class = c("orvane_choose_k", "data.frame"),
              fits = fits, kappa = kappa, best = best, n = n, p = p, rule = rule, call = cl)
}

print.orvane_choose_k <- function(x, digits = max(3L, getOption("digits") - 3L), ...)
{
    # a subset of the table (x[, cols], x[rows, ]) loses the attributes
    if (is.null(attr(x, "best")) || is.null(attr(x, "n")) || is.null(x$degenerate))
        return(NextMethod())
    cat(sprintf("Fits of k = 1, ..., %d clusters to %d directions in %d coordinates\n",
                nrow(x), attr(x, "n"), attr(x, "p")))
    rule <- attr(x, "rule")
    if (!is.null(rule)) cat(sprintf("Rule: %s\n", orvane_rule_text(rule)))
    cat("\n")
    tab <- as.data.frame(unclass(x)[names(x)], stringsAsFactors = FALSE)
    print(tab, digits = digits, row.names = FALSE, ...)
    best <- attr(x, "best")
    cat("\n")
    if (is.na(best)) cat("No BIC: every fit has a degenerate cluster\n")
    else cat(sprintf("Smallest BIC at k = %d\n", best))
    if (any(x$degenerate > 0L))
        cat("BIC is NA where a cluster is degenerate (all its directions coincide)\n")
    invisible(x)
}

plot.orvane_choose_k <- function(x, y, which = c("both", "criterion", "BIC"), ...)
{
    which <- match.arg(which)
    panels <- if (which == "both") c("criterion", "BIC") else which
    if (length(panels) == 2L) {
        old <- graphics::par(mfrow = c(1L, 2L))
        on.exit(graphics::par(old))
    }
    if ("criterion" %in% panels) {
        # the criterion of the rule the fits were made with
        cosine <- identical(attr(x, "rule"), "cosine") && !is.null(x$cosine)
        graphics::plot(x$k, if (cosine) x$cosine else x$criterion, type = "b", pch = 19,
                       xlab = "number of clusters k",
                       ylab = if (cosine) "sum(size * rbar)" else "sum(size * (1 - rbar^2))",
                       main = "Criterion", xaxt = "n", ...)
        graphics::axis(1, at = x$k)
    }
    if ("BIC" %in% panels) {
        if (all(is.na(x$BIC))) {
            graphics::plot.new()
            graphics::title(main = "BIC (von Mises-Fisher)")
            graphics::text(0.5, 0.5, "no BIC: every fit has a degenerate cluster")
        } else {
            graphics::plot(x$k, x$BIC, type = "b", pch = 19, xlab = "number of clusters k",
                           ylab = "BIC", main = "BIC (von Mises-Fisher)", xaxt = "n", ...)
            graphics::axis(1, at = x$k)
            best <- attr(x, "best")
            graphics::points(best, x$BIC[x$k == best], pch = 1, cex = 2.5, lwd = 2, col = "red")
        }
    }
    invisible(x)
}
