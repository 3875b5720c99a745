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

# The concentration kappa of every cluster and its log normalising
# constant plus kappa, log C_p(kappa) + kappa (Inf and NA for the
# degenerate clusters).  The density of a cluster at a direction of cosine
# c with its mean direction is then exp(logc_shifted - kappa (1 - c)): at
# large kappa no two terms of the order of kappa have to cancel.
orvane_vmf_model <- function(fit)
{
    if (fit$p < 2L)
        stop("the von Mises-Fisher model needs directions of at least two coordinates",
             call. = FALSE)
    degenerate <- orvane_vmf_degenerate(fit)
    k <- length(fit$size)
    kappa <- rep(Inf, k)
    logc_shifted <- rep(NA_real_, k)
    for (j in which(!degenerate)) {
        kappa[j] <- orvane_vmf_kappa(fit$rbar[j], fit$p)
        logc_shifted[j] <- orvane_vmf_logc_shifted(kappa[j], fit$p)
    }
    list(kappa = kappa, logc_shifted = logc_shifted, degenerate = degenerate)
}

# The classification log-likelihood of the partition,
#   sum_j [ sum_{i in j} log f(x_i; mu_j, kappa_j) + n_j log(n_j / n) ],
# from the fit alone: mu_j is the unit resultant of cluster j, so the sum
# of mu_j'x_i over its members is n_j rbar_j and cluster j contributes
# n_j (log C_p(kappa_j) + kappa_j rbar_j + log(n_j / n)), here
# n_j (logc_shifted_j - kappa_j (1 - rbar_j) + log(n_j / n)).  NA when a
# cluster is degenerate (the likelihood is unbounded).  df counts k(p - 1)
# mean directions, k concentrations and k - 1 shares.
orvane_vmf_loglik <- function(fit)
{
    m <- orvane_vmf_model(fit)
    k <- length(fit$size)
    nj <- fit$size
    n <- sum(nj)
    loglik <- if (any(m$degenerate)) NA_real_
              else sum(nj * (m$logc_shifted - m$kappa * (1 - fit$rbar) + log(nj / n)))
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
        # log(weight_j) + log C_p(kappa_j) + kappa_j cos_ij, as
        # log(weight_j) + logc_shifted_j - kappa_j (1 - cos_ij), less its
        # row maximum before the exponential: no overflow for any kappa
        s <- sweep(cosines[rest, live, drop = FALSE] - 1, 2L, m$kappa[live], "*")
        s <- sweep(s, 2L, m$logc_shifted[live] + log(fit$size[live] / sum(fit$size)), "+")
        top <- s[cbind(seq_along(rest), max.col(s, ties.method = "first"))]
        e <- exp(s - top)
        prob[rest, live] <- e / rowSums(e)
    } else if (length(rest))
        prob[cbind(rest, orvane_assign(fit, cosines[rest, , drop = FALSE]))] <- 1
    prob
}

