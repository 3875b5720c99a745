# plot method for "orvane" fits: the directions on the circle (p = 2), on the
# sphere seen from one side (p = 3) or projected on their two leading principal
# directions (p > 3), coloured by cluster, with the mean directions marked.

plot.orvane <- function(x, y, view = NULL, col = NULL, pch = 19, cex = 0.8,
                        main = NULL, legend = TRUE, hull = FALSE, alpha = NULL, ...)
{
    fit <- x
    if (missing(y) || is.null(y))
        stop("plot needs the data that was clustered: plot(fit, x)", call. = FALSE)
    u <- orvane_checked_rows(y, "y")
    if (nrow(u) != fit$n || ncol(u) != fit$p)
        stop(sprintf("'y' must be the %d x %d data that was clustered, not %d x %d",
                     fit$n, fit$p, nrow(u), ncol(u)), call. = FALSE)
    if (fit$p < 2L)
        stop("plot needs directions of at least two coordinates", call. = FALSE)
    orvane_flag(hull, "hull")
    if (is.null(alpha)) alpha <- orvane_point_alpha(fit$n)
    else if (!is.numeric(alpha) || length(alpha) != 1L || !isTRUE(alpha > 0 && alpha <= 1))
        stop("'alpha' must be a number in (0, 1]", call. = FALSE)
    # Sparse rows of two or three coordinates are small enough to hold densely.
    if (fit$p <= 3L && inherits(u, "Matrix")) u <- as.matrix(u)
    k <- length(fit$size)
    if (is.null(col)) col <- orvane_cluster_colours(k)
    col <- rep_len(col, k)
    cl <- fit$cluster
    names.x <- if (is.null(colnames(u))) paste0("x", seq_len(fit$p)) else colnames(u)

    seen_from <- NULL
    if (fit$p == 2L) {
        pts <- u
        ctr <- fit$centers
        near <- rep(TRUE, fit$n)
        near.c <- rep(TRUE, k)
        labs <- names.x
        if (is.null(main)) main <- "Directions on the circle"
        outline <- TRUE
    } else if (fit$p == 3L) {
        basis <- if (is.null(view)) orvane_view_basis(orvane_sphere_view(fit$centers, fit$size))
                 else orvane_view_basis(view)
        seen_from <- basis[, 3]
        pts <- u %*% basis[, 1:2]
        ctr <- fit$centers %*% basis[, 1:2]
        near <- drop(u %*% basis[, 3]) >= 0
        near.c <- drop(fit$centers %*% basis[, 3]) >= 0
        labs <- c(orvane_axis_label(basis[, 1], names.x), orvane_axis_label(basis[, 2], names.x))
        if (is.null(main))
            main <- sprintf("Directions on the sphere, seen from %s",
                            orvane_axis_label(basis[, 3], names.x))
        outline <- TRUE
    } else {
        plane <- orvane_principal_plane(u)
        share <- plane$share
        pts <- plane$points
        # A unit mean direction lies far outside the cloud of its cluster in
        # this plane; its mean resultant vector (rbar times the direction, the
        # mean of the cluster's rows) sits in the middle of it.
        ctr <- sweep(fit$rbar * fit$centers, 2L, plane$centre) %*% plane$v
        near <- rep(TRUE, fit$n)
        near.c <- rep(TRUE, k)
        labs <- sprintf("principal direction %d (%.0f%% of the variance)", 1:2, 100 * share)
        if (is.null(main))
            main <- sprintf("Directions in %d coordinates, leading principal plane", fit$p)
        outline <- FALSE
    }
    dimnames(pts) <- list(rownames(u), NULL)
    dimnames(ctr) <- list(rownames(fit$centers), NULL)

    lim <- if (outline) c(-1.1, 1.1) else range(pts, ctr)
    if (!outline) lim <- lim + c(-0.05, 0.05) * diff(lim)
    # Limits, axis labels and aspect ratio given in ... replace the method's own.
    frame <- list(xlim = lim, ylim = lim, asp = 1, xlab = labs[1], ylab = labs[2], main = main)
    dots <- list(...)
    do.call(graphics::plot, c(list(NA), frame[setdiff(names(frame), names(dots))], dots))
    if (outline) {
        t <- seq(0, 2 * pi, length.out = 361L)
        graphics::lines(cos(t), sin(t), col = "grey60")
    }
    # Each cluster's extent: the convex hull of its points (on the sphere,
    # of those on the near side), faintly filled, under the points.
    if (hull)
        for (j in seq_len(k)) {
            member <- which(cl == j & near)
            if (length(member) < 3L) next
            corner <- member[grDevices::chull(pts[member, , drop = FALSE])]
            graphics::polygon(pts[corner, , drop = FALSE], border = col[j], lwd = 1.5,
                              col = grDevices::adjustcolor(col[j], alpha.f = 0.12))
        }
    # The far side of the sphere first, faded, then the near side; with many
    # points all of them translucent, so that dense clusters do not hide
    # one another.
    # The rows are drawn in an order that mixes the clusters (a fixed
    # low-discrepancy shuffle, nothing drawn at random), so that no cluster
    # lies on top of the others only because its rows come last.
    mixed <- order((seq_len(fit$n) * 0.6180339887498949) %% 1)
    # a point's colour is its cluster's, or (a mixture's soft memberships)
    # one made for it
    point_col <- if (is.null(fit$point.colours)) col[cl] else fit$point.colours
    far <- mixed[!near[mixed]]
    if (length(far))
        graphics::points(pts[far, , drop = FALSE], pch = 1, cex = cex,
                         col = grDevices::adjustcolor(point_col[far], alpha.f = 0.45 * alpha))
    pch <- rep_len(pch, fit$n)
    front <- mixed[near[mixed]]
    graphics::points(pts[front, , drop = FALSE], pch = pch[front], cex = cex,
                     col = grDevices::adjustcolor(point_col[front], alpha.f = alpha))
    # Mean directions: diamonds in the cluster's colour (on the circle and
    # the sphere at the direction itself, with an arrow of length rbar, the
    # mean resultant vector, dashed on the far side; in the principal plane
    # at the mean resultant vector).
    if (outline)
        graphics::arrows(0, 0, fit$rbar * ctr[, 1], fit$rbar * ctr[, 2], length = 0.08,
                         lwd = 2, col = col, lty = ifelse(near.c, 1L, 2L))
    graphics::points(ctr, pch = 23, cex = 2, lwd = ifelse(near.c, 1.5, 1),
                     col = ifelse(near.c, "black", "grey40"), bg = col)
    # Labels beside the diamonds, pushed outwards on the circle and the sphere.
    lab <- ctr
    if (outline) {
        r <- sqrt(rowSums(ctr^2))
        out <- r > 0.2
        lab[out, ] <- ctr[out, , drop = FALSE] * (1 + 0.1 / r[out])
        lab[!out, 2L] <- ctr[!out, 2L] + 0.08
    } else lab[, 2L] <- ctr[, 2L] + 0.04 * diff(lim)
    graphics::text(lab, labels = rownames(ctr), font = ifelse(near.c, 2L, 3L),
                   col = ifelse(near.c, "black", "grey30"))
    if (legend)
        graphics::legend("topright", legend = sprintf("%s (%d)", rownames(ctr), fit$size),
                         pch = 15, col = col, bty = "n", cex = 0.8, title = "cluster (size)")
    invisible(list(points = pts, centers = ctr, near = near, view = seen_from, alpha = alpha))
}

