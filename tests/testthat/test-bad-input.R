# Every user-facing function under bad input: each case must end in a clear
# R error (never a crash, a hang or a silent result) and leave the caller's
# objects exactly as they were.

x6 <- rbind(c(1, 0, 0), c(0.9, 0.1, 0), c(0, 1, 0),
            c(0.1, 0.9, 0), c(0, 0, 1), c(0, 0.1, 0.9))
with_value <- function(m, i, j, v) { m[i, j] <- v; m }

# The fit entries called as orvane() calls them, with one argument changed.
fit_entry <- function(k = 2L, nstart = 1L, iter_max = 10L, start = 0L, rule = 1L, given = NULL,
                      sparse = FALSE)
{
    if (!sparse)
        return(.Call(orvane:::C_R_orvane_fit_call, x6, k, nstart, iter_max, start, rule, 1L, 0L,
                     given, NULL))
    s <- methods::as(methods::as(Matrix::Matrix(x6, sparse = TRUE), "generalMatrix"),
                     "dMatrix")
    .Call(orvane:::C_R_orvane_sparse_fit_call, 1L, s@p, s@i, s@x, s@Dim, k, nstart, iter_max,
          start, rule, 1L, 0L, given, NULL)
}

bad_input_cases <- function(fit)
{
    x <- x6
    list(
        # orvane(): the data
        list("character data",      quote(orvane(matrix("a", 4, 2), 2)), "numeric matrix"),
        list("a list",              quote(orvane(list(1, 2, 3), 2)), "numeric matrix"),
        list("a vector",            quote(orvane(c(1, 2, 3), 1)), "numeric matrix"),
        list("NULL",                quote(orvane(NULL, 1)), "numeric matrix"),
        list("complex data",        quote(orvane(x + 0i, 2)), "numeric matrix"),
        list("logical NA",          quote(orvane(with_value(x > 0.5, 2, 2, NA), 2)),
             "NA, NaN or infinite.*row 2"),
        list("non-numeric column",  quote(orvane(data.frame(a = 1:3, b = letters[1:3]), 1)),
             "must be numeric"),
        list("zero rows",           quote(orvane(x[0, , drop = FALSE], 1)), "no rows"),
        list("zero columns",        quote(orvane(x[, 0, drop = FALSE], 1)), "no columns"),
        list("empty matrix",        quote(orvane(matrix(numeric(0), 0, 0), 1)), "no rows"),
        list("NA",                  quote(orvane(with_value(x, 2, 2, NA), 2)), "NA, NaN or infinite.*row 2"),
        list("NaN",                 quote(orvane(with_value(x, 3, 1, NaN), 2)), "NA, NaN or infinite.*row 3"),
        list("Inf",                 quote(orvane(with_value(x, 4, 3, Inf), 2)), "NA, NaN or infinite.*row 4"),
        list("-Inf",                quote(orvane(with_value(x, 1, 1, -Inf), 2)), "NA, NaN or infinite.*row 1"),
        list("a zero row",          quote(orvane(with_value(x, 5, 3, 0), 2)), "row 5 .*zero length"),
        list("fewer distinct rows than k", quote(orvane(rbind(x[1, ], x[1, ], x[1, ], x[2, ] * 2), 3)),
             "fewer than k = 3 distinct directions"),
        # orvane(): k and the counts
        list("k = 0",               quote(orvane(x, 0)), "1 <= k < nrow"),
        list("k negative",          quote(orvane(x, -2)), "1 <= k < nrow"),
        list("k = n",               quote(orvane(x, 6)), "1 <= k < nrow"),
        list("k > n",               quote(orvane(x, 7)), "1 <= k < nrow"),
        list("huge k",              quote(orvane(x, .Machine$integer.max)), "1 <= k < nrow"),
        list("k beyond integers",   quote(orvane(x, 1e10)), "'k' must be a single whole number"),
        list("k not whole",         quote(orvane(x, 2.5)), "'k' must be a single whole number"),
        list("k NA",                quote(orvane(x, NA)), "'k' must be a single whole number"),
        list("k NaN",               quote(orvane(x, NaN)), "'k' must be a single whole number"),
        list("k Inf",               quote(orvane(x, Inf)), "'k' must be a single whole number"),
        list("k of length 2",       quote(orvane(x, c(2, 3))), "'k' must be a single whole number"),
        list("k empty",             quote(orvane(x, integer(0))), "'k' must be a single whole number"),
        list("k a string",          quote(orvane(x, "2")), "'k' must be a single whole number"),
        list("k missing",           quote(orvane(x)), "'k' is missing"),
        list("nstart = 0",          quote(orvane(x, 2, nstart = 0)), "'nstart' must be at least 1"),
        list("nstart not whole",    quote(orvane(x, 2, nstart = 1.5)), "'nstart' must be a single whole number"),
        list("nstart NA",           quote(orvane(x, 2, nstart = NA)), "'nstart' must be a single whole number"),
        list("nstart beyond integers", quote(orvane(x, 2, nstart = 2^31)), "'nstart' must be a single whole number"),
        list("iter.max negative",   quote(orvane(x, 2, iter.max = -1)), "'iter.max' must not be negative"),
        list("iter.max not whole",  quote(orvane(x, 2, iter.max = 2.5)), "'iter.max' must be a single whole number"),
        list("iter.max NA",         quote(orvane(x, 2, iter.max = NA_integer_)), "'iter.max' must be a single whole number"),
        list("unknown start",       quote(orvane(x, 2, start = "grid")), "'start' must be one of"),
        # the .Call fit entries themselves: codes the library does not know
        list("entry, negative iteration limit",
             quote(fit_entry(iter_max = -10L)), "'iter_max' must not be negative"),
        list("entry, no start",     quote(fit_entry(nstart = 0L)), "'nstart' must be at least 1"),
        list("entry, unknown start code", quote(fit_entry(start = 9L)), "start code from 0 to 4"),
        list("entry, negative start code", quote(fit_entry(start = -1L)), "start code from 0 to 4"),
        list("entry, unknown rule code", quote(fit_entry(rule = 7L)), "rule code from 0 to 2"),
        list("entry, given start without centres", quote(fit_entry(start = 4L)),
             "'given' must be the centres when 'start' is 4"),
        list("entry, centres with a drawn start",
             quote(fit_entry(given = as.double(x[c(1, 3), ]))),
             "'given' must be the centres when 'start' is 4"),
        list("sparse entry, negative iteration limit",
             quote(fit_entry(iter_max = -10L, sparse = TRUE)), "'iter_max' must not be negative"),
        list("sparse entry, unknown start code", quote(fit_entry(start = 9L, sparse = TRUE)),
             "start code from 0 to 4"),
        list("sparse centres with NA",
             quote(orvane(x, centers = Matrix::Matrix(with_value(x[c(1, 3), ], 1, 2, NA),
                                                      sparse = TRUE))),
             "'centers' must not hold NA"),
        # predict()
        list("newdata of other width", quote(predict(fit, cbind(x, 1))), "must have the 3 columns"),
        list("newdata a string",    quote(predict(fit, "a")), "'newdata' must be a numeric matrix"),
        list("newdata with NA",     quote(predict(fit, with_value(x, 1, 1, NA))), "'newdata' must not hold NA"),
        list("newdata with Inf",    quote(predict(fit, with_value(x, 2, 1, Inf))), "'newdata' must not hold NA"),
        list("newdata zero rows",   quote(predict(fit, x[0, , drop = FALSE])), "'newdata' has no rows"),
        list("newdata a zero row",  quote(predict(fit, with_value(x[1:2, ], 1, 1, 0) * c(0, 1))),
             "zero length"),
        # plot() and fitted()
        list("plot without data",   quote(plot(fit)), "plot needs the data"),
        list("plot with other data", quote(plot(fit, x[1:3, ])), "must be the 6 x 3 data"),
        list("plot with NaN data",  quote(plot(fit, with_value(x, 6, 2, NaN))), "'y' must not hold NA"),
        list("plot with a string",  quote(plot(fit, "a")), "'y' must be a numeric matrix"),
        list("fitted, unknown method", quote(fitted(fit, method = "rows")), "should be one of"),
        # the choice of k
        list("kmax = 0",            quote(orvane_choose_k(x, kmax = 0)), "1 <= kmax < nrow"),
        list("kmax = n",            quote(orvane_choose_k(x, kmax = 6)), "1 <= kmax < nrow"),
        list("huge kmax",           quote(orvane_choose_k(x, kmax = .Machine$integer.max)), "1 <= kmax < nrow"),
        list("kmax not whole",      quote(orvane_choose_k(x, kmax = 2.5)), "'kmax' must be a single whole number"),
        list("kmax NA",             quote(orvane_choose_k(x, kmax = NA)), "'kmax' must be a single whole number"),
        list("one coordinate",      quote(orvane_choose_k(matrix(c(1, -1, 1, -1), 4, 1), kmax = 2)),
             "at least two coordinates"),
        list("choose_k on strings", quote(orvane_choose_k("a", kmax = 2)), "'x' must be a numeric matrix"),
        list("choose_k with NaN",   quote(orvane_choose_k(with_value(x, 1, 2, NaN), kmax = 2)),
             "'x' must not hold NA"),
        list("choose_k, nstart = 0", quote(orvane_choose_k(x, kmax = 2, nstart = 0)),
             "'nstart' must be at least 1"),
        # the library's own deviates: integer parameters that no int can hold
        list("runii, NaN end",      quote(.C("R_orv_draw", 3L, NaN, 6, 1L, 1L, out = 0, NAOK = TRUE,
                                             PACKAGE = "orvane")),
             "integer parameter par1 = .* is not a finite value in the int range"),
        list("runii, infinite end", quote(.C("R_orv_draw", 3L, 1, Inf, 1L, 1L, out = 0, NAOK = TRUE,
                                             PACKAGE = "orvane")),
             "integer parameter par2 = .* is not a finite value in the int range"),
        list("rbin, n beyond int",  quote(.C("R_orv_draw", 13L, 1e10, 0.5, 1L, 1L, out = 0,
                                             PACKAGE = "orvane")),
             "integer parameter par1 = 1e\\+10 is not a finite value in the int range"),
        list("rbin, n NA",          quote(.C("R_orv_draw", 13L, NA_real_, 0.5, 1L, 1L, out = 0,
                                             NAOK = TRUE, PACKAGE = "orvane")),
             "integer parameter par1 = .* is not a finite value in the int range"),
        # cutting a merge sequence and sorting rows: indices outside the elements
        list("hclass, merge index far above n",
             quote(.C("R_hclass", 5L, c(0L, 0L, 0L, 0L), c(1L, 2L, 3L, 1000000L), 2L,
                      labels = integer(5), PACKAGE = "orvane")),
             "hclass: merge 4 joins elements 0 and 1000000, outside 0\\.\\.4"),
        list("hclass, negative merge index",
             quote(.C("R_hclass", 5L, c(0L, 0L, 0L, 0L), c(1L, 2L, 3L, -4L), 3L,
                      labels = integer(5), PACKAGE = "orvane")),
             "hclass: merge 4 joins elements 0 and -4, outside 0\\.\\.4"),
        list("hclass, ia equal to n",
             quote(.C("R_hclass", 5L, c(5L, 0L, 0L, 0L), c(1L, 2L, 3L, 4L), 2L,
                      labels = integer(5), PACKAGE = "orvane")),
             "hclass: merge 1 joins elements 5 and 1, outside 0\\.\\.4"),
        list("mdimsort, column -1",
             quote(.C("R_mdimsort", as.double(x), 6L, 3L, -1L, out = double(18), PACKAGE = "orvane")),
             "mdimsort: column -1 is outside 0\\.\\.2"),
        list("mdimsort, column p",
             quote(.C("R_mdimsort", as.double(x), 6L, 3L, 3L, out = double(18), PACKAGE = "orvane")),
             "mdimsort: column 3 is outside 0\\.\\.2"),
        list("mdimsort, column 1e8",
             quote(.C("R_mdimsort", as.double(x), 6L, 3L, 100000000L, out = double(18),
                      PACKAGE = "orvane")),
             "mdimsort: column 100000000 is outside 0\\.\\.2")
    )
}

