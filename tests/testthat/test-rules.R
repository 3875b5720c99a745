# The transfer rules of orvane(): what each one optimises, the best of all
# descended starts, the starts the rules share, the kmeans++ seeding, and
# the arguments they refuse.

exact_rules <- c("criterion", "cosine")

# Both criteria of a labelling of unit rows u: sum(m - |S|^2 / m), the
# within-cluster sum of squares, and sum(|S|), the sum of the cosines of
# the rows to their mean directions.
criteria_of <- function(u, cluster)
{
    S <- rowsum(u, cluster)
    m <- as.vector(table(cluster))
    len2 <- rowSums(S^2)
    c(criterion = sum(m - len2 / m), cosine = sum(sqrt(len2)))
}

# The rule's own criterion of a fit, and whether a larger value is better.
rule_value <- function(fit) if (fit$rule == "cosine") fit$cosine else fit$criterion
rule_sign <- function(rule) if (rule == "cosine") -1 else 1   # sign * value: lower is better

# The largest gain in the rule's criterion that moving a single row to
# another cluster would bring (moves that would empty a cluster excluded).
best_transfer_gain <- function(u, cluster, k, rule)
{
    S <- rowsum(u, factor(cluster, levels = seq_len(k)))
    m <- tabulate(cluster, k)
    value <- function(s, size) if (rule == "cosine") sqrt(sum(s^2)) else size - sum(s^2) / size
    gain <- -Inf
    for (i in seq_len(nrow(u))) {
        a <- cluster[i]
        if (m[a] == 1L) next
        before_a <- value(S[a, ], m[a])
        after_a <- value(S[a, ] - u[i, ], m[a] - 1L)
        for (b in setdiff(seq_len(k), a)) {
            change <- after_a + value(S[b, ] + u[i, ], m[b] + 1L) - before_a - value(S[b, ], m[b])
            gain <- max(gain, if (rule == "cosine") change else -change)
        }
    }
    gain
}

# 80 directions around one axis and 20 around another, in three coordinates.
eighty_twenty <- function(seed)
{
    set.seed(seed)
    x <- rbind(matrix(rnorm(240, sd = 0.35), 80) + rep(c(1, 0, 0), each = 80),
               matrix(rnorm(60, sd = 0.35), 20) + rep(c(0, 1, 0), each = 20))
    list(x = x, group = rep(1:2, c(80, 20)))
}

# Small data sets of several shapes: overlapping groups, loose groups in
# more coordinates, and directions with no group structure at all.
small_cases <- list(
    list(name = "overlapping, p = 3", x = axis_groups(12, g = 3, p = 3, sd = 0.6, seed = 21)$x, k = 3),
    list(name = "loose, p = 5",       x = axis_groups(10, g = 4, p = 5, sd = 0.4, seed = 22)$x, k = 4),
    list(name = "circle, k = 2",      x = axis_groups(15, g = 2, p = 2, sd = 0.8, seed = 23)$x, k = 2),
    list(name = "no structure",       x = { set.seed(24); matrix(rnorm(40 * 4), 40) }, k = 5))

test_that("the dispersion rule ends above the natural partition; the exact rules do not", {
    for (seed in 1:4) {
        d <- eighty_twenty(seed)
        u <- unit_rows(d$x)
        natural <- criteria_of(u, d$group)
        fits <- lapply(c(criterion = "criterion", cosine = "cosine", dispersion = "dispersion"),
                       function(rule) in_temp_dir(quietly({
                           set.seed(1)
                           orvane(d$x, 2, nstart = 10, rule = rule)
                       })))
        info <- paste("seed", seed)
        for (fit in fits) {
            expect_true(fit$converged, info = info)
            # the reported criteria are those of the labels
            expect_equal(c(fit$criterion, fit$cosine), unname(criteria_of(u, fit$cluster)),
                         tolerance = 1e-12, info = paste(info, fit$rule))
        }
        # the level rule drifts toward equal dispersions: a worse total
        expect_gt(fits$dispersion$criterion, natural[["criterion"]] + 1, label = info)
        expect_gt(fits$dispersion$criterion, fits$criterion$criterion + 1, label = info)
        expect_lte(fits$criterion$criterion, natural[["criterion"]] + 1e-9, label = info)
        expect_lte(fits$cosine$criterion, natural[["criterion"]] + 1e-9, label = info)
        expect_gte(fits$cosine$cosine, natural[["cosine"]] - 1e-9, label = info)
    }
})

test_that("a converged fit of an exact rule has no improving single transfer", {
    for (cs in small_cases) for (rule in exact_rules) for (start in c("random", "kmeans++")) {
        info <- paste(cs$name, rule, start)
        fit <- in_temp_dir(quietly({
            set.seed(3)
            orvane(cs$x, cs$k, nstart = 3, rule = rule, start = start)
        }))
        expect_true(fit$converged, info = info)
        u <- unit_rows(cs$x)
        expect_lt(best_transfer_gain(u, fit$cluster, cs$k, rule), 1e-9, label = info)
    }
})

