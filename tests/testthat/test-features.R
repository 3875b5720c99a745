# Posterior probabilities, likelihoods, the choice of k and its stability,
# fits from given centres, and the fit as tables.

three_axes <- function(m = 20, sd = 0.1, seed = 1) axis_groups(m, g = 3, p = 3, sd = sd, seed = seed)

# The von Mises-Fisher mixture in three coordinates from its closed forms,
# A_3(kappa) = coth(kappa) - 1/kappa and C_3(kappa) = kappa / (4 pi sinh(kappa)):
# the concentrations, the log-likelihood of the partition of x and the
# posterior probabilities of the rows of y.
vmf3 <- function(fit, x, y = x)
{
    u <- unit_rows(x)
    v <- unit_rows(y)
    k <- length(fit$size)
    kappa <- vapply(fit$rbar, function(r)
        uniroot(function(a) 1 / tanh(a) - 1 / a - r, c(1e-6, 1e6), tol = 1e-14)$root, 0)
    logc <- log(kappa) - log(2 * pi) - kappa - log1p(-exp(-2 * kappa))
    w <- fit$size / sum(fit$size)
    loglik <- sum(vapply(seq_len(k), function(j) {
        m <- u[fit$cluster == j, , drop = FALSE]
        sum(logc[j] + kappa[j] * m %*% fit$centers[j, ]) + nrow(m) * log(w[j])
    }, 0))
    s <- sweep(sweep(v %*% t(fit$centers), 2, kappa, "*"), 2, logc + log(w), "+")
    prob <- exp(s - apply(s, 1, max))
    list(kappa = kappa, loglik = loglik, prob = prob / rowSums(prob))
}

test_that("type = \"prob\" gives the posteriors of the von Mises-Fisher mixture", {
    for (sd in c(0.1, 0.4)) {
        g <- three_axes(25, sd = sd)
        fit <- in_temp_dir(quietly({ set.seed(3); orvane(g$x, 3) }))
        set.seed(5)
        y <- rbind(g$x[c(1, 30, 60), ], matrix(rnorm(30), 10))
        ref <- vmf3(fit, g$x, y)
        prob <- predict(fit, y, type = "prob")
        expect_equal(unname(prob), ref$prob, tolerance = 1e-8, ignore_attr = TRUE,
                     info = paste("sd", sd))
        expect_equal(rowSums(prob), rep(1, nrow(y)), tolerance = 1e-12, ignore_attr = TRUE)
        expect_identical(colnames(prob), rownames(fit$centers))
        # at the clustered rows, as fitted() gives them
        expect_equal(fitted(fit, "prob", newdata = g$x), predict(fit, g$x, type = "prob"))
    }
    # loose clusters give graded probabilities, not only 0 and 1
    expect_true(any(ref$prob > 0.05 & ref$prob < 0.95))
})

test_that("on well separated data the most probable cluster is the predicted class", {
    g <- axis_groups(20, g = 4, p = 6, sd = 0.08)
    set.seed(8)
    newdata <- diag(6)[rep(1:4, 5), ] + matrix(rnorm(20 * 6, sd = 0.08), 20)
    for (rule in c("criterion", "cosine", "dispersion")) {
        fit <- in_temp_dir(quietly({ set.seed(2); orvane(g$x, 4, rule = rule) }))
        for (y in list(g$x, newdata)) {
            prob <- predict(fit, y, type = "prob")
            expect_equal(unname(rowSums(prob)), rep(1, nrow(y)), tolerance = 1e-12, info = rule)
            expect_identical(max.col(prob, ties.method = "first"), unname(predict(fit, y)),
                             info = rule)
        }
    }
})

test_that("concentrations in the millions neither overflow nor lose the row sums", {
    # 1 - rbar near 1e-7 in 50 coordinates: kappa near 2.5e8, and exp(kappa
    # cos) overflows for any cosine above 3e-6
    g <- axis_groups(15, g = 3, p = 50, sd = 1e-4)
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(g$x, 3) }))
    kappa <- as.data.frame(fit)$kappa
    expect_true(all(kappa > 1e7 & is.finite(kappa)))
    set.seed(2)
    y <- rbind(g$x[c(1, 16, 31), ], matrix(rnorm(5 * 50), 5))
    prob <- predict(fit, y, type = "prob")
    expect_true(all(is.finite(prob)))
    expect_equal(unname(rowSums(prob)), rep(1, nrow(y)), tolerance = 1e-12)
    expect_identical(max.col(prob), unname(predict(fit, y)))
})

