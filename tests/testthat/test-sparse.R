# Sparse data, fitted as it is: every input class gives the dense fit,
# the errors are those of dense data, names carry over, and predict, plot,
# fitted and orvane_choose_k take sparse data too.

skip_if_not_installed("Matrix")

# A small document-term matrix: n documents of g topics, each topic using
# its own block of terms more often, counts as values; every document holds
# a term.
sparse_documents <- function(n = 60, p = 40, g = 3, density = 0.08, seed = 1)
{
    old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
    on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
            else assign(".Random.seed", old, envir = globalenv()))
    set.seed(seed)
    topic <- rep_len(seq_len(g), n)
    block <- (seq_len(p) - 1L) %/% ceiling(p / g) + 1L
    chance <- outer(topic, block, function(t, b) ifelse(t == b, 4 * density, density / 2))
    m <- matrix(rpois(n * p, chance), n, p)
    m[cbind(seq_len(n), match(topic, block))] <- m[cbind(seq_len(n), match(topic, block))] + 1
    dimnames(m) <- list(sprintf("doc%02d", seq_len(n)), sprintf("term%02d", seq_len(p)))
    Matrix::Matrix(m, sparse = TRUE)
}

# The data as each class the fit takes.
as_classes <- function(x)
{
    d <- as.matrix(x)
    out <- list(dgCMatrix = methods::as(x, "CsparseMatrix"),
                dgRMatrix = methods::as(x, "RsparseMatrix"),
                dgTMatrix = methods::as(x, "TsparseMatrix"))
    if (requireNamespace("slam", quietly = TRUE))
        out$simple_triplet_matrix <- slam::as.simple_triplet_matrix(d)
    if (requireNamespace("tm", quietly = TRUE))
        out$DocumentTermMatrix <- tm::as.DocumentTermMatrix(slam::as.simple_triplet_matrix(d),
                                                             weighting = tm::weightTf)
    out
}

fit_seeded <- function(x, ..., seed = 7) {
    set.seed(seed)
    orvane(x, ...)
}

the_fit <- function(f) f[setdiff(names(f), "call")]

test_that("every sparse class gives the dense fit, for both exact rules and both starts", {
    in_temp_dir({
        x <- sparse_documents()
        d <- as.matrix(x)
        classes <- as_classes(x)
        for (rule in c("criterion", "cosine"))
            for (start in c("random", "kmeans++")) {
                dense <- fit_seeded(d, 3, nstart = 4, rule = rule, start = start)
                for (cls in names(classes)) {
                    sparse <- fit_seeded(classes[[cls]], 3, nstart = 4, rule = rule,
                                         start = start)
                    expect_identical(the_fit(sparse), the_fit(dense),
                                     label = paste(cls, rule, start))
                }
            }
        # heavily repeated rows: the starts turn to the distinct rows alike
        rep_rows <- x[c(rep(1, 400), 2:8, rep(9, 300)), ]
        for (rule in c("criterion", "cosine"))
            expect_identical(the_fit(fit_seeded(rep_rows, 8, nstart = 2, rule = rule)),
                             the_fit(fit_seeded(as.matrix(rep_rows), 8, nstart = 2,
                                                rule = rule)))
        # one cluster, given centres, and several threads
        expect_identical(the_fit(fit_seeded(x, 1)), the_fit(fit_seeded(d, 1)))
        for (rule in c("criterion", "cosine"))
            expect_identical(the_fit(orvane(x, centers = d[c(1, 2, 4), ], rule = rule)),
                             the_fit(orvane(d, centers = d[c(1, 2, 4), ], rule = rule)))
        expect_identical(the_fit(fit_seeded(x, 4, threads = 3)),
                         the_fit(fit_seeded(d, 4, threads = 1)))
    })
})

test_that("term and document names carry over, and the data is left alone", {
    in_temp_dir({
        x <- methods::as(sparse_documents(), "RsparseMatrix")
        kept <- x
        fit <- fit_seeded(x, 3)
        expect_identical(colnames(fit$centers), colnames(x))
        expect_identical(names(fit$cluster), rownames(x))
        expect_identical(x, kept)
        if (requireNamespace("tm", quietly = TRUE)) {
            dtm <- as_classes(x)$DocumentTermMatrix
            fit <- fit_seeded(dtm, 3)
            expect_identical(colnames(fit$centers), tm::Terms(dtm))
            expect_identical(names(fit$cluster), tm::Docs(dtm))
        }
    })
})