test_that("bad input to every user-facing function gives a clear error", {
    in_temp_dir({
        fit <- quietly(orvane(x6, 2))
        fit_before <- fit
        x6_before <- x6
        for (case in bad_input_cases(fit)) {
            env <- environment()
            x <- x6
            expect_error(quietly(eval(case[[2]], env)), case[[3]], info = case[[1]])
            expect_identical(x, x6_before, info = paste(case[[1]], "(the data)"))
            expect_identical(fit, fit_before, info = paste(case[[1]], "(the fit)"))
        }
        expect_identical(x6, x6_before)
    })
})

test_that("the data frame and integer forms that are accepted stay unchanged", {
    in_temp_dir({
        df <- as.data.frame(x6)
        df_before <- df
        xi <- matrix(c(3L, 0L, 2L, 0L, 0L, 4L, 0L, 5L), 4, 2)
        xi_before <- xi
        expect_s3_class(quietly(orvane(df, 2)), "orvane")
        expect_s3_class(quietly(orvane(xi, 2)), "orvane")
        expect_identical(df, df_before)
        expect_identical(xi, xi_before)
    })
})

test_that("logical data and dense Matrix classes are the numbers they hold, in every form", {
    fit_of <- function(x) {
        set.seed(3)
        f <- quietly(orvane(x, 3, nstart = 4))
        f[setdiff(names(f), "call")]
    }
    in_temp_dir({
        set.seed(1)
        b <- matrix(runif(40 * 6) < 0.4, 40, 6)
        b[cbind(1:40, rep_len(1:6, 40))] <- TRUE   # no row of zeros
        dimnames(b) <- list(NULL, letters[1:6])
        numbers <- fit_of(b + 0)
        forms <- list(logical = b, `logical data frame` = as.data.frame(b),
                      lgeMatrix = Matrix::Matrix(b, sparse = FALSE),
                      dgeMatrix = Matrix::Matrix(b + 0, sparse = FALSE),
                      lgCMatrix = Matrix::Matrix(b, sparse = TRUE),
                      ngCMatrix = methods::as(Matrix::Matrix(b, sparse = TRUE), "nMatrix"))
        if (requireNamespace("slam", quietly = TRUE))
            forms$`logical triplets` <- slam::as.simple_triplet_matrix(b)
        for (what in names(forms))
            expect_identical(fit_of(forms[[what]]), numbers, label = what)
        # and as centres, and as new data
        fit <- quietly(orvane(b + 0, centers = b[c(1, 2, 3), ] + 0))
        for (what in names(forms)) {
            expect_identical(quietly(orvane(b + 0, centers = forms[[what]][c(1, 2, 3), ]))$cluster,
                             fit$cluster, label = paste(what, "(centres)"))
            expect_identical(unname(predict(fit, forms[[what]])), unname(fit$cluster),
                             label = paste(what, "(newdata)"))
        }
    })
})

