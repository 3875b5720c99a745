# Mixtures of von Mises-Fisher distributions fitted by EM.

# The permutation of the fitted components that matches the true mean
# directions (every true component to the fitted one of largest cosine).
match_components <- function(fit, centers)
{
    at <- apply(centers %*% t(fit$centers), 1L, which.max)
    expect_equal(sort(at), seq_len(nrow(centers)))
    at
}

# Overlapping components in few coordinates: EM takes many iterations, so
# that every step of the likelihood can be watched.
overlapping <- local({
    set.seed(11)
    mu <- random_directions(4, 3)
    kappa <- c(4, 8, 12, 20)
    w <- c(0.4, 0.3, 0.2, 0.1)
    d <- rvmf_mixture(1500, w, mu, kappa)
    list(x = d$x, mu = mu, kappa = kappa, w = w)
})

test_that("EM recovers the weights, directions and concentrations of a known mixture", {
    cases <- list(
        list(name = "dense, p = 5", p = 5, kappa = c(15, 30, 60), sparse = FALSE),
        list(name = "sparse, p = 5", p = 5, kappa = c(15, 30, 60), sparse = TRUE),
        list(name = "dense, p = 40, high kappa", p = 40, kappa = c(200, 400, 1000), sparse = FALSE),
        list(name = "sparse, p = 40, high kappa", p = 40, kappa = c(200, 400, 1000), sparse = TRUE))
    for (case in cases) {
        set.seed(5)
        w <- c(0.5, 0.3, 0.2)
        mu <- random_directions(3, case$p)
        d <- rvmf_mixture(6000, w, mu, case$kappa)
        x <- if (case$sparse) Matrix::Matrix(d$x, sparse = TRUE) else d$x
        fit <- orvane_mixture(x, 3, threads = 2)
        at <- match_components(fit, mu)
        expect_true(fit$converged, label = case$name)
        # standard errors: about 0.007 for the weights, 2-4 % for kappa
        expect_lt(max(abs(fit$weights[at] - w)), 0.03, label = case$name)
        expect_gt(min(rowSums(fit$centers[at, ] * mu)), 0.995)
        expect_equal(unname(fit$kappa[at]), case$kappa, tolerance = 0.1, label = case$name)
        # and the fit is at least as likely as the truth
        expect_gte(fit$loglik, mixture_loglik(d$x, w, mu, case$kappa))
    }
})

test_that("dense and sparse rows give the same fit, bit for bit, on any thread count", {
    set.seed(8)
    # rows with many zeros: the sparse store skips them, the dense one adds them
    x <- as.matrix(Matrix::rsparsematrix(20000, 20, density = 0.3,
                                         rand.x = function(m) rexp(m)))
    x[rowSums(x) == 0, 1] <- 1
    start <- list(centers = random_directions(5, 20))
    fit <- function(x, threads)
        suppressWarnings(orvane_mixture(x, start = start, threads = threads, iter.max = 15))
    one <- fit(x, 1)
    many <- fit(x, 8)
    sparse <- fit(methods::as(Matrix::Matrix(x, sparse = TRUE), "RsparseMatrix"), 8)
    expect_gt(one$iter, 3)
    for (other in list(many, sparse)) {
        expect_identical(other$loglik.path, one$loglik.path)
        expect_identical(other$centers, one$centers)
        expect_identical(other$kappa, one$kappa)
        expect_identical(other$posterior, one$posterior)
    }
})

