# Fits over rows held by the workers of a socket cluster on this machine.

# A socket cluster of n local workers that find this package (at most two
# where R CMD check limits the processes a test may start), or a skip where
# none can be started.
shard_cluster <- function(n)
{
    skip_on_cran()
    limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_")
    if (nzchar(limit) && !identical(tolower(limit), "false")) n <- min(n, 2L)
    # R CMD check names a startup file in R_TESTS that workers, started in
    # another directory, would fail to read
    tests <- Sys.getenv("R_TESTS", unset = NA)
    if (!is.na(tests)) {
        Sys.unsetenv("R_TESTS")
        on.exit(Sys.setenv(R_TESTS = tests))
    }
    cl <- tryCatch(parallel::makePSOCKcluster(n), error = function(e) e)
    if (inherits(cl, "error"))
        skip(paste("no socket cluster can be started here:", conditionMessage(cl)))
    cl
}
stop_cluster <- function(cl)
{
    try(parallel::stopCluster(cl), silent = TRUE)
    # the connections of workers that could not be told to stop
    for (node in cl) try(close(node$con), silent = TRUE)
}

# Overlapping groups of directions, where moves made on several workers at
# once can undo each other: g noisy directions in p coordinates.
overlapping_rows <- function(n, p = 5, g = 6, sd = 0.6, seed = 7)
{
    old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
    on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
            else assign(".Random.seed", old, envir = globalenv()))
    set.seed(seed)
    mu <- matrix(rnorm(g * p), g, p)
    mu[sample(g, n, TRUE), ] + matrix(rnorm(n * p, sd = sd), n, p)
}

sparse_rows <- function(n, p = 30, seed = 3)
{
    old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
    on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
            else assign(".Random.seed", old, envir = globalenv()))
    set.seed(seed)
    x <- Matrix::rsparsematrix(n, p, 0.1)
    x[cbind(seq_len(n), sample(p, n, TRUE))] <- 1  # no empty row
    x
}

# The best gain of moving one row to another cluster, over every row and
# cluster, by the rule's criterion computed afresh (no cluster emptied):
# positive when some single move improves the fit.
best_single_move <- function(u, labels, k, rule)
{
    S <- rowsum(u, labels, reorder = TRUE)
    m <- tabulate(labels, k)
    value <- function(s2, size) if (rule == "cosine") sqrt(s2) else -(size - s2 / size)
    best <- -Inf
    for (i in seq_len(nrow(u))) {
        a <- labels[i]
        if (m[a] == 1L) next
        x <- u[i, ]
        out <- value(sum((S[a, ] - x)^2), m[a] - 1) - value(sum(S[a, ]^2), m[a])
        for (b in setdiff(seq_len(k), a)) {
            gain <- out + value(sum((S[b, ] + x)^2), m[b] + 1) - value(sum(S[b, ]^2), m[b])
            best <- max(best, gain)
        }
    }
    best
}

test_that("fits over dense and sparse shards are local optima, as good as one process's, and repeatable", {
    cl <- shard_cluster(3)
    on.exit(stop_cluster(cl), add = TRUE)
    cases <- list(
        list(name = "dense criterion", x = overlapping_rows(900), rule = "criterion",
             start = "random", k = 6),
        list(name = "dense cosine", x = overlapping_rows(900), rule = "cosine",
             start = "random", k = 6),
        list(name = "dense kmeans++", x = overlapping_rows(900), rule = "criterion",
             start = "kmeans++", k = 6),
        list(name = "sparse criterion", x = sparse_rows(600), rule = "criterion",
             start = "random", k = 5),
        list(name = "sparse kmeans++ cosine", x = sparse_rows(600), rule = "cosine",
             start = "kmeans++", k = 5))
    redone <- 0L
    for (case in cases) {
        sh <- orvane_shards(cl, case$x)
        expect_equal(sh$n, nrow(case$x), info = case$name)
        expect_equal(sum(sh$rows), nrow(case$x), info = case$name)
        set.seed(11)
        fit <- orvane(sh, k = case$k, nstart = 4, start = case$start, rule = case$rule)
        labels <- fitted(fit, "classes")
        set.seed(11)
        again <- orvane(sh, k = case$k, nstart = 4, start = case$start, rule = case$rule)
        expect_true(fit$converged, info = case$name)
        expect_identical(fit$centers, again$centers, info = case$name)
        expect_identical(labels, fitted(again, "classes"), info = case$name)
        expect_equal(tabulate(labels, case$k), fit$size, info = case$name)
        u <- as.matrix(orvane:::orvane_checked_rows(case$x, "x"))
        # no single transfer improves the criterion against the final state
        expect_lt(best_single_move(u, labels, case$k, case$rule), 1e-9)
        # the reported criterion is that of the gathered labels
        S <- rowsum(u, labels, reorder = TRUE)
        own <- if (case$rule == "cosine") sum(sqrt(rowSums(S^2)))
               else sum(fit$size - rowSums(S^2) / fit$size)
        expect_equal(if (case$rule == "cosine") fit$cosine else fit$criterion, own,
                     tolerance = 1e-10, info = case$name)
        # over seeds, at equal starts, no worse than fits in one process
        # (the median of the criterion to minimise)
        over_seeds <- function(data) vapply(1:15, function(s) {
            set.seed(s)
            f <- orvane(data, k = case$k, nstart = 4, start = case$start, rule = case$rule)
            if (case$rule == "cosine") -f$cosine else f$criterion
        }, 0)
        expect_lte(median(over_seeds(sh)), median(over_seeds(case$x)) + 1e-9)
        # labels predicted on the workers are those of the mean directions
        expect_identical(predict(fit, sh), predict(fit, case$x))
        held <- predict(fit, sh, gather = FALSE)
        expect_s3_class(held, "orvane_shard_labels")
        expect_identical(as.integer(held), predict(fit, case$x))
        redone <- redone + sum(vapply(1:4, function(s) {
            set.seed(s)
            orvane(sh, k = case$k, nstart = 1, rule = case$rule)$rounds.redone
        }, 0L))
    }
    # some rounds over these overlapping rows had to be made again one
    # worker after another: that path ran
    expect_gt(redone, 0L)
})

