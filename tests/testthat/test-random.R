# Deviates of the library's own random source against R's distribution
# functions.  Every row draws 100,000 deviates with a fixed seed and must pass
# a Kolmogorov-Smirnov (continuous) or chi-square (discrete) test at level
# 0.001 against its distribution, and fail it against a nearby wrong
# parameterisation, which shows that the test can tell them apart.

# The .C entry needs the package's library loaded, also when this file runs alone.
loadNamespace("orvane")

codes <- c(genseed = 0L, runi = 1L, runir = 2L, runii = 3L, rnor = 4L, rpois = 5L,
           rexp = 6L, rcauchy = 7L, rncauchy = 8L, rgamma = 9L, rbeta = 10L,
           rlogistic = 11L, rlnorm = 12L, rbin = 13L, rweibull = 14L, rchisq = 15L,
           rf = 16L, rstudent = 17L)

draw <- function(kind, p1 = 0, p2 = 0, seed = 1L, n = 100000L) {
  .C("R_orv_draw", codes[[kind]], as.double(p1), as.double(p2), as.integer(seed),
     as.integer(n), out = double(n), PACKAGE = "orvane")$out
}

level <- 0.001

# Largest distance between the empirical and the given distribution function.
ks_distance <- function(x, cdf) {
  x <- sort(x)
  n <- length(x)
  f <- cdf(x)
  max(pmax(seq_len(n) / n - f, f - (seq_len(n) - 1) / n))
}
ks_critical <- function(n) sqrt(-0.5 * log(level / 2)) / sqrt(n)

# Chi-square p-value of x against the probabilities pmf(support); cells at
# either end are pooled until every cell expects at least 5, and values
# outside the support count in the end cells.
chisq_pvalue <- function(x, pmf, support) {
  n <- length(x)
  expected <- n * pmf(support)
  observed <- tabulate(match(pmin(pmax(x, min(support)), max(support)), support),
                       length(support))
  ok <- which(expected >= 5)
  lo <- min(ok)
  hi <- max(ok)
  pool <- function(v) c(sum(v[seq_len(lo)]), v[seq_len(hi - 1)[-seq_len(lo)]],
                        sum(v[hi:length(v)]))
  e <- pool(expected)
  e <- e * n / sum(e)
  o <- pool(observed)
  stat <- sum((o - e)^2 / e) + (n - sum(o))
  pchisq(stat, length(e) - 1, lower.tail = FALSE)
}

continuous <- list(
  list("runi", 0, 0, punif, function(q) punif(q, 0, 1.02)),
  list("runir", -2, 3, function(q) punif(q, -2, 3), function(q) punif(q, -2, 3.1)),
  list("rnor", 1, 2, function(q) pnorm(q, 1, 2), function(q) pnorm(q, 1, sqrt(2))),
  list("rexp", 2, 0, function(q) pexp(q, 2), function(q) pexp(q, 0.5)),
  list("rcauchy", 1, 2, function(q) pcauchy(q, 1, 2), function(q) pcauchy(q, 2, 1)),
  list("rncauchy", 0, 1, function(q) pcauchy(q, 0, 0.67), function(q) pcauchy(q, 0, 1)),
  list("rgamma", 0.4, 0, function(q) pgamma(q, 0.4), function(q) pgamma(q, 0.44)),
  list("rgamma", 1, 0, function(q) pgamma(q, 1), function(q) pgamma(q, 1.05)),
  list("rgamma", 1.7, 0, function(q) pgamma(q, 1.7), function(q) pgamma(q, 1.8)),
  list("rgamma", 4, 0, function(q) pgamma(q, 4), function(q) pgamma(q, 4.2)),
  list("rbeta", 2, 0.5, function(q) pbeta(q, 2, 0.5), function(q) pbeta(q, 0.5, 2)),
  list("rlogistic", 0, 0, function(q) q / (1 + q), function(q) q^1.05 / (1 + q^1.05)),
  list("rlnorm", 0.5, 0.8, function(q) plnorm(q, 0.5, 0.8),
       function(q) plnorm(q, 0.5, sqrt(0.8))),
  list("rweibull", 2.5, 0, function(q) pweibull(q, 2.5), function(q) pweibull(q, 0.4)),
  list("rchisq", 2, 0, function(q) pchisq(q, 2), function(q) pexp(q, 1)),
  list("rchisq", 5, 0, function(q) pchisq(q, 5), function(q) pchisq(q, 5.3)),
  list("rf", 4, 7, function(q) pf(q, 4, 7), function(q) pf(q, 7, 4)),
  list("rstudent", 5, 0, function(q) pt(q, 5), function(q) pt(q * sqrt(2), 5))
)