test_that("the monitored log-likelihood never decreases, step by step", {
    x <- overlapping$x
    cases <- list(
        list(variant = "soft", common.kappa = FALSE, equal.weights = FALSE, path = "loglik.path"),
        list(variant = "soft", common.kappa = TRUE, equal.weights = FALSE, path = "loglik.path"),
        list(variant = "soft", common.kappa = FALSE, equal.weights = TRUE, path = "loglik.path"),
        list(variant = "hard", common.kappa = FALSE, equal.weights = FALSE, path = "cloglik.path"),
        list(variant = "hard", common.kappa = TRUE, equal.weights = TRUE, path = "cloglik.path"))
    for (case in cases) {
        set.seed(2)
        fit <- orvane_mixture(x, 4, variant = case$variant, common.kappa = case$common.kappa,
                              equal.weights = case$equal.weights, tol = 1e-12, iter.max = 2000)
        path <- fit[[case$path]]
        label <- paste(case$variant, case$common.kappa, case$equal.weights)
        expect_gte(length(path), if (case$variant == "hard") 2 else 6, label = label)
        # rounding of sums of 1500 terms of order 1: far below 1e-9 of them
        expect_true(all(diff(path) >= -1e-9 * abs(path[-1L])), label = label)
        if (case$common.kappa) expect_length(unique(fit$kappa), 1L)
        if (case$equal.weights) expect_equal(unname(fit$weights), rep(0.25, 4))
    }
    # the soft fit from the overlapping data climbs for long: a real test
    soft <- orvane_mixture(x, 4, tol = 1e-12, iter.max = 2000)
    expect_gt(soft$iter, 30)
    expect_gt(soft$loglik, soft$loglik.path[1L] + 1)
    expect_equal(soft$loglik, soft$loglik.path[length(soft$loglik.path)])
    # the fit's log-likelihood is that of its parameters, computed apart
    expect_equal(soft$loglik, mixture_loglik(unit_rows(x), soft$weights, soft$centers,
                                             soft$kappa), tolerance = 1e-10)
})

test_that("a mixture started from the truth stays there, and from its optimum does not move", {
    set.seed(21)
    mu <- random_directions(3, 6)
    kappa <- c(10, 25, 50)
    w <- c(0.3, 0.3, 0.4)
    d <- rvmf_mixture(5000, w, mu, kappa)
    truth <- list(centers = mu, weights = w, kappa = kappa)
    fit <- orvane_mixture(d$x, start = truth)
    expect_identical(fit$start, "the given parameters")
    expect_equal(fit$loglik.path[1L], mixture_loglik(d$x, w, mu, kappa), tolerance = 1e-10)
    # components that overlap little: the weights are near the shares drawn
    drawn <- as.vector(table(d$component)) / nrow(d$x)
    expect_lt(max(abs(fit$weights - drawn)), 0.01)
    expect_equal(unname(fit$kappa), kappa, tolerance = 0.1)
    expect_gt(min(rowSums(fit$centers * mu)), 0.995)
    expect_identical(unname(fit$cluster), unname(predict(fit, d$x)))
    again <- orvane_mixture(d$x, start = fit, tol = 1e-10)
    expect_lte(again$iter, 2L)
    expect_equal(again$centers, fit$centers, tolerance = 1e-6)
    expect_equal(again$kappa, fit$kappa, tolerance = 1e-6)
    expect_equal(again$loglik, fit$loglik, tolerance = 1e-10)
})

test_that("the E-step stays finite at kappa = 1e5 in p = 1e4 coordinates", {
    set.seed(4)
    p <- 1e4
    mu <- random_directions(2, p)
    x <- rbind(rvmf(40, mu[1, ], 1e5), rvmf(40, mu[2, ], 1e5),
               random_directions(5, p))     # rows far from both components
    theta <- list(centers = mu, weights = c(0.5, 0.5), kappa = c(1e5, 1e5))
    expect_warning(fit <- orvane_mixture(x, start = theta, iter.max = 0L),
                   "did not converge in 0 iterations")
    expect_true(is.finite(fit$loglik))
    expect_true(all(is.finite(fit$posterior)))
    expect_equal(unname(rowSums(fit$posterior)), rep(1, nrow(x)))
    expect_identical(unname(fit$cluster[1:80]), rep(1:2, each = 40))
    expect_equal(fit$loglik, mixture_loglik(x, theta$weights, mu, theta$kappa),
                 tolerance = 1e-12)
    # the sparse E-step too, and EM from there
    sparse <- orvane_mixture(Matrix::Matrix(x[1:80, ], sparse = TRUE), start = theta)
    expect_true(is.finite(sparse$loglik))
    expect_true(all(is.finite(sparse$kappa)))
    expect_equal(unname(sparse$kappa), c(1e5, 1e5), tolerance = 0.1)
})

