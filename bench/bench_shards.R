# A fit over shards held by local socket workers against the fit of the
# same rows in one process, at equal work: the same k, the same number of
# starts (nstart), the workers as many as the one-process fit's threads.
#
#   R_LIBS=<library> Rscript bench/bench_shards.R [quick|full] [workers]
#
# full: 1,000,000 x 50 dense rows, k = 10, nstart = 10 (the size of the
# README's figures); quick (the default): 200,000 x 50, a few minutes.
# workers: 4 by default.  Every worker makes its own rows (a block of the
# same data the calling process makes for the one-process fit).
#
# Printed: the time and the criterion sum(size * (1 - rbar^2)) of each fit,
# that criterion formed afresh here from each fit's labels and the unit rows
# (the same arithmetic for both); the rounds of the kept descent, all
# rounds made and those made again one worker after another; the time of a
# round and of a worker's passes in it; the bytes a worker receives and
# sends in a round (serialised as the cluster sends them); and each
# worker's memory: its shard, its resident size before loading, its peak
# during loading and its peak during the fits (the high-water mark reset
# after loading), and what the fits' peak adds to the process before
# loading, as a multiple of the shard.

args <- commandArgs(trailingOnly = TRUE)
size <- if (length(args) >= 1L) args[1L] else "quick"
workers <- if (length(args) >= 2L) as.integer(args[2L]) else 4L
n <- switch(size, quick = 200000L, full = 1000000L, stop("size must be quick or full"))
p <- 50L
k <- 10L
nstart <- 10L
suppressPackageStartupMessages({ library(orvane); library(parallel) })

# Block w of the data: k overlapping groups of directions around centres
# fixed by one seed, the rows of each block from a seed of their own.
block_rows <- function(w, count, n, p, k) {
    set.seed(1)
    centres <- matrix(rnorm(k * p), k, p)
    rows <- parallel::splitIndices(n, count)[[w]]
    set.seed(100 + w)
    centres[sample.int(k, length(rows), replace = TRUE), , drop = FALSE] +
        matrix(rnorm(length(rows) * p, sd = 0.9), length(rows), p)
}
memory_kb <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}
criterion_of <- function(x, labels) {
    u <- x / sqrt(rowSums(x^2))
    S <- rowsum(u, labels, reorder = TRUE)
    m <- tabulate(labels, k)
    sum(m - rowSums(S^2) / m)
}

cat(sprintf("bench_shards: %s, %d x %d dense rows, k = %d, nstart = %d, %d workers against %d threads\n",
            size, n, p, k, nstart, workers, workers))
x <- do.call(rbind, lapply(seq_len(workers), block_rows, count = workers, n = n, p = p, k = k))

t0 <- proc.time()[["elapsed"]]
set.seed(3)
one <- orvane(x, k = k, nstart = nstart, threads = workers)
one_time <- proc.time()[["elapsed"]] - t0
one_crit <- criterion_of(x, one$cluster)

cl <- makePSOCKcluster(workers)
on.exit(stopCluster(cl), add = TRUE)
invisible(clusterCall(cl, function() { suppressPackageStartupMessages(library(orvane)); NULL }))
base <- unlist(clusterCall(cl, memory_kb, "VmRSS"))
clusterExport(cl, c("memory_kb", "block_rows", "n", "p", "k"), envir = environment())
t0 <- proc.time()[["elapsed"]]
sh <- orvane_shards(cl, function(w, count) block_rows(w, count, n, p, k))
load_time <- proc.time()[["elapsed"]] - t0
load_peak <- unlist(clusterCall(cl, memory_kb, "VmHWM"))
invisible(clusterCall(cl, function() { gc(); writeLines("5", "/proc/self/clear_refs"); NULL }))

# every round of every descent counted through the fits' trace lines
rounds <- 0L
redone <- 0L
t0 <- proc.time()[["elapsed"]]
set.seed(3)
withCallingHandlers(
    fit <- orvane(sh, k = k, nstart = nstart, trace = TRUE),
    message = function(m) {
        hit <- regmatches(conditionMessage(m),
                          regexec("after ([0-9]+) rounds \\(([0-9]+) made again", conditionMessage(m)))[[1L]]
        if (length(hit) == 3L) {
            rounds <<- rounds + as.integer(hit[2L])
            redone <<- redone + as.integer(hit[3L])
        }
        invokeRestart("muffleMessage")
    })
shard_time <- proc.time()[["elapsed"]] - t0
fit_peak <- unlist(clusterCall(cl, memory_kb, "VmHWM"))
shard_crit <- criterion_of(x, fitted(fit, "classes"))

# one round's parts: a worker's passes alone, and what travels
state <- list(resultants = t(fit$centers) %*% diag(fit$size * fit$rbar),
              sizes = as.integer(fit$size), rule = orvane:::orvane_code("rule_criterion"))
seeds <- t(fit$centers)
invisible(orvane:::orvane_shard_run(sh, "assign", list(centres = seeds, rule = state$rule)))
pass_time <- unlist(clusterCall(cl, function(id, a) {
    st <- get(id, envir = orvane:::orvane_shard_registry)
    system.time(.Call(orvane:::C_R_orvane_shard_round, st$store, st$labels, st$ic2,
                      st$before_labels, st$before_ic2, a$resultants, a$sizes, a$rule,
                      NULL))[["elapsed"]]
}, sh$id, state))
reply <- orvane:::orvane_shard_run(sh, "round", state)[[1L]]
sent <- length(serialize(list(op = "round", id = sh$id, args = state), NULL))
received <- length(serialize(reply, NULL))

cat(sprintf("one process, %d threads: %8.2f s  criterion %.6f  (passes of the kept descent %d)\n",
            workers, one_time, one_crit, one$iter))
cat(sprintf("shards, %d workers:      %8.2f s  criterion %.6f  (rounds of the kept descent %d; all descents %d rounds, %d made again one worker after another)\n",
            workers, shard_time, shard_crit, fit$iter, rounds, redone))
cat(sprintf("shards: loading and scaling %.2f s; a round %.3f s on average, a worker's passes in it %.3f s (median of %d workers)\n",
            load_time, shard_time / max(rounds, 1L), median(pass_time), workers))
cat(sprintf("traffic of a round: %d bytes to each worker, %d bytes back from each (k (p + 1) = %d numbers each way)\n",
            sent, received, k * (p + 1L)))
shard_mb <- 8 * sh$rows * p / 2^20
for (w in seq_len(workers))
    cat(sprintf("worker %d: shard %.1f MB; resident before loading %.1f MB; peak while loading %.1f MB; peak during the fits %.1f MB: %.1f MB above the process before loading = %.2f x the shard\n",
                w, shard_mb[w], base[w] / 1024, load_peak[w] / 1024, fit_peak[w] / 1024,
                (fit_peak[w] - base[w]) / 1024, (fit_peak[w] - base[w]) / 1024 / shard_mb[w]))