test_that("a cluster of coinciding directions is a point mass", {
    g <- three_axes(12, sd = 0.05)
    x <- rbind(g$x[g$group < 3, ], c(0, 0, 2))   # two groups and a lone direction
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(x, 3, nstart = 10) }))
    lone <- fit$cluster[25]
    expect_identical(fit$size[lone], 1L)
    prob <- fitted(fit, "prob", newdata = x)
    expect_equal(unname(prob[25, ]), replace(numeric(3), lone, 1))
    expect_true(all(prob[-25, lone] == 0))
    expect_equal(unname(rowSums(prob)), rep(1, 25))
    # near the lone direction but not on it: nothing for the point mass
    near <- predict(fit, rbind(c(0.01, 0, 1), c(0, 0, 5)), type = "prob")
    expect_identical(unname(near[, lone]), c(0, 1))
    expect_equal(unname(rowSums(near)), c(1, 1))

    # every cluster a point mass: a row on none goes to the predicted class
    fit2 <- structure(list(cluster = 1:2, centers = rbind(c(1, 0), c(0, 1)), size = c(1L, 1L),
                           rbar = c(1, 1), n = 2L, p = 2L, rule = "cosine"), class = "orvane")
    y <- rbind(c(1, 0), c(0, 3), c(1, 0.2), c(0.3, 1))
    expect_equal(unname(predict(fit2, y, type = "prob")),
                 rbind(c(1, 0), c(0, 1), c(1, 0), c(0, 1)))
})

test_that("predict and fitted refuse what they cannot give", {
    g <- three_axes(10)
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(g$x, 3) }))
    cases <- list(
        list(quote(predict(fit, g$x, type = "response")), "should be one of"),
        list(quote(predict(fit, type = "prob")), "needs the data"),
        list(quote(predict(fit, g$x[, 1:2], type = "prob")), "3 columns"),
        list(quote(predict(fit, replace(g$x, 4, NA), type = "prob")), "row 4"),
        list(quote(fitted(fit, "prob")), "needs the data that was clustered"),
        list(quote(fitted(fit, "prob", newdata = g$x[-1, ])), "30 x 3"),
        list(quote(fitted(fit, "probability")), "should be one of"),
        list(quote(predict(orvane(matrix(c(1, -1, 2, -3, 4)), 2), matrix(1), type = "prob")),
             "at least two coordinates"))
    for (cs in cases)
        expect_error(in_temp_dir(quietly(eval(cs[[1]]))), cs[[2]], info = deparse(cs[[1]]))
})

test_that("logLik, AIC and BIC follow the likelihood of the partition", {
    g <- three_axes(25, sd = 0.15)
    ck <- in_temp_dir(quietly({ set.seed(4); orvane_choose_k(g$x, kmax = 4, nstart = 5, runs = 2) }))
    fits <- attr(ck, "fits")
    for (k in 1:4) {
        fit <- fits[[k]]
        ll <- logLik(fit)
        info <- paste("k =", k)
        # from the data, with the closed forms of three coordinates
        expect_equal(as.numeric(ll), vmf3(fit, g$x)$loglik, tolerance = 1e-9, info = info)
        expect_equal(as.numeric(ll), ck$loglik[k], info = info)
        expect_identical(attr(ll, "df"), 4L * k - 1L, info = info)
        expect_identical(attr(ll, "nobs"), 75L, info = info)
        expect_equal(AIC(fit), -2 * ck$loglik[k] + 2 * ck$df[k], info = info)
        expect_equal(BIC(fit), ck$BIC[k], info = info)
        expect_identical(nobs(fit), 75L)
    }
    # a lone direction: an unbounded likelihood, NA with a warning
    x <- rbind(g$x[g$group < 3, ], c(0, 0, 1))
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(x, 3, nstart = 10) }))
    expect_warning(ll <- logLik(fit), "1 cluster of the fit has all directions equal")
    expect_true(is.na(ll))
})

