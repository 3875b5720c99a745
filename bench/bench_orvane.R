# Times orvane() (one thread) with each of its rules against stats::kmeans(algorithm =
# "Hartigan-Wong") and, where python3 has scikit-learn, against
# sklearn.cluster.KMeans(init = "random", algorithm = "elkan") on one
# thread, all with the same number of starts on the same unit-length
# synthetic directions.  For every method it prints the time, the time
# against kmeans, and both criteria computed from the labels the same way:
# sum over clusters of m - |S|^2 / m (the within-cluster sum of squares of
# the unit rows, what "criterion" and kmeans minimise) and sum of |S| (the
# sum of cosines to the mean directions, what "cosine" maximises).  Figures
# are medians over several data sets (seeds).  The peak memory of the R
# calls is printed beside them.  Then k = 2 fits of the exact rules against
# kmeans at equal starts (bundled Reuters articles and larger overlapping
# directions, with the rows a single move would still improve), and the
# latency of one small call at the default thread count, one thread and
# kmeans.  A last part runs every rule on 1, 4 and all cores beside kmeans
# and scikit-learn on 1 and all cores, and prints the criterion rule's
# speed and memory against its targets.
#
#   Rscript bench/bench_orvane.R                        (with orvane installed)
#   ORVANE_BENCH_QUICK=1 Rscript bench/bench_orvane.R   (small sizes, two seeds)
#   ORVANE_BENCH_PYTHON=/path/to/python3                (the python3 to use)
#
# Memory is measured two ways: R's own heap (gc(reset = TRUE) before the
# call, the "max used" columns after it), which covers R vectors and R_alloc
# storage but not malloc, and the process's peak resident set (VmHWM, reset
# through /proc/self/clear_refs where Linux allows it), which covers both.

suppressPackageStartupMessages(library(orvane))
# the shared data, criteria and helpers of the benchmarks
bench_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L]))
source(file.path(bench_dir, "bench_common.R"))

quick <- identical(Sys.getenv("ORVANE_BENCH_QUICK"), "1")
nstart <- 10L
iter.max <- 100L
rules <- c("criterion", "cosine", "dispersion")
# spread: the standard deviation of the noise added to each coordinate of
# the mean direction before scaling (its length is about spread * sqrt(p))
sizes <- if (quick) {
    list(list(n = 5000L,  p = 20L, k = 5L,  spread = 0.35, label = "overlapping", seeds = 1:2),
         list(n = 5000L,  p = 20L, k = 5L,  spread = 0.05, label = "separated",   seeds = 1:2),
         list(n = 10000L, p = 30L, k = 10L, spread = 0.20, label = "overlapping", seeds = 1:2))
} else {
    list(list(n = 100000L, p = 50L,  k = 10L, spread = 0.35, label = "overlapping", seeds = 1:5),
         list(n = 100000L, p = 50L,  k = 10L, spread = 0.05, label = "separated",   seeds = 1:5),
         list(n = 200000L, p = 100L, k = 20L, spread = 0.20, label = "overlapping", seeds = 1:3))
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
    rss0 <- proc_status_mb("VmRSS")
    t <- system.time(value <- eval(expr, env))[["elapsed"]]
    g1 <- gc()
    list(value = value, seconds = t,
         r_heap = sum(g1[, 6]) - sum(g0[, 2]),
         rss = if (hwm_ok) proc_status_mb("VmHWM") - rss0 else NA)
}

# scikit-learn's KMeans on threads threads; the data and the labels pass
# through binary files.  The time is that of fit() alone, taken in Python.
sklearn_script <- paste(
    "import os, resource, sys, time",
    "import numpy as np",
    "from sklearn.cluster import KMeans",
    "from threadpoolctl import threadpool_limits",
    "path, n, p, k, n_init, max_iter, seed, out = sys.argv[1:]",
    "X = np.fromfile(path, dtype=np.float64).reshape(int(n), int(p))",
    "km = KMeans(n_clusters=int(k), init='random', n_init=int(n_init), algorithm='elkan',",
    "            max_iter=int(max_iter), random_state=int(seed))",
    "peak0 = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss",
    "with threadpool_limits(limits=int(os.environ.get('ORVANE_BENCH_THREADS', '1'))):",
    "    t = time.perf_counter()",
    "    km.fit(X)",
    "    t = time.perf_counter() - t",
    "peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak0",
    "km.labels_.astype(np.int32).tofile(out)",
    "print(t, km.n_iter_, peak / 1024.0)",
    sep = "\n")