# The concentration kappa with A_p(kappa) = rbar, the maximum-likelihood
# estimate from a mean resultant length.  Banerjee et al. (2005)'s
# approximation rbar (p - rbar^2) / (1 - rbar^2) starts Newton's method in
# u = log(kappa) on log A_p(e^u) = log rbar (rbar below 1/2) or on
# log(1 - A_p(e^u)) = log(1 - rbar) (above): each is smooth and monotone
# with a slope between 0 and 1 in size, the first keeps A_p's relative
# precision where it is tiny and the second keeps 1 - A_p exact where A_p
# is within rounding of 1.  The steps stop when they change kappa by less
# than a relative 1e-12.  Where they do not within 50 steps (the large-order
# expansion of the Bessel functions is accurate to about 1e-12 only, so
# with many coordinates the steps can wander at that level), Brent's
# method on the same equation, from an interval around the start, answers.
# Where A_p(kappa) = (kappa / p) (1 - kappa^2 / (p (p + 2)) + ...) is
# kappa / p to the last bits, kappa is rbar p.
orvane_vmf_kappa <- function(rbar, p)
{
    if (!(rbar > 0)) return(0)
    guess <- rbar * (p - rbar^2) / (1 - rbar^2)
    if (guess^2 < 1e-16 * p * (p + 2)) return(rbar * p)
    upper <- rbar >= 0.5
    target <- if (upper) log1p(-rbar) else log(rbar)
    u <- log(guess)
    for (step in seq_len(50L)) {
        kappa <- exp(u)
        lr <- orvane_vmf_log_ratio(kappa, p)
        a <- exp(lr)
        c <- -expm1(lr)
        # A_p'(kappa) = 1 - A^2 - (p - 1) A / kappa, with 1 - A^2 = c (2 - c)
        slope_a <- kappa * (c * (2 - c) - (p - 1) * a / kappa)
        du <- if (upper) {
            slope <- min(-1e-8, max(-1, -slope_a / c))
            -(log(c) - target) / slope
        } else {
            slope <- max(1e-8, min(1, slope_a / a))
            -(lr - target) / slope
        }
        if (!is.finite(du)) break
        u <- u + max(-2, min(2, du))
        if (abs(du) <= 1e-12) return(exp(u))
    }
    gap <- function(u) {
        lr <- orvane_vmf_log_ratio(exp(u), p)
        (if (upper) log(-expm1(lr)) else lr) - target
    }
    root <- stats::uniroot(gap, log(guess) + c(-0.05, 0.05),
                           extendInt = if (upper) "downX" else "upX",
                           tol = 1e-14, maxiter = 500L)$root
    exp(root)
}

# log A_p(kappa) = log I_{p/2}(kappa) - log I_{p/2 - 1}(kappa), A_p the mean
# resultant length of the von Mises-Fisher distribution on the sphere in p
# coordinates.  The two logs are differenced part by part: at large kappa
# their common leading term cancels exactly, and what is left is accurate
# to the last bits of 1 - A_p, which is then about (p - 1) / (2 kappa).
orvane_vmf_log_ratio <- function(kappa, p)
{
    upper <- orvane_log_besselI_parts(kappa, p / 2)
    lower <- orvane_log_besselI_parts(kappa, p / 2 - 1)
    (upper[1L] - lower[1L]) + (upper[2L] - lower[2L])
}

orvane_vmf_ratio <- function(kappa, p) exp(orvane_vmf_log_ratio(kappa, p))

# log(1 - A_p(kappa)).
orvane_vmf_log_complement <- function(kappa, p) log(-expm1(orvane_vmf_log_ratio(kappa, p)))

# log C_p(kappa) + kappa, with log C_p(kappa) the log normalising constant
# of the von Mises-Fisher density in p coordinates,
# (p/2 - 1) log kappa - (p/2) log(2 pi) - log I_{p/2-1}(kappa); the kappa
# added cancels the exponential growth of the Bessel function.  Below
# kappa = 1e-5 the density is uniform to within 1e-10 and the constant is
# that of the uniform law, -log(surface of the sphere).
orvane_vmf_logc_shifted <- function(kappa, p)
{
    nu <- p / 2 - 1
    if (kappa < 1e-5) return(lgamma(p / 2) - log(2) - (p / 2) * log(pi) + kappa)
    parts <- orvane_log_besselI_parts(kappa, nu)
    nu * log(kappa) - (p / 2) * log(2 * pi) - parts[1L] - parts[2L]
}

# log I_nu(kappa) for nu >= 0 and kappa >= 0 (vectorised).
orvane_log_besselI <- function(kappa, nu)
{
    len <- max(length(kappa), length(nu))
    kappa <- rep_len(as.double(kappa), len)
    nu <- rep_len(as.double(nu), len)
    out <- numeric(len)
    for (i in seq_len(len)) {
        out[i] <- if (kappa[i] == 0) (if (nu[i] == 0) 0 else -Inf)
                  else kappa[i] + sum(orvane_log_besselI_parts(kappa[i], nu[i]))
    }
    out
}