test_that("the concentration solves A_p(kappa) = rbar from rbar near 0 to rbar near 1", {
    # with many coordinates the Newton steps do not settle for some rbar
    # (1.13e-8 and 1 - 2.46e-13 among them) and the bracketing search answers:
    # it must keep the relative precision of A_p, or of 1 - A_p, there too
    for (p in c(2, 3, 50, 101, 1e4, 3e4))
        for (rbar in c(1e-12, 1.2201187161982735e-12, 1e-9, 1.1329383998436829e-08, 1e-6, 1e-3, 0.2, 0.49, 0.5, 0.9,
                       0.999, 1 - 1e-9, 1 - 2.4647e-13, 1 - 1e-13)) {
            kappa <- orvane:::orvane_vmf_kappa(rbar, p)
            label <- sprintf("p = %g, rbar = %.17g", p, rbar)
            # A_p(kappa) = kappa / p (1 - kappa^2 / (p (p + 2)) + ...) near 0
            if (rbar < 1e-9) expect_equal(kappa, p * rbar, tolerance = 1e-14, label = label)
            back <- orvane:::orvane_vmf_log_ratio(kappa, p)
            if (rbar < 0.5) expect_equal(exp(back), rbar, tolerance = 1e-10, label = label)
            else expect_equal(-expm1(back), 1 - rbar, tolerance = 1e-10, label = label)
        }
    expect_identical(orvane:::orvane_vmf_kappa(0, 10), 0)
})

test_that("integer case weights act as repeated rows, zero weights as absent rows", {
    x <- overlapping$x[1:600, ]
    set.seed(3)
    w <- sample(0:3, nrow(x), replace = TRUE)
    start <- list(centers = overlapping$mu, weights = overlapping$w, kappa = overlapping$kappa)
    for (variant in c("soft", "hard")) {
        weighted <- orvane_mixture(x, start = start, weights = w, variant = variant, tol = 1e-12)
        repeated <- orvane_mixture(x[rep(seq_len(nrow(x)), w), ], start = start,
                                   variant = variant, tol = 1e-12)
        expect_equal(weighted$loglik, repeated$loglik, tolerance = 1e-10, label = variant)
        expect_equal(weighted$centers, repeated$centers, tolerance = 1e-8, label = variant)
        expect_equal(weighted$kappa, repeated$kappa, tolerance = 1e-8, label = variant)
        expect_equal(weighted$size, repeated$size, tolerance = 1e-8, label = variant)
        expect_identical(nobs(weighted), sum(as.double(w)))
    }
    # rows of weight zero get memberships but change nothing
    dropped <- orvane_mixture(x[w > 0, ], start = start, tol = 1e-12)
    zero <- orvane_mixture(x, start = start, weights = as.double(w > 0), tol = 1e-12)
    expect_equal(zero$loglik, dropped$loglik, tolerance = 1e-10)
    expect_equal(zero$kappa, dropped$kappa, tolerance = 1e-8)
    expect_length(zero$cluster, nrow(x))
    expect_equal(unname(rowSums(zero$posterior)), rep(1, nrow(x)))
})