run_sklearn <- function(python, u, k, seed, threads = 1L)
{
    data_file <- tempfile(fileext = ".bin")
    label_file <- tempfile(fileext = ".bin")
    on.exit(unlink(c(data_file, label_file)))
    writeBin(as.vector(t(u)), data_file)          # row-major doubles
    out <- system2(python, c("-c", shQuote(sklearn_script), data_file, nrow(u), ncol(u), k,
                             nstart, iter.max, seed, label_file),
                   stdout = TRUE, stderr = FALSE,
                   env = c(paste0("OMP_NUM_THREADS=", threads), "OPENBLAS_NUM_THREADS=1",
                           "MKL_NUM_THREADS=1", paste0("ORVANE_BENCH_THREADS=", threads)))
    status <- attr(out, "status")
    if (!is.null(status) && status != 0L) stop("the scikit-learn run failed")
    figures <- as.numeric(strsplit(trimws(out[length(out)]), " ")[[1]])
    labels <- readBin(label_file, "integer", nrow(u), size = 4L) + 1L
    # the peak resident memory of fit() above the process's peak before it
    list(seconds = figures[1], cluster = labels, converged = figures[2] < iter.max,
         r_heap = NA, rss = figures[3])
}

python <- find_python()
cat(sprintf("orvane benchmark: nstart = %d, iter.max = %d, R %s%s\n",
            nstart, iter.max, getRversion(), if (quick) ", quick run" else ""))
if (nzchar(python)) {
    cat(sprintf("scikit-learn: %s, one thread (OMP_NUM_THREADS=1 and threadpool_limits(1))\n",
                python))
} else {
    cat("scikit-learn: skipped (no python3 with sklearn and numpy found;",
        "set ORVANE_BENCH_PYTHON to point at one)\n")
}
cat("Criteria from the labels: wss = sum over clusters of m - |S|^2/m, cosine = sum of |S|\n\n")

methods <- c(paste0("orvane \"", rules, "\""), "stats::kmeans (Hartigan-Wong)",
             if (nzchar(python)) "sklearn KMeans (elkan, 1 thread)")

