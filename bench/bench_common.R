# What the benchmarks share: their data, the criteria computed from labels
# the same way for every method, the python3 that runs scikit-learn and the
# memory figures of a process.  Sourced by the bench_*.R scripts:
#   source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
#          value = TRUE)[1L])), "bench_common.R"))

# n noisy unit directions around k random mean directions.
make_directions <- function(n, p, k, spread)
{
    mu <- matrix(rnorm(k * p), k)
    mu <- mu / sqrt(rowSums(mu^2))
    x <- mu[sample.int(k, n, replace = TRUE), ] + matrix(rnorm(n * p, sd = spread), n)
    x / sqrt(rowSums(x^2))
}

# A synthetic corpus: every document has a topic; a share `own` of its terms
# comes from the topic's own block of terms, the rest from all terms by a
# Zipf law; per_row distinct terms a document, counts 1 + Poisson(0.7),
# weighted by log(n / document frequency).  R's stream is set to `seed`
# first when one is given.
make_corpus <- function(n, p, per_row, topics, block, own, seed = NULL)
{
    if (!is.null(seed)) set.seed(seed)
    topic <- sample.int(topics, n, replace = TRUE)
    draws <- ceiling(1.4 * per_row)
    i <- rep(seq_len(n), each = draws)
    mine <- stats::runif(n * draws) < own
    j <- integer(n * draws)
    j[!mine] <- sample.int(p, sum(!mine), replace = TRUE, prob = 1 / seq_len(p)^1.1)
    j[mine] <- ((topic[i[mine]] - 1L) * block +
                sample.int(block, sum(mine), replace = TRUE) - 1L) %% p + 1L
    fresh <- !duplicated(as.double(i) * p + j)
    i <- i[fresh]
    j <- j[fresh]
    first <- sequence(rle(i)$lengths) <= per_row
    i <- i[first]
    j <- j[first]
    x <- Matrix::sparseMatrix(i = i, j = j, x = 1 + stats::rpois(length(i), 0.7), dims = c(n, p))
    x <- x %*% Matrix::Diagonal(x = log(n / pmax(tabulate(j, p), 1)))
    list(x = methods::as(x, "CsparseMatrix"), topic = topic)
}

# Both criteria of a labelling of unit rows u (dense or sparse), from the
# rows and the labels alone: wss = sum of m - |S|^2 / m over the clusters
# (what "criterion", kmeans and scikit-learn minimise) and sum |S| (what
# "cosine" maximises).
scores <- function(u, cluster, k)
{
    cluster <- factor(cluster, levels = seq_len(k))
    if (inherits(u, "sparseMatrix")) {
        g <- Matrix::sparseMatrix(i = as.integer(cluster), j = seq_len(nrow(u)), x = 1,
                                  dims = c(k, nrow(u)))
        S <- as.matrix(g %*% u)
    } else {
        S <- rowsum(u, cluster, reorder = TRUE)
    }
    m <- tabulate(as.integer(cluster), k)
    len2 <- rowSums(S^2)
    keep <- m > 0
    c(wss = sum(m[keep] - len2[keep] / m[keep]), cosine = sum(sqrt(len2)))
}

# A python3 that imports `modules`, or "" when there is none
# (ORVANE_BENCH_PYTHON names one to try first).
find_python <- function(modules = "sklearn, numpy")
{
    candidates <- unique(c(Sys.getenv("ORVANE_BENCH_PYTHON"), Sys.which("python3"),
                           "/usr/bin/python3"))
    candidates <- candidates[nzchar(candidates) & file.exists(candidates)]
    for (py in candidates) {
        ok <- suppressWarnings(system2(py, c("-c", shQuote(paste("import", modules))),
                                       stdout = FALSE, stderr = FALSE))
        if (identical(ok, 0L)) return(py)
    }
    ""
}

# A field of /proc/self/status (VmRSS, VmHWM, ...) in MB, NA where there is
# none.
proc_status_mb <- function(field)
{
    st <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
    line <- grep(paste0("^", field, ":"), st, value = TRUE)
    if (length(line)) as.numeric(gsub("[^0-9]", "", line)) / 1024 else NA
}
