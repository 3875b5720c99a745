test_that("malformed arguments stop with a clear message", {
    x <- axis_groups(4)$x
    zero_row <- x; zero_row[3, ] <- 0
    with_na <- x; with_na[2, 3] <- NA
    with_nan <- x; with_nan[5, 1] <- NaN
    with_inf <- x; with_inf[1, 2] <- Inf
    with_ninf <- x; with_ninf[7, 4] <- -Inf
    cases <- list(
        list(list(x = letters[1:6], k = 2), "numeric matrix"),
        list(list(x = matrix(letters[1:6], 3), k = 2), "numeric matrix"),
        list(list(x = rbind(c(TRUE, FALSE), c(NA, TRUE), c(FALSE, TRUE)), k = 2),
             "NA, NaN or infinite.*row 2"),
        list(list(x = as.list(1:4), k = 2), "numeric matrix"),
        list(list(x = c(1, 2, 3, 4), k = 2), "numeric matrix"),
        list(list(x = matrix(1 + 0i, 3, 2), k = 2), "numeric matrix"),
        list(list(x = data.frame(a = 1:4, b = letters[1:4]), k = 2), "column"),
        list(list(x = data.frame(a = 1:4, b = factor(1:4)), k = 2), "column"),
        list(list(x = matrix(numeric(0), 0, 3), k = 1), "no rows"),
        list(list(x = matrix(numeric(0), 4, 0), k = 2), "zero length"),
        list(list(x = zero_row, k = 2), "row 3 .*zero length"),
        list(list(x = with_na, k = 2), "NA, NaN or infinite.*row 2"),
        list(list(x = with_nan, k = 2), "NA, NaN or infinite.*row 5"),
        list(list(x = with_inf, k = 2), "NA, NaN or infinite.*row 1"),
        list(list(x = with_ninf, k = 2), "NA, NaN or infinite.*row 7"),
        list(list(x = x, k = 0), "1 <= k < nrow"),
        list(list(x = x, k = -2), "1 <= k < nrow"),
        list(list(x = x, k = nrow(x)), "1 <= k < nrow"),
        list(list(x = x, k = 2.5), "'k' must be a single whole number"),
        list(list(x = x, k = NA), "'k' must be a single whole number"),
        list(list(x = x, k = "2"), "'k' must be a single whole number"),
        list(list(x = x, k = c(2, 3)), "'k' must be a single whole number"),
        list(list(x = x, k = Inf), "'k' must be a single whole number"),
        list(list(x = x, k = 2, nstart = 0), "'nstart' must be at least 1"),
        list(list(x = x, k = 2, nstart = 1.5), "'nstart' must be a single whole number"),
        list(list(x = x, k = 2, nstart = NULL), "'nstart' must be a single whole number"),
        list(list(x = x, k = 2, iter.max = -1), "'iter.max' must not be negative"),
        list(list(x = x, k = 2, iter.max = 0.5), "'iter.max' must be a single whole number"),
        list(list(x = x, k = 2, iter.max = 1e10), "'iter.max' must be a single whole number"),
        list(list(x = x, k = 2, start = "best"), "'start' must be one of")
    )
    for (case in cases)
        expect_error(quietly(do.call(orvane, case[[1]])), case[[2]])
})

test_that("fewer distinct directions than clusters is an error, not a hang", {
    a <- c(1, 0, 0); b <- c(0, 1, 0)
    # the third row points the same way as the first two
    x <- rbind(a, a, 3 * a, b)
    in_temp_dir({
        set.seed(1)
        expect_error(quietly(orvane(x, 3)), "fewer than k = 3 distinct")
    })
})

test_that("well separated groups are recovered with consistent summaries", {
    g <- axis_groups(30, g = 4, p = 6)
    set.seed(42)
    fit <- quietly(orvane(g$x, 4))
    expect_s3_class(fit, "orvane")
    # each true group is exactly one cluster
    tab <- table(fit$cluster, g$group)
    expect_equal(sort(as.vector(tab)), c(rep(0, 12), rep(30, 4)))
    expect_true(fit$converged)
    expect_identical(fit$ifault, 0L)
    expect_identical(fit$start.status, 0L)
    # size, centres, lengths and criterion all agree with the labels
    y <- unit_rows(g$x)
    expect_identical(fit$size, tabulate(fit$cluster, 4))
    means <- t(vapply(1:4, function(L) colMeans(y[fit$cluster == L, , drop = FALSE]),
                      numeric(6)))
    expect_equal(fit$rbar, sqrt(rowSums(means^2)), tolerance = 1e-12)
    expect_equal(unname(fit$centers), unit_rows(means), tolerance = 1e-12)
    expect_equal(fit$criterion, sum((y - means[fit$cluster, ])^2), tolerance = 1e-12)
    expect_identical(fitted(fit, "classes"), fit$cluster)
    expect_equal(unname(fitted(fit)), unname(fit$centers[fit$cluster, ]))
    expect_output(print(fit), "sizes 30, 30, 30, 30")
})

