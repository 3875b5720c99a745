# The von Mises-Fisher mixture fitted by EM (orvane_mixture) against the
# hard fit it starts from (orvane) and against the true parameters.
#
#   known    a mixture of k = 10 von Mises-Fisher components in p = 50
#            coordinates with overlapping components (kappa 15 to 25),
#            100,000 rows to fit and 20,000 held out
#   corpus   60,000 documents x 40,000 terms, 100 non-zero tf-idf weights a
#            document (6 million entries), 20 topics, as in bench_sparse.R
#
# Every method gets the same work: one hard fit orvane(x, k, nstart = 10)
# on the same threads, which the mixtures then start from (their times are
# given with and without it).  Every method is scored from its parameters
# (weights, mean directions, concentrations: for the hard fit those of
# its von Mises-Fisher model, sizes / n and kappa from rbar) by the same
# function: the mixture log-likelihood of the fitted rows per row and, on
# the known mixture, the held-out log-loss, -mean log P(true component |
# row).  Memory is the peak resident set (VmHWM, reset before each fit)
# above the resident set before it.
#
#   Rscript bench/bench_mixture.R                        (with orvane installed)
#   ORVANE_BENCH_QUICK=1 Rscript bench/bench_mixture.R   (a tenth of the sizes)
#   ORVANE_BENCH_THREADS=4                               (threads of every fit; default 1)

suppressPackageStartupMessages({
    library(Matrix)
    library(orvane)
})
# the shared data, criteria and helpers of the benchmarks
bench_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L]))
source(file.path(bench_dir, "bench_common.R"))
# the samplers of the mixture tests: rvmf, rvmf_mixture
source(file.path(bench_dir, "..", "tests", "testthat", "helper-mixture.R"))

quick <- identical(Sys.getenv("ORVANE_BENCH_QUICK"), "1")
threads <- as.integer(Sys.getenv("ORVANE_BENCH_THREADS", "1"))
scale <- if (quick) 0.1 else 1

