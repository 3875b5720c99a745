# Eigen-decomposition, inverses and determinants, and the matrix utilities,
# held against R's own linear algebra.

# The 'L' packed form: lower triangle by columns.
pack_lower_cols <- function(S) unlist(lapply(seq_len(ncol(S)), function(j) S[j:nrow(S), j]))
unpack <- function(ap, n) {
  S <- matrix(0, n, n)
  k <- 0
  for (i in seq_len(n)) for (j in seq_len(i)) {
    k <- k + 1
    S[i, j] <- S[j, i] <- ap[k]
  }
  S
}

eig_packed <- function(name, S) {
  n <- nrow(S)
  .C(name, ap = pack(S), n = n, vecs = double(n * n), vals = double(n), info = 0L,
     PACKAGE = "orvane")
}

test_that("the packed and full roads agree with eigen() for a symmetric matrix", {
  S <- random_spd(6, 11)
  ref <- eigen(S, symmetric = TRUE)
  for (name in c("R_eigens", "R_eigend")) {
    r <- eig_packed(name, S)
    expect_identical(r$info, 0L)
    expect_equal(r$vals, ref$values, tolerance = 1e-12)
    V <- matrix(r$vecs, 6)  # column j is eigenvector j
    expect_equal(abs(colSums(V * ref$vectors)), rep(1, 6), tolerance = 1e-10)
    expect_equal(r$ap, pack(S))
  }
  full <- .C("R_symeigens", a = as.vector(S), n = 6L, vals = double(6), vecs = double(36),
             info = 0L, PACKAGE = "orvane")
  expect_equal(full$vals, ref$values, tolerance = 1e-12)
  expect_equal(abs(colSums(matrix(full$vecs, 6) * ref$vectors)), rep(1, 6), tolerance = 1e-10)
  asc <- .C("R_LP_sym_eigvecs", a = as.vector(S), n = 6L, w = double(6), z = double(36),
            info = 0L, PACKAGE = "orvane")
  expect_equal(asc$w, rev(ref$values), tolerance = 1e-12)
  expect_equal(abs(colSums(matrix(asc$z, 6) * ref$vectors[, 6:1])), rep(1, 6), tolerance = 1e-10)
})

test_that("worked eigen examples, largest first", {
  r <- eig_packed("R_eigens", diag(c(2, 3, 0)))
  expect_equal(r$vals, c(3, 2, 0))
  expect_equal(abs(matrix(r$vecs, 3)), matrix(c(0, 1, 0, 1, 0, 0, 0, 0, 1), 3))
  r <- eig_packed("R_eigend", matrix(c(2.5, 1.5, 1.5, 2.5), 2))
  expect_equal(r$vals, c(4, 1))
  expect_equal(abs(matrix(r$vecs, 2)), matrix(1 / sqrt(2), 2, 2))
})

test_that("matinv matches solve() and det(), and reports a singular matrix", {
  set.seed(3)
  A <- matrix(rnorm(25), 5)
  r <- .C("R_matinv", n = 5L, a = as.vector(A), det = 0, PACKAGE = "orvane")
  expect_equal(matrix(r$a, 5), solve(A), tolerance = 1e-12)
  expect_equal(r$det, det(A), tolerance = 1e-12)
  P <- diag(3)[c(2, 1, 3), ]
  expect_equal(.C("R_matinv", n = 3L, a = as.vector(P), det = 0, PACKAGE = "orvane")$det, -1)

  out <- with_console(.C("R_matinv", n = 2L, a = c(1, 2, 2, 4), det = 99, PACKAGE = "orvane"))
  expect_identical(out$printed, "Problem in matinv: dgetrf error 2")
  expect_identical(out$value$det, 99)
  expect_equal(matrix(out$value$a, 2), matrix(c(2, 0.5, 4, 0), 2))
})

test_that("the positive definite inverses match chol2inv(chol()) and det()", {
  S <- random_spd(4, 5)
  ref <- chol2inv(chol(S))
  full <- .C("R_posymatinv", n = 4L, a = as.vector(S), det = 0, PACKAGE = "orvane")
  expect_equal(matrix(full$a, 4), ref, tolerance = 1e-12)
  expect_equal(full$det, det(S), tolerance = 1e-12)
  # Only the lower triangle is read.
  junk <- S
  junk[upper.tri(junk)] <- 1e6
  expect_equal(.C("R_posymatinv", n = 4L, a = as.vector(junk), det = 0, PACKAGE = "orvane")$a,
               full$a)

  u <- .C("R_pposymatinv", n = 4L, ap = pack(S), uplo = "U", det = 0, info = 0L, PACKAGE = "orvane")
  expect_identical(u$info, 0L)
  expect_equal(unpack(u$ap, 4), ref, tolerance = 1e-12)
  expect_equal(u$det, det(S), tolerance = 1e-12)
  l <- .C("R_pposymatinv", n = 4L, ap = pack_lower_cols(S), uplo = "L", det = 0, info = 0L,
          PACKAGE = "orvane")
  expect_equal(l$ap, pack_lower_cols(ref), tolerance = 1e-12)
  expect_equal(l$det, det(S), tolerance = 1e-12)

  expect_equal(.C("R_determinant", ap = pack(S), n = 4L, det = 0, PACKAGE = "orvane")$det,
               det(S), tolerance = 1e-12)
  d <- .C("R_pposymatdet", n = 4L, ap = pack_lower_cols(S), uplo = "L", det = 0, PACKAGE = "orvane")
  expect_equal(d$det, det(S), tolerance = 1e-12)
  expect_equal(d$ap, pack_lower_cols(t(chol(S))), tolerance = 1e-12)  # left holding the factor
})

