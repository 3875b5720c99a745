# summary, predict, plot and the choice of k.

# A fit object with the given unit mean directions, mean resultant lengths
# and rule, for testing predict on its own (labels and sizes are not used
# there).
fit_with_centers <- function(centers, rbar = rep(1, nrow(centers)), rule = "cosine")
    structure(list(cluster = 1L, centers = centers, size = rep(1L, nrow(centers)),
                   rbar = rbar, p = ncol(centers), n = 1L, rule = rule),
              class = "orvane")

three_axes <- function(m = 20, sd = 0.1, seed = 1) axis_groups(m, g = 3, p = 3, sd = sd, seed = seed)

test_that("summary reports sizes, mean resultant lengths, dispersions and convergence", {
    g <- axis_groups(15)
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(g$x, 3) }))
    s <- summary(fit)
    expect_s3_class(s, "summary.orvane")
    expect_equal(s$clusters$size, fit$size)
    expect_equal(s$clusters$rbar, fit$rbar)
    # the dispersions are the within-cluster sums of squares of the unit rows
    u <- unit_rows(g$x)
    wss <- vapply(1:3, function(j) {
        m <- u[fit$cluster == j, , drop = FALSE]
        sum(sweep(m, 2, colMeans(m))^2)
    }, 0)
    expect_equal(s$clusters$dispersion, wss)
    expect_equal(sum(s$clusters$dispersion), s$criterion)
    out <- capture.output(print(s))
    expect_true(any(grepl("converged", out)))
    expect_true(any(grepl("Criterion", out)))

    stalled <- in_temp_dir(quietly(suppressWarnings({ set.seed(1); orvane(g$x, 3, iter.max = 0) })))
    expect_true(any(grepl("not converged", capture.output(print(summary(stalled))))))
})

test_that("predict gives the cluster of greatest cosine, lowest cluster on ties", {
    fit <- fit_with_centers(rbind(c(1, 0), c(0, 1), c(-1, 0)))
    cases <- list(
        list(row = c(2, 0.1),    want = 1L),
        list(row = c(0.1, 5),    want = 2L),
        list(row = c(-3, -0.2),  want = 3L),
        list(row = c(1, 1),      want = 1L),   # equal cosines with 1 and 2
        list(row = c(-1, 1),     want = 2L),   # equal cosines with 2 and 3
        list(row = c(0, -1),     want = 1L))   # equal cosines with 1 and 3
    for (cs in cases)
        expect_identical(unname(predict(fit, matrix(cs$row, 1))), cs$want,
                         info = paste(cs$row, collapse = ", "))
})

test_that("predict assigns by the rule's criterion: nearest mean or nearest mean direction", {
    # mean directions along the axes; the first cluster tight, the second
    # loose (its mean, 0.2 * (0, 1), lies near the origin)
    centers <- rbind(c(1, 0), c(0, 1))
    at <- function(degrees) matrix(c(cos(degrees * pi / 180), sin(degrees * pi / 180)), 1)
    cases <- list(
        # 50 degrees: cosines 0.643 and 0.766, so the second mean direction is
        # nearer; squared distances to the means 0.71 and 0.73, so the first mean
        list(row = at(50), rbar = c(1, 0.2),   want = c(criterion = 1L, cosine = 2L, dispersion = 2L)),
        list(row = at(80), rbar = c(1, 0.2),   want = c(criterion = 2L, cosine = 2L, dispersion = 2L)),
        list(row = at(40), rbar = c(0.2, 1),   want = c(criterion = 2L, cosine = 1L, dispersion = 1L)),
        # equal lengths and equal cosines: the lowest cluster for every rule
        list(row = at(45), rbar = c(0.5, 0.5), want = c(criterion = 1L, cosine = 1L, dispersion = 1L)))
    for (cs in cases) for (rule in names(cs$want))
        expect_identical(unname(predict(fit_with_centers(centers, cs$rbar, rule), cs$row)),
                         cs$want[[rule]], info = paste(rule, cs$rbar[1], cs$row[1]))
})

