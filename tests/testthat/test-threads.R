# Threads change the speed of a fit, never the fit; trace only what is
# printed.
test_that("fits are identical for every thread count", {
    data(reuters)
    for (rule in c("criterion", "cosine")) for (start in c("random", "kmeans++")) {
        fits <- lapply(c(1L, 2L, 3L), function(th) {
            set.seed(11)
            orvane(reuters$x, 4, nstart = 6, rule = rule, start = start, threads = th)
        })
        for (f in fits[-1]) expect_identical(f[names(f) != "call"], fits[[1]][names(f) != "call"])
    }
})

test_that("threads and trace are checked", {
    x <- diag(3)[rep(1:3, 5), ] + 0.01
    cases <- list(list(threads = 0), list(threads = NA), list(threads = 1.5),
                  list(threads = "2"), list(trace = NA), list(trace = 3), list(trace = "yes"))
    for (args in cases)
        expect_error(do.call(orvane, c(list(x, 3), args)), names(args))
})

test_that("a fit is quiet unless traced", {
    x <- diag(3)[rep(1:3, 8), ] + rnorm(72, sd = 0.05)
    quiet <- capture.output(fit <- orvane(x, 3), type = "message")
    expect_identical(quiet, character(0))
    loud <- capture.output(fit <- orvane(x, 3, trace = TRUE), type = "message")
    expect_true("Finished Random Starts" %in% loud)
    steps <- capture.output(fit <- orvane(x, 3, nstart = 3, trace = 2), type = "message")
    expect_length(grep("^orvane: start [0-9]+:", steps), 3L)
})

test_that("the default follows the option and the check limit", {
    op <- options(orvane.threads = 3L)
    on.exit(options(op))
    old <- Sys.getenv("_R_CHECK_LIMIT_CORES_", unset = NA)
    on.exit(if (is.na(old)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
            else Sys.setenv("_R_CHECK_LIMIT_CORES_" = old), add = TRUE)
    Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
    expect_identical(orvane_default_threads(), 3L)
    Sys.setenv("_R_CHECK_LIMIT_CORES_" = "TRUE")
    expect_identical(orvane_default_threads(), 2L)
})
