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

# The mixture log-likelihood of unit rows x under (weights, centers, kappa),
# computed in R from the log-Bessel of the package: the reference the fits
# are compared with.
mixture_loglik <- function(x, weights, centers, kappa)
{
    p <- ncol(x)
    logc <- vapply(kappa, orvane:::orvane_vmf_logc_shifted, 0, p = p)
    s <- sweep(sweep(as.matrix(x %*% t(centers)) - 1, 2L, kappa, "*"), 2L,
               log(weights) + logc, "+")
    top <- apply(s, 1L, max)
    sum(top + log(rowSums(exp(s - top))))
}
