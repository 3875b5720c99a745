# The components a fit shares with stats::kmeans (the sums of squares of
# the unit rows, iter), centers = k, coef() and the errors for start and rule.

# The sums of squares of a partition of the unit rows u, by the formulas
# of stats::kmeans: each cluster's squares about its mean, all rows' about
# theirs, and the difference.
kmeans_sums <- function(u, cluster, k)
{
    within <- vapply(seq_len(k), function(j) {
        m <- u[cluster == j, , drop = FALSE]
        sum(sweep(m, 2, colMeans(m))^2)
    }, 0)
    total <- sum(sweep(u, 2, colMeans(u))^2)
    list(withinss = within, tot.withinss = sum(within), totss = total,
         betweenss = total - sum(within))
}

# Five overlapping groups in eight coordinates: the partitions differ with
# the rule and k, and descents take several passes.
overlapping <- function()
{
    g <- axis_groups(30, g = 5, p = 8, sd = 0.45, seed = 11)
    g$x[, 6:8] <- g$x[, 6:8] + 0.3
    g$x
}

test_that("the sums of squares are those of stats::kmeans on the unit rows and partition", {
    x <- overlapping()
    u <- unit_rows(x)
    xs <- Matrix::Matrix(x, sparse = TRUE)
    cases <- expand.grid(k = 2:5, rule = c("criterion", "cosine", "dispersion"),
                         sparse = c(FALSE, TRUE), stringsAsFactors = FALSE)
    cases <- cases[!(cases$sparse & cases$rule == "dispersion"), ]
    for (r in seq_len(nrow(cases))) {
        cs <- cases[r, ]
        info <- sprintf("k = %d, %s, %s", cs$k, cs$rule, if (cs$sparse) "sparse" else "dense")
        fit <- in_temp_dir(quietly({
            set.seed(cs$k)
            orvane(if (cs$sparse) xs else x, cs$k, nstart = 4, rule = cs$rule)
        }))
        want <- kmeans_sums(u, fit$cluster, cs$k)
        for (name in names(want))
            expect_equal(fit[[name]], want[[name]], tolerance = 1e-10,
                         info = paste(info, name))
        # the same sum, added up per cluster here and in the library's order
        # there (the criterion rule reports the library's value)
        expect_equal(fit$tot.withinss, fit$criterion, tolerance = 1e-12, info = info)
        if (cs$rule == "criterion") {
            # a converged fit of the criterion rule is a fixed point of
            # stats::kmeans started from its cluster means, which then
            # reports the same components itself
            means <- t(vapply(seq_len(cs$k), function(j)
                colMeans(u[fit$cluster == j, , drop = FALSE]), numeric(ncol(u))))
            km <- stats::kmeans(u, means, iter.max = 50)
            expect_identical(unname(km$cluster), unname(fit$cluster), info = info)
            for (name in names(want))
                expect_equal(fit[[name]], km[[name]], tolerance = 1e-10,
                             info = paste(info, "kmeans", name))
        }
    }
    # one cluster: everything is within
    one <- in_temp_dir(quietly(orvane(x, 1)))
    expect_equal(one$totss, kmeans_sums(u, rep(1L, nrow(u)), 1)$totss, tolerance = 1e-12)
    expect_equal(one$betweenss, 0, tolerance = 1e-12)
    expect_identical(one$iter, 0L)
})