test_that("the fit carries the names of x and a data frame gives the same fit", {
    g <- axis_groups(10)
    x <- g$x
    dimnames(x) <- list(paste0("obs", seq_len(nrow(x))), paste0("v", 1:5))
    set.seed(3); fit <- quietly(orvane(x, 3))
    set.seed(3); fit_df <- quietly(orvane(as.data.frame(x), 3))
    expect_identical(names(fit$cluster), rownames(x))
    expect_identical(dimnames(fit$centers), list(c("1", "2", "3"), colnames(x)))
    expect_identical(fit_df$cluster, fit$cluster)
    expect_identical(fit_df$centers, fit$centers)
    expect_identical(fit$n, 30L)
    expect_identical(fit$p, 5L)
})

test_that("only the directions of the rows matter, whatever their lengths", {
    g <- axis_groups(8)
    # powers of two keep the scaled rows exact, including lengths whose
    # squares underflow or overflow
    scale <- 2^c(-1000, -600, -1, 0, 3, 600, 1000)[rep_len(1:7, nrow(g$x))]
    set.seed(9); ref <- quietly(orvane(g$x, 3))
    set.seed(9); fit <- quietly(orvane(g$x * scale, 3))
    expect_identical(fit$cluster, ref$cluster)
    expect_equal(fit$centers, ref$centers, tolerance = 1e-14)
    expect_equal(fit$rbar, ref$rbar, tolerance = 1e-14)
    # integer data are scaled the same way as doubles
    xi <- matrix(c(3L, 4L, 1L, 0L, 1L, 2L, 0L, 1L, 5L, 6L, 7L, 1L), 6)
    set.seed(2); fi <- quietly(orvane(xi, 2))
    set.seed(2); fd <- quietly(orvane(xi + 0, 2))
    expect_identical(fi$cluster, fd$cluster)
    expect_equal(rowSums(fi$centers^2), c(`1` = 1, `2` = 1))
})

test_that("a row just over 100 ulps from unit length gets every row scaled as R scales it", {
    # Rows within 100 ulps of unit length are used as they are only when all
    # are.  The row over it is one whose squares, summed in plain double
    # arithmetic, come out within 100 ulps while R's extended sums put it
    # above: a copy that trusted plain sums would keep every row unscaled.
    eps <- .Machine$double.eps
    double_sum <- function(r) Reduce(`+`, r)
    for (p in c(3L, 50L, 150L)) {
        set.seed(p)
        x <- unit_rows(matrix(rnorm(400 * p), 400))
        over <- x * sqrt(1 + runif(400, 100, 101.5) * eps)
        off <- (rowSums(over^2) - 1) / eps
        plain <- (apply(over^2, 1, double_sum) - 1) / eps
        pick <- which(off > 100 & plain <= 100)[1]
        expect_false(is.na(pick), info = paste("p =", p))
        x[pick, ] <- over[pick, ]
        scaled <- unit_rows(x)
        expect_false(identical(scaled, x))
        set.seed(1); fit <- orvane(x, 4, threads = 1)
        set.seed(1); ref <- orvane(scaled, 4, threads = 1)
        expect_identical(fit$centers, ref$centers, info = paste("p =", p))
    }
})

test_that("x is never modified", {
    x <- axis_groups(10)$x * 7
    dimnames(x) <- list(NULL, letters[1:5])
    xi <- matrix(1:40, 10)
    df <- as.data.frame(x)
    keep <- list(x, xi, df)
    set.seed(1)
    quietly(orvane(x, 3)); quietly(orvane(xi, 2)); quietly(orvane(df, 3))
    expect_identical(list(x, xi, df), keep)
})

test_that("fits are reproducible under set.seed", {
    # overlapping groups, so that different starts give different fits
    g <- axis_groups(40, g = 3, p = 3, sd = 0.6, seed = 5)
    # the generator is left in the same state too (the same draws were made)
    fits <- lapply(1:2, function(i) {
        set.seed(11)
        fit <- quietly(orvane(g$x, 5, nstart = 2))
        fit$call <- NULL
        c(fit, list(after = .Random.seed))
    })
    expect_identical(fits[[1]], fits[[2]])
})