# The opacity of the points for n of them: opaque up to 500, then falling
# as 1 / sqrt(n) (one half at 2000, about 0.07 at 100,000), never below 0.04.
orvane_point_alpha <- function(n) max(0.04, min(1, sqrt(500 / n)))

# Colours for k clusters that stay apart for colour-blind eyes: the
# Okabe-Ito set up to 8 clusters, in an order in which the first few differ
# most (yellow, faint on white, last); beyond 8 a qualitative HCL palette.
orvane_cluster_colours <- function(k)
{
    okabe_ito <- c("#0072B2", "#E69F00", "#009E73", "#D55E00", "#56B4E9", "#CC79A7",
                   "#000000", "#F0E442")
    if (k <= 8L) okabe_ito[seq_len(k)] else grDevices::hcl.colors(k, "Dark 3")
}

# The side from which to see the sphere so that most of the mean directions
# (rows of centers) lie on the front, clear of the rim: of the six axis
# views and 2000 directions spread evenly over the sphere, the one with the
# most mean directions at a cosine of 0.1 or more with it, then the most
# rows in their clusters, then the largest smallest cosine of those mean
# directions.  An axis view (easier to read: its axes are coordinates) is
# taken instead when it shows as many directions and rows and its smallest
# cosine falls short of the best by less than 0.1.  Nothing is drawn at
# random.
orvane_sphere_view <- function(centers, size)
{
    m <- 2000L
    i <- seq_len(m) - 0.5
    z <- 1 - 2 * i / m
    r <- sqrt(1 - z^2)
    turn <- i * pi * (3 - sqrt(5))
    axes <- rbind(c(0, 0, 1), c(1, 0, 0), c(0, 1, 0), c(0, 0, -1), c(-1, 0, 0), c(0, -1, 0))
    candidates <- rbind(axes, cbind(r * cos(turn), r * sin(turn), z))
    cosines <- candidates %*% t(centers)
    front <- cosines >= 0.1
    shown <- rowSums(front)
    rows <- drop(front %*% size)
    margin <- apply(ifelse(front, cosines, Inf), 1L, min)
    margin[shown == 0L] <- -Inf
    best <- order(-shown, -rows, -margin)[1L]
    as_good <- which(shown[seq_len(6L)] == shown[best] & rows[seq_len(6L)] == rows[best] &
                     margin[seq_len(6L)] > margin[best] - 0.1)
    if (length(as_good)) best <- as_good[which.max(margin[as_good])]
    candidates[best, ]
}