for (s in sizes) {
    data_mb <- s$n * s$p * 8 / 2^20
    cat(sprintf("n = %d, p = %d, k = %d, %s (spread %.2f): data %.1f MB; medians over %d seed%s\n",
                s$n, s$p, s$k, s$label, s$spread, data_mb, length(s$seeds),
                if (length(s$seeds) == 1L) "" else "s"))
    # one row per method and seed
    rows <- list()
    for (seed in s$seeds) {
        set.seed(seed)
        u <- make_directions(s$n, s$p, s$k, s$spread)
        runs <- list()
        for (rule in rules) {
            set.seed(1000 + seed)
            r <- measure(suppressWarnings(orvane(u, s$k, nstart = nstart, iter.max = iter.max,
                                                 rule = rule, threads = 1L)))
            runs[[paste0("orvane \"", rule, "\"")]] <-
                list(seconds = r$seconds, cluster = r$value$cluster,
                     converged = r$value$converged, r_heap = r$r_heap, rss = r$rss)
        }
        set.seed(1000 + seed)
        r <- measure(suppressWarnings(stats::kmeans(u, s$k, nstart = nstart, iter.max = iter.max,
                                                    algorithm = "Hartigan-Wong")))
        runs[["stats::kmeans (Hartigan-Wong)"]] <-
            list(seconds = r$seconds, cluster = r$value$cluster,
                 converged = r$value$ifault == 0L, r_heap = r$r_heap, rss = r$rss)
        if (nzchar(python))
            runs[["sklearn KMeans (elkan, 1 thread)"]] <- run_sklearn(python, u, s$k, seed)
        base <- runs[["stats::kmeans (Hartigan-Wong)"]]
        base_scores <- scores(u, base$cluster, s$k)
        for (m in names(runs)) {
            sc <- scores(u, runs[[m]]$cluster, s$k)
            rows[[length(rows) + 1L]] <- data.frame(
                method = m, seed = seed, seconds = runs[[m]]$seconds,
                ratio = runs[[m]]$seconds / base$seconds,
                wss = sc[["wss"]], wss_vs_kmeans = sc[["wss"]] - base_scores[["wss"]],
                cosine = sc[["cosine"]], converged = runs[[m]]$converged,
                r_heap = runs[[m]]$r_heap, rss = runs[[m]]$rss, stringsAsFactors = FALSE)
        }
        # The same directions with rows of random lengths: orvane() then
        # makes its own scaled copy of the data (first seed only).
        if (seed == s$seeds[1]) {
            ref <- runs[["orvane \"criterion\""]]
            ul <- u * runif(s$n, 0.5, 2)
            set.seed(1000 + seed)
            ol <- measure(suppressWarnings(orvane(ul, s$k, nstart = nstart, iter.max = iter.max,
                                                  threads = 1L)))
            lengths_line <- sprintf(paste0("  rows of random lengths (seed %d, \"criterion\"): %.3f s, ",
                                           "same labels %s, peak R heap %.1f MB (%.2fx data)%s\n"),
                                    seed, ol$seconds, identical(unname(ol$value$cluster),
                                                                unname(ref$cluster)),
                                    ol$r_heap, ol$r_heap / data_mb,
                                    if (is.na(ol$rss)) ""
                                    else sprintf(", resident %.1f MB (%.2fx data)", ol$rss,
                                                 ol$rss / data_mb))
            rm(ul, ol)
        }
        rm(u, runs)
        invisible(gc())
    }
    tab <- do.call(rbind, rows)
    cat(sprintf("  %-34s %9s %9s %14s %12s %9s %12s %9s %9s %9s\n", "method", "time s",
                "/kmeans", "wss", "wss-kmeans", "lo/eq/hi", "cosine", "converged",
                "R heap MB", "resid MB"))
    for (m in methods) {
        t <- tab[tab$method == m, ]
        med <- function(v) if (all(is.na(v))) NA else stats::median(v, na.rm = TRUE)
        mb <- function(v) if (is.na(v)) "-" else sprintf("%.1f", v)
        # seeds where the method's sum of squares is below, at or above
        # kmeans's (at: within 1e-9 relative)
        d <- t$wss_vs_kmeans / pmax(t$wss - t$wss_vs_kmeans, 1)
        counts <- sprintf("%d/%d/%d", sum(d < -1e-9), sum(abs(d) <= 1e-9), sum(d > 1e-9))
        cat(sprintf("  %-34s %9.3f %8.2fx %14.4f %12.4f %9s %12.4f %6d/%-2d %9s %9s\n", m,
                    med(t$seconds), med(t$ratio), med(t$wss), med(t$wss_vs_kmeans), counts,
                    med(t$cosine), sum(t$converged), nrow(t), mb(med(t$r_heap)),
                    mb(med(t$rss))))
    }
    cat(lengths_line)
    cat("  (memory target for orvane: at most 3x the data above R's own; resid MB is read in\n",
        "  this process, where memory the allocator reuses does not show: the Threads part\n",
        "  below measures peaks in fresh processes)\n", sep = "")
    cat("  (time, /kmeans, criteria and memory are medians over the seeds; wss-kmeans is the\n",
        "  median of the per-seed differences, negative where the method found a lower sum;\n",
        "  lo/eq/hi counts the seeds where its wss is below, equal to or above kmeans's)\n\n",
        sep = "")
}

