# The von Mises-Fisher (Langevin) model of a fit: every cluster j a von
# Mises-Fisher distribution on the unit sphere with the fitted mean
# direction mu_j, a concentration kappa_j estimated from the cluster's mean
# resultant length (A_p(kappa_j) = rbar_j) and the share n_j / n of the
# data.  Its classification likelihood (logLik, AIC, BIC, orvane_choose_k)
# and the posterior probabilities of the clusters (predict and fitted with
# "prob") need nothing but the fit.

# Clusters whose directions all coincide (a single member, or rbar within
# rounding of 1: members that differ give 1 - rbar of at least the order of
# their squared distances, far above it): an infinite concentration, a
# point mass at the mean direction.
orvane_vmf_degenerate <- function(fit) fit$size <= 1L | fit$rbar > 1 - 64 * .Machine$double.eps

# The concentration kappa and the log normalising constant log C_p(kappa) of
# every cluster (Inf and NA for the degenerate ones).
orvane_vmf_model <- function(fit)
{
    if (fit$p < 2L)
        stop("the von Mises-Fisher model needs directions of at least two coordinates",
             call. = FALSE)
    degenerate <- orvane_vmf_degenerate(fit)
    k <- length(fit$size)
    kappa <- rep(Inf, k)
    logc <- rep(NA_real_, k)
    for (j in which(!degenerate)) {
        kappa[j] <- orvane_vmf_kappa(fit$rbar[j], fit$p)
        logc[j] <- orvane_vmf_logc(kappa[j], fit$p)
    }
    list(kappa = kappa, logc = logc, degenerate = degenerate)
}

# The classification log-likelihood of the partition,
#   sum_j [ sum_{i in j} log f(x_i; mu_j, kappa_j) + n_j log(n_j / n) ],
# from the fit alone: mu_j is the unit resultant of cluster j, so the sum
# of mu_j'x_i over its members is n_j rbar_j and cluster j contributes
# n_j (log C_p(kappa_j) + kappa_j rbar_j + log(n_j / n)).  NA when a
# cluster is degenerate (the likelihood is unbounded).  df counts k(p - 1)
# mean directions, k concentrations and k - 1 shares.
orvane_vmf_loglik <- function(fit)
{
    m <- orvane_vmf_model(fit)
    k <- length(fit$size)
    nj <- fit$size
    n <- sum(nj)
    loglik <- if (any(m$degenerate)) NA_real_
              else sum(nj * (m$logc + m$kappa * fit$rbar + log(nj / n)))
    list(loglik = loglik, kappa = m$kappa, degenerate = sum(m$degenerate),
         df = k * (fit$p - 1L) + k + (k - 1L))
}

logLik.orvane <- function(object, ...)
{
    v <- orvane_vmf_loglik(object)
    if (v$degenerate > 0L)
        warning(sprintf(paste0("%d cluster%s of the fit ha%s all directions equal (rbar = 1): ",
                               "the likelihood is unbounded and given as NA"),
                        v$degenerate, if (v$degenerate > 1L) "s" else "",
                        if (v$degenerate > 1L) "ve" else "s"), call. = FALSE)
    structure(v$loglik, df = v$df, nobs = object$n, class = "logLik")
}

nobs.orvane <- function(object, ...) object$n

# The posterior probabilities of the clusters of the mixture for unit rows y
# (dense, or sparse of the Matrix package): an n x k matrix, rows summing to
# 1, computed in log space.  A degenerate cluster is a point mass at its
# mean direction: a row on that direction (within the cluster's own spread,
# 1 - cos <= n_j (1 - rbar_j), and rounding) belongs to it with
# probability 1 (shared equally if several such clusters claim it), and
# any other row has probability 0 there and is shared among the other
# clusters; a row on no degenerate direction when every cluster is
# degenerate goes wholly to the cluster that predict() gives it.
orvane_vmf_posterior <- function(fit, y)
{
    m <- orvane_vmf_model(fit)
    cosines <- as.matrix(y %*% t(fit$centers))
    n <- nrow(cosines)
    k <- ncol(cosines)
    prob <- matrix(0, n, k, dimnames = list(rownames(y), rownames(fit$centers)))
    on <- matrix(FALSE, n, k)
    for (j in which(m$degenerate))
        on[, j] <- 1 - cosines[, j] <= fit$size[j] * max(0, 1 - fit$rbar[j]) + 1e-12
    hit <- rowSums(on) > 0L
    prob[hit, ] <- on[hit, , drop = FALSE] / rowSums(on[hit, , drop = FALSE])
    live <- which(!m$degenerate)
    rest <- which(!hit)
    if (length(rest) && length(live)) {
        # log(weight_j) + log C_p(kappa_j) + kappa_j cos_ij, less its row
        # maximum before the exponential: no overflow for any kappa
        s <- sweep(cosines[rest, live, drop = FALSE], 2L, m$kappa[live], "*")
        s <- sweep(s, 2L, m$logc[live] + log(fit$size[live] / sum(fit$size)), "+")
        top <- s[cbind(seq_along(rest), max.col(s, ties.method = "first"))]
        e <- exp(s - top)
        prob[rest, live] <- e / rowSums(e)
    } else if (length(rest))
        prob[cbind(rest, orvane_assign(fit, cosines[rest, , drop = FALSE]))] <- 1
    prob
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