test_that("one cluster draws no random number", {
    x <- axis_groups(5)$x
    y <- unit_rows(x)
    set.seed(7)
    seed <- .Random.seed
    fit <- quietly(orvane(x, 1, nstart = 5))
    expect_identical(.Random.seed, seed)
    expect_identical(fit$cluster, rep(1L, 15))
    expect_identical(fit$size, 15L)
    expect_equal(fit$rbar, sqrt(sum(colMeans(y)^2)), tolerance = 1e-12)
    expect_equal(drop(fit$centers), colMeans(y) / fit$rbar, tolerance = 1e-12)
    expect_true(fit$converged)
    # ... and does not create the generator's state when there is none
    rm(".Random.seed", envir = globalenv())
    quietly(orvane(x, 1))
    expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
})

test_that("an iteration limit of 0 keeps the closest-centre assignment to the start", {
    g <- axis_groups(15, g = 3, p = 4, sd = 0.7, seed = 8)
    y <- unit_rows(g$x)
    # The dispersion rule assigns every row to the closest unit mean of the
    # selected start; no iteration means no convergence, for every k.
    for (k in c(2, 3, 5)) {
        set.seed(100 + k)
        start <- replay_starts(y, k, nstart = 1)
        expected <- closest(y, unit_means(y, start$labels, k)) + 1L
        set.seed(100 + k)
        expect_warning(fit <- quietly(orvane(g$x, k, nstart = 1, iter.max = 0,
                                             rule = "dispersion")),
                       "did not converge in 0 iterations")
        expect_identical(fit$ifault, 2L)
        expect_false(fit$converged)
        expect_identical(unname(fit$cluster), expected)
    }
})

test_that("the labelling entry counts thrown-away starts in random.seed", {
    a <- c(1, 0); b <- c(0, 1)
    x <- rbind(a, a, b)
    seed <- Find(function(s) { set.seed(s); replay_starts(x, 2, 4)$thrown >= 2 }, 1:100)
    set.seed(seed)
    thrown <- replay_starts(x, 2, 4)$thrown
    in_temp_dir({
        # a missing file is created and then counted in
        set.seed(seed)
        labels <- quietly(r_orvane(x, 2, 4, 10))$labels
        expect_identical(readLines("random.seed"), sprintf("%d %d", thrown, thrown))
        expect_identical(labels[1], labels[2])
        expect_false(labels[1] == labels[3])
        # an existing file's counters grow by one per thrown start
        writeLines("7 7", "random.seed")
        set.seed(seed)
        quietly(r_orvane(x, 2, 4, 10))
        expect_identical(readBin("random.seed", "raw", 100),
                         charToRaw(sprintf("%d %d\n", 7 + thrown, 7 + thrown)))
    })
})

test_that("R's functions leave no file behind, also when they throw starts away", {
    # Repeated rows make random starts that leave a seed without members;
    # orvane() and orvane_choose_k() draw them again and count them in
    # memory, never in the working or the home directory.
    a <- c(1, 0, 0); b <- c(0, 1, 0); cc <- c(0, 0, 1)
    x <- rbind(a, a, a, a, b, b, cc, cc)
    set.seed(5)
    expect_gt(replay_starts(x, 3, 20)$thrown, 0)
    home <- tempfile("home")
    dir.create(home)
    old_home <- Sys.getenv("HOME")
    on.exit(Sys.setenv(HOME = old_home), add = TRUE)
    Sys.setenv(HOME = home)
    in_temp_dir({
        set.seed(5)
        fit <- quietly(orvane(x, 3, nstart = 20))
        expect_setequal(unname(fit$size), c(4L, 2L, 2L))
        set.seed(5)
        quietly(orvane(x, 3, nstart = 20, rule = "dispersion"))
        if (requireNamespace("Matrix", quietly = TRUE)) {
            set.seed(5)
            quietly(orvane(Matrix::Matrix(x, sparse = TRUE), 3, nstart = 20))
        }
        set.seed(5)
        quietly(suppressWarnings(orvane_choose_k(x, kmax = 3, runs = 2)))
        # a call that fails after throwing starts away: one distinct row
        expect_error(quietly(orvane(rbind(a, a, a, a), 2)), "distinct")
        expect_identical(list.files(all.files = TRUE, no.. = TRUE), character())
    })
    expect_identical(list.files(home, all.files = TRUE, no.. = TRUE), character())
})

test_that("distinct rows never touch random.seed", {
    in_temp_dir({
        set.seed(1)
        quietly(orvane(axis_groups(10)$x, 3))
        expect_false(file.exists("random.seed"))
    })
})
