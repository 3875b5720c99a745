# predict() and fitted(, "prob") take the columns of new data by name when
# both the fit and the data have names, by position otherwise.

data(reuters, package = "orvane")

reuters_fit <- function(rule = "criterion")
    in_temp_dir(quietly({ set.seed(1); orvane(reuters$x, 3, nstart = 5, rule = rule) }))

test_that("permuted named columns give the predictions of the original order", {
    set.seed(2)
    perm <- sample(ncol(reuters$x))
    shuffled <- reuters$x[, perm]
    sparse <- Matrix::Matrix(reuters$x, sparse = TRUE)
    for (rule in c("criterion", "cosine")) {
        fit <- reuters_fit(rule)
        want_class <- predict(fit, reuters$x)
        want_prob <- predict(fit, reuters$x, type = "prob")
        # the shuffle does change the labels when the columns are taken by position
        expect_false(identical(predict(fit, unname(shuffled)), unname(want_class)))
        kinds <- list(dense = shuffled, frame = as.data.frame(shuffled),
                      dgC = sparse[, perm], dgR = methods::as(sparse[, perm], "RsparseMatrix"))
        if (requireNamespace("slam", quietly = TRUE))
            kinds$slam <- slam::as.simple_triplet_matrix(shuffled)
        for (kind in names(kinds)) {
            info <- paste(rule, kind)
            nd <- kinds[[kind]]
            expect_silent(got <- predict(fit, nd))
            expect_identical(got, want_class, info = info)
            expect_equal(predict(fit, nd, type = "prob"), want_prob, tolerance = 1e-12,
                         info = info)
            expect_equal(fitted(fit, "prob", newdata = nd), want_prob, tolerance = 1e-12,
                         info = info)
        }
    }
})

test_that("terms missing from new documents count as zero and new terms are dropped", {
    fit <- reuters_fit("cosine")
    gone <- c(3, 40, 41, 200, 300)
    nd <- cbind(reuters$x[, -gone], zzz_new = 1, zzz_other = 0.5)
    nd <- nd[, rev(seq_len(ncol(nd)))]
    ref <- reuters$x
    ref[, gone] <- 0
    zero_rows <- which(rowSums(ref != 0) == 0)
    expect_length(zero_rows, 0)
    want_class <- predict(fit, ref)
    want_prob <- predict(fit, ref, type = "prob")
    msg <- "5 of the fit's not in 'newdata' count as zero; 2 not in the fit are dropped"
    for (kind in c("dense", "sparse")) {
        data <- if (kind == "dense") nd else Matrix::Matrix(nd, sparse = TRUE)
        expect_message(got <- predict(fit, data), msg, fixed = TRUE)
        expect_identical(got, want_class, info = kind)
        expect_message(got <- predict(fit, data, type = "prob"), msg, fixed = TRUE)
        expect_equal(got, want_prob, tolerance = 1e-12, info = kind)
    }
    # only one side of the count is mentioned when the other is nought
    expect_message(predict(fit, reuters$x[, -1]), "^'newdata': columns matched by name to the fit's 300; 1 of the fit's not in 'newdata' count as zero\n$")
    expect_message(predict(fit, cbind(reuters$x, extra = 1)), "; 1 not in the fit is dropped\n$")
    # a document made only of new terms has no direction in the fit's terms
    used <- which(reuters$x[1, ] != 0)[1:2]
    only_new <- cbind(reuters$x[c(1, 1, 1), used], novel = c(0, 1, 1))
    only_new[3, 1:2] <- 0
    expect_error(suppressMessages(predict(fit, only_new)), "row 3 of 'newdata' has zero length")
})

test_that("names that do not fit are errors; without names columns go by position", {
    fit <- reuters_fit()
    renamed <- reuters$x
    colnames(renamed) <- paste0("term", seq_len(ncol(renamed)))
    twice <- cbind(reuters$x, ability = 1)
    cases <- list(
        list("no name in common", renamed, "no column name of 'newdata' is one of the fit's"),
        list("no name in common, sparse", Matrix::Matrix(renamed, sparse = TRUE),
             "no column name of 'newdata' is one of the fit's"),
        list("a name twice", twice, "'newdata' has the column name \"ability\" more than once"))
    for (cs in cases) expect_error(predict(fit, cs[[2]]), cs[[3]], fixed = TRUE, info = cs[[1]])
    expect_error(fitted(fit, "prob", newdata = renamed), "no column name of 'newdata'")

    # names on one side only: by position, as many columns as the fit
    unnamed_fit <- in_temp_dir(quietly({ set.seed(1); orvane(unname(reuters$x), 3, nstart = 5) }))
    set.seed(2)
    shuffled <- reuters$x[, sample(ncol(reuters$x))]
    no_names <- function(m) { colnames(m) <- NULL; m }
    expect_identical(predict(unnamed_fit, shuffled), predict(unnamed_fit, no_names(shuffled)))
    expect_identical(predict(fit, no_names(reuters$x)), predict(fit, reuters$x))
    expect_error(predict(fit, unname(reuters$x[, -1])), "must have the 300 columns")
})
