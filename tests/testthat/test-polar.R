# The deterministic start: the singular value decomposition against R's svd,
# polar coordinates and their inverse, and the start = "polar" /
# "polar-projected" choices of orvane().

r_svdd <- function(x)
{
    m <- nrow(x); n <- ncol(x); q <- min(m, n)
    .C("R_svdd", as.double(x), m, n, d = double(q), u = double(m * q),
       v = double(n * q), info = integer(1L), PACKAGE = "orvane")
}

r_polaroid <- function(x)
{
    p <- length(x)
    z <- .C("R_polaroid", p, as.double(x), r = double(1L), theta = double(max(p - 1L, 1L)),
            result = integer(1L), PACKAGE = "orvane")
    list(r = z$r, theta = z$theta[seq_len(max(p - 1L, 0L))], result = z$result)
}

r_euclid <- function(r, theta)
{
    p <- length(theta) + 1L
    .C("R_euclid", p, x = double(p), as.double(r), as.double(theta), PACKAGE = "orvane")$x
}

# Labels (1-based) and status of the start routine alone.
r_jumpstarters <- function(x, k, nstart, polar, projection = 0L)
{
    z <- .C("R_jumpstarters", as.double(x), nrow(x), ncol(x), as.integer(k),
            as.integer(projection), as.integer(polar), as.integer(nstart),
            labels = integer(nrow(x)), status = integer(1L), PACKAGE = "orvane")
    list(labels = z$labels + 1L, status = z$status)
}

test_that("svdd agrees with svd: values, and vectors up to sign", {
    set.seed(11)
    cases <- list(matrix(1:6, 3, 2), matrix(1:6, 2, 3), matrix(rnorm(24), 6, 4),
                  matrix(rnorm(20), 4, 5), matrix(c(3, 0, 4), 1, 3), matrix(rnorm(5), 5, 1))
    for (x in cases) {
        ours <- r_svdd(x)
        ref <- svd(x)
        q <- min(dim(x))
        expect_identical(ours$info, 0L)
        expect_equal(ours$d, ref$d, tolerance = 1e-12)
        u <- matrix(ours$u, nrow(x), q)
        v <- matrix(ours$v, ncol(x), q)
        # A singular pair can flip sign as a whole: u and v together.
        s <- sign(colSums(u * ref$u))
        expect_equal(sweep(u, 2L, s, "*"), ref$u, tolerance = 1e-10)
        expect_equal(sweep(v, 2L, s, "*"), ref$v, tolerance = 1e-10)
        expect_equal(u %*% diag(ours$d, q) %*% t(v), x + 0, tolerance = 1e-12,
                     ignore_attr = TRUE)
    }
})

test_that("svdd of an empty matrix ends in its workspace error", {
    expect_error(.C("R_svdd", double(0), 0L, 3L, d = double(1), u = double(1), v = double(3),
                    info = integer(1L), PACKAGE = "orvane"),
                 "Error allocating LWORK in svdd.", fixed = TRUE)
})

test_that("polaroid gives the angles of the hyperspherical coordinates", {
    cases <- list(
        list(x = c(3, 4), r = 5, theta = acos(0.6), result = 2L),
        list(x = c(3, -4), r = 5, theta = 6.283185307 - acos(0.6), result = 2L),
        list(x = c(0, 0, -1), r = 1, theta = c(pi / 2, 6.283185307 - pi / 2), result = 3L),
        list(x = c(1, 0, 0), r = 1, theta = c(0, 0), result = 2L),
        list(x = c(0, 0, 0), r = 0, theta = c(0, 0), result = 0L))
    for (case in cases) {
        z <- r_polaroid(case$x)
        expect_equal(z$r, case$r)
        expect_equal(z$theta, case$theta, tolerance = 1e-15)
        expect_identical(z$result, case$result)
    }
    expect_equal(r_euclid(2, pi / 2), c(2 * cos(pi / 2), 2))
})

test_that("euclid reverses polaroid, and the angles follow their definition", {
    set.seed(3)
    for (p in 2:6) for (rep in 1:10) {
        x <- rnorm(p, sd = 2)
        z <- r_polaroid(x)
        expect_identical(z$result, p)
        tails <- rev(cumsum(rev(x^2)))[-p]
        want <- acos(x[-p] / sqrt(tails))
        if (x[p] < 0) want[p - 1L] <- 6.283185307 - want[p - 1L]
        expect_equal(z$theta, want, tolerance = 1e-10)
        expect_equal(r_euclid(z$r, z$theta), x, tolerance = 1e-9)
    }
})