test_that("a matrix that is not positive definite is reported, not inverted", {
  out <- with_console(.C("R_pposymatdet", n = 2L, ap = c(1, 2, 1), uplo = "U", det = -1,
                         PACKAGE = "orvane"))
  expect_identical(out$printed, "Problem in pposymatdet: dpptrf error 2")
  expect_identical(out$value$det, 0)
  out <- with_console(.C("R_posymatinv", n = 2L, a = c(1, 2, 2, 1), det = 99, PACKAGE = "orvane"))
  expect_identical(out$printed, "Problem in posymatinv: dpotrf error 2")
  expect_identical(out$value$det, 99)
  out <- with_console(.C("R_pposymatinv", n = 2L, ap = c(1, 2, 1), uplo = "U", det = 99, info = 0L,
                         PACKAGE = "orvane"))
  expect_identical(out$printed, "Problem in pposymatinv: dpptrf error 2")
  expect_identical(out$value$info, 2L)
  expect_identical(out$value$det, 99)
})

test_that("products, transposes, norms and quadratic forms match base R", {
  set.seed(8)
  A <- matrix(rnorm(12), 3)
  B <- matrix(rnorm(8), 4)
  x <- rnorm(4)
  expect_equal(matrix(.C("R_multiply", a = as.vector(A), n = 3L, p = 4L, b = as.vector(B),
                         q = 2L, c = double(6), PACKAGE = "orvane")$c, 3), A %*% B)
  expect_equal(.C("R_matxvec", a = as.vector(A), n = 3L, p = 4L, x = x, y = double(3),
                  PACKAGE = "orvane")$y, as.vector(A %*% x))
  expect_equal(matrix(.C("R_matrpose", a = as.vector(A), n = 3L, p = 4L, b = double(12),
                         PACKAGE = "orvane")$b, 4), t(A))
  norm <- function(v) .C("R_dEnorm", x = v, n = length(v), out = 0, PACKAGE = "orvane")$out
  expect_equal(norm(x), sqrt(sum(x^2)))
  expect_equal(norm(c(3e200, -4e200)), 5e200)
  expect_equal(norm(c(3e-200, 4e-200)), 5e-200)
  S <- random_spd(4, 9)
  expect_equal(.C("R_quadratic", a = as.vector(A[, 1:3]), x = x[1:3], n = 3L, out = 0,
                  PACKAGE = "orvane")$out, drop(x[1:3] %*% A[, 1:3] %*% x[1:3]))
  expect_equal(.C("R_ltquadratic", s = pack(S), x = x, n = 4L, out = 0, PACKAGE = "orvane")$out,
               drop(x %*% S %*% x))
})

test_that("Hilbert and autoregressive matrices, and the closed-form inverse", {
  h <- .C("R_dhilbert", n = 3L, p = 4L, h = double(12), ok = 0L, PACKAGE = "orvane")
  expect_identical(h$ok, 1L)
  expect_equal(matrix(h$h, 3), 1 / (outer(1:3, 1:4, "+") - 1))
  for (rho in c(0.5, -0.7)) {
    R <- matrix(.C("R_ar", n = 5L, rho = rho, r = double(25), PACKAGE = "orvane")$r, 5)
    expect_equal(R, toeplitz(rho^(0:4)))
    Ri <- matrix(.C("R_arinv", n = 5L, rho = rho, r = double(25), PACKAGE = "orvane")$r, 5)
    expect_equal(Ri, solve(toeplitz(rho^(0:4))), tolerance = 1e-12)
  }
})

test_that("fmin and fmax keep their own NaN rule without changing the C library's", {
  a <- c(1, NaN, 1, 2, -3)
  b <- c(NaN, 1, 2, 1, -3)
  r <- .C("R_fminmax", a = a, b = b, len = 5L, ours_min = double(5), ours_max = double(5),
          libc_min = double(5), libc_max = double(5), folded = double(4), found = 0L,
          NAOK = TRUE, PACKAGE = "orvane")
  # One ordered comparison: fmin gives its second argument, fmax its first, on a NaN.
  expect_identical(r$ours_min, c(NaN, 1, 1, 1, -3))
  expect_identical(r$ours_max, c(1, NaN, 2, 2, -3))
  # Constant arguments inside the package are not folded by the compiler.
  expect_identical(r$folded, c(1, NaN, NaN, 1))
  # What the rest of the process gets under these names is still the C library's,
  # which treats a NaN as missing.
  expect_identical(r$found, 1L)
  expect_identical(r$libc_min, c(1, 1, 1, 1, -3))
  expect_identical(r$libc_max, c(1, 1, 2, 2, -3))
})