test_that("random starts draw the seeds that a fit in one process draws", {
    cl <- shard_cluster(3)
    on.exit(stop_cluster(cl), add = TRUE)
    # With no iteration a fit is the assignment to its best start: equal
    # sizes and criterion show equal seeds.  Repeated rows make starts that
    # are thrown away and drawn again.
    repeated <- overlapping_rows(8, g = 8)[rep(1:8, 60), ]
    cases <- list(list(name = "dense", x = overlapping_rows(700), k = 7),
                  list(name = "repeated rows", x = repeated, k = 6),
                  list(name = "sparse", x = sparse_rows(500), k = 6))
    for (case in cases) {
        sh <- orvane_shards(cl, case$x)
        for (seed in 1:3) {
            set.seed(seed)
            ours <- suppressWarnings(orvane(sh, k = case$k, nstart = 3, iter.max = 0))
            after_ours <- runif(1)
            set.seed(seed)
            one <- suppressWarnings(orvane(case$x, k = case$k, nstart = 3, iter.max = 0))
            after_one <- runif(1)
            expect_identical(ours$size, one$size, info = case$name)
            expect_equal(ours$criterion, one$criterion, tolerance = 1e-12, info = case$name)
            expect_identical(after_ours, after_one, info = case$name)
        }
    }
})

test_that("given centres, one cluster, and what the shards refuse", {
    cl <- shard_cluster(2)
    on.exit(stop_cluster(cl), add = TRUE)
    x <- overlapping_rows(400)
    sh <- orvane_shards(cl, x)
    expect_output(print(sh), "400 dense rows in 5 coordinates on 2 workers")
    centres <- x[c(1, 50, 100, 150), ]
    fit <- orvane(sh, centers = centres)
    expect_identical(fit$start, "given")
    expect_lt(best_single_move(unit_rows(x), fitted(fit, "classes"), 4, "criterion"), 1e-9)
    # the workers keep the labels of the last fit only
    later <- orvane(sh, centers = centres[1:3, ])
    expect_error(fitted(fit, "classes"), "replaced by those of a later fit")
    expect_identical(predict(fit, sh), predict(fit, x))
    expect_identical(fitted(later, "classes"), predict(later, x))
    one <- orvane(sh, k = 1)
    expect_equal(one$size, 400L)
    expect_equal(one$criterion, orvane(x, k = 1)$criterion, tolerance = 1e-12)
    expect_identical(fitted(one, "classes"), rep(1L, 400))
    expect_error(orvane(sh, k = 3, rule = "dispersion"), "not available for shards")
    expect_error(orvane(sh, k = 3, weights = rep(1, 400)), "case weights are not available")
    expect_error(orvane(sh, k = 3, start = "polar"), "needs every row in one process")
    expect_error(orvane(sh, k = 400), "'k' must satisfy")
    expect_error(orvane(sh, k = 3, centers = centres), "number of rows of 'centers'")
    # the seeding passes on several threads a worker give the same fit
    wide <- orvane_shards(cl, overlapping_rows(6000, p = 20))
    by_threads <- lapply(c(1, 4), function(threads) {
        set.seed(5)
        orvane(wide, k = 6, nstart = 2, start = "kmeans++", threads = threads)$centers
    })
    expect_identical(by_threads[[1]], by_threads[[2]])
    # too few distinct directions for k
    expect_error(orvane(orvane_shards(cl, x[rep(1:3, 20), ]), k = 4),
                 class = "orvane_too_few_directions")
})

