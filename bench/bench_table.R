# One table of the speed of orvane() against stats::kmeans and scikit-learn,
# every fit in a fresh process of its own:
#
#   A  n = 100,000 x 50,  k = 10, overlapping directions
#   B  the same, separated
#   C  n = 200,000 x 100, k = 20, overlapping
#   D  n = 1,000,000 x 20, k = 10, overlapping
#   E  n = 50,000 x 500,  k = 50, overlapping
#   S1 a sparse corpus, 60,000 documents x 40,000 terms, 100 terms a
#      document (6.0 million stored entries), k = 20
#   S2 sparse tf-idf weights, 20,000 x 2,000 at 1.7 %, k = 20
#
# Methods: orvane's "criterion" and "cosine" rules from random starts and
# from k-means++ (D^2) seeding, stats::kmeans (Hartigan-Wong, dense cases),
# and scikit-learn's KMeans (Lloyd and Elkan, random and k-means++ starts)
# where python3 has it; each with nstart = 10 on one thread and on all
# threads, and the "criterion" rule and Lloyd's with nstart = 1.  Every fit
# gets the same unit rows and the same number of starts, each run to its
# own convergence (iteration limit 100).  Columns: the seconds of the fit,
# the passes (iterations) of the kept descent, with nstart = 1 the time a
# pass and its ratio to the best pass this machine makes (X C' and the
# nearest centre of every row by BLAS on one thread, timed in numpy, or in
# R when python3 is missing), the peak resident memory the fit adds to its
# process (VmHWM after the fit less VmRSS before it, the data loaded), and
# both criteria computed here from the labels in the same way for every
# method: wss = sum over clusters of m - |S|^2 / m of the unit rows (what
# "criterion", kmeans and scikit-learn minimise) and sum |S| (what "cosine"
# maximises).
#
#   Rscript bench/bench_table.R [quick|full] [case ...]   (orvane installed)
#
# quick (the default) runs every case at a tenth of its rows (S1 at a tenth
# of its rows and terms) and takes some minutes; full runs the sizes above
# and takes hours.  ORVANE_BENCH_PYTHON names the python3 to use;
# ORVANE_BENCH_BLAS a directory holding the libblas.so.3 the python side
# should load (by default Debian's OpenBLAS directory when it exists; the
# table says which BLAS ran).  scikit-learn runs with OMP_WAIT_POLICY=passive
# and one BLAS thread.  The load average of the machine is printed before
# every case: the figures are only as steady as the machine.

suppressPackageStartupMessages({
    library(Matrix)
    library(orvane)
})
# the shared data, criteria and helpers of the benchmarks
bench_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L]))
source(file.path(bench_dir, "bench_common.R"))

# The corpus of make_corpus with unit rows, without its empty documents.
unit_corpus <- function(n, p, per_row, topics, block, own)
{
    x <- make_corpus(n, p, per_row, topics, block, own)$x
    len <- sqrt(rowSums(x^2))
    x <- Diagonal(x = 1 / pmax(len, 1e-300)) %*% x
    x <- as(x, "CsparseMatrix")
    x[len > 0, , drop = FALSE]
}

args <- commandArgs(trailingOnly = TRUE)
size <- if (length(args) && args[1] %in% c("quick", "full")) args[1] else "quick"
only <- setdiff(args, c("quick", "full"))
scale <- if (size == "full") 1 else 0.1
cores <- max(1L, parallel::detectCores(logical = TRUE))
nstart <- 10L
iter_max <- 100L
rscript <- file.path(R.home("bin"), "Rscript")
lib_paths <- paste(.libPaths(), collapse = ":")

dense_cases <- list(
    A = list(n = 100000, p = 50, k = 10, spread = 0.35),
    B = list(n = 100000, p = 50, k = 10, spread = 0.05),
    C = list(n = 200000, p = 100, k = 20, spread = 0.20),
    D = list(n = 1000000, p = 20, k = 10, spread = 0.35),
    E = list(n = 50000, p = 500, k = 50, spread = 0.06))
sparse_cases <- list(
    S1 = list(n = 60000, p = 40000, per_row = 100, k = 20, block = 2000, own = 0.5,
              scale_terms = TRUE),
    S2 = list(n = 20000, p = 2000, per_row = 34, k = 20, block = 100, own = 0.4,
              scale_terms = FALSE))
