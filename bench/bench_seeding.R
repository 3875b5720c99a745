# Times the fits from start = "kmeans++" (D^2 seeding) against random starts
# on one thread, at equal work: the same data, nstart = 10 starts, one
# descent from each.  For every fit it prints the time, the optimal-transfer
# passes of the kept descent, and the criterion sum(m - |S|^2 / m) computed
# from the labels alone (the same way for every start), as medians over
# several data sets.  Sparse rows (the same data as a dgCMatrix) are timed
# beside the dense ones, and every kmeans++ fit is checked to give the same
# labels on both.
#
#   Rscript bench/bench_seeding.R                        (with orvane installed)
#   ORVANE_BENCH_QUICK=1 Rscript bench/bench_seeding.R   (small sizes, two seeds)

suppressPackageStartupMessages(library(orvane))
# the shared data, criteria and helpers of the benchmarks
bench_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L]))
source(file.path(bench_dir, "bench_common.R"))
wss_of <- function(u, cluster, k) scores(u, cluster, k)[["wss"]]

quick <- identical(Sys.getenv("ORVANE_BENCH_QUICK"), "1")
nstart <- 10L
sizes <- if (quick) {
    list(list(n = 10000L, p = 20L, k = 10L, spread = 0.35, label = "overlapping", seeds = 1:2),
         list(n = 10000L, p = 20L, k = 10L, spread = 0.05, label = "separated",   seeds = 1:2))
} else {
    list(list(n = 100000L, p = 50L, k = 10L, spread = 0.35, label = "overlapping", seeds = 1:3),
         list(n = 100000L, p = 50L, k = 10L, spread = 0.05, label = "separated",   seeds = 1:3),
         list(n = 50000L,  p = 50L, k = 50L, spread = 0.20, label = "many clusters", seeds = 1:3))
}

timed <- function(expr)
{
    t0 <- proc.time()[["elapsed"]]
    value <- force(expr)
    list(value = value, seconds = proc.time()[["elapsed"]] - t0)
}

cat(sprintf("orvane %s, nstart = %d, one thread; medians over the data sets\n",
            as.character(utils::packageVersion("orvane")), nstart))
cat(sprintf("%-14s %8s %4s %4s  %-16s %9s %7s %16s\n",
            "data", "n", "p", "k", "start", "seconds", "passes", "criterion"))
for (s in sizes) {
    rows <- list()
    same_sparse <- TRUE
    for (seed in s$seeds) {
        set.seed(seed)
        u <- make_directions(s$n, s$p, s$k, s$spread)
        for (start in c("random", "kmeans++")) {
            set.seed(100 + seed)
            f <- timed(orvane(u, s$k, nstart = nstart, start = start, threads = 1L))
            rows[[length(rows) + 1L]] <- data.frame(
                start = start, seconds = f$seconds, passes = f$value$iter,
                criterion = wss_of(u, f$value$cluster, s$k))
            if (start == "kmeans++") {
                set.seed(100 + seed)
                g <- timed(orvane(Matrix::Matrix(u, sparse = TRUE), s$k, nstart = nstart,
                                  start = start, threads = 1L))
                same_sparse <- same_sparse && identical(unname(g$value$cluster),
                                                        unname(f$value$cluster))
                rows[[length(rows) + 1L]] <- data.frame(
                    start = "kmeans++ sparse", seconds = g$seconds, passes = g$value$iter,
                    criterion = wss_of(u, g$value$cluster, s$k))
            }
        }
    }
    all <- do.call(rbind, rows)
    for (start in unique(all$start)) {
        r <- all[all$start == start, ]
        cat(sprintf("%-14s %8d %4d %4d  %-16s %9.3f %7.1f %16.4f\n", s$label, s$n, s$p, s$k,
                    start, median(r$seconds), median(r$passes), median(r$criterion)))
    }
    cat(sprintf("%-14s kmeans++ dense and sparse labels %s\n", "",
                if (same_sparse) "identical" else "DIFFER"))
}
