# Case weights of the exact rules: orvane(x, k, weights = w).

# Four overlapping groups of directions in five coordinates, integer
# weights 0 to 3, and starting centres away from the groups' own: the
# descents make many moves.
weighted_case <- local({
    set.seed(3)
    mu <- random_directions(4, 5)
    d <- rvmf_mixture(400, rep(0.25, 4), mu, c(8, 10, 12, 15))
    list(x = d$x, w = sample(0:3, 400, replace = TRUE),
         centers = mu + 0.4 * random_directions(4, 5))
})

# The weighted criterion sum(W - |S|^2 / W) of a labelling of unit rows u.
weighted_criterion <- function(u, w, labels, k)
{
    total <- 0
    for (l in seq_len(k)) {
        at <- labels == l & w > 0
        if (!any(at)) next
        S <- colSums(w[at] * u[at, , drop = FALSE])
        total <- total + sum(w[at]) - sum(S^2) / sum(w[at])
    }
    total
}

test_that("integer weights give the partition of the rows repeated", {
    x <- weighted_case$x
    w <- weighted_case$w
    repeated <- rep(seq_len(nrow(x)), w)
    for (rule in c("criterion", "cosine"))
        for (sparse in c(FALSE, TRUE)) {
            data <- if (sparse) Matrix::Matrix(x, sparse = TRUE) else x
            copies <- if (sparse) Matrix::Matrix(x[repeated, ], sparse = TRUE) else x[repeated, ]
            label <- paste(rule, if (sparse) "sparse" else "dense")
            a <- orvane(data, centers = weighted_case$centers, weights = w, rule = rule)
            b <- orvane(copies, centers = weighted_case$centers, rule = rule)
            expect_identical(unname(a$cluster[repeated]), unname(b$cluster), label = label)
            expect_gt(b$iter, 1L)
            expect_equal(a$size, as.double(b$size), label = label)
            expect_equal(a$criterion, b$criterion, tolerance = 1e-10, label = label)
            expect_equal(a$cosine, b$cosine, tolerance = 1e-10, label = label)
            expect_equal(a$centers, b$centers, tolerance = 1e-10, label = label)
            expect_equal(a$totss, b$totss, tolerance = 1e-10, label = label)
        }
})

test_that("the weighted fit is a local optimum of the weighted criterion", {
    x <- weighted_case$x
    w <- weighted_case$w + runif(nrow(x))      # weights that are not whole numbers
    u <- unit_rows(x)
    set.seed(9)
    fit <- orvane(x, 4, weights = w, nstart = 5)
    labels <- unname(fit$cluster)
    base <- weighted_criterion(u, w, labels, 4)
    expect_equal(fit$criterion, base, tolerance = 1e-10)
    worst <- Inf
    for (i in seq_len(nrow(x))) {
        if (sum(labels == labels[i]) == 1L) next
        for (l in setdiff(1:4, labels[i])) {
            moved <- labels
            moved[i] <- l
            worst <- min(worst, weighted_criterion(u, w, moved, 4) - base)
        }
    }
    expect_gt(worst, -1e-9)
})

test_that("weights of one, or all equal, leave the fit as it is without them", {
    x <- weighted_case$x
    for (rule in c("criterion", "cosine"))
        for (sparse in c(FALSE, TRUE)) {
            data <- if (sparse) Matrix::Matrix(x, sparse = TRUE) else x
            set.seed(4)
            plain <- orvane(data, 4, rule = rule, threads = 1)
            for (v in c(1, 2)) {
                set.seed(4)
                weighted <- orvane(data, 4, rule = rule, weights = rep(v, nrow(x)), threads = 3)
                label <- paste(rule, sparse, v)
                expect_identical(weighted$cluster, plain$cluster, label = label)
                expect_equal(weighted$size, v * plain$size, label = label)
                expect_equal(weighted$rbar, plain$rbar, tolerance = 1e-12, label = label)
            }
        }
})

test_that("rows of weight zero count for nothing and get the cluster of their direction", {
    x <- weighted_case$x
    w <- weighted_case$w
    a <- orvane(x, centers = weighted_case$centers, weights = w)
    b <- orvane(x[w > 0, ], centers = weighted_case$centers, weights = w[w > 0])
    expect_identical(unname(a$cluster[w > 0]), unname(b$cluster))
    expect_equal(a$centers, b$centers)
    expect_equal(a$criterion, b$criterion)
    expect_identical(unname(a$cluster[w == 0]), unname(predict(a, x[w == 0, ])))
    expect_identical(a$weights, as.double(w))
})

test_that("bad weights and settings that cannot take them are refused", {
    x <- weighted_case$x
    n <- nrow(x)
    cases <- list(
        list(quote(orvane(x, 3, weights = rep(1, 5))), "one weight per row of 'x' \\(400\\)"),
        list(quote(orvane(x, 3, weights = c(-1, rep(1, n - 1)))), "'weights' must not be negative"),
        list(quote(orvane(x, 3, weights = c(NA, rep(1, n - 1)))), "must not hold NA"),
        list(quote(orvane(x, 3, weights = c(Inf, rep(1, n - 1)))), "must not hold NA"),
        list(quote(orvane(x, 3, weights = rep(0, n))), "must not all be zero"),
        list(quote(orvane(x, 3, weights = "a")), "'weights' must be a numeric vector"),
        list(quote(orvane(x, 3, weights = c(1, 1, 1, rep(0, n - 3)))),
             "'weights' leave 3 rows of positive weight"),
        list(quote(orvane(x, 3, weights = rep(1, n), rule = "dispersion")), "need an exact rule"),
        list(quote(orvane(x, 3, weights = rep(1, n), start = "kmeans++")),
             "start = \"random\" or with given 'centers'"))
    for (case in cases) expect_error(eval(case[[1L]]), case[[2L]], label = deparse(case[[1L]]))
})
