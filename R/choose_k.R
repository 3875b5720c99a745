# Choosing the number of clusters: fits for k = 1, ..., kmax, with both
# criteria and a Bayesian information criterion built on the von
# Mises-Fisher (Langevin) likelihood of the partition.

orvane_choose_k <- function(x, kmax = 10L, nstart = 10L, iter.max = 100L,
                            rule = c("criterion", "cosine", "dispersion"), runs = 5L,
                            trace = FALSE, bic = c("partition", "mixture"), ...)
{
    cl <- match.call()
    rule <- orvane_choice(rule, c("criterion", "cosine", "dispersion"), "rule")
    bic_kind <- orvane_choice(bic, c("partition", "mixture"), "bic")
    runs <- orvane_whole_number(runs, "runs")
    if (runs < 1L)
        stop("'runs' must be at least 1", call. = FALSE)
    trace <- orvane_trace_level(trace)
    if ("centers" %in% names(list(...)))
        stop("'centers' cannot be given: every k is fitted from its own random starts",
             call. = FALSE)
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

    # A k beyond the number of distinct directions cannot be fitted: its
    # condition is returned instead of a fit.
    fit_k <- function(k)
        withCallingHandlers(
            tryCatch(orvane(x, k, nstart = nstart, iter.max = iter.max, rule = rule,
                            trace = trace, ...),
                     orvane_too_few_directions = function(e) e,
                     error = function(e)
                         stop(sprintf("the fit with k = %d failed: %s", k, conditionMessage(e)),
                              call. = FALSE)),
            # non-convergence is reported once for all k below
            warning = function(w)
                if (grepl("did not converge", conditionMessage(w), fixed = TRUE))
                    invokeRestart("muffleWarning"))
    # One progress bar over all the fits; their lines and the ones below go
    # above it.
    console <- orvane_choose_k_console(trace, runs * kmax)
    on.exit(console$close(), add = TRUE)
    say <- function(...) if (trace > 0L) console$line(sprintf(...))
    smallest_bic <- NA_real_
    # The likelihood that scores a fit: that of its partition, or that of
    # the von Mises-Fisher mixture fitted by EM from it.  A mixture with a
    # degenerate component (or that fails) has no likelihood.
    mixture_threads <- if (is.null(list(...)$threads)) orvane_default_threads()
                       else list(...)$threads
    score_likelihood <- function(fit) {
        if (bic_kind == "partition") return(orvane_vmf_loglik(fit))
        k <- length(fit$size)
        df <- orvane_mixture_df(k, p, FALSE, FALSE)
        mix <- tryCatch(suppressWarnings(orvane_mixture(x, start = fit, threads = mixture_threads,
                                                        keep.posterior = FALSE)),
                        orvane_mixture_degenerate = function(e) NULL)
        if (is.null(mix))
            return(list(loglik = NA_real_, kappa = rep(NA_real_, k), degenerate = 1L, df = df))
        list(loglik = mix$loglik, kappa = unname(mix$kappa), degenerate = 0L, df = df,
             converged = mix$converged)
    }
    scores <- vector("list", kmax)

    # Every run fits every k from fresh random starts (R's stream goes on)
    # and takes the k of smallest BIC: how often each k wins is its share.
    # The table holds, for every k, the best fit of all runs (lowest
    # criterion, highest sum(size * rbar) for the cosine rule), so the runs
    # also serve as further starts; reached is the share of runs whose fit
    # came within rounding of it.  Only the k up to `fittable` are fitted: the
    # first k that cannot be fitted ends them, for every run (the data hold
    # exactly `fittable` distinct directions).  A BIC that is not a finite
    # number is never ranked.
    better <- function(a, b)
        if (rule == "cosine") a$cosine > b$cosine else a$criterion < b$criterion
    score <- function(f) if (rule == "cosine") f$cosine else f$criterion
    fits <- vector("list", kmax)
    chosen <- rep(NA_integer_, runs)
    run_criterion <- matrix(NA_real_, runs, kmax, dimnames = list(NULL, seq_len(kmax)))
    fittable <- kmax
    # the k each run chooses, said before the run's last fit is counted done
    end_run <- function(r, bic) {
        if (!all(is.na(bic))) chosen[r] <<- which.min(bic)
        say("orvane_choose_k: run %d of %d: smallest BIC at k = %s", r, runs,
            if (is.na(chosen[r])) "none" else chosen[r])
    }
    for (r in seq_len(runs)) {
        bic <- rep(NA_real_, kmax)
        for (k in seq_len(fittable)) {
            console$start_fit(sprintf("k = %d, run %d", k, r))
            fit <- fit_k(k)
            if (inherits(fit, "orvane_too_few_directions")) {
                fittable <- k - 1L
                say("orvane_choose_k: k = %d to %d cannot be fitted: %s", k, kmax,
                    conditionMessage(fit))
                end_run(r, bic)
                break
            }
            v <- score_likelihood(fit)
            bic[k] <- orvane_finite_or_na(-2 * v$loglik + v$df * log(n))
            smallest_bic <- suppressWarnings(min(smallest_bic, bic[k], na.rm = TRUE))
            run_criterion[r, k] <- score(fit)
            if (r == 1L || better(fit, fits[[k]])) {
                fits[[k]] <- fit
                scores[[k]] <- v
            }
            say("orvane_choose_k: run %d of %d, k = %d of %d: criterion %.6g, BIC %s",
                r, runs, k, kmax, fit$criterion,
                if (is.na(bic[k])) sprintf("NA (%s)", orvane_bic_note(v)) else format(bic[k]))
            if (k == fittable) end_run(r, bic)
            console$fit_done(if (is.finite(smallest_bic)) smallest_bic else NA_real_)
        }
    }
    kappa <- vector("list", kmax)
    rows <- vector("list", kmax)
    for (k in seq_len(kmax)) {
        if (k > fittable) {
            rows[[k]] <- data.frame(k = k, criterion = NA_real_, cosine = NA_real_,
                                    loglik = NA_real_, df = NA_integer_, BIC = NA_real_,
                                    degenerate = NA_integer_, converged = NA,
                                    reached = NA_real_, share = 0,
                                    note = sprintf("not fittable: only %d distinct directions",
                                                   fittable),
                                    stringsAsFactors = FALSE)
            next
        }
        fit <- fits[[k]]
        fit$call <- call("orvane", cl$x, k = k, rule = rule)
        fits[[k]] <- fit
        v <- scores[[k]]
        kappa[[k]] <- v$kappa
        tol <- 1e-9 * max(1, abs(score(fit)))
        bic <- orvane_finite_or_na(-2 * v$loglik + v$df * log(n))
        rows[[k]] <- data.frame(k = k, criterion = fit$criterion, cosine = fit$cosine,
                                loglik = v$loglik, df = v$df, BIC = bic,
                                degenerate = v$degenerate, converged = fit$converged,
                                reached = mean(abs(run_criterion[, k] - score(fit)) <= tol),
                                share = sum(chosen == k, na.rm = TRUE) / runs,
                                note = if (is.na(bic)) paste("no BIC:", orvane_bic_note(v))
                                       else "",
                                stringsAsFactors = FALSE)
    }
    res <- do.call(rbind, rows)
    bad <- res$k[which(!res$converged)]
    if (length(bad))
        warning(sprintf("the fit did not converge in %d iterations for k = %s (iter.max)",
                        fits[[bad[1L]]]$iter.max, paste(bad, collapse = ", ")), call. = FALSE)
    best <- if (all(is.na(res$BIC))) NA_integer_ else res$k[which.min(res$BIC)]
    if (!is.na(best) && best == kmax)
        warning(sprintf(paste0("the smallest BIC is at k = kmax = %d, the largest k tried: ",
                               "the criterion was still falling there; try a larger 'kmax', ",
                               "or choose k by another criterion (a bend in ",
                               "plot(x, which = \"criterion\"))"), kmax), call. = FALSE)
    structure(res, class = c("orvane_choose_k", "data.frame"),
              fits = fits, kappa = kappa, best = best, chosen = chosen,
              run.criterion = run_criterion, n = n, p = p, rule = rule, bic = bic_kind, call = cl)
}