test_that("print and summary name the rule and show both criteria", {
    g <- axis_groups(10)
    u <- unit_rows(g$x)
    words <- c(criterion = "lower sum\\(size \\* \\(1 - rbar\\^2\\)\\)",
               cosine = "raise sum\\(size \\* rbar\\)",
               dispersion = "dispersion levels")
    for (rule in names(words)) {
        fit <- in_temp_dir(quietly({ set.seed(1); orvane(g$x, 3, rule = rule) }))
        s <- summary(fit)
        expect_identical(s$rule, rule)
        expect_equal(s$cosine, sum(fit$size * fit$rbar))
        expect_equal(s$clusters$resultant,
                     vapply(1:3, function(j) sqrt(sum(colSums(u[fit$cluster == j, ])^2)), 0))
        # the value printed after a label, as a number
        shown <- function(out, label)
            as.numeric(sub(" .*", "", substring(out[startsWith(out, label)], nchar(label) + 1L)))
        for (out in list(capture.output(print(fit)), capture.output(print(s)))) {
            expect_true(any(grepl(paste0("^Rule: ", rule, ", .*", words[[rule]]), out)), info = rule)
            expect_equal(shown(out, "Criterion sum(size * (1 - rbar^2)): "), fit$criterion,
                         tolerance = 1e-3, info = rule)
            expect_equal(shown(out, "sum(size * rbar): "), fit$cosine, tolerance = 1e-3, info = rule)
        }
    }
    # no iteration allowed: not converged, with the warning of a used-up limit
    expect_warning(stalled <- in_temp_dir(quietly({
        set.seed(1)
        orvane(g$x[1:20, ], 2, iter.max = 0)
    })), "did not converge in 0 iterations")
    expect_identical(stalled$ifault, 2L)
    expect_match(capture.output(print(summary(stalled))), "not converged: no iteration",
                 all = FALSE)
    expect_match(capture.output(print(stalled)), "Not converged: no iteration", all = FALSE)
})

test_that("predict scales rows as the fit does, whatever their length", {
    g <- axis_groups(10)
    fit <- in_temp_dir(quietly({ set.seed(2); orvane(g$x, 3) }))
    base <- predict(fit, g$x)
    # rows whose squares overflow or underflow
    for (s in c(1e-170, 1e-300, 1e170, 1e300))
        expect_identical(predict(fit, g$x * s), base, info = format(s))
    expect_identical(predict(fit, g$x), base)
    expect_identical(predict(fit, as.data.frame(g$x)), base)
    expect_identical(predict(fit), fit$cluster)
    # with tight, well separated groups every row predicts its own label
    expect_identical(base, fit$cluster)
})

test_that("predict names its labels by the row names of newdata", {
    fit <- fit_with_centers(rbind(c(1, 0), c(0, 1)))
    nd <- matrix(c(1, 0, 0, 1), 2, byrow = TRUE, dimnames = list(c("a", "b"), NULL))
    expect_identical(predict(fit, nd), c(a = 1L, b = 2L))
    expect_null(names(predict(fit, unname(nd))))
})

test_that("predict checks newdata as orvane checks its data", {
    fit <- fit_with_centers(rbind(c(1, 0, 0), c(0, 1, 0)))
    bad <- list(
        list(nd = matrix(c(1, NA, 0), 1),             msg = "NA"),
        list(nd = matrix(c(1, NaN, 0), 1),            msg = "NaN"),
        list(nd = matrix(c(1, Inf, 0), 1),            msg = "infinite"),
        list(nd = matrix(c(1, 0, 0, 0, 0, 0), 2, byrow = TRUE), msg = "zero length"),
        list(nd = matrix(1, 1, 2),                    msg = "3 columns"),
        list(nd = matrix("a", 1, 3),                  msg = "numeric"),
        list(nd = list(1, 2, 3),                      msg = "numeric"),
        list(nd = data.frame(a = 1, b = "x", c = 1),  msg = "numeric"),
        list(nd = matrix(0, 0, 3),                    msg = "no rows"))
    for (b in bad) {
        err <- tryCatch(predict(fit, b$nd), error = function(e) conditionMessage(e))
        expect_match(err, b$msg, fixed = TRUE, info = b$msg)
        expect_match(err, "newdata", fixed = TRUE, info = b$msg)
    }
})