test_that("sparse data gives the errors of dense data", {
    x <- sparse_documents(n = 12, p = 8)
    message_of <- function(expr) tryCatch({ expr; "" }, error = conditionMessage)
    zero <- x
    zero[c(3, 9), ] <- 0
    nonfinite <- x
    nonfinite[5, 2] <- NA
    nonfinite[7, 1] <- Inf
    # fewer stored entries than rows: rows 2, 5 and 7 to 12 are empty, row 4
    # stores a zero, row 6 an NA in the second form
    few <- Matrix::sparseMatrix(i = c(1, 3, 4, 6, 1), j = c(1, 2, 3, 4, 5), x = c(1, 2, 0, 3, 4),
                                dims = c(12, 8))
    few_na <- few
    few_na[6, 4] <- NA
    cases <- list(zero = Matrix::drop0(zero),
                  `stored zeros` = zero,
                  `zero, by rows` = methods::as(zero, "RsparseMatrix"),
                  `few entries` = few,
                  `few entries, by rows` = methods::as(few, "RsparseMatrix"),
                  `few entries, NA` = few_na,
                  nonfinite = nonfinite,
                  `no rows` = x[0, ],
                  `no columns` = x[, 0])
    for (what in names(cases)) {
        sparse <- message_of(orvane(cases[[what]], 2))
        expect_true(nzchar(sparse), label = what)
        expect_identical(sparse, message_of(orvane(as.matrix(cases[[what]]), 2)), label = what)
        if (nrow(cases[[what]]) > 0L && ncol(cases[[what]]) > 0L)
            expect_identical(message_of(predict(orvane(as.matrix(x), 2), cases[[what]])),
                             gsub("'x'", "'newdata'", sparse, fixed = TRUE), label = what)
    }
    expect_error(orvane(x, 2, rule = "dispersion"), "as.matrix", fixed = TRUE)
    expect_error(orvane(x, 2, start = "polar"), "as.matrix", fixed = TRUE)
    expect_error(orvane(x, 2, start = "polar-projected"), "as.matrix", fixed = TRUE)
    expect_error(orvane_choose_k(x, 3, rule = "dispersion"), "as.matrix", fixed = TRUE)
    # matrices whose slots do not fit together: a row twice in a column, a
    # row out of range
    twice <- Matrix::sparseMatrix(i = c(1, 2, 3, 1), j = c(1, 1, 2, 3), x = 1, dims = c(3, 3))
    twice@i[2L] <- 0L
    expect_error(orvane(twice, 2), "row 1 stores a column twice or out of order", fixed = TRUE)
    outside <- Matrix::sparseMatrix(i = c(1, 2, 3, 1), j = c(1, 1, 2, 3), x = 1, dims = c(3, 3))
    outside@i[1L] <- 7L
    expect_error(orvane(outside, 2), "not a valid sparse matrix: its offsets", fixed = TRUE)
    # ... also where the matrix has fewer entries than rows
    few_outside <- few
    few_outside@i[1L] <- 40L
    expect_error(orvane(few_outside, 2), "not a valid sparse matrix: its offsets", fixed = TRUE)
    no_dim <- x
    no_dim@Dim <- c(NA_integer_, 8L)
    expect_error(orvane(no_dim, 2), "'x' is not a valid sparse matrix: its dimensions")
    expect_error(predict(orvane(as.matrix(x), 2), no_dim),
                 "'newdata' is not a valid sparse matrix: its dimensions")
})