test_that("the criterion column falls with k on the Reuters articles", {
    data(reuters, package = "orvane", envir = environment())
    for (rule in c("criterion", "cosine")) for (seed in 1:2) {
        ck <- in_temp_dir(quietly({ set.seed(seed); orvane_choose_k(reuters$x, kmax = 10, rule = rule) }))
        info <- paste(rule, seed)
        if (rule == "criterion") expect_true(all(diff(ck$criterion) < 0), info = info)
        else expect_true(all(diff(ck$cosine) > 0), info = info)
        expect_true(all(ck$converged), info = info)
    }
})

test_that("the runs of orvane_choose_k: the best fits, the share choosing each k", {
    # well separated groups: every run chooses k = 3
    g <- three_axes(25, sd = 0.1)
    ck <- in_temp_dir(quietly({ set.seed(2); orvane_choose_k(g$x, kmax = 5, nstart = 3, runs = 4) }))
    expect_identical(attr(ck, "chosen"), rep(3L, 4))
    expect_identical(ck$share, c(0, 0, 1, 0, 0))
    expect_match(capture.output(print(ck)), "choosing each k: k = 3 in 4 \\(of 4\\)", all = FALSE)

    # loose groups and few starts: the choice and the fits vary between runs
    g <- three_axes(30, sd = 0.45, seed = 3)
    ck <- in_temp_dir(quietly({ set.seed(3); orvane_choose_k(g$x, kmax = 5, nstart = 1, runs = 12) }))
    crit <- attr(ck, "run.criterion")
    chosen <- attr(ck, "chosen")
    expect_identical(dim(crit), c(12L, 5L))
    expect_equal(ck$criterion, apply(crit, 2, min), ignore_attr = TRUE)
    expect_equal(ck$reached, colMeans(abs(sweep(crit, 2, ck$criterion)) <= 1e-9 * ck$criterion),
                 ignore_attr = TRUE)
    expect_equal(ck$share, vapply(1:5, function(k) mean(chosen == k), 0))
    expect_equal(sum(ck$share), 1)
    expect_identical(attr(ck, "best"), ck$k[which.min(ck$BIC)])
    expect_true(any(ck$reached < 1))

    # one run is a plain sequence of fits from R's stream
    one <- in_temp_dir(quietly({ set.seed(6); orvane_choose_k(g$x, kmax = 3, nstart = 4, runs = 1) }))
    plain <- in_temp_dir(quietly({ set.seed(6); lapply(1:3, function(k) orvane(g$x, k, nstart = 4)) }))
    expect_equal(one$criterion, vapply(plain, `[[`, 0, "criterion"))
    expect_identical(one$reached, rep(1, 3))
    # and every run is reproducible
    again <- in_temp_dir(quietly({ set.seed(3); orvane_choose_k(g$x, kmax = 5, nstart = 1, runs = 12) }))
    expect_identical(again$criterion, ck$criterion)
    expect_identical(attr(again, "chosen"), chosen)

    pdf(NULL)
    on.exit(dev.off())
    for (w in list("stability", c("criterion", "stability"), "both", "BIC",
                   c("criterion", "BIC", "stability")))
        expect_invisible(plot(ck, which = w))
    expect_invisible(plot(one))
    expect_invisible(plot(ck, ylim = c(0, 100), main = "mine"))
    expect_error(plot(ck, which = "share"), "should be one of")
})

test_that("orvane_choose_k reports each k with trace and is quiet without", {
    g <- three_axes(8)
    # (the smallest BIC is at kmax = 3 here, which is warned of)
    quiet <- in_temp_dir(with_console(suppressWarnings({ set.seed(1); orvane_choose_k(g$x, kmax = 3, runs = 2) })))
    expect_identical(quiet$printed, character())
    # (the lines come without cli's bar; under it the bar's status says it)
    old <- options(orvane.progress.bar = FALSE)
    loud <- in_temp_dir(with_console(suppressWarnings({ set.seed(1); orvane_choose_k(g$x, kmax = 3, runs = 2, trace = TRUE) })))
    options(old)
    for (r in 1:2) for (k in 1:3)
        expect_true(any(grepl(sprintf("run %d of 2, k = %d of 3: criterion", r, k), loud$printed,
                              fixed = TRUE)), info = paste(r, k))
    expect_true(any(grepl("run 2 of 2: smallest BIC at k =", loud$printed, fixed = TRUE)))
    # the fits' own lines come through
    expect_true("Finished Random Starts" %in% loud$printed)
    expect_identical(loud$value$criterion, quiet$value$criterion)

    bad <- list(list(list(runs = 0), "'runs' must be at least 1"),
                list(list(runs = 1.5), "'runs' must be a single whole number"),
                list(list(trace = "yes"), "'trace'"),
                list(list(centers = diag(3)), "'centers' cannot be given"))
    for (b in bad)
        expect_error(do.call(orvane_choose_k, c(list(g$x, kmax = 2), b[[1]])), b[[2]],
                     info = b[[2]])
})