# A value that is a finite number, or NA.
orvane_finite_or_na <- function(v) if (is.finite(v)) v else NA_real_

# Why a fit has no BIC, from its orvane_vmf_loglik.
orvane_bic_note <- function(v)
    if (v$degenerate > 0L) "a degenerate cluster" else "the likelihood is not finite"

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
    # the notes, long texts, follow the table
    tab$note <- NULL
    print(tab, digits = digits, row.names = FALSE, ...)
    best <- attr(x, "best")
    chosen <- attr(x, "chosen")
    runs <- length(chosen)
    cat("\n")
    if (is.na(best)) cat("No BIC: no fit could be scored (see the note column)\n")
    else cat(sprintf("Smallest BIC at k = %d%s\n", best,
                     if (identical(attr(x, "bic"), "mixture"))
                         " (of the von Mises-Fisher mixtures fitted by EM)" else ""))
    if (runs > 1L) {
        won <- table(factor(chosen, levels = x$k))
        won <- won[won > 0L]
        cat(sprintf("Runs from fresh starts choosing each k: %s (of %d)\n",
                    if (length(won)) paste(sprintf("k = %s in %d", names(won), won), collapse = ", ")
                    else "none", runs))
    }
    noted <- if (is.null(x$note)) integer() else which(x$note != "")
    for (i in noted) cat(sprintf("k = %d: %s\n", x$k[i], x$note[i]))
    if (any(x$degenerate > 0L, na.rm = TRUE))
        cat("A degenerate cluster has all its directions equal: its likelihood is unbounded\n")
    invisible(x)
}

