# Chi-square forms, normal and mixture densities, classification and the
# directional densities, held against R's own functions.

LOG2PI <- log(6.283186)  # the library's log 2 pi, from 2 pi rounded to 7 digits

# The normal log-density written out with the library's constant.
normal_log_density <- function(X, mu, S) {
  -0.5 * mahalanobis(X, mu, S) - 0.5 * ncol(X) * LOG2PI - 0.5 * log(det(S))
}

set.seed(21)
p <- 3L
S <- random_spd(p, 4, scale = p, ridge = 0.5)
mu <- c(0.5, -1, 2)
X <- matrix(rnorm(5 * p), 5) + rep(mu, each = 5)

test_that("the four chi-square forms match mahalanobis() and det()", {
  ref <- mahalanobis(X, mu, S)
  Sinv <- solve(S)
  full <- .C("R_chisqstat", p = p, x = as.vector(X), n = 5L, mu = mu, S = as.vector(S),
             stat = double(5), det = 0, PACKAGE = "orvane")
  expect_equal(full$stat, ref, tolerance = 1e-12)
  expect_equal(full$det, det(S), tolerance = 1e-12)
  packed <- .C("R_chisqstatlt", p = p, x = as.vector(X), n = 5L, mu = mu, S = pack(S),
               stat = double(5), det = 0, PACKAGE = "orvane")
  expect_equal(packed$stat, ref, tolerance = 1e-12)
  expect_equal(packed$det, det(S), tolerance = 1e-12)
  expect_equal(.C("R_chisqstatinv", p = p, x = as.vector(X), n = 5L, mu = mu,
                  Sinv = as.vector(Sinv), stat = double(5), PACKAGE = "orvane")$stat,
               ref, tolerance = 1e-12)
  expect_equal(.C("R_chisqstatltinv", p = p, x = as.vector(X), n = 5L, mu = mu,
                  Sinv = pack(Sinv), stat = double(5), PACKAGE = "orvane")$stat,
               ref, tolerance = 1e-12)
})

test_that("a covariance that is not positive definite gives no statistic", {
  out <- with_console(.C("R_chisqstatlt", p = 2L, x = c(1, 0), n = 1L, mu = c(0, 0),
                         S = c(1, 2, 1), stat = 0, det = 99, NAOK = TRUE, PACKAGE = "orvane"))
  expect_identical(out$printed, "Problem in pposymatinv: dpptrf error 2")
  expect_true(is.nan(out$value$stat))
  expect_identical(out$value$det, 99)
})

test_that("normal log-densities match the density written with the library's constant", {
  ref <- normal_log_density(X, mu, S)
  d <- .C("R_dlmvnorm", x = as.vector(X), n = 5L, p = p, mu = mu, S = pack(S), out = double(5),
          PACKAGE = "orvane")$out
  expect_equal(d, ref, tolerance = 1e-12)
  # which differs from dnorm's exact 2 pi by a fixed amount per dimension.
  z <- c(-1.5, 0, 2)
  one <- .C("R_dlmvnorm", x = z, n = 3L, p = 1L, mu = 0, S = 1, out = double(3),
            PACKAGE = "orvane")$out
  expect_equal(one, dnorm(z, log = TRUE) - 0.5 * (LOG2PI - log(2 * pi)), tolerance = 1e-14)
  expect_equal(one[2], -0.9189385883375665)
  sing <- .C("R_dlmvnorm_singular", x = as.vector(X), n = 5L, p = p, mu = mu, S = pack(S),
             out = double(5), PACKAGE = "orvane")$out
  expect_equal(sing, ref, tolerance = 1e-10)
  expect_equal(.C("R_logdeterminant", S = pack(S), p = p, out = 0, PACKAGE = "orvane")$out,
               log(det(S)), tolerance = 1e-12)
})

