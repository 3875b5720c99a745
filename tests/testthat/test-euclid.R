# Hierarchical clustering, cutting into groups, Euclidean k-means and
# quantiles, compared with R's own stats functions through the .C wrappers.

orv_hc <- function(x, method) {
  x <- as.matrix(x)
  n <- nrow(x)
  r <- .C("R_hc", as.double(x), n, ncol(x), as.integer(method),
          ia = integer(n), ib = integer(n), crit = double(n), PACKAGE = "orvane")
  keep <- seq_len(n - 1)
  list(ia = r$ia[keep], ib = r$ib[keep], crit = r$crit[keep])
}

orv_hclass <- function(merges, n, g) {
  .C("R_hclass", as.integer(n), as.integer(merges$ia), as.integer(merges$ib),
     as.integer(g), labels = integer(n), PACKAGE = "orvane")$labels
}

orv_hclassify <- function(x, method, g) {
  x <- as.matrix(x)
  .C("R_hclassify", as.double(x), nrow(x), ncol(x), as.integer(method), as.integer(g),
     labels = integer(nrow(x)), PACKAGE = "orvane")$labels
}

orv_kmeans <- function(x, centres, iter = 50L) {
  x <- as.matrix(x)
  centres <- as.matrix(centres)
  n <- nrow(x); p <- ncol(x); k <- nrow(centres)
  r <- .C("R_kmeans", as.double(x), n, p, as.double(centres), k, as.integer(iter),
          cluster = integer(n), nc = integer(k), centers = double(k * p), wss = double(k),
          ifault = integer(1), PACKAGE = "orvane")
  r$centers <- matrix(r$centers, k, p)
  r
}

orv_quantile <- function(x, probs) {
  .C("R_quantile", length(x), as.double(x), as.double(probs), length(probs),
     q = double(length(probs)), PACKAGE = "orvane")$q
}

hclust_methods <- c("ward.D", "single", "complete", "average", "mcquitty", "median", "centroid")

# The dissimilarities hc starts from: half the squared distances for Ward's
# method, the distances otherwise.
hclust_on <- function(x, method) {
  d <- dist(x)
  if (method == 1) d <- d^2 / 2
  hclust(d, hclust_methods[method])
}

# hclust's merge matrix in hc's terms: each cluster named by its lowest
# member (0-based), the lower name surviving.
representative_pairs <- function(h) {
  rep_of <- integer(nrow(h$merge))
  name <- function(m) if (m < 0) -m - 1L else rep_of[m]
  out <- matrix(0L, nrow(h$merge), 2)
  for (s in seq_len(nrow(h$merge))) {
    a <- name(h$merge[s, 1]); b <- name(h$merge[s, 2])
    out[s, ] <- c(min(a, b), max(a, b))
    rep_of[s] <- min(a, b)
  }
  out
}

# Clusters within clusters at scales 1, 10, 100 and 1000, slightly jittered:
# no distance to a merged cluster ever drops below a remembered neighbour
# distance, so every method's neighbour lists stay exact.
nested_points <- function() {
  g <- as.matrix(expand.grid(a = c(0, 1), b = c(0, 10), c = c(0, 100), d = c(0, 1000)))
  set.seed(3)
  g %*% matrix(c(1, 0.3, 0.2, 1, 1, -0.5, 0.7, 0.4), 4, 2, byrow = TRUE) +
    rnorm(32, sd = 0.01)
}

test_that("hc merges like hclust: all seven methods on nested points, the monotone ones on scattered points", {
  nested <- nested_points()
  set.seed(17)
  scattered <- matrix(rnorm(120 * 3), 120, 3)
  cases <- list(list(what = "nested", x = nested, methods = 1:7),
                list(what = "scattered", x = scattered, methods = 1:5))
  for (cs in cases) for (m in cs$methods) {
    ours <- orv_hc(cs$x, m)
    h <- hclust_on(cs$x, m)
    info <- paste(cs$what, hclust_methods[m])
    expect_equal(ours$crit, h$height, tolerance = 1e-12, info = info)
    expect_equal(cbind(ours$ia, ours$ib), representative_pairs(h), info = info)
  }
})

test_that("hclass and hclassify cut like cutree", {
  set.seed(5)
  x <- matrix(rnorm(40 * 2), 40, 2)
  for (m in c(1, 2, 4)) {
    merges <- orv_hc(x, m)
    h <- hclust_on(x, m)
    for (g in c(1, 2, 3, 7, 20, 39, 40)) {
      ours <- orv_hclass(merges, nrow(x), g)
      expect_true(same_partition(ours, cutree(h, k = g)), info = paste(m, g))
      expect_setequal(unique(ours), 0:(g - 1))
      expect_equal(ours[1], 0L)
      expect_equal(orv_hclassify(x, m, g), ours)
    }
  }
})