test_that("bad arguments are refused with messages naming them", {
    x <- overlapping$x[1:200, ]
    mu <- overlapping$mu
    cases <- list(
        list(quote(orvane_mixture(x)), "'k' is missing"),
        list(quote(orvane_mixture(x, 0)), "'k' must satisfy"),
        list(quote(orvane_mixture(x, 2, variant = "fuzzy")), "'variant' must be one of"),
        list(quote(orvane_mixture(x, 2, tol = -1)), "'tol' must be"),
        list(quote(orvane_mixture(x, 2, iter.max = -1)), "'iter.max' must not be negative"),
        list(quote(orvane_mixture(x, 2, common.kappa = NA)), "'common.kappa' must be TRUE or FALSE"),
        list(quote(orvane_mixture(x, 2, keep.posterior = "yes")), "'keep.posterior' must be"),
        list(quote(orvane_mixture(x, 2, threads = 0)), "'threads' must be at least 1"),
        list(quote(orvane_mixture(x[, 1, drop = FALSE], 2)), "at least two coordinates"),
        list(quote(orvane_mixture(rbind(x, NA), 2)), "must not hold NA"),
        list(quote(orvane_mixture(x, 3, start = mu)), "'k' \\(3\\) must be the number of components"),
        list(quote(orvane_mixture(x, start = mu[, 1:2])), "'centers' must have the 3 columns"),
        list(quote(orvane_mixture(x, start = mu[c(1, 2, 1), ])), "rows 1 and 3 of 'centers' are the same"),
        list(quote(orvane_mixture(x, start = matrix(0.3, 200, 3))), "must sum to 1"),
        list(quote(orvane_mixture(x, start = list(centers = mu, weights = rep(0.25, 4)))),
             "both 'weights' and 'kappa'"),
        list(quote(orvane_mixture(x, start = list(centers = mu, weights = 1:4, kappa = c(1, 2, 3, -1)))),
             "'start\\$kappa' must be 4 finite non-negative numbers"),
        list(quote(orvane_mixture(x, start = "kmeans")), "'start' must be NULL, a fit"),
        list(quote(orvane_mixture(x, 2, weights = rep(1, 10))), "one weight per row of 'x' \\(200\\)"),
        list(quote(orvane_mixture(x, 2, weights = c(-1, rep(1, 199)))), "must not be negative"),
        list(quote(orvane_mixture(x, 2, weights = c(Inf, rep(1, 199)))), "must not hold NA"),
        list(quote(orvane_mixture(x, 2, weights = rep(0, 200))), "must not all be zero"))
    for (case in cases) expect_error(eval(case[[1L]]), case[[2L]], label = deparse(case[[1L]]))
})

test_that("a component on a single direction or without weight is a condition of its own", {
    set.seed(6)
    x <- rbind(rvmf(100, c(1, 0, 0), 50), c(0, 0, 1))
    # the last row alone in component 2, and component 2 with no row at all
    alone <- cbind(c(rep(1, 100), 0), c(rep(0, 100), 1))
    for (variant in c("soft", "hard"))
        expect_error(orvane_mixture(x, start = alone, variant = variant),
                     "component 2 of the mixture has all its weight on one direction",
                     class = "orvane_mixture_degenerate")
    expect_error(orvane_mixture(x, start = cbind(1, rep(0, 101))),
                 "component 2 of the mixture has lost all its weight",
                 class = "orvane_mixture_degenerate")
    # a centre that is nobody's nearest
    expect_error(orvane_mixture(x, start = rbind(c(1, 0, 0), c(-1, 0, 0))),
                 "no row of 'x' is nearest to centre 2")
})

test_that("the iteration limit is reported like the fits'", {
    expect_warning(fit <- orvane_mixture(overlapping$x, 4, iter.max = 2, tol = 0),
                   "the mixture did not converge in 2 iterations \\(iter.max\\)")
    expect_false(fit$converged)
    expect_identical(fit$iter, 2L)
    expect_length(fit$loglik.path, 3L)
    expect_output(print(fit), "not converged")
})

