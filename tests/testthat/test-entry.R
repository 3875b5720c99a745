# The two compiled entry points: the labelling-only one and the one behind
# orvane(), which also returns centres, sizes, lengths and fault codes.  Both
# run the dispersion rule, so orvane() is asked for that rule here.

test_that("both entry points give the same labels from the same seed", {
    g <- axis_groups(12, g = 3, p = 4, sd = 0.5, seed = 4)
    y <- unit_rows(g$x)
    cases <- list(c(k = 1, nstart = 3, iter = 100), c(k = 2, nstart = 1, iter = 100),
                  c(k = 3, nstart = 10, iter = 100), c(k = 6, nstart = 4, iter = 100),
                  c(k = 4, nstart = 2, iter = 0))
    for (case in cases) {
        set.seed(20)
        z <- quietly(r_orvane(y, case[["k"]], case[["nstart"]], case[["iter"]]))
        after_entry <- .Random.seed
        set.seed(20)
        fit <- suppressWarnings(quietly(orvane(g$x, case[["k"]], nstart = case[["nstart"]],
                                               iter.max = case[["iter"]], rule = "dispersion")))
        expect_identical(unname(fit$cluster), z$labels + 1L)
        expect_identical(.Random.seed, after_entry)
        # the labelling-only entry point leaves its data untouched
        expect_identical(z[[1]], as.double(y))
    }
})

test_that("the fit entry point reports 0-based labels and its run status", {
    y <- unit_rows(axis_groups(10, g = 3, p = 4)$x)
    fit_entry <- function(x, k)
        .C("R_orvane_fit", as.double(x), nrow(x), ncol(x), as.integer(k), 5L, 50L, 0L, 0L,
           labels = integer(nrow(x)), centers = double(k * ncol(x)),
           sizes = integer(k), rbar = double(k), ifault = -9L, status = -9L,
           PACKAGE = "orvane")
    set.seed(5)
    z <- quietly(fit_entry(y, 3L))
    expect_identical(c(z$status, z$ifault), c(0L, 0L))
    expect_setequal(z$labels, 0:2)
    # orvane() reaches the same run through the .Call form of this entry
    set.seed(5)
    fit <- quietly(orvane(y, 3L, nstart = 5L, iter.max = 50L, rule = "dispersion"))
    expect_identical(unname(fit$cluster), z$labels + 1L)
    expect_equal(unname(fit$centers), matrix(z$centers, 3L), tolerance = 0)
    expect_identical(fit$rbar, z$rbar)
    # fewer distinct rows than clusters: a status, not a hang
    a <- c(1, 0, 0); b <- c(0, 1, 0)
    in_temp_dir({
        z <- quietly(fit_entry(rbind(a, a, a, b), 3L))
        expect_identical(z$status, -2L)
    })
})

test_that("every status and fault code of the library has one row in the R table", {
    codes <- orvane:::orvane_codes()
    rows <- orvane:::orvane_outcome_rows
    reported <- names(codes)[startsWith(names(codes), "status_") | startsWith(names(codes), "ifault_")]
    expect_setequal(rows$name, reported)
    expect_false(anyDuplicated(rows$name) > 0)
    expect_true(all(rows$fill %in% c("", "k", "iter.max")))
    expect_true(all(rows$action %in% c("none", "warning", "error", "interrupt")))
    # the codes the R layer sends exist, and no two of a kind share a value
    for (kind in c("status_", "ifault_", "row_", "start_", "rule_")) {
        of_kind <- codes[startsWith(names(codes), kind)]
        expect_false(anyDuplicated(of_kind) > 0, info = kind)
    }
    expect_true(all(paste0("start_", c("random", "polar", "polar_projected", "spread", "given"))
                    %in% names(codes)))
    # a status the R layer never expects still gives a clear error
    expect_error(orvane:::orvane_signal_outcome(codes[["status_dense_only"]], 0L, 2L, 10L),
                 "sparse data are fitted by")
    expect_error(orvane:::orvane_signal_outcome(-99L, 0L, 2L, 10L), "unknown status code -99")
    expect_warning(orvane:::orvane_signal_outcome(0L, codes[["ifault_iterlimit"]], 2L, 1L),
                   "did not converge in 1 iteration \\(")
    expect_error(orvane:::orvane_signal_outcome(0L, codes[["ifault_empty"]], 2L, 1L, given = TRUE),
                 "given centres")
    expect_error(orvane:::orvane_signal_outcome(codes[["status_noseeds"]], 0L, 3L, 1L),
                 class = "orvane_too_few_directions")
})

test_that("a fit of an exact rule reports the library's own criterion", {
    g <- axis_groups(20, g = 3, p = 4, sd = 0.5, seed = 3)
    u <- unit_rows(g$x)
    for (rule in c("criterion", "cosine")) {
        fit <- in_temp_dir(quietly({ set.seed(2); orvane(g$x, 3, nstart = 3, rule = rule) }))
        S <- rowsum(u, fit$cluster)
        m <- as.vector(table(fit$cluster))
        expect_equal(fit$criterion, sum(m - rowSums(S^2) / m), tolerance = 1e-12, info = rule)
        expect_equal(fit$cosine, sum(sqrt(rowSums(S^2))), tolerance = 1e-12, info = rule)
    }
})