test_that("a covariance of lower rank gives the density on its subspace", {
  # Rank 2 in 4 dimensions, spread over coordinates 1 and 3.
  A <- matrix(c(2, 0.7, 0.7, 1.5), 2)
  S4 <- matrix(0, 4, 4)
  S4[c(1, 3), c(1, 3)] <- A
  m4 <- c(1, 0, -1, 0.5)
  Y <- rbind(c(1.3, 0, -1.2, 0.5), c(0, 4, 0, -3))  # the second also leaves the subspace
  e <- eigen(A, symmetric = TRUE)
  z <- (Y[, c(1, 3)] - rep(m4[c(1, 3)], each = 2)) %*% e$vectors
  ref <- -0.5 * sum(log(e$values)) - 0.5 * colSums(t(z^2) / e$values) - LOG2PI
  got <- .C("R_dlmvnorm_singular", x = as.vector(Y), n = 2L, p = 4L, mu = m4, S = pack(S4),
            out = double(2), PACKAGE = "orvane")$out
  expect_equal(got, ref, tolerance = 1e-12)
  expect_equal(.C("R_logdeterminant", S = pack(S4), p = 4L, out = 0, PACKAGE = "orvane")$out,
               log(det(A)), tolerance = 1e-12)
  # Worked examples: diag(1, 0), and the zero matrix as a point mass.
  expect_equal(.C("R_dlmvnorm_singular", x = c(1, 5), n = 1L, p = 2L, mu = c(0, 0),
                  S = c(1, 0, 0), out = 0, PACKAGE = "orvane")$out, -1.4189385883375665)
  # The sentinel is compared bit for bit in the native tests; here a relative
  # tolerance keeps the check true where R's parser reads the literal -1e140
  # with less precision (as under valgrind).
  expect_equal(.C("R_dlmvnorm_singular", x = c(1, 1, 2, 2.5), n = 2L, p = 2L, mu = c(1, 2),
                  S = c(0, 0, 0), out = double(2), PACKAGE = "orvane")$out, c(0, -1e140),
               tolerance = 1e-15)
})

test_that("mixture densities, likelihood and classification", {
  mus <- rbind(c(0, 0, 0), c(2, 2, 0), c(-2, 1, 1))
  covs <- list(S, diag(3), random_spd(3, 7, scale = 3, ridge = 0.5))
  w <- c(0.5, 0.3, 0.2)
  Sigmas <- unlist(lapply(covs, pack))
  dens <- sapply(1:3, function(i) normal_log_density(X, mus[i, ], covs[[i]]))
  mix <- .C("R_mixllhd", x = as.vector(X), n = 5L, p = p, k = 3L, pi = w, mus = as.vector(mus),
            Sigmas = Sigmas, out = double(5), PACKAGE = "orvane")$out
  expect_equal(mix, as.vector(exp(dens) %*% w), tolerance = 1e-12)
  ll <- .C("R_lnlikelihood", x = as.vector(X), n = 5L, p = p, k = 3L, pi = w,
           mus = as.vector(mus), Sigmas = Sigmas, out = 0, PACKAGE = "orvane")$out
  expect_equal(ll, sum(log(mix)), tolerance = 1e-12)
  cls <- .C("R_classify", x = as.vector(X), n = 5L, p = p, k = 3L, pi = w, mus = as.vector(mus),
            Sigmas = Sigmas, out = integer(5), PACKAGE = "orvane")$out
  expect_identical(cls, as.integer(max.col(sweep(dens, 2, log(w), "+"), "first") - 1L))
})

test_that("besselI matches R's besselI, with small arguments raised to 1e-4", {
  grid <- expand.grid(x = c(1e-6, 5e-5, 0.3, 2, 17, 150, 800), nu = c(0, 0.5, 1.5, 4, 30))
  for (expo in 1:2) {
    got <- .C("R_besselI", x = grid$x, nu = grid$nu, expo = rep(as.double(expo), nrow(grid)),
              len = nrow(grid), out = double(nrow(grid)), PACKAGE = "orvane")$out
    ref <- besselI(pmax(grid$x, (grid$x < 1e-5) * 1e-4), grid$nu, expon.scaled = expo == 2)
    expect_equal(got, ref, tolerance = 1e-13)
  }
})