# Two clusters: the exact rules against stats::kmeans at equal starts on the
# bundled Reuters articles and on larger overlapping directions, where quick
# passes move rows.  Beside each time: both criteria, whether the fit says it
# converged, and how many rows a single transfer would still improve (the
# within-cluster sum of squares for kmeans and "criterion", the sum of
# cosines for "cosine"): 0 for a local optimum.
improving_rows <- function(u, cluster, rule)
{
    S <- rowsum(u, factor(cluster, levels = 1:2))
    m <- tabulate(cluster, 2L)
    own <- cluster
    other <- 3L - cluster
    So <- S[own, , drop = FALSE]
    Sx <- S[other, , drop = FALSE]
    mo <- m[own]
    mx <- m[other]
    after_own <- rowSums((So - u)^2)
    after_other <- rowSums((Sx + u)^2)
    gain <- if (rule == "cosine")
        sqrt(after_own) + sqrt(after_other) - sqrt(rowSums(So^2)) - sqrt(rowSums(Sx^2))
    else
        (mo - rowSums(So^2) / mo + mx - rowSums(Sx^2) / mx) -
            ((mo - 1) - after_own / (mo - 1) + (mx + 1) - after_other / (mx + 1))
    sum(gain[mo > 1] > 1e-9)
}
data(reuters, package = "orvane", envir = environment())
two_sets <- list(
    list(label = "Reuters articles (bundled)", x = reuters$x, seeds = 1:10),
    list(label = "overlapping directions",
         x = { set.seed(99); make_directions(if (quick) 20000L else 200000L, 20L, 2L, 0.6) },
         seeds = if (quick) 1:2 else 1:5))
for (ts in two_sets) {
    u <- ts$x / sqrt(rowSums(ts$x^2))
    cat(sprintf("Two clusters: %s (n = %d, p = %d), k = 2, nstart = %d, one thread; medians over %d seeds\n",
                ts$label, nrow(u), ncol(u), nstart, length(ts$seeds)))
    cat(sprintf("  %-30s %9s %9s %14s %12s %9s %9s\n", "method", "time s", "/kmeans", "wss",
                "cosine", "converged", "movable"))
    runs <- list()
    for (seed in ts$seeds) {
        for (rule in c("criterion", "cosine")) {
            set.seed(seed)
            r <- measure(suppressWarnings(orvane(ts$x, 2L, nstart = nstart, rule = rule,
                                                 threads = 1L)))
            runs[[length(runs) + 1L]] <- data.frame(
                method = paste0("orvane \"", rule, "\""), seconds = r$seconds,
                wss = r$value$criterion, cosine = r$value$cosine, converged = r$value$converged,
                movable = improving_rows(u, r$value$cluster, rule))
        }
        set.seed(seed)
        r <- measure(suppressWarnings(stats::kmeans(u, 2L, nstart = nstart,
                                                    algorithm = "Hartigan-Wong")))
        sc <- scores(u, r$value$cluster, 2L)
        runs[[length(runs) + 1L]] <- data.frame(
            method = "stats::kmeans (Hartigan-Wong)", seconds = r$seconds, wss = sc[["wss"]],
            cosine = sc[["cosine"]], converged = r$value$ifault == 0L,
            movable = improving_rows(u, r$value$cluster, "criterion"))
    }
    tab <- do.call(rbind, runs)
    km_time <- stats::median(tab$seconds[tab$method == "stats::kmeans (Hartigan-Wong)"])
    for (m in unique(tab$method)) {
        t <- tab[tab$method == m, ]
        cat(sprintf("  %-30s %9.4f %8.2fx %14.4f %12.4f %6d/%-2d %9d\n", m, stats::median(t$seconds),
                    stats::median(t$seconds) / km_time, stats::median(t$wss),
                    stats::median(t$cosine), sum(t$converged), nrow(t), max(t$movable)))
    }
    cat("  (movable: the most rows of any seed that one transfer would still improve)\n\n")
}

