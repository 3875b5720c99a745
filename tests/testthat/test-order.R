# Order permutations, sorting, unique values and row sorting, compared with
# R's order, sort and unique through the .C wrappers.

orv_index <- function(name, x) {
  .C(name, x, length(x), idx = double(length(x)), PACKAGE = "orvane")$idx
}

test_that("order permutations agree with order() when there are no ties", {
  set.seed(4)
  x <- rnorm(500)
  expect_equal(orv_index("R_orderDouble", x), order(x) - 1)
  i <- sample.int(10000L, 300L)
  expect_equal(orv_index("R_orderInt", i), order(i) - 1)
  s <- c("b", "a", "c", "B", "ab", "A", "aa", "Z", "z1")
  expect_equal(orv_index("R_orderString", s), order(s, method = "radix") - 1)
})

test_that("with ties the permutation still sorts", {
  set.seed(9)
  x <- as.double(sample(0:5, 200, replace = TRUE))
  idx <- orv_index("R_orderDouble", x)
  expect_setequal(idx, 0:199)
  expect_equal(x[idx + 1], sort(x))
})

test_that("sort and unique agree with sort() and unique()", {
  set.seed(6)
  x <- round(rnorm(300), 1)
  x0 <- x
  got <- .C("R_sort", length(x), x, out = double(length(x)), PACKAGE = "orvane")$out
  expect_equal(got, sort(x))
  u <- .C("R_unique", length(x), x, count = integer(1), distinct = double(length(x)),
          PACKAGE = "orvane")
  expect_equal(u$distinct[seq_len(u$count)], sort(unique(x)))
  expect_identical(x, x0)
})

test_that("mdimsort orders rows by a column", {
  set.seed(12)
  x <- matrix(rnorm(60), 20, 3)
  for (col in 0:2) {
    got <- .C("R_mdimsort", as.double(x), nrow(x), ncol(x), as.integer(col),
              out = double(length(x)), PACKAGE = "orvane")$out
    expect_equal(matrix(got, 20, 3), x[order(x[, col + 1]), ], info = paste("column", col))
  }
})