test_that("a fit from given centres draws nothing and is one descent from them", {
    # R's generator state is put back as it was when the test ends
    old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
    on.exit(if (is.null(old)) suppressWarnings(rm(".Random.seed", envir = globalenv()))
            else assign(".Random.seed", old, envir = globalenv()))
    g <- three_axes(20, sd = 0.2)
    m <- rbind(c(1, 0.2, 0), c(0, 1, 0.1), c(0.1, 0, 1))
    m_before <- m
    set.seed(11)
    seed <- .Random.seed
    fits <- in_temp_dir(quietly(lapply(c("criterion", "cosine", "dispersion"),
                                       function(rule) orvane(g$x, centers = m, rule = rule))))
    expect_identical(.Random.seed, seed)
    expect_identical(m, m_before)
    # and no state is created where there was none
    rm(".Random.seed", envir = globalenv())
    again <- in_temp_dir(quietly(orvane(g$x, centers = m)))
    expect_false(exists(".Random.seed", globalenv()))
    expect_identical(again$cluster, fits[[1]]$cluster)
    for (f in fits) {
        expect_identical(f$start, "given")
        expect_identical(f$nstart, 1L)
        expect_true(same_partition(f$cluster, g$group))
    }
    # the centres are scaled to unit length; k given or not
    expect_identical(in_temp_dir(quietly(orvane(g$x, 3, centers = 7 * m)))$cluster,
                     fits[[1]]$cluster)
    expect_match(capture.output(print(fits[[1]])), "Start: the given centres", all = FALSE)
    expect_match(capture.output(print(summary(fits[[1]]))), "the given centres", all = FALSE)

    # a converged fit of an exact rule is a fixed point of its own centres
    x <- three_axes(20, sd = 0.5, seed = 4)$x
    for (rule in c("criterion", "cosine")) {
        fit <- in_temp_dir(quietly({ set.seed(5); orvane(x, 3, nstart = 5, rule = rule) }))
        refit <- in_temp_dir(quietly(orvane(x, centers = fit$centers, rule = rule)))
        expect_identical(refit$cluster, fit$cluster, info = rule)
        expect_equal(refit$criterion, fit$criterion, info = rule)
    }
})

test_that("malformed centres are refused with a clear error", {
    x <- three_axes(4)$x                               # 12 rows
    m <- diag(3)
    cases <- list(
        list(quote(orvane(x, centers = c(1, 0, 0))), "numeric matrix"),
        list(quote(orvane(x, centers = matrix("a", 2, 3))), "numeric"),
        list(quote(orvane(x, centers = m[1:2, 1:2])), "the 3 columns of 'x', not 2"),
        list(quote(orvane(x, centers = replace(m, 2, NA))), "'centers' must not hold NA.*row 2"),
        list(quote(orvane(x, centers = replace(m, 3, Inf))), "infinite.*row 3"),
        list(quote(orvane(x, centers = rbind(m, 0))), "row 4 of 'centers' has zero length"),
        list(quote(orvane(x, centers = m[c(1, 2, 1), ])), "rows 1 and 3 of 'centers' are the same direction"),
        list(quote(orvane(x, centers = rbind(m, c(2, 0, 0)))), "rows 1 and 4 .*same direction"),
        list(quote(orvane(x, centers = m[0, , drop = FALSE])), "'centers' has no rows"),
        list(quote(orvane(x, centers = diag(12)[, 1:3] + 1)), "fewer rows than 'x' \\(12\\), not 12"),
        list(quote(orvane(x, 2, centers = m)), "'k' \\(2\\) must be the number of rows of 'centers' \\(3\\)"),
        list(quote(orvane(x, centers = m, start = "polar")), "either 'start' or 'centers'"),
        list(quote(orvane(x, centers = m, nstart = 5)), "'nstart' must be 1"),
        list(quote(orvane(x)), "'k' is missing"),
        # a centre that no row is nearest to leaves its cluster empty
        list(quote(orvane(x, centers = rbind(m[1:2, ], c(0, 0, -1)))), "empty .*given centres"),
        list(quote(orvane(x, centers = rbind(m[1:2, ], c(0, 0, -1)), rule = "dispersion")),
             "empty .*given centres"))
    for (cs in cases)
        expect_error(in_temp_dir(quietly(eval(cs[[1]]))), cs[[2]], info = deparse(cs[[1]]))
})

