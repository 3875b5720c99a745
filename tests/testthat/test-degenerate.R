# A cluster is degenerate only when its directions coincide: tight but
# distinct clusters get a finite concentration and a BIC.
test_that("tight clusters are not degenerate, coincident ones are", {
    set.seed(1)
    tight <- diag(3)[rep(1:3, each = 20), ] + rnorm(180, sd = 1e-5)
    ck <- orvane_choose_k(tight, kmax = 4, nstart = 5)
    expect_identical(ck$degenerate[3], 0L)
    expect_identical(attr(ck, "best"), 3L)
    same <- rbind(diag(3)[rep(1:3, each = 20), ], c(1, 1, 0))
    fit <- orvane(same, 4, nstart = 5)
    expect_true(is.na(suppressWarnings(as.numeric(logLik(fit)))))
})