test_that("the large-argument approximation and the mean resultant ratio", {
  iap <- function(kappa, nu, logflag) {
    .C("R_Iaprx", kappa = kappa, nu = nu, logflag = as.integer(logflag), len = length(kappa),
       out = double(length(kappa)), PACKAGE = "orvane")$out
  }
  kappa <- c(0.5, 3, 40, 900)
  # Order 1/2: the series is exactly 1.
  expect_equal(iap(kappa, rep(0.5, 4), TRUE), kappa - 0.5 * log(6.283186 * kappa))
  # Where the series is not positive, R's function itself.
  expect_equal(iap(c(1, 10), c(10, 6), FALSE), besselI(c(1, 10), c(10, 6)), tolerance = 1e-13)
  expect_equal(iap(900, 60, TRUE), log(besselI(900, 60, TRUE)) + 900, tolerance = 1e-13)
  # Elsewhere close to it, but for the rounded 2 pi.
  expect_equal(iap(2000, 1, TRUE), log(besselI(2000, 1, TRUE)) + 2000 -
                 0.5 * (LOG2PI - log(2 * pi)), tolerance = 1e-13)

  ratio <- function(d, kappa) {
    .C("R_adk", d = d, kappa = kappa, len = length(d), out = double(length(d)),
       PACKAGE = "orvane")$out
  }
  expect_equal(ratio(c(3, 3), c(20, 100)), c(0.95, 0.99))
  big <- c(200, 500)
  expect_equal(ratio(c(2, 4), big), besselI(big, c(1, 2), TRUE) / besselI(big, c(0, 1), TRUE),
               tolerance = 1e-9)
})

test_that("the unit-sphere constant and the Langevin log-densities", {
  ps <- c(0L, 1L, 2L, 3L, 4L, 10L, 11L, 400L)
  got <- .C("R_dunit_sphere", p = ps, len = length(ps), out = double(length(ps)),
            PACKAGE = "orvane")$out
  odd <- log(0.8862269743130142 / sqrt(pi))  # the library's Gamma(3/2) against Gamma(1/2) / 2
  ref <- lgamma(ps / 2 + 1) - ps / 2 * LOG2PI + (ps %% 2) * odd
  expect_equal(got, ref, tolerance = 1e-13)
  expect_equal(got[3:5], c(-1.837877176675133, -3.165280019966832, -2.9826071727903205))

  set.seed(5)
  Y <- matrix(rnorm(12), 4)
  Y <- Y / sqrt(rowSums(Y^2))
  m <- c(0.6, 0, 0.8)
  unit <- .C("R_make_unit", x = as.vector(Y * 3), n = 4L, p = 3L, PACKAGE = "orvane")$x
  expect_equal(matrix(unit, 4), Y)
  lang <- .C("R_logdlang", x = as.vector(Y), n = 4L, p = 3L, mu = m, kappa = 2.5, logc = -1,
             out = double(4), PACKAGE = "orvane")$out
  expect_equal(lang, -1 + 2.5 * as.vector(Y %*% m))
  # p = 4 components, constant of dimension 3: kappa / (4 pi sinh kappa), up to the
  # rounded 2 pi and the e^(-2 kappa) that the series leaves out.
  Y4 <- cbind(Y, 0)
  k <- 15
  ll <- .C("R_llikecoL", x = as.vector(Y4), n = 4L, p = 4L, mu = c(m, 0), kappa = k,
           out = double(4), PACKAGE = "orvane")$out
  expect_equal(ll, log(k / (4 * pi * sinh(k))) + k * as.vector(Y %*% m) - (LOG2PI - log(2 * pi)),
               tolerance = 1e-12)
})
