# Times orvane's hierarchical clustering and Euclidean k-means against R's
# own stats::hclust and stats::kmeans, in one run, and prints the ratios
# (orvane time / R time; below 1 means orvane is faster).
#
# Like for like:
#  - hc takes the data matrix and computes the pair distances itself, so
#    R's side is timed from the same data: dist(x) followed by hclust().
#    The time of hclust() alone on a precomputed dist object is printed too.
#  - kmeans: both start from the same centres (rows of the data) with the
#    Hartigan-Wong algorithm and run to convergence; the labels are checked
#    to agree so that both did the same work.
#  - The .C call copies the data into row form; that copy is inside the
#    orvane timing, as R's kmeans() includes its own argument handling.
#
# Run: R_LIBS=<library with orvane installed> Rscript bench/bench_euclid.R

suppressPackageStartupMessages(library(orvane))

reps <- as.integer(Sys.getenv("BENCH_REPS", "3"))

time_median <- function(fun) {
  median(vapply(seq_len(reps), function(i) system.time(fun(), gcFirst = TRUE)[["elapsed"]], 0))
}

orv_hc <- function(x, method) {
  n <- nrow(x)
  .C("R_hc", as.double(x), n, ncol(x), as.integer(method),
     ia = integer(n), ib = integer(n), crit = double(n), PACKAGE = "orvane")
}

orv_kmeans <- function(x, centres, iter) {
  n <- nrow(x); p <- ncol(x); k <- nrow(centres)
  .C("R_kmeans", as.double(x), n, p, as.double(centres), k, as.integer(iter),
     cluster = integer(n), nc = integer(k), centers = double(k * p), wss = double(k),
     ifault = integer(1), PACKAGE = "orvane")
}

cat(sprintf("orvane hierarchical clustering and k-means against stats (median of %d runs)\n\n", reps))
cat(sprintf("%-28s %10s %10s %10s %8s\n", "case", "orvane s", "R s", "hclust s", "ratio"))

set.seed(20240611)
methods <- c(single = 2L, average = 4L)
for (n in c(2000L, 8000L)) {
  x <- matrix(rnorm(n * 5), n, 5)
  d <- dist(x)
  for (m in names(methods)) {
    chk <- orv_hc(x, methods[[m]])
    h <- hclust(d, m)
    stopifnot(isTRUE(all.equal(chk$crit[seq_len(n - 1)], h$height)))
    t_orv <- time_median(function() orv_hc(x, methods[[m]]))
    t_r <- time_median(function() hclust(dist(x), m))
    t_h <- time_median(function() hclust(d, m))
    cat(sprintf("%-28s %10.3f %10.3f %10.3f %8.2f\n",
                sprintf("hc %s, n = %d, p = 5", m, n), t_orv, t_r, t_h, t_orv / t_r))
  }
  rm(d)
  invisible(gc())
}

n <- 100000L; p <- 20L; k <- 10L
means <- matrix(rnorm(k * p, sd = 4), k, p)
grp <- sample.int(k, n, replace = TRUE)
x <- means[grp, ] + matrix(rnorm(n * p), n, p)
# One observation of each generating group as the start, so that both
# programs converge to the same partition (random rows can start both in a
# region where R's quick-transfer stage runs into its step limit).
centres <- x[match(seq_len(k), grp), ]
iter <- 100L
chk <- orv_kmeans(x, centres, iter)
km <- kmeans(x, centres, iter.max = iter, algorithm = "Hartigan-Wong")
same <- all(chk$cluster + 1L == km$cluster)
t_orv <- time_median(function() orv_kmeans(x, centres, iter))
t_r <- time_median(function() kmeans(x, centres, iter.max = iter, algorithm = "Hartigan-Wong"))
cat(sprintf("%-28s %10.3f %10.3f %10s %8.2f\n",
            sprintf("kmeans n = %d, p = %d, k = %d", n, p, k), t_orv, t_r, "", t_orv / t_r))
cat(sprintf("\nkmeans labels agree with stats::kmeans: %s (orvane fault code %d)\n", same, chk$ifault))
