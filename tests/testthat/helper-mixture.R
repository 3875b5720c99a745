# Draws from von Mises-Fisher distributions and their mixtures, for the
# mixture tests and benchmark.

# n directions from the von Mises-Fisher distribution with unit mean mu and
# concentration kappa, by Wood's (1994) rejection sampler for the cosine W
# with mu and a uniform direction orthogonal to mu.
rvmf <- function(n, mu, kappa)
{
    p <- length(mu)
    d <- p - 1
    b <- d / (2 * kappa + sqrt(4 * kappa^2 + d^2))
    x0 <- (1 - b) / (1 + b)
    c0 <- kappa * x0 + d * log(1 - x0^2)
    w <- numeric(n)
    todo <- seq_len(n)
    while (length(todo)) {
        m <- length(todo)
        z <- stats::rbeta(m, d / 2, d / 2)
        cand <- (1 - (1 + b) * z) / (1 - (1 - b) * z)
        ok <- kappa * cand + d * log(1 - x0 * cand) - c0 >= log(stats::runif(m))
        w[todo[ok]] <- cand[ok]
        todo <- todo[!ok]
    }
    g <- matrix(stats::rnorm(n * p), n, p)
    g <- g - outer(drop(g %*% mu), mu)
    g <- g / sqrt(rowSums(g^2))
    w * matrix(mu, n, p, byrow = TRUE) + sqrt(pmax(0, 1 - w^2)) * g
}

# n directions from the mixture (weights, centers k x p, kappa), with the
# component of each.
rvmf_mixture <- function(n, weights, centers, kappa)
{
    k <- length(weights)
    z <- sample.int(k, n, replace = TRUE, prob = weights)
    x <- matrix(0, n, ncol(centers))
    for (j in seq_len(k)) {
        at <- which(z == j)
        if (length(at)) x[at, ] <- rvmf(length(at), centers[j, ], kappa[j])
    }
    list(x = x, component = z)
}

# k random unit mean directions in p coordinates.
random_directions <- function(k, p)
{
    m <- matrix(stats::rnorm(k * p), k, p)
    m / sqrt(rowSums(m^2))
}

# log C_p(kappa) + kappa, the log normalising constant of the von
# Mises-Fisher density in p coordinates plus kappa, from R's own
# besselI(expon.scaled = TRUE): (p/2 - 1) log kappa - (p/2) log(2 pi) -
# log(exp(-kappa) I_{p/2-1}(kappa)).  For p = 3 the closed form
# kappa / (4 pi sinh kappa) serves at every kappa; kappa = 0 is the uniform
# law.  An error where besselI underflows or loses precision (orders far
# above kappa) or gives 0 (kappa above 1e5): there is no reference there.
vmf_logc_shifted_reference <- function(kappa, p)
{
    if (kappa == 0) return(lgamma(p / 2) - log(2) - (p / 2) * log(pi))
    if (p == 3) return(log(kappa) - log(2 * pi) - log(-expm1(-2 * kappa)))
    nu <- p / 2 - 1
    lost <- FALSE
    scaled <- withCallingHandlers(besselI(kappa, nu, expon.scaled = TRUE),
                                  warning = function(w) {
                                      lost <<- TRUE
                                      invokeRestart("muffleWarning")
                                  })
    if (lost || !is.finite(scaled) || !(scaled > 0) || kappa > 1e5)
        stop(sprintf("no reference for the normalising constant at p = %g, kappa = %g", p, kappa))
    nu * log(kappa) - (p / 2) * log(2 * pi) - log(scaled)
}

# The mixture log-likelihood of unit rows x under (weights, centers, kappa),
# computed in R from R's besselI: the reference the fits are compared with.
mixture_loglik <- function(x, weights, centers, kappa)
{
    p <- ncol(x)
    logc <- vapply(kappa, vmf_logc_shifted_reference, 0, p = p)
    s <- sweep(sweep(as.matrix(x %*% t(centers)) - 1, 2L, kappa, "*"), 2L,
               log(weights) + logc, "+")
    top <- apply(s, 1L, max)
    sum(top + log(rowSums(exp(s - top))))
}