test_that("the empty rows of a huge sparse matrix are found before anything of its size", {
    # six entries in 2^31 - 1 rows (by columns) and in 10^7 rows (by rows):
    # refused at once, naming the rows, without memory of the order of n
    tall <- methods::new("dgCMatrix", i = c(0L, 1L, 1L, 2L, 0L, 2L), p = c(0L, 2L, 4L, 6L),
                         x = c(1, 2, 3, 4, 5, 6), Dim = c(.Machine$integer.max, 3L))
    by_rows <- methods::new("dgRMatrix", j = c(0L, 1L, 1L, 2L, 0L, 2L),
                            p = c(0L, 2L, 4L, 6L, rep(6L, 1e7 - 3)), x = c(1, 2, 3, 4, 5, 6),
                            Dim = c(as.integer(1e7), 3L))
    for (m in list(tall, by_rows)) {
        expect_error(orvane(m, 2), "rows 4, 5, 6, 7, 8, ... of 'x' have zero length",
                     fixed = TRUE)
        expect_error(orvane_choose_k(m, 2), "rows 4, 5, 6, 7, 8, ... of 'x' have zero length",
                     fixed = TRUE)
        expect_error(predict(orvane(diag(3)[c(1:3, 1), ] + 0.1, 2), m),
                     "rows 4, 5, 6, 7, 8, ... of 'newdata'", fixed = TRUE)
    }
    tall@x[3L] <- NaN
    expect_error(orvane(tall, 2), "'x' must not hold NA, NaN or infinite values (row 2)",
                 fixed = TRUE)
})

test_that("malformed triplet matrices are refused, naming the argument", {
    skip_if_not_installed("slam")
    good <- slam::simple_triplet_matrix(i = c(1, 2, 3, 4), j = c(1, 2, 3, 1), v = c(1, 2, 3, 4),
                                        nrow = 4, ncol = 3)
    with_part <- function(...) {
        m <- good
        parts <- list(...)
        for (name in names(parts)) m[[name]] <- parts[[name]]
        m
    }
    cases <- list(
        list("v shorter than i", with_part(v = c(1, 2, 3)), "i, j and v must have one length"),
        list("j longer than i", with_part(j = c(1, 2, 3, 1, 2)), "i, j and v must have one length"),
        list("i not whole", with_part(i = c(1.5, 2, 3, 4)), "row indices i must be whole numbers"),
        list("i beyond nrow", with_part(i = c(1, 2, 3, 9)), "row indices i must be whole numbers"),
        list("i zero", with_part(i = c(0, 2, 3, 4)), "row indices i must be whole numbers"),
        list("i NA", with_part(i = c(NA, 2, 3, 4)), "row indices i must be whole numbers"),
        list("j beyond ncol", with_part(j = c(1, 2, 4, 1)), "column indices j must be whole"),
        list("j a string", with_part(j = c("1", "2", "3", "1")), "column indices j must be whole"),
        list("nrow NA", with_part(nrow = NA), "nrow and ncol must be two whole numbers"),
        list("ncol infinite", with_part(ncol = Inf), "nrow and ncol must be two whole numbers"),
        list("nrow of length 2", with_part(nrow = c(4, 4)), "nrow and ncol must be two whole"),
        list("nrow beyond int", with_part(nrow = 2^31), "nrow and ncol must be two whole numbers"),
        list("values strings", with_part(v = letters[1:4]), "must hold numbers"))
    fit <- orvane(diag(3)[c(1:3, 1), ] + 0.1, 2)
    for (case in cases) {
        expect_error(orvane(case[[2]], 2), paste0("'x' .*", case[[3]]), info = case[[1]])
        expect_error(predict(fit, case[[2]]), "'newdata'", info = case[[1]])
    }
    expect_s3_class(orvane(good, 2), "orvane")
})

test_that("a TermDocumentMatrix is refused with a hint to transpose it", {
    skip_if_not_installed("tm")
    x <- sparse_documents()
    tdm <- tm::as.TermDocumentMatrix(slam::as.simple_triplet_matrix(t(as.matrix(x))),
                                     weighting = tm::weightTf)
    expect_error(orvane(tdm, 3), "t(x)", fixed = TRUE)
    fit <- orvane(as.matrix(x), 3)
    expect_error(predict(fit, tdm), "t(newdata)", fixed = TRUE)
    expect_error(plot(fit, tdm), "t(y)", fixed = TRUE)
})