test_that("the view basis is orthonormal, right-handed and looks from the chosen side", {
    views <- list("x", "y", "z", "-x", "-y", "-z", c(1, 1, 1), c(0, 0, -2), c(3, -1, 0.5))
    for (v in views) {
        b <- orvane:::orvane_view_basis(v)
        info <- paste(v, collapse = " ")
        expect_equal(crossprod(b), diag(3), ignore_attr = TRUE, info = info)
        right <- b[, 1]; up <- b[, 2]
        expect_equal(c(right[2] * up[3] - right[3] * up[2],
                       right[3] * up[1] - right[1] * up[3],
                       right[1] * up[2] - right[2] * up[1]), unname(b[, 3]), info = info)
        want <- if (is.character(v)) {
            w <- numeric(3); w[match(sub("-", "", v), c("x", "y", "z"))] <- if (startsWith(v, "-")) -1 else 1; w
        } else v / sqrt(sum(v^2))
        expect_equal(unname(b[, 3]), want, info = info)
    }
    # seen from +z, x runs to the right and y up
    expect_equal(unname(orvane:::orvane_view_basis("z")[, 1:2]), diag(3)[, 1:2])
})

test_that("plot draws circle, sphere and principal plane coordinates", {
    pdf(NULL)
    on.exit(dev.off())

    # p = 2: the unit rows themselves
    set.seed(3)
    x2 <- matrix(rnorm(40), 20)
    fit2 <- in_temp_dir(quietly(orvane(x2, 2)))
    out <- plot(fit2, x2)
    expect_equal(out$points, unit_rows(x2), ignore_attr = TRUE)
    expect_true(all(out$near))

    # p = 3: orthographic projection, the far half told apart
    g <- three_axes()
    fit3 <- in_temp_dir(quietly({ set.seed(1); orvane(g$x, 3) }))
    u <- unit_rows(g$x)
    for (v in list("z", "-x", c(1, 2, 2))) {
        out <- plot(fit3, g$x, view = v)
        b <- orvane:::orvane_view_basis(v)
        expect_equal(out$points, u %*% b[, 1:2], ignore_attr = TRUE)
        expect_equal(out$centers, fit3$centers %*% b[, 1:2], ignore_attr = TRUE)
        expect_identical(out$near, drop(u %*% b[, 3]) >= 0)
    }

    # p > 3: the scores on the two leading principal directions (up to sign)
    data(reuters, package = "orvane", envir = environment())
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(reuters$x, 2, nstart = 3) }))
    out <- plot(fit, reuters$x)
    pc <- stats::prcomp(reuters$x)$x[, 1:2]
    expect_equal(abs(out$points), abs(pc), ignore_attr = TRUE, tolerance = 1e-8)
    # the marks sit at the cluster means of the rows
    means <- t(vapply(1:2, function(j) colMeans(reuters$x[fit$cluster == j, ]), numeric(300)))
    proj <- sweep(means, 2, colMeans(reuters$x)) %*% stats::prcomp(reuters$x)$rotation[, 1:2]
    expect_equal(abs(out$centers), abs(proj), ignore_attr = TRUE, tolerance = 1e-8)
})

test_that("plot refuses what it cannot draw", {
    g <- three_axes(5)
    fit <- in_temp_dir(quietly({ set.seed(1); orvane(g$x, 2) }))
    pdf(NULL)
    on.exit(dev.off())
    expect_error(plot(fit), "needs the data")
    expect_error(plot(fit, g$x[-1, ]), "15 x 3")
    expect_error(plot(fit, g$x[, 1:2]), "15 x 3")
    expect_error(plot(fit, g$x, view = "w"), "view")
    expect_error(plot(fit, g$x, view = c(0, 0, 0)), "non-zero")
    expect_error(plot(fit, replace(g$x, 1, NA)), "NA")
    x1 <- matrix(c(1, 2, -1, -3, 4), ncol = 1)
    fit1 <- in_temp_dir(quietly({ set.seed(1); orvane(x1, 2) }))
    expect_error(plot(fit1, x1), "two coordinates")
})