test_that("a worker that fails or disconnects ends the fit with an error naming it", {
    cl <- shard_cluster(3)
    on.exit(stop_cluster(cl), add = TRUE)
    last <- length(cl)
    x <- overlapping_rows(600)
    # a loader that fails on one worker
    load <- function(index, count) {
        if (index == 2L) stop("cannot read shard 2")
        matrix(runif(50), 10, 5)
    }
    expect_error(orvane_shards(cl, load), "worker 2 failed: cannot read shard 2")
    # shards must agree on their columns, and every worker needs a row
    load <- function(index, count) matrix(runif(40 * (4 + (index == count))), 40)
    expect_error(orvane_shards(cl, load), sprintf("worker %d holds rows of 5 coordinates", last))
    expect_error(orvane_shards(cl, x[seq_len(last - 1L), , drop = FALSE]),
                 sprintf("fewer than the %d workers", last))
    load <- function(index, count) {
        m <- matrix(runif(40), 10)
        if (index == 2L) Matrix::Matrix(m, sparse = TRUE) else m
    }
    expect_error(orvane_shards(cl, load), "worker 2 holds sparse rows, worker 1 dense rows")
    expect_error(orvane_shards(cl), "give either 'load'")
    # rows that cannot be scaled are named by their row in the whole data
    bad <- x
    bad[450, 2] <- NA
    expect_error(orvane_shards(cl, bad), "row 450\\)")
    # every worker loads its own rows
    load <- function(index, count) {
        set.seed(index)
        matrix(rnorm(200 * 5), 200, 5)
    }
    held <- orvane_shards(cl, load)
    expect_identical(held$rows, rep(200L, last))
    sh <- orvane_shards(cl, x)
    pids <- unlist(parallel::clusterCall(cl, Sys.getpid))
    # the last worker is killed while fits run one after another: one of
    # them is cut off in the middle
    system(sprintf("sleep 0.5; kill -9 %d", pids[last]), wait = FALSE)
    ended <- NULL
    for (attempt in 1:400) {
        ended <- tryCatch({
            orvane(sh, k = 6, nstart = 3)
            NULL
        }, error = function(e) e)
        if (!is.null(ended)) break
    }
    expect_s3_class(ended, "error")
    expect_match(conditionMessage(ended), sprintf("worker %d of the cluster failed", last))
    # the session goes on
    fit <- orvane(x, k = 4, nstart = 2)
    expect_true(fit$converged)
})

test_that("a worker refuses a sparse store whose slots would read outside its entries", {
    centres <- rbind(c(1, 0, 0), c(0, 1, 0))
    good <- list(ptr = c(0L, 1L, 2L, 3L), col = c(0L, 1L, 2L), val = c(1, 1, 1), n = 3L, p = 3L)
    z <- .Call(orvane:::C_R_orvane_shard_assign, good, t(centres), orvane:::orvane_code("rule_criterion"))
    expect_identical(z[[1L]][1:2], c(0L, 1L))
    cases <- list(column_beyond_p = list(col = c(0L, 1L, 7L)),
                  decreasing_offsets = list(ptr = c(0L, 2L, 1L, 3L)),
                  columns_not_increasing = list(ptr = c(0L, 2L, 2L, 3L), col = c(1L, 0L, 2L)))
    for (name in names(cases)) {
        bad <- utils::modifyList(good, cases[[name]])
        expect_error(.Call(orvane:::C_R_orvane_shard_assign, bad, t(centres),
                           orvane:::orvane_code("rule_criterion")),
                     "offsets and columns of a sparse shard do not fit", info = name)
    }
})

test_that("a worker scales its rows as a fit in one process does, faults included", {
    set.seed(4)
    x <- matrix(rnorm(40 * 6), 40, 6)
    counts <- round(x * 10)
    storage.mode(counts) <- "integer"
    cases <- list(doubles = x, integers = counts, logical = x > 0,
                  unit_rows_kept = unit_rows(x),
                  tiny_and_huge = rbind(c(1e-200, 2e-200), c(1e200, 3e200), c(0.6, 0.8)),
                  not_finite = rbind(c(1, 2), c(0, 0), c(1, NA), c(Inf, 1)),
                  zero_rows = rbind(c(1, 2), c(0, 0), c(3, 4), c(0, 0)),
                  integer_na = matrix(c(1L, NA, 2L, 3L), 2, 2))
    for (name in names(cases)) {
        worker <- .Call(orvane:::C_R_orvane_shard_unit_rows, cases[[name]])
        fit <- .Call(orvane:::C_R_orvane_unit_rows_call, cases[[name]])
        expect_identical(worker$row.fault, fit$row.fault, info = name)
        expect_identical(worker$bad.rows, fit$bad.rows, info = name)
        if (fit$row.fault == orvane:::orvane_code("row_fine"))
            expect_identical(t(worker$rows), fit$rows, info = name)
    }
})