test_that("fits on overlapping data end where no single transfer improves them", {
    # Two or three loose groups of 300 rows: here quick passes move rows, and
    # a k = 2 fit that stopped after its first quick pass would leave rows
    # with an improving move.  Dense and sparse rows, one and ten starts.
    sets <- list(list(g = 2, p = 5, sd = 0.9), list(g = 2, p = 3, sd = 1.2),
                 list(g = 3, p = 8, sd = 0.6))
    for (s in seq_along(sets)) for (k in 2:3) {
        d <- axis_groups(300 / sets[[s]]$g, g = sets[[s]]$g, p = sets[[s]]$p,
                         sd = sets[[s]]$sd, seed = 40 + s)
        u <- unit_rows(d$x)
        for (rule in exact_rules) for (nstart in c(1, 10)) for (sparse in c(FALSE, TRUE)) {
            if (sparse && !requireNamespace("Matrix", quietly = TRUE)) next
            x <- if (sparse) Matrix::Matrix(d$x, sparse = TRUE) else d$x
            info <- paste("set", s, "k", k, rule, "nstart", nstart, if (sparse) "sparse")
            fit <- in_temp_dir(quietly({
                set.seed(s * 10 + nstart)
                orvane(x, k, nstart = nstart, rule = rule)
            }))
            expect_true(fit$converged, info = info)
            expect_lt(best_transfer_gain(u, fit$cluster, k, rule), 1e-9, label = info)
            # a converged exact fit keeps its own labels when predicted
            expect_identical(predict(fit, x), fit$cluster, info = info)
        }
    }
})

test_that("predict gives a converged exact fit's own labels on its rows", {
    data(reuters, package = "orvane", envir = environment())
    # a tight and a diffuse group: there the nearest cluster mean and the
    # nearest mean direction differ for some rows
    set.seed(4)
    tight_diffuse <- rbind(matrix(rnorm(90, sd = 0.1), 30) + rep(c(1, 0, 0), each = 30),
                           matrix(rnorm(90, sd = 1.5), 30) + rep(c(0, 1, 0), each = 30))
    sets <- c(lapply(small_cases, function(cs) cs[c("name", "x", "k")]),
              list(list(name = "80 + 20", x = eighty_twenty(5)$x, k = 2),
                   list(name = "tight and diffuse", x = tight_diffuse, k = 2),
                   list(name = "reuters", x = reuters$x, k = 3)))
    for (cs in sets) for (rule in exact_rules) {
        fit <- in_temp_dir(quietly({ set.seed(8); orvane(cs$x, cs$k, nstart = 5, rule = rule) }))
        expect_true(fit$converged, info = paste(cs$name, rule))
        expect_identical(predict(fit, cs$x), fit$cluster, info = paste(cs$name, rule))
        if (cs$name == "tight and diffuse") {
            # the other rule's assignment would not give these labels
            other <- fit
            other$rule <- setdiff(exact_rules, rule)
            expect_false(identical(predict(other, cs$x), fit$cluster), info = rule)
        }
    }
})

test_that("nstart descents keep the best of the single descents they start from", {
    # orvane(nstart = 10) takes the same draws as ten orvane(nstart = 1)
    # calls in a row, so its fit is the best of theirs; the first of them is
    # the nstart = 1 fit of the same seed.
    gained <- FALSE
    for (cs in small_cases) for (rule in exact_rules) for (start in c("random", "kmeans++")) {
        info <- paste(cs$name, rule, start)
        in_temp_dir({
            set.seed(17)
            many <- quietly(orvane(cs$x, cs$k, nstart = 10, rule = rule, start = start))
            after_many <- .Random.seed
            set.seed(17)
            singles <- lapply(1:10, function(i)
                quietly(orvane(cs$x, cs$k, nstart = 1, rule = rule, start = start)))
            after_singles <- .Random.seed
        })
        expect_identical(after_many, after_singles, info = info)
        values <- rule_sign(rule) * vapply(singles, rule_value, 0)
        best <- which.min(values)
        expect_lte(rule_sign(rule) * rule_value(many), values[1], label = info)
        # (several starts can reach the best partition, numbered differently)
        expect_equal(rule_value(many), rule_value(singles[[best]]), tolerance = 1e-12, info = info)
        expect_true(same_partition(many$cluster, singles[[best]]$cluster), info = info)
        gained <- gained || rule_sign(rule) * rule_value(many) < values[1]
    }
    # somewhere the later starts do find a better partition than the first
    expect_true(gained)
})