# An orthonormal basis (right, up, towards the viewer) for looking at the
# sphere from the side `view`: "x", "y", "z", "-x", "-y", "-z" or a numeric
# vector of length 3 pointing at the viewer.  Up is the projection of the
# third coordinate axis (the second when looking along the third).
orvane_view_basis <- function(view)
{
    if (is.character(view)) {
        if (length(view) != 1L || !view %in% c("x", "y", "z", "-x", "-y", "-z"))
            stop("'view' must be one of \"x\", \"y\", \"z\", \"-x\", \"-y\", \"-z\" or a numeric vector of length 3",
                 call. = FALSE)
        v <- numeric(3L)
        v[match(sub("-", "", view, fixed = TRUE), c("x", "y", "z"))] <-
            if (startsWith(view, "-")) -1 else 1
    } else {
        if (!is.numeric(view) || length(view) != 3L || any(!is.finite(view)) || all(view == 0))
            stop("a numeric 'view' must be a finite, non-zero vector of length 3", call. = FALSE)
        v <- as.double(view) / sqrt(sum(view^2))
    }
    up <- if (abs(v[3L]) > 1 - 1e-12) c(0, 1, 0) else c(0, 0, 1)
    up <- up - sum(up * v) * v
    up <- up / sqrt(sum(up^2))
    right <- c(up[2L] * v[3L] - up[3L] * v[2L],
               up[3L] * v[1L] - up[1L] * v[3L],
               up[1L] * v[2L] - up[2L] * v[1L])
    cbind(right = right, up = up, view = v)
}

# "x2", "-x1" for a signed coordinate axis, else the vector in coordinates.
orvane_axis_label <- function(e, names.x)
{
    e[abs(e) < 1e-12] <- 0
    j <- which(e != 0)
    if (length(j) == 1L && abs(abs(e[j]) - 1) < 1e-12)
        paste0(if (e[j] < 0) "-" else "", names.x[j])
    else sprintf("(%s)", paste(format(round(e, 3)), collapse = ", "))
}

# The leading principal plane of the rows of u (a dense matrix or a sparse
# one of the Matrix package): the mean row (centre), the first two right
# singular vectors of the centred rows (v, p x 2), the shares of the
# variance they carry and every row projected on them (points, n x 2).
# Up to max.rows rows, evenly spaced, give the plane, so that its cost does
# not grow with n beyond the projection; the centred rows are never formed
# for sparse data.  Dense data of at most max.rows rows take svd() of the
# centred rows, as always; larger or sparse data a truncated SVD
# (irlba, with implicit centring) when irlba is installed, else, from at
# most 1000 rows, svd() of the centred sample (dense) or the eigenvectors of
# its Gram matrix (sparse).
orvane_principal_plane <- function(u, max.rows = 5000L,
                                   truncated = requireNamespace("irlba", quietly = TRUE))
{
    n <- nrow(u)
    sparse <- inherits(u, "Matrix")
    centre <- if (sparse) Matrix::colMeans(u) else colMeans(u)
    project <- function(v) {
        pts <- as.matrix(u %*% v)
        sweep(pts, 2L, drop(centre %*% v))
    }
    if (!sparse && n <= max.rows) {
        centred <- sweep(u, 2L, centre)
        s <- svd(centred, nu = 0L, nv = 2L)
        return(list(centre = centre, v = s$v, share = s$d[1:2]^2 / sum(s$d^2),
                    points = centred %*% s$v))
    }
    if (!truncated) max.rows <- min(max.rows, 1000L)
    a <- if (n > max.rows) u[unique(round(seq(1, n, length.out = max.rows))), , drop = FALSE]
         else u
    m <- nrow(a)
    # The squared length of the centred sample, from its rows' own lengths.
    sums <- if (sparse) Matrix::colSums(a) else colSums(a)
    total <- (if (sparse) sum(a@x^2) else sum(a^2)) - 2 * sum(sums * centre) + m * sum(centre^2)
    if (truncated && min(dim(a)) > 10L) {
        if (sparse) a <- methods::as(a, "CsparseMatrix")
        s <- irlba::irlba(a, nv = 2L, center = centre, right_only = TRUE, tol = 1e-8)
        v <- s$v
        d <- s$d[1:2]
    } else if (!sparse) {
        s <- svd(sweep(a, 2L, centre), nu = 0L, nv = 2L)
        v <- s$v
        d <- s$d[1:2]
    } else {
        # The centred sample C = A - 1 c': C C' from sparse products, its two
        # leading eigenvectors w, and v = C' w / d.
        ac <- as.vector(a %*% centre)
        g <- as.matrix(Matrix::tcrossprod(a))
        g <- g - outer(ac, rep(1, m)) - outer(rep(1, m), ac) + sum(centre^2)
        e <- eigen(g, symmetric = TRUE)
        d <- sqrt(pmax(e$values[1:2], 0))
        w <- e$vectors[, 1:2, drop = FALSE]
        v <- as.matrix(Matrix::crossprod(a, w)) - outer(centre, colSums(w))
        v <- sweep(v, 2L, ifelse(d > 0, d, 1), "/")
    }
    list(centre = centre, v = v, share = d^2 / total, points = project(v))
}
