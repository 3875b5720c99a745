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
        v <- orvane_vmf_loglik(u, fit)
        kappa[[k]] <- v$kappa
        df <- k * (p - 1L) + k + (k - 1L)
        loglik <- if (v$degenerate > 0L) NA_real_ else v$loglik
        rows[[k]] <- data.frame(k = k, criterion = fit$criterion, cosine = fit$cosine,
                                loglik = loglik, df = df,
                                BIC = -2 * loglik + df * log(n),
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

# Concentrations and classification log-likelihood of a fit under a von
# Mises-Fisher model: each cluster j has its own mean direction (the fitted
# one), its own concentration kappa_j and its share n_j / n of the data.
# kappa_j solves A_p(kappa) = rbar_j; a cluster whose directions all coincide (rbar = 1, as with a
# single member) has an unbounded likelihood and is counted as degenerate.
orvane_vmf_loglik <- function(u, fit)
{
    n <- nrow(u)
    p <- ncol(u)
    k <- length(fit$size)
    kappa <- numeric(k)
    loglik <- 0
    degenerate <- 0L
    for (j in seq_len(k)) {
        nj <- fit$size[j]
        rbar <- fit$rbar[j]
        if (nj == 0L) next
        if (nj == 1L || rbar > 1 - 1e-10) {
            kappa[j] <- Inf
            degenerate <- degenerate + 1L
            next
        }
        kappa[j] <- orvane_vmf_kappa(rbar, p)
        members <- u[fit$cluster == j, , drop = FALSE]
        logc <- orvane_vmf_logc(kappa[j], p)
        # log C_p(kappa) + kappa mu'x for every member; sparse members by
        # their cosines with the mean direction
        dens <- if (inherits(members, "Matrix"))
            logc + kappa[j] * as.vector(members %*% fit$centers[j, ])
        else .C(C_R_logdlang, as.double(members), as.integer(nj), as.integer(p),
                as.double(fit$centers[j, ]), as.double(kappa[j]),
                as.double(logc), out = double(nj))$out
        loglik <- loglik + sum(dens) + nj * log(nj / n)
    }
    list(kappa = kappa, loglik = loglik, degenerate = degenerate)
}

# The concentration whose mean resultant length A_p(kappa) is rbar: Newton's
# method from Banerjee's approximation rbar (p - rbar^2) / (1 - rbar^2),
# halving the step whenever it would leave kappa > 0.
orvane_vmf_kappa <- function(rbar, p)
{
    if (rbar <= 0) return(0)
    kappa <- rbar * (p - rbar^2) / (1 - rbar^2)
    for (step in 1:100) {
        a <- orvane_vmf_ratio(kappa, p)
        slope <- 1 - a^2 - (p - 1) * a / kappa
        delta <- (a - rbar) / slope
        if (!is.finite(delta)) break
        nxt <- kappa - delta
        while (nxt <= 0) {
            delta <- delta / 2
            nxt <- kappa - delta
        }
        done <- abs(nxt - kappa) <= 1e-12 * kappa
        kappa <- nxt
        if (done) break
    }
    kappa
}

# A_p(kappa) = I_{p/2}(kappa) / I_{p/2 - 1}(kappa), the mean resultant length
# of the von Mises-Fisher distribution on the sphere in p coordinates.
orvane_vmf_ratio <- function(kappa, p)
    exp(orvane_log_besselI(kappa, p / 2) - orvane_log_besselI(kappa, p / 2 - 1))

# log C_p(kappa), the log normalising constant of the von Mises-Fisher density
# in p coordinates: (p/2 - 1) log kappa - (p/2) log(2 pi) - log I_{p/2-1}(kappa).
# Below kappa = 1e-5 the density is uniform to within 1e-10 and the constant is
# that of the uniform law, -log(surface of the sphere).
orvane_vmf_logc <- function(kappa, p)
{
    nu <- p / 2 - 1
    if (kappa < 1e-5) return(lgamma(p / 2) - log(2) - (p / 2) * log(pi))
    nu * log(kappa) - (p / 2) * log(2 * pi) - orvane_log_besselI(kappa, nu)
}

# log I_nu(kappa) from the library's Bessel function (exponentially scaled);
# where that underflows or loses precision (a large order against a smaller
# argument: high p and a low concentration) from the uniform large-order
# expansion, which is accurate to about 1e-12 there.
orvane_log_besselI <- function(kappa, nu)
{
    len <- max(length(kappa), length(nu))
    kappa <- rep_len(as.double(kappa), len)
    nu <- rep_len(as.double(nu), len)
    out <- numeric(len)
    for (i in seq_len(len)) {
        lost <- FALSE
        scaled <- withCallingHandlers(
            .C(C_R_besselI, kappa[i], nu[i], 2, 1L, out = double(1L))$out,
            warning = function(w) {
                lost <<- TRUE
                invokeRestart("muffleWarning")
            })
        out[i] <- if (!lost && is.finite(scaled) && scaled > 0) log(scaled) + kappa[i]
                  else orvane_log_besselI_debye(kappa[i], nu[i])
    }
    out
}

orvane_log_besselI_debye <- function(kappa, nu)
{
    z <- kappa / nu
    s <- sqrt(1 + z^2)
    t <- 1 / s
    t2 <- t^2
    eta <- s + log(z / (1 + s))
    u1 <- t * (3 - 5 * t2) / 24
    u2 <- t2 * (81 - 462 * t2 + 385 * t2^2) / 1152
    u3 <- t^3 * (30375 - 369603 * t2 + 765765 * t2^2 - 425425 * t2^3) / 414720
    u4 <- t2^2 * (4465125 - 94121676 * t2 + 349922430 * t2^2 - 446185740 * t2^3 +
                  185910725 * t2^4) / 39813120
    nu * eta - 0.5 * log(2 * pi * nu) + 0.5 * log(t) +
        log1p(u1 / nu + u2 / nu^2 + u3 / nu^3 + u4 / nu^4)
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