test_that("kmeans matches Hartigan-Wong from the same centres", {
  set.seed(11)
  configs <- list(list(p = 1, k = 2), list(p = 1, k = 3), list(p = 3, k = 4), list(p = 5, k = 6))
  for (cf in configs) {
    means <- matrix(rnorm(cf$k * cf$p, sd = 6), cf$k, cf$p)
    grp <- rep(seq_len(cf$k), length.out = 240)
    x <- means[grp, , drop = FALSE] + matrix(rnorm(240 * cf$p), 240, cf$p)
    centres <- x[c(seq_len(cf$k - 1) * 3, 100), , drop = FALSE]
    ours <- orv_kmeans(x, centres)
    theirs <- kmeans(x, centres, iter.max = 50, algorithm = "Hartigan-Wong")
    info <- paste("p", cf$p, "k", cf$k)
    expect_equal(ours$ifault, 0L, info = info)
    expect_equal(ours$cluster + 1L, theirs$cluster, info = info)
    expect_equal(ours$nc, theirs$size, info = info)
    expect_equal(ours$centers, unname(theirs$centers), tolerance = 1e-12, info = info)
    expect_equal(ours$wss, theirs$withinss, tolerance = 1e-12, info = info)
  }
})

test_that("every kmeans run reported converged is a local optimum", {
  # Overlapping groups, where quick passes move points: no single transfer
  # may lower the within-cluster sum of squares, k = 2 included.
  set.seed(12)
  for (k in 2:4) for (rep in 1:10) {
    n <- 200
    x <- matrix(rnorm(n * 3), n, 3) + rep(c(0, 1.2), length.out = n)
    centres <- x[sample(n, k), , drop = FALSE]
    r <- orv_kmeans(x, centres)
    info <- paste("k", k, "rep", rep)
    if (r$ifault != 0L) next
    cl <- r$cluster + 1L
    m <- tabulate(cl, k)
    means <- rowsum(x, cl) / m
    d2 <- sapply(seq_len(k), function(l) colSums((t(x) - means[l, ])^2))
    own <- d2[cbind(seq_len(n), cl)] * m[cl] / (m[cl] - 1)
    other <- sweep(d2, 2, m / (m + 1), "*")
    other[cbind(seq_len(n), cl)] <- Inf
    movable <- m[cl] > 1
    expect_true(all(apply(other, 1, min)[movable] >= own[movable] - 1e-9), info = info)
    expect_equal(sum(r$wss), sum(d2[cbind(seq_len(n), cl)]), tolerance = 1e-9, info = info)
  }
})

test_that("the .C wrappers leave their inputs alone", {
  x <- matrix(c(0, 1, 10, 11), 4, 1)
  centres <- matrix(c(0, 11), 2, 1)
  x0 <- x; c0 <- centres
  r <- orv_kmeans(x, centres)
  expect_identical(x, x0)
  expect_identical(centres, c0)
  expect_equal(r$cluster, c(0L, 0L, 1L, 1L))
  expect_equal(drop(r$centers), c(0.5, 10.5))
})

test_that("quantile agrees with type 7", {
  set.seed(2)
  probs <- c(0, 0.01, 0.1, 0.25, 1 / 3, 0.5, 0.9, 0.999, 1)
  for (n in c(1, 2, 5, 10, 101, 1000)) {
    x <- rnorm(n)
    expect_equal(orv_quantile(x, probs), unname(quantile(x, probs, type = 7)),
                 tolerance = 1e-14, info = paste("n", n))
  }
  x <- c(5, 1, 5, 3, 3, 3, 9)
  expect_equal(orv_quantile(x, rev(probs)), unname(quantile(x, rev(probs), type = 7)))
})

test_that("trimmed_mean with equal cuts agrees with mean(trim)", {
  set.seed(8)
  for (n in c(10, 11, 40, 97)) {
    x <- rexp(n)
    for (share in c(0, 0.1, 0.25)) {
      got <- .C("R_trimmed_mean", as.integer(n), as.double(x), share, 1 - share,
                result = double(1), PACKAGE = "orvane")$result
      expect_equal(got, mean(x, trim = share), tolerance = 1e-14, info = paste(n, share))
    }
  }
})
