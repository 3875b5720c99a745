# Default threads against one thread.  For a grid of data sizes, starts and
# core sets, each case runs in a fresh R process pinned with taskset to the
# core set: fits at threads = 1 and at the default (threads left out, as a
# user calls orvane) are timed in turn, and the criterion of both is printed
# beside the times (the two agree: a fit does not depend on its threads).
#
#   R_LIBS=<library> Rscript bench/bench_threads.R [quick|full] [cpu-list ...]
#
# cpu-list: taskset CPU lists (default "0-3" "0-7" and all CPUs).  Each line:
# the data (n, p, k, nstart, start; for sparse data the stored entries a
# row), the work n*p*k*nstart (nnz*k*nstart for sparse data), the CPU list,
# the default thread count, the median time of a fit at one thread and at
# the default, the median ratio of the two over pairs of runs taken side by
# side, and the two criteria.  A ratio above 1.10 marks a fit that the
# default slows down.  Needs taskset (util-linux).

args <- commandArgs(trailingOnly = TRUE)

# The data of a case, from a fixed seed: k overlapping groups of directions
# (dense), or documents whose terms come mostly from their topic's block of
# the vocabulary (sparse, nnz_row entries a row).
case_data <- function(kind, n, p, k, nnz_row)
{
    set.seed(42)
    if (kind == "dense") {
        centres <- matrix(rnorm(k * p), k, p)
        return(centres[sample.int(k, n, replace = TRUE), , drop = FALSE] +
               matrix(rnorm(n * p, sd = 0.9), n, p))
    }
    topic <- sample.int(k, n, replace = TRUE)
    block <- max(1L, p %/% k)
    m <- n * nnz_row
    own <- runif(m) < 0.6
    cols <- ifelse(own, (rep(topic, each = nnz_row) - 1L) * block +
                          sample.int(block, m, replace = TRUE),
                   sample.int(p, m, replace = TRUE))
    Matrix::sparseMatrix(i = rep(seq_len(n), each = nnz_row), j = pmin(cols, p),
                         x = rpois(m, 2) + 1, dims = c(n, p), repr = "C")
}

# One case in this process: pairs of batches of fits, one at threads = 1
# and one at the default, the order within a pair alternating (a batch is a
# run of calls lasting at least 20 ms, timed as a whole); at least 7 pairs
# and about 2 s in all (3 when a fit takes seconds).  Prints the default
# count, the median time of a call at each, the median over the pairs of
# the ratio default / one thread (which a drift of the machine's load
# between pairs leaves alone) and the criteria.
measure_case <- function(kind, n, p, k, nstart, start, nnz_row)
{
    suppressPackageStartupMessages(library(orvane))
    x <- case_data(kind, n, p, k, nnz_row)
    now <- function() as.numeric(Sys.time())
    fit_once <- function(extra) {
        set.seed(7)
        do.call(orvane, c(list(x, k, nstart = nstart, start = start), extra))$criterion
    }
    batch_time <- function(extra, calls) {
        t0 <- now()
        for (b in seq_len(calls)) crit <- fit_once(extra)
        c((now() - t0) / calls, crit)
    }
    t0 <- now()
    fit_once(list())
    first <- now() - t0
    calls <- max(1L, min(200L, ceiling(0.02 / max(first, 1e-6))))
    one <- def <- numeric(0)
    started <- now()
    repeat {
        if (length(one) %% 2L == 0L) {
            a <- batch_time(list(threads = 1L), calls)
            b <- batch_time(list(), calls)
        } else {
            b <- batch_time(list(), calls)
            a <- batch_time(list(threads = 1L), calls)
        }
        one <- c(one, a[1])
        def <- c(def, b[1])
        spent <- now() - started
        if (length(one) >= 7L && (spent > 2 || length(one) >= 41L)) break
        if (length(one) >= 3L && spent > 20) break
    }
    cat(sprintf("%d %.7f %.7f %.10g %.10g %.4f\n", orvane_default_threads(), median(one),
                median(def), a[2], b[2], median(def / one)))
}