test_that("predict on sparse newdata gives the labels of dense newdata", {
    in_temp_dir({
        x <- sparse_documents(n = 90)
        newdata <- sparse_documents(n = 40, seed = 2) * 3
        for (rule in c("criterion", "cosine")) {
            fit <- fit_seeded(x, 3, rule = rule)
            for (nd in as_classes(newdata))
                expect_identical(predict(fit, nd), predict(fit, as.matrix(newdata)),
                                 label = rule)
            expect_identical(predict(fit, x), fit$cluster)
            expect_equal(predict(fit, newdata, type = "prob"),
                         predict(fit, as.matrix(newdata), type = "prob"))
        }
        expect_identical(fitted(fit), fit$centers[fit$cluster, ])
    })
})

test_that("fitted refuses mean directions too many to hold, or above max.bytes unasked", {
    big <- structure(list(n = 70000L, p = 40000L, cluster = 1L, centers = diag(2)),
                     class = "orvane")
    expect_error(fitted(big), "classes", fixed = TRUE)
    expect_error(fitted(big, max.bytes = Inf), "classes", fixed = TRUE)
    expect_identical(fitted(big, "classes"), 1L)
    # a mixture has no max.bytes, but the same limit of a dense matrix
    expect_error(fitted(structure(unclass(big), class = "orvane_mixture")), "classes",
                 fixed = TRUE)
    # 100 rows in 10^6 columns: 763 MB, over a limit of 100 MB
    wide <- structure(list(n = 100L, p = 1e6, cluster = rep(1:2, 50),
                           centers = matrix(0, 2, 1e6)), class = "orvane")
    expect_error(fitted(wide, max.bytes = 1e8), "max.bytes = Inf", fixed = TRUE)
    expect_error(fitted(wide, max.bytes = NA), "'max.bytes' must be")
    small <- structure(list(n = 3L, p = 2L, cluster = c(1L, 2L, 1L), centers = diag(2)),
                       class = "orvane")
    expect_identical(fitted(small, max.bytes = 48), diag(2)[c(1, 2, 1), ])
    expect_error(fitted(small, max.bytes = 47), "max.bytes")
})

test_that("plot of sparse data shows the plane of the dense data", {
    skip_if_not_installed("irlba")
    in_temp_dir({
        x <- sparse_documents(n = 120)
        fit <- fit_seeded(x, 3)
        grDevices::pdf(NULL)
        on.exit(grDevices::dev.off(), add = TRUE)
        sparse <- plot(fit, x)
        dense <- plot(fit, as.matrix(x))
        # the same plane (each axis up to its sign)
        expect_equal(abs(sparse$points), abs(dense$points), tolerance = 1e-6,
                     ignore_attr = TRUE)
        expect_equal(abs(sparse$centers), abs(dense$centers), tolerance = 1e-6,
                     ignore_attr = TRUE)
        # the frame's own arguments may be given
        expect_silent(plot(fit, x, xlim = c(-1, 1), ylim = c(-1, 1), xlab = "a", ylab = "b",
                           main = "m", asp = NA))
        # three coordinates: on the sphere, as for dense data
        x3 <- x[, 1:3]
        x3 <- x3[Matrix::rowSums(x3) > 0, ]
        fit3 <- fit_seeded(x3, 2)
        expect_equal(plot(fit3, x3), plot(fit3, as.matrix(x3)))
    })
})

test_that("the principal plane of many rows comes from a sample of them", {
    # two groups of directions: the leading direction runs from one to the other
    set.seed(5)
    u <- unit_rows(matrix(stats::rnorm(600 * 6, sd = 0.2), 600, 6) +
                   rbind(matrix(rep(c(1, 0, 0, 0, 0, 0), each = 300), 300),
                         matrix(rep(c(0, 1, 0, 0, 0, 0), each = 300), 300)))
    plane <- orvane:::orvane_principal_plane(u, max.rows = 200L)
    expect_identical(dim(plane$points), c(600L, 2L))
    full <- orvane:::orvane_principal_plane(u)
    # the leading direction of a sample is close to that of all rows
    expect_gt(abs(sum(plane$v[, 1] * full$v[, 1])), 0.99)
    # the same sample gives the same plane by every route: a truncated SVD
    # (when irlba is there), svd() of the centred rows, the Gram matrix of
    # sparse rows
    s <- Matrix::Matrix(u, sparse = TRUE)
    routes <- list(dense = orvane:::orvane_principal_plane(u, 200L, truncated = FALSE),
                   sparse = orvane:::orvane_principal_plane(s, 200L, truncated = FALSE))
    if (requireNamespace("irlba", quietly = TRUE))
        routes <- c(routes, list(
            dense_irlba = orvane:::orvane_principal_plane(u, 200L, truncated = TRUE),
            sparse_irlba = orvane:::orvane_principal_plane(s, 200L, truncated = TRUE)))
    for (r in names(routes)) {
        expect_equal(abs(routes[[r]]$points), abs(routes$dense$points), tolerance = 1e-6,
                     ignore_attr = TRUE, label = r)
        expect_equal(routes[[r]]$share, routes$dense$share, tolerance = 1e-6, label = r)
    }
})