plot.orvane_choose_k <- function(x, y, which = c("criterion", "BIC", "stability"), ...)
{
    if (identical(which, "both")) which <- c("criterion", "BIC")
    which <- match.arg(which, several.ok = TRUE)
    panels <- intersect(c("criterion", "BIC", "stability"), which)
    if (length(panels) > 1L) {
        old <- graphics::par(mfrow = c(1L, length(panels)))
        on.exit(graphics::par(old))
    }
    best <- attr(x, "best")
    chosen <- attr(x, "chosen")
    if ("criterion" %in% panels) {
        # the criterion of the rule the fits were made with (the best of the
        # runs), and in grey what every run reached
        cosine <- identical(attr(x, "rule"), "cosine") && !is.null(x$cosine)
        value <- if (cosine) x$cosine else x$criterion
        other <- attr(x, "run.criterion")
        if (!is.null(other) && nrow(other) < 2L) other <- NULL
        orvane_plot_with(list(x$k, value, type = "b", pch = 19, xlab = "number of clusters k",
                              ylab = if (cosine) "sum(size * rbar)" else "sum(size * (1 - rbar^2))",
                              ylim = range(value, other, na.rm = TRUE),
                              main = "Criterion", xaxt = "n"), ...)
        graphics::axis(1, at = x$k)
        if (!is.null(other))
            graphics::points(rep(x$k, each = nrow(other)), other, pch = 1, cex = 0.7,
                             col = "grey50")
    }
    if ("BIC" %in% panels) {
        if (all(is.na(x$BIC))) {
            graphics::plot.new()
            graphics::title(main = "BIC (von Mises-Fisher)")
            graphics::text(0.5, 0.5, "no BIC: no fit could be scored")
        } else {
            orvane_plot_with(list(x$k, x$BIC, type = "b", pch = 19, xlab = "number of clusters k",
                                  ylab = "BIC", main = "BIC (von Mises-Fisher)", xaxt = "n"), ...)
            graphics::axis(1, at = x$k)
            graphics::points(best, x$BIC[x$k == best], pch = 1, cex = 2.5, lwd = 2, col = "red")
        }
    }
    if ("stability" %in% panels) {
        share <- if (is.null(x$share)) rep(NA_real_, nrow(x)) else x$share
        runs <- length(chosen)
        orvane_plot_with(list(x$k, ifelse(is.na(share), 0, share), type = "h", lwd = 10,
                              lend = 1, col = ifelse(x$k %in% best, "red", "grey40"),
                              ylim = c(0, 1), xlab = "number of clusters k",
                              ylab = "share of runs",
                              main = sprintf("Smallest BIC over %d run%s", runs,
                                             if (runs == 1L) "" else "s"),
                              xaxt = "n"), ...)
        graphics::axis(1, at = x$k)
    }
    invisible(x)
}

# graphics::plot with the panel's own arguments, those given in ... taking
# their place.
orvane_plot_with <- function(own, ...)
{
    dots <- list(...)
    named <- names(own) != ""
    do.call(graphics::plot, c(own[!named | !names(own) %in% names(dots)], dots))
}