test_that("as.data.frame gives a row per cluster, with the centres' coordinates", {
    g <- three_axes(10)
    x <- g$x
    colnames(x) <- c("size", "b", "c")                # a coordinate named like a column
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(x, 3) }))
    df <- as.data.frame(fit)
    expect_identical(names(df), c("cluster", "size", "rbar", "dispersion", "resultant", "kappa",
                                  "size.1", "b", "c"))
    expect_identical(df$cluster, 1:3)
    expect_identical(df$size, fit$size)
    expect_equal(sum(df$dispersion), fit$criterion)
    expect_equal(sum(df$resultant), fit$cosine)
    expect_equal(df$kappa, vmf3(fit, x)$kappa, tolerance = 1e-8)
    expect_equal(as.matrix(df[, 7:9]), fit$centers, ignore_attr = TRUE)
    expect_identical(names(as.data.frame(fit, centers = FALSE)),
                     c("cluster", "size", "rbar", "dispersion", "resultant", "kappa"))
    expect_identical(names(as.data.frame(in_temp_dir(quietly(orvane(unname(x), 2)))))[7:9],
                     c("x1", "x2", "x3"))
})

test_that("print shows the mean directions without rounding noise", {
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(three_axes(10)$x, 3) }))
    fit$centers[1, 2] <- -8.880099e-19
    out <- capture.output(print(fit))
    expect_false(any(grepl("e-19", out, fixed = TRUE)))
})

test_that("tidy, glance and augment describe the clusters, the fit and the rows", {
    skip_if_not_installed("broom")
    g <- three_axes(15, sd = 0.2)
    x <- g$x
    rownames(x) <- paste0("r", seq_len(nrow(x)))
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(x, 3) }))
    u <- unit_rows(x)

    td <- broom::tidy(fit)
    expect_s3_class(td, "tbl_df")
    expect_identical(dim(td), c(3L, 9L))
    expect_identical(levels(td$cluster), c("1", "2", "3"))
    expect_identical(ncol(broom::tidy(fit, centers = FALSE)), 6L)

    gl <- broom::glance(fit)
    expect_identical(dim(gl), c(1L, 11L))
    expect_equal(gl$totss, sum(sweep(u, 2, colMeans(u))^2))
    expect_equal(gl$betweenss, gl$totss - fit$criterion)
    expect_equal(gl$BIC, BIC(fit))
    expect_equal(gl$AIC, AIC(fit))

    au <- broom::augment(fit, data = x)
    expect_identical(dim(au), c(45L, 1L + 3L + 3L))
    expect_identical(au$.rownames, rownames(x))
    expect_identical(as.integer(au$.cluster), unname(fit$cluster))
    expect_equal(au$.cosine, rowSums(u * fit$centers[fit$cluster, ]), ignore_attr = TRUE)
    prob <- predict(fit, x, type = "prob")
    expect_equal(au$.uncertainty, 1 - prob[cbind(1:45, fit$cluster)])
    nd <- broom::augment(fit, newdata = as.data.frame(unname(x[1:5, ])))
    expect_identical(names(nd), c("V1", "V2", "V3", ".cluster", ".cosine", ".uncertainty"))
    expect_identical(as.integer(nd$.cluster), unname(predict(fit, x[1:5, ])))
    expect_error(broom::augment(fit), "needs the data")
    expect_error(broom::augment(fit, data = x[-1, ]), "45 x 3")
})