test_that("predictions, likelihoods and tables agree with the fit", {
    x <- overlapping$x
    set.seed(1)
    fit <- orvane_mixture(x, 4)
    expect_equal(predict(fit, x, type = "prob"), fit$posterior, tolerance = 1e-14)
    expect_identical(predict(fit, x), fit$cluster)
    expect_identical(fitted(fit, "classes"), fit$cluster)
    expect_equal(unname(fitted(fit)[5, ]), unname(fit$centers[fit$cluster[5], ]))
    ll <- logLik(fit)
    expect_identical(attr(ll, "df"), 4L * 2L + 4L + 3L)
    expect_equal(BIC(fit), -2 * fit$loglik + attr(ll, "df") * log(nrow(x)))
    expect_equal(AIC(fit), -2 * fit$loglik + 2 * attr(ll, "df"))
    # the posterior is not kept when asked not to, and predict says how to get it
    small <- orvane_mixture(x, start = fit, keep.posterior = FALSE)
    expect_null(small$posterior)
    expect_error(predict(small, type = "prob"), "did not keep its memberships")
    # new rows with columns in another order are matched by name
    named <- x
    colnames(named) <- c("a", "b", "c")
    nfit <- orvane_mixture(named, start = fit)
    expect_equal(predict(nfit, named[, 3:1], type = "prob"), nfit$posterior, tolerance = 1e-14)
    df <- as.data.frame(fit)
    expect_equal(df$kappa, unname(fit$kappa))
    expect_equal(df$rbar, unname(vapply(fit$kappa, orvane:::orvane_vmf_ratio, 0, p = 3)))
    expect_output(print(summary(fit)), "BIC")
    skip_if_not_installed("broom")
    g <- broom::glance(fit)
    expect_equal(g$BIC, BIC(fit))
    a <- broom::augment(fit, data = x)
    expect_equal(a$.probability, apply(fit$posterior, 1L, max), tolerance = 1e-14)
    expect_equal(sum(a$.loglik), fit$loglik, tolerance = 1e-12)
    expect_identical(nrow(broom::tidy(fit)), 4L)
})

test_that("the plot mixes the components' colours by the memberships", {
    x <- overlapping$x
    set.seed(1)
    fit <- orvane_mixture(x, 4)
    pdf(NULL)
    on.exit(dev.off())
    drawn <- plot(fit, x)
    own <- t(grDevices::col2rgb(orvane:::orvane_cluster_colours(4)))
    shown <- t(grDevices::col2rgb(drawn$colours))
    top <- apply(fit$posterior, 1L, max)
    sure <- which(top > 0.999)
    shared <- which(top < 0.6)
    expect_gt(length(sure), 10)
    expect_gt(length(shared), 10)
    # a row sure of its component shows that component's colour, a shared
    # row the colours mixed by its memberships (to a unit of rounding)
    expect_lte(max(abs(shown[sure, ] - own[fit$cluster[sure], ])), 1)
    expect_lte(max(abs(shown[shared, ] - fit$posterior[shared, ] %*% own)), 1)
    expect_gt(max(abs(shown[shared, ] - own[fit$cluster[shared], ])), 20)
})

test_that("orvane_choose_k can choose k by the mixture's BIC", {
    set.seed(3)
    mu <- random_directions(3, 5)
    d <- rvmf_mixture(900, c(0.4, 0.3, 0.3), mu, c(10, 15, 20))
    ck <- orvane_choose_k(d$x, kmax = 5, runs = 2, bic = "mixture")
    expect_identical(attr(ck, "best"), 3L)
    expect_identical(attr(ck, "bic"), "mixture")
    # the table's likelihood is the mixture's from the best partition
    mix <- orvane_mixture(d$x, start = attr(ck, "fits")[[3]])
    expect_equal(ck$loglik[3], mix$loglik)
    expect_gt(ck$loglik[3], suppressWarnings(orvane_choose_k(d$x, kmax = 3, runs = 1))$loglik[3])
    expect_output(print(ck), "mixtures fitted by EM")
})
