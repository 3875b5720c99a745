# A fit over shards held by the workers of an MPI cluster (snow and Rmpi),
# checked against a fit of the same rows in this process.  Run by
# scripts/test.sh as
#   mpirun -np 4 RMPISNOW < scripts/mpi_shards.R
# (rank 0 runs this script, the other ranks are the workers).  Prints
# "mpi shards: N passed, M failed".
suppressPackageStartupMessages({ library(snow); library(orvane) })
cl <- getMPIcluster()
if (is.null(cl)) cl <- makeMPIcluster(3)
passed <- 0L
failed <- 0L
check <- function(ok, what) {
    if (isTRUE(ok)) passed <<- passed + 1L
    else {
        failed <<- failed + 1L
        cat("mpi shards: FAILED:", what, "\n")
    }
}
result <- tryCatch({
    set.seed(5)
    mu <- matrix(rnorm(6 * 5), 6, 5)
    x <- mu[sample(6, 900, TRUE), ] + matrix(rnorm(900 * 5, sd = 0.6), 900, 5)
    sh <- orvane_shards(cl, x = x)
    check(identical(sh$rows, rep(300L, 3L)), "three shards of 300 rows")
    set.seed(1)
    fit <- orvane(sh, k = 6, nstart = 2)
    labels <- fitted(fit, "classes")
    set.seed(1)
    again <- orvane(sh, k = 6, nstart = 2)
    check(fit$converged, "the fit converged")
    check(identical(fit$centers, again$centers), "the same fit from the same seed")
    check(identical(tabulate(labels, 6), fit$size), "gathered labels match the sizes")
    check(identical(predict(fit, sh), predict(fit, x)), "labels predicted on the workers")
    # no single transfer of a row lowers the criterion (brute force)
    u <- x / sqrt(rowSums(x^2))
    S <- rowsum(u, labels, reorder = TRUE)
    m <- tabulate(labels, 6)
    value <- function(s2, size) size - s2 / size
    gain <- -Inf
    for (i in seq_len(nrow(u))) {
        a <- labels[i]
        if (m[a] == 1L) next
        out <- value(sum(S[a, ]^2), m[a]) - value(sum((S[a, ] - u[i, ])^2), m[a] - 1)
        for (b in setdiff(1:6, a))
            gain <- max(gain, out + value(sum(S[b, ]^2), m[b]) -
                              value(sum((S[b, ] + u[i, ])^2), m[b] + 1))
    }
    check(gain < 1e-9, "a local optimum")
    set.seed(2)
    z <- suppressWarnings(orvane(sh, k = 6, nstart = 3, iter.max = 0))
    set.seed(2)
    w <- suppressWarnings(orvane(x, k = 6, nstart = 3, iter.max = 0))
    check(identical(z$size, w$size), "the random starts of a fit in one process")
    TRUE
}, error = function(e) {
    cat("mpi shards: ERROR:", conditionMessage(e), "\n")
    FALSE
})
if (!result) failed <- failed + 1L
cat(sprintf("mpi shards: %d passed, %d failed\n", passed, failed))
stopCluster(cl)
if (failed > 0L) q(status = 1)