cases <- c(names(dense_cases), names(sparse_cases))
if (length(only)) cases <- intersect(cases, only)

python <- find_python("sklearn, numpy, scipy")
blas_dir <- Sys.getenv("ORVANE_BENCH_BLAS", "/usr/lib/x86_64-linux-gnu/openblas-pthread")
python_env <- c("OMP_WAIT_POLICY=passive", "OPENBLAS_NUM_THREADS=1", "MKL_NUM_THREADS=1",
                if (file.exists(file.path(blas_dir, "libblas.so.3")))
                    paste0("LD_LIBRARY_PATH=", blas_dir))

# The python side: a KMeans fit, or the best BLAS pass; prints one line of
# figures and writes the labels.
python_script <- paste(
    "import os, sys, time",
    "import numpy as np, scipy.sparse as sp",
    "def mb(field):",
    "    for line in open('/proc/self/status'):",
    "        if line.startswith(field + ':'): return float(line.split()[1]) / 1024",
    "def load(kind, stem, n, p):",
    "    if kind == 'dense': return np.fromfile(stem + '.rows', dtype=np.float64).reshape(n, p)",
    "    ptr = np.fromfile(stem + '.ptr', dtype=np.float64).astype(np.int64); col = np.fromfile(stem + '.col', dtype=np.int32)",
    "    val = np.fromfile(stem + '.val', dtype=np.float64)",
    "    return sp.csr_matrix((val, col, ptr), shape=(n, p))",
    "what, kind, stem, n, p, k = sys.argv[1:7]; n, p, k = int(n), int(p), int(k)",
    "X = load(kind, stem, n, p)",
    "if what == 'pass':",
    "    from threadpoolctl import threadpool_info, threadpool_limits",
    "    blas = [i for i in threadpool_info() if i['user_api'] == 'blas']",
    "    name = (blas[0]['internal_api'] + ' ' + str(blas[0].get('version')) + ' ' + blas[0]['filepath']) if blas else 'unknown'",
    "    C = np.ascontiguousarray(X[np.random.default_rng(1).choice(n, k, replace=False)].toarray() if kind != 'dense' else X[np.random.default_rng(1).choice(n, k, replace=False)])",
    "    best = 1e9",
    "    with threadpool_limits(limits=1):",
    "        for r in range(7):",
    "            t = time.perf_counter(); D = X @ C.T; a = np.asarray(D).argmax(axis=1); t = time.perf_counter() - t",
    "            best = min(best, t)",
    "    print(name); print(best)",
    "    sys.exit(0)",
    "from sklearn.cluster import KMeans",
    "from threadpoolctl import threadpool_limits",
    "algorithm, init, n_init, threads, out = sys.argv[7:12]",
    "km = KMeans(n_clusters=k, init=init, n_init=int(n_init), algorithm=algorithm, max_iter=100, random_state=7)",
    "before = mb('VmRSS')",
    "open('/proc/self/clear_refs', 'w').write('5')",
    "with threadpool_limits(limits=int(threads), user_api='openmp'):",
    "    t = time.perf_counter(); km.fit(X); t = time.perf_counter() - t",
    "km.labels_.astype(np.int32).tofile(out)",
    "print(t, km.n_iter_, mb('VmHWM') - before)",
    sep = "\n")
python_file <- tempfile(fileext = ".py")
writeLines(python_script, python_file)

# The R side: one fit of orvane() or stats::kmeans; prints the same line.
r_child <- function(call, data_file, kind, labels_file)
{
    load <- if (kind == "dense")
        sprintf("readRDS('%s')", data_file)
    else
        sprintf("{suppressPackageStartupMessages(library(Matrix)); readRDS('%s')}", data_file)
    paste0(
        "suppressPackageStartupMessages(library(orvane)); u <- ", load, "; invisible(gc());",
        "mb <- function(f) as.numeric(gsub('[^0-9]', '', grep(paste0('^', f, ':'),",
        " readLines('/proc/self/status'), value = TRUE))) / 1024;",
        "r0 <- mb('VmRSS'); cat('5\\n', file = '/proc/self/clear_refs'); set.seed(7);",
        "t <- system.time(fit <- suppressWarnings(", call, "))[['elapsed']];",
        "peak <- mb('VmHWM') - r0;",
        sprintf("writeBin(as.integer(fit$cluster), '%s');", labels_file),
        "cat(t, fit$iter, peak, '\\n')")
}