# --- fits in child processes -----------------------------------------------
# Every fit runs in an Rscript of its own, which reads its inputs (the data
# and the start) from files, reports the seconds of the fit, its resident
# set just before it and its peak resident set (VmHWM) after it, and
# writes the fit back.  call: the fit as text, of x, start and threads.
work <- tempfile("bench-mixture-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
child <- function(call, x, start = NULL)
{
    inputs <- file.path(work, "inputs.rds")
    saveRDS(list(x = x, start = start), inputs)
    out <- file.path(work, "out.rds")
    script <- file.path(work, "child.R")
    writeLines(c(
        "suppressPackageStartupMessages({ library(Matrix); library(orvane) })",
        "kb <- function(field) {",
        "    line <- grep(paste0('^', field, ':'), readLines('/proc/self/status'), value = TRUE)",
        "    as.numeric(strsplit(trimws(sub(paste0(field, ':'), '', line)), ' +')[[1L]][1L])",
        "}",
        sprintf("inputs <- readRDS('%s'); x <- inputs$x; start <- inputs$start", inputs),
        sprintf("threads <- %dL", threads),
        "invisible(gc())",
        "before <- kb('VmRSS')",
        sprintf("seconds <- system.time(fit <- suppressWarnings(%s))[['elapsed']]", call),
        "peak <- kb('VmHWM')",
        sprintf("saveRDS(list(fit = fit, seconds = seconds, mb = (peak - before) / 1024), '%s')",
                out)), script)
    status <- system2(file.path(R.home("bin"), "Rscript"), script)
    if (status != 0L) stop("the child process failed: ", call)
    readRDS(out)
}

# --- scores, the same for every method --------------------------------------
# The log-scores log(weight_l) + log f_l(row) of unit rows u, n x k.
log_scores <- function(u, theta)
{
    p <- ncol(u)
    logc <- vapply(theta$kappa, orvane:::orvane_vmf_logc_shifted, 0, p = p)
    s <- as.matrix(u %*% t(theta$centers)) - 1
    s <- sweep(s, 2L, theta$kappa, "*")
    sweep(s, 2L, log(theta$weights) + logc, "+")
}
log_sum <- function(s)
{
    top <- apply(s, 1L, max)
    top + log(rowSums(exp(s - top)))
}
loglik_per_row <- function(u, theta) mean(log_sum(log_scores(u, theta)))
# -mean log P(true component | row), the components matched to the true
# ones by their mean directions.
log_loss <- function(u, theta, truth, component)
{
    s <- log_scores(u, theta)
    post <- s - log_sum(s)
    at <- apply(truth$centers %*% t(theta$centers), 1L, which.max)
    if (anyDuplicated(at)) return(NA_real_)
    -mean(post[cbind(seq_len(nrow(u)), at[component])])
}
unit <- function(x) x / sqrt(rowSums(x^2))

# The parameters of a hard fit's von Mises-Fisher model, and of a mixture.
hard_theta <- function(fit)
    list(weights = fit$size / sum(fit$size), centers = fit$centers,
         kappa = orvane:::orvane_vmf_model(fit)$kappa)
mixture_theta <- function(fit)
    list(weights = unname(fit$weights), centers = fit$centers, kappa = unname(fit$kappa))

row_of <- function(method, m, extra_seconds, iter, quality)
    data.frame(method = method, seconds = m$seconds, with_start = m$seconds + extra_seconds,
               peak_mb = m$mb, iter = iter, quality, check.names = FALSE)

# --- the known mixture ------------------------------------------------------
cat(sprintf("orvane_mixture benchmark (%s sizes, %d thread%s)\n\n",
            if (quick) "quick: a tenth of the" else "full", threads,
            if (threads == 1L) "" else "s"))
set.seed(42)
k <- 10L
p <- 50L
n_fit <- as.integer(1e5 * scale)
n_out <- as.integer(2e4 * scale)
truth <- list(weights = { w <- stats::rgamma(k, 4); w / sum(w) },
              centers = { m <- matrix(stats::rnorm(k * p), k, p); m / sqrt(rowSums(m^2)) },
              kappa = stats::runif(k, 15, 25))
d <- rvmf_mixture(n_fit + n_out, truth$weights, truth$centers, truth$kappa)
fit_rows <- seq_len(n_fit)
x <- d$x[fit_rows, ]
held <- unit(d$x[-fit_rows, ])
held_component <- d$component[-fit_rows]
u <- unit(x)

quality <- function(theta)
    data.frame(loglik_per_row = loglik_per_row(u, theta),
               heldout_logloss = log_loss(held, theta, truth, held_component))
hard <- child("orvane(x, 10L, nstart = 10L, threads = threads)", x)
soft <- child("orvane_mixture(x, start = start, threads = threads)", x, hard$fit)
cem <- child("orvane_mixture(x, start = start, variant = 'hard', threads = threads)", x, hard$fit)
true_quality <- quality(truth)
tab <- rbind(
    row_of("true parameters", list(seconds = NA_real_, mb = NA_real_), NA_real_, NA_integer_,
           true_quality),
    row_of("hard fit, nstart = 10", hard, 0, hard$fit$iter, quality(hard_theta(hard$fit))),
    row_of("mixture, soft EM", soft, hard$seconds, soft$fit$iter,
           quality(mixture_theta(soft$fit))),
    row_of("mixture, classification EM", cem, hard$seconds, cem$fit$iter,
           quality(mixture_theta(cem$fit))))
tab$logloss_vs_truth <- sprintf("%+.2f%%", 100 * (tab$heldout_logloss / true_quality$heldout_logloss - 1))
cat(sprintf("Known mixture: %d rows fitted, %d held out, p = %d, k = %d\n",
            n_fit, n_out, p, k))
print(tab, digits = 5, row.names = FALSE)
cat(sprintf("EM per iteration: %.3f s (soft); soft EM converged: %s\n\n",
            soft$seconds / max(1L, soft$fit$iter), soft$fit$converged))

# --- the sparse corpus ------------------------------------------------------
topics <- 20L
corpus <- make_corpus(as.integer(6e4 * scale), as.integer(4e4 * scale), 100L, topics,
                      block = as.integer(2000 * scale), own = 0.5, seed = 1)
xs <- corpus$x
us <- unit(xs)
squality <- function(theta) data.frame(loglik_per_row = loglik_per_row(us, theta))
shard <- child(sprintf("orvane(x, %dL, nstart = 10L, threads = threads)", topics), xs)
ssoft <- child("orvane_mixture(x, start = start, threads = threads, keep.posterior = FALSE)",
               xs, shard$fit)
stab <- rbind(
    row_of("hard fit, nstart = 10", shard, 0, shard$fit$iter, squality(hard_theta(shard$fit))),
    row_of("mixture, soft EM", ssoft, shard$seconds, ssoft$fit$iter,
           squality(mixture_theta(ssoft$fit))))
cat(sprintf("Sparse corpus: %d x %d, %d non-zero entries, k = %d\n",
            nrow(xs), ncol(xs), length(xs@x), topics))
print(stab, digits = 5, row.names = FALSE)
cat(sprintf("EM per iteration: %.3f s; largest posterior below 0.99 for %.2f%% of the documents\n",
            ssoft$seconds / max(1L, ssoft$fit$iter),
            100 * mean(apply(predict(ssoft$fit, xs, type = "prob"), 1L, max) < 0.99)))