test_that("iter is the number of passes the descent needs to converge", {
    # From given centres the descent is the same every time: with iter.max
    # equal to its passes it converges, with one fewer it uses up the limit.
    x <- overlapping()
    start <- unit_rows(x[c(1, 2, 31, 61, 91), ])
    cases <- list(
        list(rule = "criterion",  data = x,                               k = 5),
        list(rule = "cosine",     data = x,                               k = 5),
        list(rule = "dispersion", data = x,                               k = 5),
        list(rule = "criterion",  data = Matrix::Matrix(x, sparse = TRUE), k = 5),
        list(rule = "cosine",     data = Matrix::Matrix(x, sparse = TRUE), k = 3),
        list(rule = "criterion",  data = x,                               k = 2))
    for (cs in cases) {
        info <- sprintf("%s, k = %d, %s", cs$rule, cs$k, class(cs$data)[1])
        centres <- start[seq_len(cs$k), , drop = FALSE]
        fit <- quietly(orvane(cs$data, centers = centres, rule = cs$rule))
        expect_true(fit$converged, info = info)
        expect_gt(fit$iter, 1L)
        exact <- quietly(orvane(cs$data, centers = centres, rule = cs$rule, iter.max = fit$iter))
        expect_true(exact$converged, info = info)
        expect_identical(exact$cluster, fit$cluster, info = info)
        expect_identical(exact$iter, fit$iter, info = info)
        short <- quietly(suppressWarnings(
            orvane(cs$data, centers = centres, rule = cs$rule, iter.max = fit$iter - 1L)))
        expect_false(short$converged, info = info)
        expect_identical(short$iter, fit$iter - 1L, info = info)
    }
    # The kept descent's passes do not depend on which thread made it.
    for (rule in c("criterion", "cosine")) {
        fits <- lapply(c(1L, 4L), function(threads)
            in_temp_dir(quietly({ set.seed(7); orvane(x, 4, nstart = 12, rule = rule,
                                                      threads = threads) })))
        expect_identical(fits[[1]]$iter, fits[[2]]$iter, info = rule)
        expect_identical(fits[[1]]$cluster, fits[[2]]$cluster, info = rule)
    }
    # the component is the pass count, not a partial match of iter.max
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(x, 3, iter.max = 57) }))
    expect_true("iter" %in% names(fit))
    expect_lt(fit$iter, 57L)
})

test_that("centers may be the number of clusters, as for stats::kmeans", {
    x <- overlapping()
    xs <- Matrix::Matrix(x, sparse = TRUE)
    for (data in list(x, xs)) {
        by_k <- in_temp_dir(quietly({ set.seed(3); orvane(data, k = 4, nstart = 3) }))
        by_centers <- in_temp_dir(quietly({ set.seed(3); orvane(data, centers = 4, nstart = 3) }))
        both <- in_temp_dir(quietly({ set.seed(3); orvane(data, 4, centers = 4L, nstart = 3) }))
        for (f in list(by_centers, both)) {
            expect_identical(f[names(f) != "call"], by_k[names(by_k) != "call"])
        }
    }
    errors <- list(
        list(quote(orvane(x, 3, centers = 4)), "'centers' \\(4\\) and 'k' \\(3\\)"),
        list(quote(orvane(x, centers = 2.5)), "'centers' must be a single whole number"),
        list(quote(orvane(x, centers = nrow(x))), "'k' must satisfy"),
        list(quote(orvane(x, centers = NA_real_)), "'centers' must be a single whole number"))
    for (e in errors) expect_error(eval(e[[1]]), e[[2]], info = deparse(e[[1]]))
})

test_that("coef gives the mean directions and start and rule errors name the argument", {
    x <- overlapping()
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(x, 3) }))
    expect_identical(coef(fit), fit$centers)
    cases <- list(
        list(quote(orvane(x, 3, rule = "squares")),
             "'rule' must be one of \"criterion\", \"cosine\", \"dispersion\""),
        list(quote(orvane(x, 3, rule = c("cosine", "criterion"))), "'rule' must be one of"),
        list(quote(orvane(x, 3, rule = NA_character_)), "'rule' must be one of"),
        list(quote(orvane(x, 3, start = "best")),
             "'start' must be one of \"random\", \"polar\", \"polar-projected\", \"kmeans++\""),
        list(quote(orvane(x, 3, start = 1)), "'start' must be one of"))
    for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, info = deparse(cs[[1]]))
    # abbreviations still work, as with match.arg
    cos <- in_temp_dir(quietly({ set.seed(1); orvane(x, 3, rule = "cos", start = "kmeans") }))
    expect_identical(cos$rule, "cosine")
    expect_identical(cos$start, "kmeans++")
})
