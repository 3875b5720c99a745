# Peak memory of sparse fits to wide data: n documents of three stored terms
# each in p terms, k clusters, two random starts.  A fit holds its k x p
# centres several times over (the result, each descending thread's working
# centres and their panels, the bounds' copy once they are used), so its
# peak is O(nnz + k p); this prints that peak against the size of one k x p
# matrix of centres.  Every case runs in an R process of its own, which
# reports its resident set just before the fit (the data made), its peak
# resident set (VmHWM) after it, the seconds of the fit and the criterion
# sum(size * (1 - rbar^2)) of the fit beside them.
#
#   Rscript bench/bench_wide.R                       (with orvane installed)
#   ORVANE_BENCH_QUICK=1 Rscript bench/bench_wide.R  (p up to 10^6)

quick <- identical(Sys.getenv("ORVANE_BENCH_QUICK"), "1")
cases <- expand.grid(n = 100L, p = if (quick) c(1e5, 1e6) else c(1e6, 1e7), k = c(3L, 10L),
                     threads = c(1L, 2L))

child <- '
args <- as.numeric(commandArgs(TRUE))
n <- args[1]; p <- args[2]; k <- args[3]; threads <- args[4]
suppressPackageStartupMessages({ library(Matrix); library(orvane) })
status <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    as.numeric(gsub("[^0-9]", "", line)) / 1024
}
set.seed(1)
x <- sparseMatrix(i = rep(seq_len(n), each = 3), j = sample.int(p, 3 * n), x = runif(3 * n),
                  dims = c(n, p))
invisible(gc())
before <- status("VmRSS")
seconds <- system.time(fit <- orvane(x, k, nstart = 2, threads = threads))[["elapsed"]]
cat(before, status("VmHWM"), seconds, fit$criterion, "\n")
'
script <- tempfile(fileext = ".R")
writeLines(child, script)
cat(sprintf("%5s %9s %4s %7s %10s %10s %10s %15s %8s %10s\n", "n", "p", "k", "threads",
            "centres MB", "before MB", "peak MB", "(peak-before)/c", "seconds", "criterion"))
for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    out <- system2(file.path(R.home("bin"), "Rscript"),
                   c(script, cs$n, format(cs$p, scientific = FALSE), cs$k, cs$threads),
                   stdout = TRUE)
    v <- as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
    centres <- cs$k * cs$p * 8 / 2^20
    cat(sprintf("%5d %9.0f %4d %7d %10.0f %10.0f %10.0f %15.2f %8.2f %10.4f\n", cs$n, cs$p,
                cs$k, cs$threads, centres, v[1], v[2], (v[2] - v[1]) / centres, v[3], v[4]))
}