test_that("the polar starts separate well separated groups", {
    g <- axis_groups(12, g = 3, p = 4, sd = 0.05, seed = 2)
    for (start in c("polar", "polar-projected")) {
        fit <- in_temp_dir(quietly({ set.seed(5); orvane(g$x, 3, nstart = 2, start = start) }))
        expect_identical(fit$start, start)
        expect_identical(fit$start.status, 0L)
        expect_true(same_partition(fit$cluster, g$group))
    }
    # The deterministic start on its own needs no random number.
    seed <- { set.seed(9); .Random.seed }
    det <- in_temp_dir(quietly(r_jumpstarters(unit_rows(g$x), 3, nstart = 0, polar = 1)))
    expect_identical(.Random.seed, seed)
    expect_identical(det$status, 0L)
    expect_true(same_partition(det$labels, g$group))
})

test_that("a polar start that ties the best random start leaves it in place", {
    # Groups of identical directions: a random start with a seed in each group
    # scores exactly 0, and so does the deterministic partition, whose unit
    # means are those directions.  Only a strictly lower score replaces the
    # random start, so the random numbering of the groups is kept.
    x <- rbind(c(1, 0), c(0, 1), c(-1, 0))[rep(1:3, 4), ]
    det <- quietly(r_jumpstarters(x, 3, nstart = 0, polar = 1))
    expect_identical(det$status, 0L)
    fits <- in_temp_dir(quietly(lapply(c("random", "polar"), function(start) {
        set.seed(4)
        orvane(x, 3, nstart = 5, start = start)
    })))
    expect_identical(fits[[2]]$start.status, 0L)
    expect_true(same_partition(fits[[1]]$cluster, det$labels))
    expect_false(identical(fits[[1]]$cluster, det$labels))  # the two numberings differ ...
    expect_identical(fits[[2]]$cluster, fits[[1]]$cluster)   # ... and the random one stayed
    expect_identical(fits[[2]]$centers, fits[[1]]$centers)
})

test_that("a polar start that scores strictly lower replaces the random start", {
    # Spread groups on the circle: a seed, being one of the observations,
    # scores worse than its group's unit mean, so the deterministic labelling
    # (in its own numbering) replaces a random start of the same partition.
    set.seed(6)
    a <- rep(c(0.5, 2.5, 4.5), each = 10) + rnorm(30, sd = 0.15)
    x <- cbind(cos(a), sin(a))
    det <- quietly(r_jumpstarters(x, 3, nstart = 0, polar = 1))
    expect_true(same_partition(det$labels, rep(1:3, each = 10)))
    rnd <- in_temp_dir(quietly({ set.seed(2); r_jumpstarters(x, 3, nstart = 1, polar = 0) }))
    both <- in_temp_dir(quietly({ set.seed(2); r_jumpstarters(x, 3, nstart = 1, polar = 1) }))
    expect_true(same_partition(rnd$labels, det$labels))
    expect_false(identical(rnd$labels, det$labels))
    expect_identical(both$status, 0L)
    expect_identical(both$labels, det$labels)
})

test_that("a polar start that cannot be formed keeps the random start, with a warning", {
    # 32 coordinates give 31 angles and a grid of 2^31 points: orvane() does
    # not attempt a grid beyond 2^24 points (the grid partition itself would
    # refuse one beyond a 32-bit index), and the random start stands.
    set.seed(8)
    x <- matrix(rnorm(40 * 32), 40, 32)
    rnd <- in_temp_dir(quietly({ set.seed(1); orvane(x, 2, nstart = 3) }))
    expect_warning(out <- in_temp_dir(with_console({
        set.seed(1)
        orvane(x, 2, nstart = 3, start = "polar")
    })), "the polar start would need a grid of 2.15e\\+09 points \\(more than 2\\^24\\)")
    expect_identical(out$value$start.status, 1L)
    expect_identical(out$value$cluster, rnd$cluster)

    # Two coordinates leave no angle once projected.
    y <- unit_rows(matrix(rnorm(20), 10, 2))
    expect_warning(fit <- in_temp_dir(quietly({ set.seed(1); orvane(y, 2, start = "polar-projected") })),
                   "polar start could not be formed")
    expect_identical(fit$start.status, 1L)
})