# The von Mises-Fisher log-likelihood of a fit to directions in three
# coordinates, computed independently from the closed forms there:
# A_3(kappa) = coth(kappa) - 1/kappa and C_3(kappa) = kappa / (4 pi sinh(kappa)).
vmf3_reference <- function(x, fit)
{
    u <- unit_rows(x)
    n <- nrow(u)
    total <- 0
    kappa <- numeric(length(fit$size))
    for (j in seq_along(fit$size)) {
        m <- u[fit$cluster == j, , drop = FALSE]
        nj <- nrow(m)
        rbar <- sqrt(sum(colMeans(m)^2))
        kappa[j] <- uniroot(function(k) 1 / tanh(k) - 1 / k - rbar, c(1e-6, 1e6),
                            tol = 1e-14)$root
        k <- kappa[j]
        logc <- log(k) - log(2 * pi) - k - log1p(-exp(-2 * k))   # log(k / (4 pi sinh k))
        total <- total + nj * logc + k * sum(m %*% fit$centers[j, ]) + nj * log(nj / n)
    }
    list(loglik = total, kappa = kappa)
}

test_that("orvane_choose_k tabulates the criterion and the von Mises-Fisher BIC", {
    g <- three_axes(25, sd = 0.15)
    ck <- in_temp_dir(quietly({ set.seed(4); orvane_choose_k(g$x, kmax = 4, nstart = 5) }))
    expect_s3_class(ck, "orvane_choose_k")
    expect_identical(ck$k, 1:4)
    fits <- attr(ck, "fits")
    expect_equal(ck$criterion, vapply(fits, `[[`, 0, "criterion"))
    expect_identical(ck$df, 1:4 * 3L + 1:4 - 1L)
    for (k in 1:4) {
        ref <- vmf3_reference(g$x, fits[[k]])
        expect_equal(ck$loglik[k], ref$loglik, tolerance = 1e-8, info = paste("k =", k))
        expect_equal(attr(ck, "kappa")[[k]], ref$kappa, tolerance = 1e-6, info = paste("k =", k))
    }
    expect_equal(ck$BIC, -2 * ck$loglik + ck$df * log(75))
    expect_identical(attr(ck, "best"), 3L)
    expect_true(any(grepl("Smallest BIC at k = 3", capture.output(print(ck)))))
    expect_output(print(ck[, c("k", "BIC")]), "BIC")
    pdf(NULL)
    on.exit(dev.off())
    for (w in c("both", "criterion", "BIC")) expect_invisible(plot(ck, which = w))
})

test_that("the concentration solves A_p(kappa) = rbar in low and high dimensions", {
    # p = 3: A_3(kappa) = coth(kappa) - 1/kappa
    for (rbar in c(1e-3, 0.05, 0.3, 0.7, 0.95, 0.999)) {
        k <- orvane:::orvane_vmf_kappa(rbar, 3)
        expect_equal(1 / tanh(k) - 1 / k, rbar, tolerance = 1e-10, info = format(rbar))
    }
    expect_identical(orvane:::orvane_vmf_kappa(0, 3), 0)
    # many coordinates and low concentration: the Bessel function underflows
    # there, so check log I against its power series, summed in R
    series_logI <- function(kap, nu) {
        j <- 0:200
        terms <- j * log(kap^2 / 4) - lgamma(j + 1) - (lgamma(nu + 1 + j) - lgamma(nu + 1))
        top <- max(terms)
        nu * log(kap / 2) - lgamma(nu + 1) + top + log(sum(exp(terms - top)))
    }
    for (cs in list(c(50, 499), c(20, 1999), c(300, 499), c(60, 60), c(1e-3, 10), c(5, 0.5))) {
        expect_equal(orvane:::orvane_log_besselI(cs[1], cs[2]), series_logI(cs[1], cs[2]),
                     tolerance = 1e-10, info = paste(cs, collapse = ", "))
    }
    k <- orvane:::orvane_vmf_kappa(0.05, 1000)
    expect_true(is.finite(k) && k > 0)
    ratio <- exp(series_logI(k, 500) - series_logI(k, 499))
    expect_equal(ratio, 0.05, tolerance = 1e-8)
})