# Latency on small data: one call with n = 1000, p = 20, k = 5 at the
# default thread count against one thread and kmeans, with the criterion
# each reaches: batches of calls are timed (a call is about a millisecond,
# the clock's step) and the median batch is divided by its size.
set.seed(3)
small <- make_directions(1000L, 20L, 5L, 0.35)
latency <- function(run, batches = 7L, calls = if (quick) 10L else 50L)
{
    per_call <- numeric(batches)
    for (b in seq_len(batches)) {
        set.seed(b)
        per_call[b] <- system.time(for (r in seq_len(calls)) fit <- run())[["elapsed"]] / calls
    }
    list(ms = 1000 * stats::median(per_call), fit = fit)
}
cat(sprintf(paste0("Latency: n = 1000, p = 20, k = 5, nstart = 1, median of %d batches of calls ",
                   "(default threads: %d)\n"), 7L, orvane_default_threads()))
cat(sprintf("  %-34s %9s %14s\n", "call", "ms", "wss"))
for (case in list(list(name = "orvane, default threads", run = function() orvane(small, 5L, nstart = 1L)),
                  list(name = "orvane, threads = 1", run = function() orvane(small, 5L, nstart = 1L, threads = 1L)),
                  list(name = "stats::kmeans (Hartigan-Wong)", run = function() stats::kmeans(small, 5L, nstart = 1L)))) {
    r <- latency(case$run)
    cat(sprintf("  %-34s %9.3f %14.4f\n", case$name, r$ms, scores(small, r$fit$cluster, 5L)[["wss"]]))
}
cat("\n")