test_that("orvane_choose_k on sparse data gives the dense table", {
    in_temp_dir({
        x <- sparse_documents(n = 60)
        set.seed(3)
        sparse <- orvane_choose_k(x, 4, nstart = 3)
        set.seed(3)
        dense <- orvane_choose_k(as.matrix(x), 4, nstart = 3)
        expect_equal(as.data.frame(unclass(sparse)), as.data.frame(unclass(dense)),
                     ignore_attr = TRUE)
    })
})

test_that("every compiled entry refuses the same malformed sparse slots", {
    # three unit rows in three coordinates (the identity, by rows and by
    # columns alike), and slots that would read outside the entries or
    # hold a row that is no row of a compressed matrix
    good <- list(ptr = c(0L, 1L, 2L, 3L), col = c(0L, 1L, 2L), val = c(1, 1, 1))
    cases <- list(
        offsets_not_from_0 = list(ptr = c(1L, 1L, 2L, 3L), kind = "row_bad_offsets"),
        decreasing_offsets = list(ptr = c(0L, 2L, 1L, 3L), kind = "row_bad_offsets"),
        offsets_short_of_the_entries = list(ptr = c(0L, 1L, 2L, 2L), kind = "row_bad_offsets"),
        column_beyond_p = list(col = c(0L, 1L, 7L), kind = "row_bad_offsets"),
        negative_column = list(col = c(-1L, 1L, 2L), kind = "row_bad_offsets"),
        # read as columns, rows out of order are put in order when the
        # rows are formed
        columns_out_of_order = list(ptr = c(0L, 2L, 2L, 3L), col = c(1L, 0L, 2L),
                                    kind = c("row_bad_columns", "row_fine")),
        column_twice = list(ptr = c(0L, 2L, 2L, 3L), col = c(1L, 1L, 2L),
                            kind = "row_bad_columns"))
    slots <- function(s) list(3L, 3L, s$ptr, s$col, s$val)
    centres <- diag(3)[1:2, ]
    mixture_step <- function(rows, by_columns)
        .Call(orvane:::C_R_orvane_mixture_step_call, c(rows, by_columns), centres, log(c(0.5, 0.5)),
              c(0, 0), c(1, 1), FALSE, NULL, NULL, 1L, TRUE)
    weighted_fit <- function(rows)
        .Call(orvane:::C_R_orvane_weighted_fit_call, rows, c(1, 1, 1), 2L, 1L, 10L,
              orvane:::orvane_code("start_random"), orvane:::orvane_code("rule_criterion"), 1L,
              0L, NULL, NULL)
    expect_identical(mixture_step(slots(good), slots(good)[3:5])$label, c(1L, 2L, 1L))
    for (name in names(cases)) {
        bad <- utils::modifyList(good, cases[[name]][setdiff(names(cases[[name]]), "kind")])
        expect_error(mixture_step(slots(bad), slots(good)[3:5]), "do not fit together", info = name)
        expect_error(mixture_step(slots(good), slots(bad)[3:5]), "do not fit together", info = name)
        expect_error(weighted_fit(slots(bad)), "do not fit together", info = name)
        # the fits of sparse data report the kind, by rows and (the same
        # slots read as columns) by columns
        for (form in 0:1) {
            z <- .Call(orvane:::C_R_orvane_sparse_unit_call, form, bad$ptr, bad$col, bad$val, c(3L, 3L))
            kind <- rep_len(cases[[name]]$kind, 2L)[form + 1L]
            expect_identical(z$row.fault, orvane:::orvane_code(kind), info = paste(name, form))
        }
    }
})
