# Times orvane() on sparse document-term matrices, and its peak memory.
#
#   corpus   60,000 documents x 40,000 terms, 100 non-zero tf-idf weights a
#            document (6 million entries; held densely it would take 19 GB),
#            20 topics: orvane() on the dgCMatrix as it is, against
#            scikit-learn's KMeans on the same CSR matrix (rows normalised,
#            init = "random", n_init = 10, Lloyd's algorithm) where
#            python3 has it
#   tf-idf   20,000 documents x 2,000 terms, 1.7% of the entries non-zero:
#            orvane() on the dgCMatrix against orvane() on the same data as a
#            dense matrix (and scikit-learn on the CSR matrix)
#
# Every method makes the same work: k = 20 clusters, 10 random starts each
# descended to convergence, one thread.  Every case runs in a child process
# of its own (Rscript or python3), which reports the seconds of the fit,
# its resident set just before the fit (the data loaded) and its peak
# resident set (VmHWM) after it; the labels come back in a file, and the
# criterion of every method is computed here from its labels in the same
# way: sum over clusters of m - |S|^2 / m on the unit rows (the
# within-cluster sum of squares, what the criterion rule and KMeans
# minimise), with sum |S| (the sum of cosines to the mean directions)
# beside it.
#
#   Rscript bench/bench_sparse.R                        (with orvane installed)
#   ORVANE_BENCH_QUICK=1 Rscript bench/bench_sparse.R   (a tenth of the sizes)
#   ORVANE_BENCH_PYTHON=/path/to/python3                (the python3 to use)

suppressPackageStartupMessages({
    library(Matrix)
    library(orvane)
})
# the shared data, criteria and helpers of the benchmarks
bench_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L]))
source(file.path(bench_dir, "bench_common.R"))

quick <- identical(Sys.getenv("ORVANE_BENCH_QUICK"), "1")
k <- 20L
nstart <- 10L
cases <- if (quick) {
    list(corpus = list(n = 6000L, p = 4000L, per_row = 100L, topics = 20L, block = 200L,
                       own = 0.5, dense = FALSE),
         tfidf = list(n = 2000L, p = 2000L, per_row = 34L, topics = 20L, block = 100L,
                      own = 0.4, dense = TRUE))
} else {
    list(corpus = list(n = 60000L, p = 40000L, per_row = 100L, topics = 20L, block = 2000L,
                       own = 0.5, dense = FALSE),
         tfidf = list(n = 20000L, p = 2000L, per_row = 34L, topics = 20L, block = 100L,
                      own = 0.4, dense = TRUE))
}

# The child of an orvane() case: loads the data (densified for "dense"),
# fits, writes the labels; prints seconds, VmRSS before and VmHWM after (MB).
orvane_child <- '
args <- commandArgs(TRUE)
suppressPackageStartupMessages({ library(Matrix); library(orvane) })
mb <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    as.numeric(gsub("[^0-9]", "", line)) / 1024
}
x <- readRDS(args[1])
if (args[3] == "dense") x <- as.matrix(x)
invisible(gc())
before <- mb("VmRSS")
set.seed(1)
t <- system.time(fit <- orvane(x, as.integer(args[4]), nstart = as.integer(args[5]),
                               rule = args[6], threads = 1L))[["elapsed"]]
writeBin(fit$cluster, args[2])
cat(t, before, mb("VmHWM"), fit$converged, "\n")
'

sklearn_child <- '
import sys, time, numpy as np, scipy.sparse as sp
from sklearn.cluster import KMeans
from sklearn.preprocessing import normalize
from threadpoolctl import threadpool_limits
def mb(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) / 1024
d, labels, k, nstart = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
n, p = [int(v) for v in open(d + "/dims").read().split()]
x = sp.csr_matrix((np.fromfile(d + "/data", dtype=np.float64),
                   np.fromfile(d + "/indices", dtype=np.int32),
                   np.fromfile(d + "/indptr", dtype=np.int32)), shape=(n, p))
x = normalize(x)
before = mb("VmRSS")
with threadpool_limits(limits=1):
    t0 = time.time()
    km = KMeans(n_clusters=k, init="random", n_init=nstart, algorithm="lloyd",
                random_state=1).fit(x)
    t = time.time() - t0
(km.labels_.astype(np.int32) + 1).tofile(labels)
print(t, before, mb("VmHWM"), km.n_iter_)
'

# Runs a child; NULL (after its last words on stderr) when it fails.
run_child <- function(command, args, labels_file, n)
{
    errors <- tempfile()
    on.exit(unlink(errors))
    out <- suppressWarnings(system2(command, args, stdout = TRUE, stderr = errors,
                                    env = c(sprintf("R_LIBS=%s", paste(.libPaths(), collapse = ":")),
                                            "OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1")))
    status <- attr(out, "status")
    if (!is.null(status) && status != 0L) {
        cat("  (a child failed:", utils::tail(readLines(errors), 3L), ")\n")
        return(NULL)
    }
    f <- strsplit(trimws(out[length(out)]), " +")[[1]]
    list(seconds = as.numeric(f[1]), before = as.numeric(f[2]), peak = as.numeric(f[3]),
         note = f[4], cluster = readBin(labels_file, "integer", n))
}