test_that("a seed gives the same starting centres whatever the rule", {
    for (cs in small_cases) {
        u <- unit_rows(cs$x)
        set.seed(31)
        start <- replay_starts(u, cs$k, nstart = 1)
        fits <- lapply(c(exact_rules, "dispersion"), function(rule) in_temp_dir(quietly({
            set.seed(31)
            fit <- suppressWarnings(orvane(cs$x, cs$k, nstart = 1, iter.max = 0, rule = rule))
            list(fit = fit, after = .Random.seed)
        })))
        # the same draws for every rule ...
        expect_identical(fits[[2]]$after, fits[[1]]$after, info = cs$name)
        expect_identical(fits[[3]]$after, fits[[1]]$after, info = cs$name)
        # ... and without iterations the exact rules keep the nearest-seed
        # labels of that start
        for (f in fits[1:2]) {
            expect_identical(unname(f$fit$cluster), start$labels + 1L, info = cs$name)
            expect_false(f$fit$converged, info = cs$name)
        }
    }
})

test_that("the criterion rule reaches stats::kmeans on the unit rows", {
    cases <- list(
        list(m = 20, g = 3, p = 3, sd = 0.1, seed = 41),
        list(m = 25, g = 4, p = 6, sd = 0.15, seed = 42),
        list(m = 15, g = 5, p = 5, sd = 0.05, seed = 43))
    for (cs in cases) for (start in c("random", "kmeans++")) {
        g <- axis_groups(cs$m, g = cs$g, p = cs$p, sd = cs$sd, seed = cs$seed)
        u <- unit_rows(g$x)
        info <- paste(cs$g, "groups in", cs$p, "coordinates,", start)
        set.seed(cs$seed)
        km <- stats::kmeans(u, cs$g, nstart = 10)
        fit <- in_temp_dir(quietly({
            set.seed(cs$seed)
            orvane(g$x, cs$g, nstart = 10, start = start)
        }))
        expect_identical(fit$rule, "criterion")
        expect_lte(fit$criterion, km$tot.withinss + 1e-8, label = info)
        expect_true(same_partition(fit$cluster, g$group), info = info)
    }
})

test_that("kmeans++ seeding is reproducible under set.seed", {
    g <- axis_groups(15, g = 3, p = 4, sd = 0.1, seed = 51)
    for (rule in exact_rules) {
        runs <- lapply(1:2, function(i) in_temp_dir(quietly({
            set.seed(52)
            fit <- orvane(g$x, 3, nstart = 4, start = "kmeans++", rule = rule)
            list(fit = fit, after = .Random.seed)
        })))
        expect_identical(runs[[1]], runs[[2]], info = rule)
        fit <- runs[[1]]$fit
        expect_identical(fit$start, "kmeans++")
        expect_true(fit$converged, info = rule)
        expect_true(same_partition(fit$cluster, g$group), info = rule)
        expect_output(print(summary(fit)), "4 kmeans\\+\\+ seedings")
    }
})

test_that("rules and starts that do not go together are refused", {
    x <- axis_groups(5)$x
    a <- c(1, 0, 0); b <- c(0, 1, 0)
    cases <- list(
        list(quote(orvane(x, 2, rule = "kmeans")), "'rule' must be one of"),
        list(quote(orvane(x, 2, rule = c("cosine", "criterion"))), "'rule' must be one of"),
        list(quote(orvane(x, 2, rule = NA_character_)), "'rule' must be one of"),
        list(quote(orvane(x, 2, start = "kmeans++", rule = "dispersion")), "needs an exact rule"),
        list(quote(orvane(rbind(a, a, 2 * a, b), 3, start = "kmeans++")),
             "fewer than k = 3 distinct"),
        list(quote(orvane_choose_k(x, kmax = 2, rule = "spherical")), "'rule' must be one of"),
        list(quote(orvane_choose_k(x, kmax = 2, rule = "dispersion", start = "kmeans++")),
             "needs an exact rule"))
    in_temp_dir(for (cs in cases)
        expect_error(quietly(eval(cs[[1]])), cs[[2]], info = deparse(cs[[1]])))
})

test_that("orvane_choose_k fits every k by the rule it is given", {
    data(reuters, package = "orvane", envir = environment())
    for (rule in exact_rules) {
        ck <- in_temp_dir(quietly({
            set.seed(61)
            orvane_choose_k(reuters$x, kmax = 6, nstart = 20, rule = rule)
        }))
        fits <- attr(ck, "fits")
        expect_identical(vapply(fits, `[[`, "", "rule"), rep(rule, 6), info = rule)
        expect_identical(attr(ck, "rule"), rule)
        expect_equal(ck$cosine, vapply(fits, function(f) sum(f$size * f$rbar), 0))
        expect_equal(ck$criterion, vapply(fits, `[[`, 0, "criterion"))
        # with enough starts the rule's own criterion improves with every k
        if (rule == "criterion") expect_true(all(diff(ck$criterion) < 0), info = rule)
        else expect_true(all(diff(ck$cosine) > 0), info = rule)
        expect_output(print(ck), sprintf("Rule: %s", rule))
    }
})