run_child <- function(command, args, env = character())
{
    out <- tryCatch(suppressWarnings(system2(command, args, stdout = TRUE, stderr = FALSE,
                                             env = env)),
                    error = function(e) character())
    v <- if (length(out)) suppressWarnings(as.numeric(strsplit(trimws(out[length(out)]),
                                                                " +")[[1]])) else NA
    if (length(v) < 3L || any(!is.finite(v[1:2]))) c(NA, NA, NA) else v[1:3]
}

loadavg <- function() paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")

cat(sprintf("orvane speed table (%s sizes): %d cores, nstart = %d (and 1), iteration limit %d\n",
            size, cores, nstart, iter_max))
cat(sprintf("R %s, R's BLAS: %s\n", getRversion(), extSoftVersion()[["BLAS"]]))
cat(sprintf("orvane's vector unit: %s\n",
            if (nzchar(Sys.getenv("ORVANE_ISA"))) paste("ORVANE_ISA =", Sys.getenv("ORVANE_ISA"))
            else "the widest the CPU has"))
cat(if (nzchar(python)) sprintf("scikit-learn: %s (OMP_WAIT_POLICY=passive, one BLAS thread)\n", python)
    else "scikit-learn: skipped (no python3 with sklearn, numpy and scipy)\n")
cat(sprintf("load average at the start: %s\n\n", loadavg()))

header <- sprintf("  %-30s %3s %3s %9s %6s %9s %7s %9s %14s %12s\n", "method", "thr", "ns",
                  "time s", "passes", "ms/pass", "/BLAS", "peak MB", "wss", "sum |S|")