python <- find_python("sklearn, scipy, threadpoolctl")
work <- tempfile("orvane-bench-sparse-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
child_r <- file.path(work, "child.R")
writeLines(orvane_child, child_r)
child_py <- file.path(work, "child.py")
writeLines(sklearn_child, child_py)
rscript <- file.path(R.home("bin"), "Rscript")

cat(sprintf("orvane %s, Matrix %s; k = %d, %d random starts, one thread%s\n",
            utils::packageVersion("orvane"), utils::packageVersion("Matrix"), k, nstart,
            if (quick) " (quick sizes)" else ""))
if (nzchar(python)) {
    cat(sprintf("scikit-learn: %s (%s)\n",
                system2(python, c("-c", shQuote("import sklearn; print(sklearn.__version__)")),
                        stdout = TRUE), python))
} else cat("scikit-learn: skipped (no python3 with sklearn, scipy and threadpoolctl)\n")

for (name in names(cases)) {
    cs <- cases[[name]]
    made <- system.time(data <- do.call(make_corpus, c(cs[c("n", "p", "per_row", "topics",
                                                            "block", "own")], seed = 1)))[["elapsed"]]
    x <- data$x
    nnz <- length(x@x)
    cat(sprintf("\n%s: %d documents x %d terms, %d non-zero entries (%.2f%%; %.1f a row), %d topics\n",
                name, cs$n, cs$p, nnz, 100 * nnz / (as.double(cs$n) * cs$p), nnz / cs$n,
                cs$topics))
    cat(sprintf("  sparse data: %.0f MB as a dgCMatrix; dense it would take %.1f GB (made in %.1f s)\n",
                as.numeric(utils::object.size(x)) / 2^20, as.double(cs$n) * cs$p * 8 / 2^30,
                made))
    rds <- file.path(work, paste0(name, ".rds"))
    saveRDS(x, rds, compress = FALSE)
    u <- Diagonal(x = 1 / sqrt(rowSums(x^2))) %*% x
    runs <- list()
    for (rule in c("criterion", "cosine")) {
        labels <- file.path(work, "labels")
        runs[[sprintf("orvane(dgCMatrix, \"%s\")", rule)]] <-
            run_child(rscript, c("--vanilla", child_r, rds, labels, "sparse", k, nstart, rule),
                      labels, cs$n)
    }
    if (cs$dense) {
        labels <- file.path(work, "labels")
        runs[["orvane(dense matrix, \"criterion\")"]] <-
            run_child(rscript, c("--vanilla", child_r, rds, labels, "dense", k, nstart,
                                 "criterion"), labels, cs$n)
    }
    if (nzchar(python)) {
        csr <- file.path(work, "csr")
        dir.create(csr, showWarnings = FALSE)
        r <- methods::as(x, "RsparseMatrix")
        writeLines(paste(nrow(r), ncol(r)), file.path(csr, "dims"))
        writeBin(r@p, file.path(csr, "indptr"), size = 4L)
        writeBin(r@j, file.path(csr, "indices"), size = 4L)
        writeBin(r@x, file.path(csr, "data"))
        rm(r)
        labels <- file.path(work, "labels")
        runs[["sklearn KMeans (lloyd, CSR)"]] <-
            run_child(python, c(child_py, csr, labels, k, nstart), labels, cs$n)
    }
    cat(sprintf("  %-36s %9s %9s %9s %9s %13s %11s  %s\n", "method", "seconds", "data MB",
                "peak MB", "fit MB", "criterion", "sum |S|", "note"))
    for (method in names(runs)) {
        run <- runs[[method]]
        if (is.null(run)) {
            cat(sprintf("  %-36s failed\n", method))
            next
        }
        s <- scores(u, run$cluster, k)
        note <- if (grepl("sklearn", method)) sprintf("%s iterations (last init)", run$note)
                else if (identical(run$note, "TRUE")) "converged" else "not converged"
        cat(sprintf("  %-36s %9.2f %9.0f %9.0f %9.0f %13.6f %11.4f  %s\n", method, run$seconds,
                    run$before, run$peak, run$peak - run$before, s[["wss"]], s[["cosine"]],
                    note))
    }
    same <- runs[["orvane(dense matrix, \"criterion\")"]]
    if (!is.null(same) && !is.null(runs[[1L]]))
        cat(sprintf("  sparse and dense fits: %s partition\n",
                    if (identical(same$cluster, runs[[1L]]$cluster)) "the same" else "a different"))
}
cat("\ndata MB: resident set with the data loaded, before the fit; peak MB: the process's",
    "peak resident set (VmHWM); fit MB: their difference, what the fit itself took at most.\n")
