# What plot() of a fit draws: the side of the sphere it shows, the colours
# of the mean directions, the clusters' hulls and translucent points on
# large data.

# Draws the plot of code into a temporary png device and returns what was
# drawn: the graphics operations in order, each a list of its name and
# arguments, with the value of code.
drawn <- function(code)
{
    file <- tempfile(fileext = ".png")
    grDevices::png(file, 600, 600)
    on.exit({ grDevices::dev.off(); unlink(file) })
    grDevices::dev.control("enable")
    value <- force(code)
    ops <- grDevices::recordPlot()[[1]]
    list(value = value, ops = lapply(ops, function(op) {
        what <- op[[2]][[1]]
        list(name = if (is.list(what)) what$name else as.character(what)[1],
             args = as.list(op[[2]])[-1])
    }))
}
of_kind <- function(d, name) Filter(function(op) op$name == name, d$ops)
# The point sets drawn with symbol pch; their arguments are xy, type, pch,
# lty, col, bg, cex and lwd.
points_of <- function(d, pch)
    Filter(function(op) op$name == "C_plotXY" && length(op$args[[3]]) > 0L &&
               all(op$args[[3]] == pch), d$ops)

# Directions around the given means (one row each), m per mean.
around <- function(means, m, sd, seed)
{
    set.seed(seed)
    x <- means[rep(seq_len(nrow(means)), each = m), , drop = FALSE]
    x <- x / sqrt(rowSums(x^2)) + matrix(rnorm(length(x), sd = sd), nrow(x))
    x / sqrt(rowSums(x^2))
}

test_that("the sphere is seen from the side that shows most mean directions", {
    cases <- list(
        # four clusters below the equator: seen from +z (the old default)
        # one of them is behind the globe
        list(what = "below the equator", shown = 4L,
             means = rbind(c(1, 0, -0.6), c(0, 1, -0.6), c(-1, -1, -0.5), c(0.3, -1, -1.5))),
        # a cluster on each side of every axis: no view shows more than three
        list(what = "both ends of every axis", shown = 3L, means = rbind(diag(3), -diag(3))),
        # around one direction off the axes
        list(what = "one direction", shown = 1L, means = rbind(c(1, -2, 0.5))))
    for (cs in cases) {
        k <- nrow(cs$means)
        x <- around(cs$means, 40, 0.15, seed = 1)
        fit <- quietly(orvane(x, centers = cs$means))
        seed <- .Random.seed
        d <- drawn(plot(fit, x))
        expect_identical(.Random.seed, seed, info = cs$what)
        view <- d$value$view
        expect_equal(sum(view^2), 1, info = cs$what)
        front <- drop(fit$centers %*% view) >= 0.1
        expect_identical(sum(front), cs$shown, info = cs$what)
        expect_identical(d$value$near, drop(x %*% view) >= 0, info = cs$what)
        # the chosen view is the one drawn, and the same every time
        expect_identical(drawn(plot(fit, x))$value$view, view, info = cs$what)
        expect_equal(drawn(plot(fit, x, view = view))$value$points, d$value$points,
                     info = cs$what)
    }
    # the first case from +z hides a mean direction
    x <- around(cases[[1]]$means, 40, 0.15, seed = 1)
    fit <- quietly(orvane(x, centers = cases[[1]]$means))
    expect_lt(sum(fit$centers[, 3] >= 0.1), 4L)
    # an axis view is taken when it shows as much: here -z
    means <- rbind(c(0.4, 0, -1), c(-0.3, 0.3, -1), c(0, -0.4, -1))
    x <- around(means, 30, 0.05, seed = 2)
    fit <- quietly(orvane(x, centers = means))
    d <- drawn(plot(fit, x))
    expect_identical(d$value$view, c(0, 0, -1))
    expect_match(of_kind(d, "C_title")[[1]]$args[[1]], "seen from -x3$")
})

test_that("mean directions keep their cluster's colour on either side of the sphere", {
    means <- rbind(diag(3), -diag(3))
    x <- around(means, 30, 0.15, seed = 3)
    fit <- quietly(orvane(x, centers = means))
    for (view in list(NULL, "z", c(1, 2, 2))) {
        d <- drawn(plot(fit, x, view = view))
        diamonds <- points_of(d, 23)
        expect_length(diamonds, 1L)
        # the fill (bg) of every diamond is its cluster's colour, whatever its side
        expect_identical(diamonds[[1]]$args[[6]], orvane:::orvane_cluster_colours(6))
    }
})

test_that("the default colours are the Okabe-Ito set, distinct up to 8 clusters", {
    okabe_ito <- toupper(unname(grDevices::palette.colors(9, "Okabe-Ito")))
    for (k in 1:8) {
        col <- orvane:::orvane_cluster_colours(k)
        expect_length(unique(col), k)
        expect_true(all(toupper(col) %in% okabe_ito), info = paste("k =", k))
    }
    # grey, close to black and the sky blue for colour-blind eyes, is not used
    expect_false("#999999" %in% toupper(orvane:::orvane_cluster_colours(8)))
    expect_length(unique(orvane:::orvane_cluster_colours(12)), 12L)
})

