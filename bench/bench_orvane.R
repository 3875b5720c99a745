# Times orvane() against stats::kmeans(algorithm = "Hartigan-Wong") with the
# same number of starts on the same unit-length synthetic directions, and
# prints the time ratio, both fits' criterion values on the same scale and
# the peak memory of each call.
#
#   Rscript bench/bench_orvane.R            (with orvane installed)
#
# Memory is measured two ways: R's own heap (gc(reset = TRUE) before the
# call, the "max used" columns after it), which covers R vectors and R_alloc
# storage but not malloc, and the process's peak resident set (VmHWM, reset
# through /proc/self/clear_refs where Linux allows it), which covers both.

suppressPackageStartupMessages(library(orvane))

sizes <- list(list(n = 100000L, p = 50L, k = 10L),
              list(n = 10000L, p = 50L, k = 10L))
nstart <- 10L
iter.max <- 100L

# n noisy directions around k random unit-length mean directions.
make_directions <- function(n, p, k, spread = 0.35)
{
    mu <- matrix(rnorm(k * p), k)
    mu <- mu / sqrt(rowSums(mu^2))
    x <- mu[sample.int(k, n, replace = TRUE), ] + matrix(rnorm(n * p, sd = spread), n)
    x / sqrt(rowSums(x^2))
}

# Peak resident set of this process in MB, and a reset of it (Linux).
vm_hwm <- function()
{
    st <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
    line <- grep("^VmHWM:", st, value = TRUE)
    if (length(line)) as.numeric(gsub("[^0-9]", "", line)) / 1024 else NA
}
vm_rss <- function()
{
    st <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
    line <- grep("^VmRSS:", st, value = TRUE)
    if (length(line)) as.numeric(gsub("[^0-9]", "", line)) / 1024 else NA
}
reset_hwm <- function()
    isTRUE(tryCatch({ cat("5\n", file = "/proc/self/clear_refs"); TRUE },
                    error = function(e) FALSE, warning = function(w) FALSE))

# Runs expr once; returns its value, the elapsed seconds, and the peak memory
# above what was in use before, in MB (R heap; process resident set).
measure <- function(expr)
{
    expr <- substitute(expr)
    env <- parent.frame()
    g0 <- gc(reset = TRUE)
    hwm_ok <- reset_hwm()
    rss0 <- vm_rss()
    t <- system.time(value <- eval(expr, env))[["elapsed"]]
    g1 <- gc()
    list(value = value, seconds = t,
         r_heap = sum(g1[, 6]) - sum(g0[, 2]),
         rss = if (hwm_ok) vm_hwm() - rss0 else NA)
}

# Criterion and within-cluster sum of squares of a labelling of unit rows.
scores <- function(x, cluster, k)
{
    m <- tabulate(cluster, k)
    sums <- rowsum(x, cluster, reorder = TRUE)
    means <- sums / m
    rbar <- sqrt(rowSums(means^2))
    c(criterion = sum(m * (1 - rbar^2)),
      withinss = sum((x - means[match(cluster, sort(unique(cluster))), ])^2))
}

cat(sprintf("orvane benchmark: nstart = %d, iter.max = %d, R %s\n\n",
            nstart, iter.max, getRversion()))
for (s in sizes) {
    set.seed(1)
    x <- make_directions(s$n, s$p, s$k)
    data_mb <- as.numeric(object.size(x)) / 2^20
    cat(sprintf("n = %d, p = %d, k = %d: data %.1f MB\n", s$n, s$p, s$k, data_mb))

    set.seed(2)
    ov <- measure(suppressWarnings(orvane(x, s$k, nstart = nstart, iter.max = iter.max)))
    set.seed(2)
    km <- measure(suppressWarnings(
        stats::kmeans(x, s$k, nstart = nstart, iter.max = iter.max,
                      algorithm = "Hartigan-Wong")))

    fo <- ov$value
    fk <- km$value
    so <- scores(x, fo$cluster, s$k)
    sk <- scores(x, fk$cluster, s$k)
    cat(sprintf("  time: orvane %.3f s, kmeans %.3f s, ratio kmeans/orvane %.1fx (target >= 10x)\n",
                ov$seconds, km$seconds, km$seconds / ov$seconds))
    cat(sprintf("  criterion sum(size*(1-rbar^2)): orvane %.4f (reported %.4f), kmeans %.4f\n",
                so[["criterion"]], fo$criterion, sk[["criterion"]]))
    cat(sprintf("  within-cluster SS:              orvane %.4f, kmeans %.4f (tot.withinss %.4f)\n",
                so[["withinss"]], sk[["withinss"]], fk$tot.withinss))
    cat(sprintf("  orvane: %s, fault code %d\n",
                if (fo$converged) "converged" else "not converged", fo$ifault))
    for (r in list(list("orvane", ov), list("kmeans", km)))
        cat(sprintf("  peak memory %-6s R heap %7.1f MB (%.2fx data), resident %s\n",
                    r[[1]], r[[2]]$r_heap, r[[2]]$r_heap / data_mb,
                    if (is.na(r[[2]]$rss)) "n/a"
                    else sprintf("%7.1f MB (%.2fx data)", r[[2]]$rss, r[[2]]$rss / data_mb)))
    # The same directions with rows of random lengths: orvane() then makes
    # its own scaled copy of the data.
    xl <- x * runif(s$n, 0.5, 2)
    set.seed(2)
    ol <- measure(suppressWarnings(orvane(xl, s$k, nstart = nstart, iter.max = iter.max)))
    cat(sprintf("  rows of random lengths: orvane %.3f s, same labels %s, peak R heap %.1f MB (%.2fx data)%s\n",
                ol$seconds, identical(ol$value$cluster, fo$cluster), ol$r_heap,
                ol$r_heap / data_mb,
                if (is.na(ol$rss)) ""
                else sprintf(", resident %.1f MB (%.2fx data)", ol$rss, ol$rss / data_mb)))
    cat("  (memory target for orvane: at most 3x the data above R's own)\n\n")
    rm(x, xl, ov, km, ol, fo, fk)
    invisible(gc())
}