if (length(args) >= 1L && args[1L] == "--case") {
    a <- args[-1L]
    measure_case(a[1], as.integer(a[2]), as.integer(a[3]), as.integer(a[4]),
                 as.integer(a[5]), a[6], as.integer(a[7]))
    quit(status = 0)
}

mode <- if (length(args) >= 1L && args[1L] %in% c("quick", "full")) args[1L] else "quick"
cpu_lists <- if (length(args) > 1L) args[-1L] else {
    all <- parallel::detectCores()
    unique(c(if (all >= 4L) "0-3", if (all >= 8L) "0-7", sprintf("0-%d", all - 1L)))
}
if (!nzchar(Sys.which("taskset"))) stop("taskset is needed")

grid <- if (mode == "full") {
    dense <- expand.grid(kind = "dense", n = c(300L, 2000L, 10000L, 50000L),
                         p = c(3L, 30L, 200L), k = c(2L, 8L, 30L), nstart = c(1L, 10L),
                         start = c("random", "kmeans++"), nnz_row = 0L,
                         stringsAsFactors = FALSE)
    sparse <- expand.grid(kind = "sparse", n = c(1000L, 10000L, 50000L),
                          p = c(2000L, 20000L), k = c(2L, 8L, 30L), nstart = c(1L, 10L),
                          start = c("random", "kmeans++"), nnz_row = 40L,
                          stringsAsFactors = FALSE)
    rbind(dense, sparse)
} else {
    data.frame(kind = c(rep("dense", 6), rep("sparse", 2)),
               n = c(1000L, 1000L, 1797L, 10000L, 50000L, 1000L, 2000L, 20000L),
               p = c(3L, 20L, 64L, 30L, 30L, 20L, 2000L, 5000L),
               k = c(2L, 5L, 10L, 8L, 8L, 5L, 8L, 8L),
               nstart = c(10L, 1L, 10L, 10L, 10L, 10L, 10L, 10L),
               start = c("random", "random", "random", "random", "kmeans++", "kmeans++",
                         "random", "kmeans++"),
               nnz_row = c(0L, 0L, 0L, 0L, 0L, 0L, 40L, 40L), stringsAsFactors = FALSE)
}
# Cases whose one-thread fits would take minutes are left out.
cells <- ifelse(grid$kind == "dense", as.numeric(grid$n) * grid$p,
                as.numeric(grid$n) * grid$nnz_row)
grid$work <- cells * grid$k * grid$nstart
grid <- grid[grid$work <= 2e9, ]

script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
cat(sprintf("%-6s %6s %5s %3s %3s %-8s %4s %9s %6s %3s %10s %10s %6s %14s %14s\n",
            "data", "n", "p", "k", "ns", "start", "nnz", "work", "cpus", "thr",
            "1 thread", "default", "ratio", "criterion(1)", "criterion(def)"))
slower <- 0L
for (r in seq_len(nrow(grid))) for (cpus in cpu_lists) {
    g <- grid[r, ]
    out <- system2("taskset", c("-c", cpus, file.path(R.home("bin"), "Rscript"), script,
                                "--case", g$kind, g$n, g$p, g$k, g$nstart, g$start,
                                g$nnz_row), stdout = TRUE)
    if (!is.null(attr(out, "status")) || length(out) == 0L) {
        cat(sprintf("%-6s %6d %5d %3d %3d %-8s %4d %9.3g %6s the case failed\n", g$kind, g$n,
                    g$p, g$k, g$nstart, g$start, g$nnz_row, g$work, cpus))
        next
    }
    v <- strsplit(tail(out, 1L), " ")[[1]]
    ratio <- as.numeric(v[6])
    if (ratio > 1.10) slower <- slower + 1L
    cat(sprintf("%-6s %6d %5d %3d %3d %-8s %4d %9.3g %6s %3s %9.3fms %9.3fms %6.2f %14.8g %14.8g\n",
                g$kind, g$n, g$p, g$k, g$nstart, g$start, g$nnz_row, g$work, cpus, v[1],
                1000 * as.numeric(v[2]), 1000 * as.numeric(v[3]), ratio,
                as.numeric(v[4]), as.numeric(v[5])))
}
cat(sprintf("fits slowed down by the default by more than 10 %%: %d\n", slower))
