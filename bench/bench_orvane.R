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
# calls is printed beside them.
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

# n noisy directions around k random unit-length mean directions.
make_directions <- function(n, p, k, spread)
{
    mu <- matrix(rnorm(k * p), k)
    mu <- mu / sqrt(rowSums(mu^2))
    x <- mu[sample.int(k, n, replace = TRUE), ] + matrix(rnorm(n * p, sd = spread), n)
    x / sqrt(rowSums(x^2))
}

# Both criteria of a labelling of unit rows, computed from the labels alone.
scores <- function(u, cluster, k)
{
    S <- rowsum(u, factor(cluster, levels = seq_len(k)))
    m <- tabulate(cluster, k)
    len2 <- rowSums(S^2)
    keep <- m > 0
    c(wss = sum(m[keep] - len2[keep] / m[keep]), cosine = sum(sqrt(len2)))
}

# Peak resident set of this process in MB, and a reset of it (Linux).
proc_status_mb <- function(field)
{
    st <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
    line <- grep(paste0("^", field, ":"), st, value = TRUE)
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
    rss0 <- proc_status_mb("VmRSS")
    t <- system.time(value <- eval(expr, env))[["elapsed"]]
    g1 <- gc()
    list(value = value, seconds = t,
         r_heap = sum(g1[, 6]) - sum(g0[, 2]),
         rss = if (hwm_ok) proc_status_mb("VmHWM") - rss0 else NA)
}

# A python3 that has scikit-learn, or "" when there is none.
find_python <- function()
{
    candidates <- unique(c(Sys.getenv("ORVANE_BENCH_PYTHON"), Sys.which("python3"),
                           "/usr/bin/python3"))
    candidates <- candidates[nzchar(candidates) & file.exists(candidates)]
    for (py in candidates) {
        ok <- suppressWarnings(system2(py, c("-c", shQuote("import sklearn, numpy")),
                                       stdout = FALSE, stderr = FALSE))
        if (identical(ok, 0L)) return(py)
    }
    ""
}

# scikit-learn's KMeans on one thread; the data and the labels pass through
# binary files.  The time is that of fit() alone, taken in Python.
sklearn_script <- paste(
    "import os, sys, time",
    "import numpy as np",
    "from sklearn.cluster import KMeans",
    "from threadpoolctl import threadpool_limits",
    "path, n, p, k, n_init, max_iter, seed, out = sys.argv[1:]",
    "X = np.fromfile(path, dtype=np.float64).reshape(int(n), int(p))",
    "km = KMeans(n_clusters=int(k), init='random', n_init=int(n_init), algorithm='elkan',",
    "            max_iter=int(max_iter), random_state=int(seed))",
    "with threadpool_limits(limits=int(os.environ.get('ORVANE_BENCH_THREADS', '1'))):",
    "    t = time.perf_counter()",
    "    km.fit(X)",
    "    t = time.perf_counter() - t",
    "km.labels_.astype(np.int32).tofile(out)",
    "print(t, km.n_iter_)",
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
    list(seconds = figures[1], cluster = labels, converged = figures[2] < iter.max,
         r_heap = NA, rss = NA)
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
    cat("  (memory target for orvane: at most 3x the data above R's own)\n")
    cat("  (time, /kmeans, criteria and memory are medians over the seeds; wss-kmeans is the\n",
        "  median of the per-seed differences, negative where the method found a lower sum;\n",
        "  lo/eq/hi counts the seeds where its wss is below, equal to or above kmeans's)\n\n",
        sep = "")
}

# Threads: the same fits on 1, 4 and all cores.  orvane()'s fit is the same
# for every thread count (checked here); scikit-learn runs with as many
# OpenMP threads.
cores <- max(1L, parallel::detectCores(logical = TRUE))
thread_counts <- unique(pmin(c(1L, 4L, cores), cores))
thread_sizes <- if (quick) {
    list(list(n = 20000L, p = 20L, k = 10L, spread = 0.35))
} else {
    list(list(n = 100000L, p = 50L, k = 10L, spread = 0.35),
         list(n = 1000000L, p = 20L, k = 10L, spread = 0.35))
}
for (s in thread_sizes) {
    data_mb <- s$n * s$p * 8 / 2^20
    set.seed(1)
    u <- make_directions(s$n, s$p, s$k, s$spread)
    cat(sprintf("Threads: n = %d, p = %d, k = %d (data %.1f MB), nstart = %d, rule \"criterion\"\n",
                s$n, s$p, s$k, data_mb, nstart))
    cat(sprintf("  %-34s %9s %9s %14s %9s\n", "method", "time s", "/1 thread", "wss", "resid MB"))
    first <- NULL
    for (th in thread_counts) {
        set.seed(7)
        r <- measure(suppressWarnings(orvane(u, s$k, nstart = nstart, iter.max = iter.max,
                                             threads = th)))
        if (is.null(first)) first <- r
        same <- identical(r$value$cluster, first$value$cluster) &&
            identical(r$value$centers, first$value$centers)
        cat(sprintf("  %-34s %9.3f %8.2fx %14.4f %9s%s\n", sprintf("orvane, %d thread%s", th,
                                                            if (th == 1L) "" else "s"),
                    r$seconds, first$seconds / r$seconds, scores(u, r$value$cluster, s$k)[["wss"]],
                    if (is.na(r$rss)) "-" else sprintf("%.1f", r$rss),
                    if (same) "" else "  (fit differs from one thread!)"))
    }
    if (nzchar(python))
        for (th in thread_counts) {
            r <- run_sklearn(python, u, s$k, 7L, threads = th)
            cat(sprintf("  %-34s %9.3f %9s %14.4f %9s\n",
                        sprintf("sklearn elkan, %d thread%s", th, if (th == 1L) "" else "s"),
                        r$seconds, "", scores(u, r$cluster, s$k)[["wss"]], "-"))
        }
    rm(u)
    invisible(gc())
    cat("\n")
}