# The library's own deviates through .C with NaN and infinite parameters (and
# finite ones where the rejection loops once never ended): each call returns
# at once with the documented value, three times over from one seed.
draw3 <- function(code, p1, p2 = 0)
    .C("R_orv_draw", code, as.double(p1), as.double(p2), 5L, 3L, out = double(3),
       NAOK = TRUE, PACKAGE = "orvane")$out

deviate_cases <- list(
    list("rpois(NaN)",      5L, NaN, 0, NA_real_),
    list("rpois(NA)",       5L, NA, 0, NA_real_),
    list("rpois(Inf)",      5L, Inf, 0, .Machine$integer.max),
    list("rpois(-Inf)",     5L, -Inf, 0, 0),
    list("rpois(1e41)",     5L, 1e41, 0, .Machine$integer.max),
    list("rpois(1e308)",    5L, 1e308, 0, .Machine$integer.max),
    list("rgamma(NaN)",     9L, NaN, 0, NaN),
    list("rgamma(NA)",      9L, NA, 0, NA_real_),
    list("rgamma(Inf)",     9L, Inf, 0, Inf),
    list("rgamma(-Inf)",    9L, -Inf, 0, 0),
    list("rbeta(NaN, 1)",   10L, NaN, 1, NaN),
    list("rbeta(1, NaN)",   10L, 1, NaN, NaN),
    list("rbeta(Inf, 2)",   10L, Inf, 2, 1),
    list("rbeta(2, Inf)",   10L, 2, Inf, 0),
    list("rbeta(Inf, Inf)", 10L, Inf, Inf, NaN),
    list("rbin(10, NaN)",   13L, 10, NaN, NA_real_),
    list("rbin(10, Inf)",   13L, 10, Inf, 10),
    list("rchisq(NaN)",     15L, NaN, 0, NaN),
    list("rchisq(Inf)",     15L, Inf, 0, Inf),
    list("rchisq(-Inf)",    15L, -Inf, 0, 0),
    list("rf(NaN, 2)",      16L, NaN, 2, NaN),
    list("rf(2, NaN)",      16L, 2, NaN, NaN),
    list("rf(Inf, Inf)",    16L, Inf, Inf, 1),
    list("rf(-Inf, 2)",     16L, -Inf, 2, 0),
    list("rstudent(NaN)",   17L, NaN, 0, NaN),
    list("rstudent(-Inf)",  17L, -Inf, 0, 0)
)

test_that("the deviates return with NaN and infinite parameters", {
    for (case in deviate_cases)
        expect_identical(draw3(case[[2]], case[[3]], case[[4]]), rep(as.double(case[[5]]), 3),
                         info = case[[1]])
    # Infinite degrees of freedom draw from the limit law: t is the standard
    # normal, F the other chi-square over its degrees.
    expect_identical(draw3(17L, Inf), draw3(4L, 0, 1))
    expect_equal(draw3(16L, 3, Inf), draw3(15L, 3) / 3)
})
