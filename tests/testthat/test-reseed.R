# A start whose closest-centre assignment leaves a cluster empty: the fit
# moves that centre to the farthest row and goes on, and says so.
test_that("fits of well-separated clusters never stop at an empty cluster", {
    make <- function(seed) {
        set.seed(seed)
        diag(3)[rep(1:3, each = 20), ] + rnorm(180, sd = 0.01)
    }
    reseeded <- 0L
    for (seed in 1:60) {
        x <- make(seed)
        for (rule in c("dispersion", "criterion", "cosine")) {
            set.seed(seed)
            fit <- orvane(x, 3, nstart = 1, rule = rule)
            # One start may still end in a local optimum (two seeds in one
            # group); what matters is that the fit ends with k clusters.
            expect_length(fit$size, 3L)
            expect_true(all(fit$size >= 1L))
            expect_true(fit$converged)
            reseeded <- reseeded + fit$reseeded
        }
    }
    # Some of these starts do leave a cluster empty.
    expect_gt(reseeded, 0L)
})

# Exactly k distinct directions, heavily repeated: a start of k distinct
# rows exists and every rule finds one.
test_that("heavily repeated data with exactly k directions are clustered", {
    x <- rbind(matrix(c(1, 0, 0), 998, 3, byrow = TRUE), c(0, 1, 0), c(0, 0, 1))
    for (rule in c("criterion", "cosine", "dispersion")) {
        set.seed(3)
        fit <- orvane(x, 3, nstart = 2, rule = rule)
        expect_identical(sort(fit$size), c(1L, 1L, 998L))
        expect_equal(fit$criterion, 0)
    }
})

# A descent that used cached removal values, stale after a quick-transfer
# step had changed the row's cluster, went round in a cycle from these
# starts; every move now lowers the criterion and the descent ends.
test_that("the exact rules' descents end", {
    data(reuters)
    set.seed(17)
    for (k in 1:9) orvane(reuters$x, k, nstart = 3)
    state <- .Random.seed
    for (threads in c(1L, 4L)) {
        assign(".Random.seed", state, envir = globalenv())
        fit <- orvane(reuters$x, 10, nstart = 3, iter.max = 1000, threads = threads)
        expect_true(fit$converged)
    }
})