# log(exp(-kappa) I_nu(kappa)) and 1 - I_{nu+1}(kappa) / I_nu(kappa), computed
# once with mpmath at 40 significant digits: by the power series (mpmath's
# besseli) for kappa <= 1e6, beyond that by the integral
# (1/pi) int_0^pi exp(-kappa (1 - cos t)) cos(nu t) dt, whose dropped term
# is below exp(-2 kappa).  The rows cover order 0 (two coordinates) past
# where R's besselI gives 0, the Hankel and the large-order expansions and
# the switches between them.
bessel_reference <- read.table(header = TRUE, colClasses = "numeric", text = "
    nu     kappa        log_scaled                 complement
     0     1e-3     -0.0009997500000156249982639  0.9995000000624999895833
   0.5     1e-3     -3.680668825469134847279      0.9996666666888888867725
     4       10     -2.888087851162449389756      0.3663316083766946008528
     0      1e3     -4.372691110130535328532      0.0005001251251957198010818
     0    99000     -6.670374835130396637557      0.000005050517804434511395864
     0   1.01e5     -6.680375193486481703513      0.000004950507303326893727005
     0      1e8    -10.1292789039308554716        5.000000012500000125e-9
     0   3.5e13    -16.51212312191365011431       1.42857142857143877551e-14
   0.5     1e13    -15.8857416376659696879        1.0e-13
     1      1e6     -7.826694187186997293998      0.000001499999624999624999508
     1     1e10    -12.43186399821240116187       1.499999999962499999996e-10
  39.5      1e6     -7.827473812576708783531      0.00003999921999922030303121
    49      1e8    -10.12929090893091549636       4.949998799624987996322e-7
   499       10  -1811.956334551796504913         0.990000997805235850817
   499      1e6     -7.951194246853661424379      0.0004993754995082496399725
   499     1e13    -15.8857416501160071879        4.994999999875499625e-11
  4999      1e4  -1230.817937849135660053         0.3819507322319614977294
  4999      1e6    -20.3216744139711975531        0.004987005065191834935498
  4999      1e8    -10.25422890952958466303       0.00004999375049995078562464
")

test_that("log I_nu and the mean resultant length hold to high-precision values", {
    for (r in seq_len(nrow(bessel_reference))) {
        ref <- bessel_reference[r, ]
        info <- sprintf("nu = %g, kappa = %g", ref$nu, ref$kappa)
        # to 1e-14 of the log, or absolutely where it is below 1
        near <- function(got, want) expect_lt(abs(got - want), 1e-14 * max(1, abs(want)),
                                              label = info)
        near(sum(orvane:::orvane_log_besselI_parts(ref$kappa, ref$nu)), ref$log_scaled)
        near(orvane:::orvane_log_besselI(ref$kappa, ref$nu), ref$kappa + ref$log_scaled)
        # 1 - A_p(kappa) to its last digits, also where it is 1e-14
        complement <- exp(orvane:::orvane_vmf_log_complement(ref$kappa, 2 * ref$nu + 2))
        expect_equal(complement, ref$complement, tolerance = 1e-11, info = info)
    }
    # where the Hankel expansion takes over from besselI, the two agree
    for (kappa in c(1500, 2e4, 9e4))
        for (nu in c(0, 1, 3.5)) {
            expect_identical(orvane:::orvane_log_besselI_parts(kappa, nu)[1],
                             -0.5 * log(2 * pi * kappa))
            expect_equal(sum(orvane:::orvane_log_besselI_parts(kappa, nu)),
                         log(besselI(kappa, nu, expon.scaled = TRUE)), tolerance = 1e-14,
                         info = sprintf("nu = %g, kappa = %g", nu, kappa))
        }
    expect_identical(orvane:::orvane_log_besselI(0, c(0, 1)), c(0, -Inf))
})

test_that("the normalising constant agrees with R's besselI and, for p = 3, the closed form", {
    # below kappa = 1e-5 the density is taken as uniform: within 1e-10 there
    cases <- rbind(expand.grid(p = c(2, 3, 5, 10, 50), kappa = c(1e-7, 9.9e-6, 1.01e-5, 0.01, 1, 30,
                                                                 1000, 1e5)),
                   expand.grid(p = 200, kappa = c(1, 30, 1000, 1e5)),
                   data.frame(p = c(1e4, 3, 3, 3), kappa = c(1e5, 1e6, 1e10, 1e13)))
    for (r in seq_len(nrow(cases))) {
        p <- cases$p[r]
        kappa <- cases$kappa[r]
        want <- vmf_logc_shifted_reference(kappa, p)
        got <- orvane:::orvane_vmf_logc_shifted(kappa, p)
        expect_lt(abs(got - want), (if (kappa < 1e-5) 1e-10 else 1e-13) * max(1, abs(want)),
                  label = sprintf("p = %g, kappa = %g", p, kappa))
    }
})

test_that("the concentration is found for every mean resultant length below 1", {
    # kappa with A_p(kappa) = rbar for rbar given as a double, solved in
    # mpmath at 40 digits from the reference values above
    cases <- read.table(header = TRUE, text = "
         p                rbar                  kappa
         2  0.99999999999998578915  35184372088832.25
         2  0.99999999906867742538  536870912.25000000035
         2  0.999999                500000.24998599716868
         2  0.999                   500.25037594098552041
         2  0.5                     1.159319920750138362
         2  0.01                    0.020001000083341251211
         7  0.99999999999994315658  52776558133247.0
      1000  0.99999999999909050530  549206058073862.75
    ")
    cases$rbar <- c(1 - 2^-46, 1 - 2^-30, 0.999999, 0.999, 0.5, 0.01, 1 - 2^-44, 1 - 2^-40)
    for (r in seq_len(nrow(cases)))
        expect_equal(orvane:::orvane_vmf_kappa(cases$rbar[r], cases$p[r]), cases$kappa[r],
                     tolerance = 1e-12, info = sprintf("p = %d, rbar = %.17g", cases$p[r],
                                                       cases$rbar[r]))
})

test_that("tight clusters on the circle have a finite likelihood and are chosen", {
    # three clusters whose 1 - rbar ranges from 1e-7 down to 1e-13 (kappa up
    # to about 1e13): the likelihood, the memberships and the BIC stay
    # finite, and the BIC finds the three
    for (spread in c(1e-3, 1e-5, 1e-6)) {
        set.seed(2)
        angle <- rep(c(0, 2, 4), each = 20) + rnorm(60, sd = spread)
        x <- cbind(cos(angle), sin(angle))
        fit <- in_temp_dir(quietly({ set.seed(1); orvane(x, 3) }))
        info <- paste("spread", spread)
        expect_true(all(orvane:::orvane_vmf_model(fit)$kappa > 0.1 / spread^2), info = info)
        expect_true(is.finite(logLik(fit)) && is.finite(AIC(fit)) && is.finite(BIC(fit)),
                    info = info)
        prob <- predict(fit, rbind(x, c(cos(1), sin(1))), type = "prob")
        expect_false(anyNA(prob), info = info)
        expect_equal(rowSums(prob), rep(1, 61), info = info)
        expect_equal(unname(prob[cbind(1:60, fit$cluster)]), rep(1, 60), info = info)
        ck <- in_temp_dir(quietly({ set.seed(1); orvane_choose_k(x, kmax = 4, runs = 2) }))
        expect_true(all(is.finite(ck$BIC)), info = info)
        expect_identical(attr(ck, "best"), 3L, info = info)
    }
})

test_that("orvane_choose_k reports the k it cannot fit and returns the others", {
    x <- rbind(matrix(c(1, 2, 3), 19, 3, byrow = TRUE), c(3, -1, 0))
    for (data in list(dense = x, sparse = Matrix::Matrix(x, sparse = TRUE))) {
        ck <- in_temp_dir(quietly({ set.seed(1); orvane_choose_k(data, kmax = 4) }))
        expect_identical(ck$k, 1:4)
        expect_identical(ck$note[3:4], rep("not fittable: only 2 distinct directions", 2))
        expect_true(all(is.na(ck$criterion[3:4])) && all(is.na(ck$BIC[3:4])))
        expect_true(is.finite(ck$BIC[1]))
        expect_match(ck$note[2], "no BIC: a degenerate cluster")
        expect_identical(attr(ck, "best"), 1L)
        expect_null(attr(ck, "fits")[[3]])
        # traced, the k that cannot be fitted is said once, without the
        # failed starts' own error line
        said <- character()
        withCallingHandlers(
            in_temp_dir({ set.seed(1); orvane_choose_k(data, kmax = 4, runs = 1, trace = 2) }),
            message = function(m) {
                said <<- c(said, conditionMessage(m))
                invokeRestart("muffleMessage")
            })
        expect_length(grep("cannot be fitted", said), 1L)
        expect_length(grep("^Error", said), 0L)
        printed <- capture.output(print(ck))
        expect_true(any(grepl("k = 3: not fittable", printed, fixed = TRUE)))
        pdf(NULL)
        expect_invisible(plot(ck))
        dev.off()
    }
})

test_that("a cluster of one direction is degenerate and gets no BIC", {
    g <- three_axes(12, sd = 0.05)
    x <- rbind(g$x[g$group < 3, ], c(0, 0, 1))   # two groups and a lone direction
    ck <- in_temp_dir(quietly({ set.seed(1); orvane_choose_k(x, kmax = 3, nstart = 10) }))
    expect_identical(ck$degenerate, c(0L, 0L, 1L))
    expect_true(is.na(ck$BIC[3]) && is.na(ck$loglik[3]))
    expect_true(all(is.finite(ck$BIC[1:2])))
    expect_identical(attr(ck, "best"), 2L)
    expect_true(any(grepl("degenerate", capture.output(print(ck)))))
    pdf(NULL)
    on.exit(dev.off())
    expect_invisible(plot(ck))
})

test_that("orvane_choose_k checks its arguments and reports non-convergence once", {
    g <- three_axes(5)
    expect_error(orvane_choose_k(g$x, kmax = 15), "kmax")
    expect_error(orvane_choose_k(g$x, kmax = 0), "kmax")
    expect_error(orvane_choose_k(g$x, kmax = 2.5), "kmax")
    expect_error(orvane_choose_k(matrix(c(1, -2, 3)), kmax = 1), "two coordinates")
    expect_error(orvane_choose_k(replace(g$x, 2, Inf), kmax = 2), "infinite")
    expect_error(orvane_choose_k(g$x, kmax = 2, nstart = 0), "k = 1.*nstart")
    warnings <- character()
    ck <- withCallingHandlers(
        in_temp_dir(quietly({ set.seed(1); orvane_choose_k(g$x, kmax = 4, iter.max = 0) })),
        warning = function(w) {
            warnings <<- c(warnings, conditionMessage(w))
            invokeRestart("muffleWarning")
        })
    expect_length(warnings, 1L)
    # no iteration allowed: only k = 1, which needs none, converges
    expect_match(warnings, "k = 2, 3, 4")
    expect_identical(ck$converged, c(TRUE, FALSE, FALSE, FALSE))
})

test_that("orvane_choose_k warns when the smallest BIC is at kmax", {
    # eight tight groups: the BIC falls from k = 2 to 4
    g <- axis_groups(10, g = 8, p = 8, sd = 0.05)
    warnings <- character()
    ck <- withCallingHandlers(
        in_temp_dir(quietly({ set.seed(1); orvane_choose_k(g$x, kmax = 4, nstart = 3, runs = 2) })),
        warning = function(w) {
            warnings <<- c(warnings, conditionMessage(w))
            invokeRestart("muffleWarning")
        })
    expect_identical(attr(ck, "best"), 4L)
    expect_true(all(diff(ck$BIC[2:4]) < 0))
    expect_length(warnings, 1L)
    expect_match(warnings, "smallest BIC is at k = kmax = 4, the largest k tried", fixed = TRUE)
    expect_match(warnings, "larger 'kmax'", fixed = TRUE)
    expect_match(warnings, "another criterion", fixed = TRUE)
    # with room beyond the groups the choice is inside the range: no warning
    expect_no_warning(in_temp_dir(quietly({
        set.seed(1)
        orvane_choose_k(g$x, kmax = 9, nstart = 10, runs = 1)
    })))
})