blas_named <- FALSE
for (case in cases) {
    dense <- case %in% names(dense_cases)
    s <- if (dense) dense_cases[[case]] else sparse_cases[[case]]
    n <- as.integer(round(s$n * scale))
    p <- if (!dense && isTRUE(s$scale_terms)) as.integer(round(s$p * scale)) else as.integer(s$p)
    k <- as.integer(s$k)
    set.seed(1)
    u <- if (dense) make_directions(n, p, k, s$spread)
         else unit_corpus(n, p, s$per_row, k, max(1L, as.integer(round(s$block * p / s$p))), s$own)
    n <- nrow(u)
    stem <- tempfile()
    data_file <- paste0(stem, ".rds")
    saveRDS(u, data_file, compress = FALSE)
    if (dense) {
        writeBin(as.vector(t(u)), paste0(stem, ".rows"))
    } else {
        r <- as(u, "RsparseMatrix")
        writeBin(as.integer(r@j), paste0(stem, ".col"), size = 4L)
        writeBin(as.numeric(r@x), paste0(stem, ".val"))
        writeBin(as.double(r@p), paste0(stem, ".ptr"))  # offsets, read back as int64
        rm(r)
    }
    kind <- if (dense) "dense" else "sparse"
    data_mb <- if (dense) n * p * 8 / 2^20 else (length(u@x) * 12 + (n + 1) * 8) / 2^20
    cat(sprintf("%s: n = %d, p = %d, k = %d%s, data %.1f MB; load average %s\n", case, n, p, k,
                if (dense) "" else sprintf(", %d stored entries", length(u@x)), data_mb, loadavg()))
    # the best BLAS pass
    blas_ms <- NA
    if (nzchar(python)) {
        out <- tryCatch(system2(python, c(python_file, "pass", kind, stem, n, p, k),
                                stdout = TRUE, stderr = FALSE, env = python_env),
                        error = function(e) character())
        if (length(out) >= 2L) {
            blas_ms <- 1000 * as.numeric(out[length(out)])
            if (!blas_named) {
                cat(sprintf("  BLAS of the passes and of scikit-learn: %s\n", out[length(out) - 1L]))
                blas_named <- TRUE
            }
        }
    }
    if (!is.finite(blas_ms)) {
        C <- as.matrix(u[sample.int(n, k), , drop = FALSE])
        blas_ms <- 1000 * min(replicate(5, system.time(max.col(as.matrix(tcrossprod(u, C))))[["elapsed"]]))
    }
    cat(sprintf("  best pass (X C' and the nearest centre of every row, one thread): %.2f ms\n",
                blas_ms))
    cat(header)
    # first: the number of the first cluster in the labels file (scikit-learn
    # counts from 0)
    line <- function(method, threads, ns, fig, labels_file, first = 1L)
    {
        sc <- if (is.finite(fig[1]) && file.exists(labels_file))
            scores(u, readBin(labels_file, "integer", n) + 1L - first, k)
        else c(wss = NA, cosine = NA)
        per_pass <- if (ns == 1L && is.finite(fig[2]) && fig[2] > 0) 1000 * fig[1] / fig[2] else NA
        cat(sprintf("  %-30s %3d %3d %9.3f %6s %9s %7s %9s %14.4f %12.4f\n", method, threads, ns,
                    fig[1], if (is.finite(fig[2])) sprintf("%d", as.integer(fig[2])) else "-",
                    if (is.finite(per_pass)) sprintf("%.2f", per_pass) else "-",
                    if (is.finite(per_pass)) sprintf("%.2fx", per_pass / blas_ms) else "-",
                    if (is.finite(fig[3])) sprintf("%.1f", fig[3]) else "-",
                    sc[["wss"]], sc[["cosine"]]))
        unlink(labels_file)
    }
    runs <- list()
    for (rule in c("criterion", "cosine"))
        for (start in c("random", "kmeans++"))
            runs[[length(runs) + 1L]] <- list(rule = rule, start = start, ns = nstart)
    runs[[length(runs) + 1L]] <- list(rule = "criterion", start = "random", ns = 1L)
    for (r in runs)
        for (th in unique(c(1L, cores))) {
            labels_file <- tempfile()
            call <- sprintf(paste0("orvane(u, %d, nstart = %d, iter.max = %d, rule = '%s', ",
                                   "start = '%s', threads = %d)"),
                            k, r$ns, iter_max, r$rule, r$start, th)
            fig <- run_child(rscript, c("-e", shQuote(r_child(call, data_file, kind, labels_file))),
                             env = paste0("R_LIBS=", lib_paths))
            line(sprintf("orvane %s %s", r$rule, r$start), th, r$ns, fig, labels_file)
        }
    if (dense) {
        labels_file <- tempfile()
        call <- sprintf("stats::kmeans(u, %d, nstart = %d, iter.max = %d)", k, nstart, iter_max)
        fig <- run_child(rscript, c("-e", shQuote(r_child(call, data_file, kind, labels_file))),
                         env = paste0("R_LIBS=", lib_paths))
        line("stats::kmeans Hartigan-Wong", 1L, nstart, fig, labels_file)
    }
    if (nzchar(python)) {
        sk <- list()
        for (algorithm in c("lloyd", "elkan"))
            for (init in c("random", "k-means++"))
                sk[[length(sk) + 1L]] <- list(algorithm = algorithm, init = init, ns = nstart)
        sk[[length(sk) + 1L]] <- list(algorithm = "lloyd", init = "random", ns = 1L)
        for (r in sk)
            for (th in unique(c(1L, cores))) {
                labels_file <- tempfile()
                fig <- run_child(python, c(python_file, "fit", kind, stem, n, p, k, r$algorithm,
                                           r$init, r$ns, th, labels_file),
                                 env = c(python_env, paste0("OMP_NUM_THREADS=", th)))
                line(sprintf("sklearn %s %s", r$algorithm, r$init), th, r$ns, fig, labels_file,
                     first = 0L)
            }
    }
    unlink(paste0(stem, c(".rds", ".rows", ".ptr", ".col", ".val")))
    rm(u)
    invisible(gc())
    cat("\n")
}
cat(sprintf("load average at the end: %s\n", loadavg()))
cat("(ms/pass and /BLAS only where one start is descended: the fit's time over its passes,\n",
    " the start included; peak MB is what the fit adds to a fresh process holding the data)\n",
    sep = "")