discrete <- list(
  list("runii", 1, 6, function(k) rep(1 / 6, length(k)), 1:6,
       function(k) rep(1 / 7, length(k)), 1:7),
  list("rpois", 4.5, 0, function(k) dpois(k, 4.5), 0:60, function(k) dpois(k, 4.7), 0:60),
  list("rpois", 29.9, 0, function(k) dpois(k, 29.9), 0:150,
       function(k) dpois(k, 30.4), 0:150),
  list("rpois", 30, 0, function(k) dpois(k, 30), 0:150, function(k) dpois(k, 30.5), 0:150),
  list("rpois", 100, 0, function(k) dpois(k, 100), 0:300, function(k) dpois(k, 101), 0:300),
  list("rbin", 20, 0.3, function(k) dbinom(k, 20, 0.3), 0:20,
       function(k) dbinom(k, 20, 0.31), 0:20)
)

describe <- function(row) sprintf("%s(%g, %g)", row[[1]], row[[2]], row[[3]])

test_that("continuous deviates follow their distributions", {
  crit <- ks_critical(100000)
  for (row in continuous) {
    x <- draw(row[[1]], row[[2]], row[[3]], seed = 11L)
    expect_true(all(is.finite(x)), label = describe(row))
    expect_lt(ks_distance(x, row[[4]]), crit,
              label = paste("KS distance of", describe(row)))
    expect_gt(ks_distance(x, row[[5]]), crit,
              label = paste("KS distance of", describe(row), "from the wrong law"))
  }
})

test_that("discrete deviates follow their distributions", {
  for (row in discrete) {
    x <- draw(row[[1]], row[[2]], row[[3]], seed = 11L)
    expect_true(all(x == round(x)), label = describe(row))
    expect_gt(chisq_pvalue(x, row[[4]], row[[5]]), level,
              label = paste("chi-square p-value of", describe(row)))
    expect_lt(chisq_pvalue(x, row[[6]], row[[7]]), level,
              label = paste("chi-square p-value of", describe(row), "under the wrong law"))
  }
})

test_that("the source is seeded by its own seed and leaves R's generator alone", {
  set.seed(20240601)
  before <- .Random.seed
  for (kind in names(codes)) draw(kind, 3, 4, seed = 5L, n = 1000L)
  expect_identical(.Random.seed, before)

  a <- draw("rnor", 0, 1, seed = 9L, n = 1001L)
  expect_identical(draw("rnor", 0, 1, seed = 9L, n = 1001L), a)
  expect_false(identical(draw("rnor", 0, 1, seed = 10L, n = 1001L), a))

  r <- draw("genseed", seed = 3L, n = 50000L)
  expect_true(all(r == round(r) & r >= 0 & r <= 32767))
  u <- draw("runi", seed = 3L, n = 50000L)
  expect_equal(u, (r + 0.5) / 32768)
})

test_that("an unknown deviate code is refused", {
  expect_error(.C("R_orv_draw", 18L, 0, 0, 1L, 1L, out = double(1), PACKAGE = "orvane"),
               "unknown deviate code 18")
})