# log(exp(-kappa) I_nu(kappa)) for nu >= 0 and kappa > 0 as the two terms
# c(lead, rest) of its sum.  Where the Hankel expansion converges to full
# precision (kappa > 1000 and nu^2 <= kappa / 64; nu = 0 included) lead is
# the large-argument term -log(2 pi kappa) / 2 and rest the expansion's
# correction.  Elsewhere, up to kappa = 1e5, R's besselI serves (lead 0,
# rest its log) unless it underflows or loses precision, as it does for
# orders far above the argument; there, and beyond kappa = 1e5 (where it
# gives 0), the uniform large-order expansion gives rest.
orvane_log_besselI_parts <- function(kappa, nu)
{
    lead <- -0.5 * log(2 * pi * kappa)
    if (kappa > 1000 && nu * nu <= kappa / 64)
        return(c(lead, orvane_log_besselI_hankel(kappa, nu)))
    if (kappa <= 1e5) {
        lost <- FALSE
        scaled <- withCallingHandlers(
            besselI(kappa, nu, expon.scaled = TRUE),
            warning = function(w) {
                lost <<- TRUE
                invokeRestart("muffleWarning")
            })
        if (!lost && is.finite(scaled) && scaled > 0) return(c(0, log(scaled)))
    }
    c(lead, orvane_log_besselI_debye(kappa, nu))
}

# log of the sum 1 + sum_k (-1)^k a_k(nu) / kappa^k of the Hankel expansion
# exp(-kappa) I_nu(kappa) ~ (2 pi kappa)^(-1/2) (1 + ...), with
# a_k(nu) = prod_{j <= k} (4 nu^2 - (2j - 1)^2) / (k! 8^k).  For
# nu^2 <= kappa / 64 and kappa > 1000 the terms shrink at least a
# hundredfold each up to where the sum has settled, and the part the
# expansion leaves out is of the order of exp(-2 kappa).
orvane_log_besselI_hankel <- function(kappa, nu)
{
    mu <- 4 * nu * nu
    term <- 1
    tail <- 0
    for (k in 1:60) {
        term <- -term * (mu - (2 * k - 1)^2) / (8 * k * kappa)
        tail <- tail + term
        if (abs(term) <= 1e-17 * abs(tail) || term == 0) break
    }
    log1p(tail)
}

# log(exp(-kappa) I_nu(kappa)) + log(2 pi kappa) / 2 for nu > 0 from the
# uniform large-order expansion: with z = kappa / nu, s = sqrt(1 + z^2) and
# t = 1 / s, I_nu(kappa) ~ exp(nu eta) (1 + u1(t)/nu + ... + u4(t)/nu^4) /
# sqrt(2 pi nu s), eta = s + log(z / (1 + s)).  Here nu eta - kappa is
# written as nu / (s + z) + nu log(z / (1 + s)) and the square roots as
# log(z / s) / 2, so that nothing of the order of kappa cancels; the
# expansion is accurate to about 1e-12 of the log where nu is large, and
# far better where kappa is large against nu.
orvane_log_besselI_debye <- function(kappa, nu)
{
    z <- kappa / nu
    s <- sqrt(1 + z^2)
    t <- 1 / s
    t2 <- t^2
    # log(z / (1 + s)), and log(z / s) / 2, without cancellation either side of z = 1
    log_ratio <- if (z < 1) log(z) - log1p(s) else log1p(-(1 + 1 / (s + z)) / (1 + s))
    half_log <- if (z < 1) 0.5 * log(z) - 0.25 * log1p(z^2) else -0.25 * log1p(1 / z^2)
    u1 <- t * (3 - 5 * t2) / 24
    u2 <- t2 * (81 - 462 * t2 + 385 * t2^2) / 1152
    u3 <- t^3 * (30375 - 369603 * t2 + 765765 * t2^2 - 425425 * t2^3) / 414720
    u4 <- t2^2 * (4465125 - 94121676 * t2 + 349922430 * t2^2 - 446185740 * t2^3 +
                  185910725 * t2^4) / 39813120
    nu / (s + z) + nu * log_ratio + half_log +
        log1p(u1 / nu + u2 / nu^2 + u3 / nu^3 + u4 / nu^4)
}