test_that("hull = TRUE outlines every cluster by the convex hull of its points", {
    data(reuters, package = "orvane", envir = environment())
    planar <- around(rbind(c(1, 0), c(-0.5, 0.8), c(-0.4, -0.9)), 40, 0.3, seed = 4)
    sphere_means <- rbind(diag(3), -diag(3))
    sphere <- around(sphere_means, 30, 0.2, seed = 5)
    cases <- list(
        list(what = "circle", x = planar, fit = quietly(orvane(planar, centers = rbind(c(1, 0), c(-0.5, 0.8), c(-0.4, -0.9))))),
        list(what = "sphere", x = sphere, fit = quietly(orvane(sphere, centers = sphere_means))),
        list(what = "plane", x = reuters$x,
             fit = in_temp_dir(quietly({ set.seed(1); orvane(reuters$x, 3, nstart = 5) }))),
        list(what = "plane, sparse", x = Matrix::Matrix(reuters$x, sparse = TRUE),
             fit = in_temp_dir(quietly({ set.seed(1); orvane(reuters$x, 3, nstart = 5) }))))
    for (cs in cases) {
        fit <- cs$fit
        k <- length(fit$size)
        expect_length(of_kind(drawn(plot(fit, cs$x)), "C_polygon"), 0L)
        d <- drawn(plot(fit, cs$x, hull = TRUE))
        pts <- d$value$points
        near <- d$value$near
        outlined <- which(vapply(seq_len(k), function(j) sum(fit$cluster == j & near) >= 3L, NA))
        polygons <- of_kind(d, "C_polygon")
        expect_length(polygons, length(outlined))
        col <- orvane:::orvane_cluster_colours(k)
        for (q in seq_along(polygons)) {
            j <- outlined[q]
            info <- sprintf("%s, cluster %d", cs$what, j)
            member <- which(fit$cluster == j & near)
            corner <- member[grDevices::chull(pts[member, , drop = FALSE])]
            expect_equal(polygons[[q]]$args[[1]], unname(pts[corner, 1]), info = info)
            expect_equal(polygons[[q]]$args[[2]], unname(pts[corner, 2]), info = info)
            expect_identical(polygons[[q]]$args[[4]], col[j], info = info)
        }
        # the hulls lie under the points
        first_points <- min(which(vapply(d$ops, function(op)
            op$name == "C_plotXY" && length(op$args[[3]]) > 1L, NA)))
        expect_lt(max(which(vapply(d$ops, `[[`, "", "name") == "C_polygon")), first_points)
    }
    expect_error(plot(cases[[1]]$fit, planar, hull = NA), "'hull' must be TRUE or FALSE")
    expect_error(plot(cases[[1]]$fit, planar, hull = "yes"), "'hull' must be TRUE or FALSE")
})

test_that("points of large data are drawn translucently", {
    means <- rbind(c(1, 0, 0.3), c(0, 1, 0.2), c(-1, 0.2, 0.4), c(0.2, -1, 0.5), c(0, 0, 1))
    big <- around(means, 500, 0.3, seed = 6)
    fit <- quietly(orvane(big, centers = means))
    small_rows <- seq(1, nrow(big), by = 10)
    small <- big[small_rows, ]
    small_fit <- quietly(orvane(small, centers = means))
    opacity <- function(colours) unique(substr(toupper(colours), 8, 9))
    cases <- list(
        list(what = "2500 rows", fit = fit, x = big, alpha = NULL, want = sqrt(500 / 2500)),
        list(what = "250 rows", fit = small_fit, x = small, alpha = NULL, want = 1),
        list(what = "alpha given", fit = small_fit, x = small, alpha = 0.3, want = 0.3))
    for (cs in cases) {
        d <- drawn(plot(cs$fit, cs$x, alpha = cs$alpha))
        expect_equal(d$value$alpha, cs$want, info = cs$what)
        points <- points_of(d, 19)
        expect_length(points, 1L)
        shown <- opacity(points[[1]]$args[[5]])
        expect_length(shown, 1L)
        expect_lte(abs(strtoi(shown, 16L) / 255 - cs$want), 1 / 255)
    }
    # The rows come cluster by cluster; they are drawn mixed, every row once,
    # so that the last cluster does not cover the others.
    d <- drawn(plot(fit, big, view = "z"))
    near <- d$value$near
    many <- Filter(function(op) length(op$args[[5]]) > 10L, c(points_of(d, 1), points_of(d, 19)))
    expect_length(many, 2L)
    drawn_rows <- c(many[[1]]$args[[5]], many[[2]]$args[[5]])
    expect_length(drawn_rows, nrow(big))
    first <- points_of(d, 19)[[1]]$args[[5]][1:100]
    expect_length(unique(first), length(unique(fit$cluster[near])))
    xy <- points_of(d, 19)[[1]]$args[[1]]
    expect_setequal(paste(xy$x, xy$y), paste(d$value$points[near, 1], d$value$points[near, 2]))
    expect_equal(orvane:::orvane_point_alpha(1e5), sqrt(500 / 1e5))
    expect_identical(orvane:::orvane_point_alpha(1e9), 0.04)
    for (a in list(0, 1.5, NA_real_, "half", c(0.2, 0.3)))
        expect_error(plot(small_fit, small, alpha = a), "'alpha' must be a number in (0, 1]",
                     fixed = TRUE, info = format(a))
})