# Threads: every rule on 1, 4 and all cores, against stats::kmeans and
# scikit-learn's Elkan KMeans on 1 and all cores, on one data set a size,
# each call timed reps times (medians printed).  The peak resident memory
# of a call above what its process held before it is measured in a fresh
# R process that reads the data from a file (in this process freed memory
# that the allocator keeps would hide it); scikit-learn's the same way in
# its own process.  orvane()'s fit is the same for every thread count
# (checked here); the targets of the criterion rule are printed under each
# table.
cores <- max(1L, parallel::detectCores(logical = TRUE))
thread_counts <- unique(pmin(c(1L, 4L, cores), cores))
reps <- if (quick) 2L else 3L
thread_sizes <- if (quick) {
    list(list(n = 20000L, p = 20L, k = 10L, spread = 0.35))
} else {
    list(list(n = 100000L, p = 50L, k = 10L, spread = 0.35),
         list(n = 1000000L, p = 20L, k = 10L, spread = 0.35))
}
# reps calls of run(): the median time and the last call's labels and fit.
repeated <- function(run)
{
    rs <- lapply(seq_len(reps), function(r) run())
    list(seconds = stats::median(vapply(rs, function(r) r$seconds, 0)),
         value = rs[[reps]]$value, cluster = rs[[reps]]$cluster, rss = rs[[reps]]$rss)
}
# The peak resident memory in MB of call (R code using the data as u) above
# what a fresh R process held before it, the data read from data_file.
child_peak <- function(data_file, n, p, call)
{
    code <- paste0(
        "suppressPackageStartupMessages(library(orvane));",
        sprintf("u <- matrix(readBin('%s', 'double', %.0f), %d, %d);", data_file, n * p, n, p),
        "invisible(gc());",
        "mb <- function(f) as.numeric(gsub('[^0-9]', '', grep(paste0('^', f, ':'),",
        " readLines('/proc/self/status'), value = TRUE))) / 1024;",
        "r0 <- mb('VmRSS'); cat('5\\n', file = '/proc/self/clear_refs'); set.seed(7);",
        "fit <- suppressWarnings(", call, "); cat(mb('VmHWM') - r0, '\\n')")
    out <- tryCatch(system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
                            stdout = TRUE, stderr = FALSE),
                    error = function(e) character())
    v <- suppressWarnings(as.numeric(out[length(out)]))
    if (length(v) == 1L && is.finite(v)) v else NA
}
for (s in thread_sizes) {
    data_mb <- s$n * s$p * 8 / 2^20
    set.seed(1)
    u <- make_directions(s$n, s$p, s$k, s$spread)
    data_file <- tempfile(fileext = ".bin")
    writeBin(as.vector(u), data_file)
    peak <- function(call) child_peak(data_file, s$n, s$p, call)
    cat(sprintf(paste0("Threads: n = %d, p = %d, k = %d (data %.1f MB), nstart = %d; ",
                       "median of %d calls, %d cores\n"),
                s$n, s$p, s$k, data_mb, nstart, reps, cores))
    cat(sprintf("  %-34s %9s %9s %9s %14s %12s %10s\n", "method", "time s", "/kmeans",
                "/1 thread", "wss", "cosine", "peak MB"))
    line <- function(name, r, base, one, rss)
    {
        sc <- scores(u, r$cluster, s$k)
        cat(sprintf("  %-34s %9.3f %8.2fx %9s %14.4f %12.4f %10s\n", name, r$seconds,
                    base / r$seconds,
                    if (is.null(one)) "" else sprintf("%.2fx", one / r$seconds),
                    sc[["wss"]], sc[["cosine"]],
                    if (is.na(rss)) "-" else sprintf("%.1f", rss)))
    }
    km <- repeated(function() {
        set.seed(7)
        r <- measure(suppressWarnings(stats::kmeans(u, s$k, nstart = nstart,
                                                    iter.max = iter.max,
                                                    algorithm = "Hartigan-Wong")))
        r$cluster <- r$value$cluster
        r
    })
    line("stats::kmeans (Hartigan-Wong)", km, km$seconds, NULL,
         peak(sprintf("stats::kmeans(u, %d, nstart = %d, iter.max = %d)", s$k, nstart,
                      iter.max)))
    kept <- list()
    for (rule in rules) {
        first <- NULL
        for (th in thread_counts) {
            r <- repeated(function() {
                set.seed(7)
                r <- measure(suppressWarnings(orvane(u, s$k, nstart = nstart,
                                                     iter.max = iter.max, rule = rule,
                                                     threads = th)))
                r$cluster <- r$value$cluster
                r
            })
            if (is.null(first)) first <- r
            r$rss <- if (th == 1L || th == cores)
                peak(sprintf("orvane(u, %d, nstart = %d, iter.max = %d, rule = '%s', threads = %d)",
                             s$k, nstart, iter.max, rule, th))
            else NA
            line(sprintf("orvane \"%s\", %d thread%s", rule, th, if (th == 1L) "" else "s"),
                 r, km$seconds, first$seconds, r$rss)
            if (!identical(r$value$cluster, first$value$cluster) ||
                !identical(r$value$centers, first$value$centers))
                cat("    (this fit differs from the one-thread fit!)\n")
            kept[[paste(rule, th)]] <- r
        }
    }
    sk <- list()
    if (nzchar(python))
        for (th in unique(c(1L, cores))) {
            r <- repeated(function() run_sklearn(python, u, s$k, 7L, threads = th))
            line(sprintf("sklearn elkan, %d thread%s", th, if (th == 1L) "" else "s"), r,
                 km$seconds, if (th == 1L) NULL else sk[["1"]]$seconds, r$rss)
            sk[[as.character(th)]] <- r
        }
    at4 <- thread_counts[min(2L, length(thread_counts))]
    one <- kept[["criterion 1"]]
    four <- kept[[paste("criterion", at4)]]
    all <- kept[[paste("criterion", cores)]]
    cat(sprintf(paste0("  \"criterion\": %.2fx kmeans on one thread (target 10x); ",
                       "%.2fx at %d threads over one (target 2.8x at 4)\n"),
                km$seconds / one$seconds, one$seconds / four$seconds, at4))
    if (length(sk))
        cat(sprintf(paste0("  \"criterion\" at %d threads: %.2fx scikit-learn Elkan at %d ",
                           "threads (target above 1x)\n"),
                    cores, sk[[as.character(cores)]]$seconds / all$seconds, cores))
    cat(sprintf(paste0("  peak memory above the data: %.2fx the data at one thread, %.2fx at %d ",
                       "(target at most 1.2x)\n\n"),
                one$rss / data_mb, all$rss / data_mb, cores))
    unlink(data_file)
    rm(u)
    invisible(gc())
}
