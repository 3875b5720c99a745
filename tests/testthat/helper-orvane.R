# Shared fixtures for the clustering tests.

unit_rows <- function(x) x / sqrt(rowSums(x^2))

# m noisy copies of each of the first g coordinate axes in p coordinates:
# g tight, well separated groups of directions, in group order.
axis_groups <- function(m, g = 3, p = 5, sd = 0.05, seed = 1)
{
    old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
    on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
            else assign(".Random.seed", old, envir = globalenv()))
    set.seed(seed)
    mu <- diag(p)[seq_len(g), , drop = FALSE]
    x <- mu[rep(seq_len(g), each = m), , drop = FALSE] +
        matrix(rnorm(g * m * p, sd = sd), g * m, p)
    list(x = x, group = rep(seq_len(g), each = m))
}

# Evaluates code with a fresh temporary directory as the working directory,
# so that the counter file of the random starts never lands in the user's.
in_temp_dir <- function(code)
{
    dir <- tempfile("orvane-test-")
    dir.create(dir)
    old <- setwd(dir)
    on.exit({ setwd(old); unlink(dir, recursive = TRUE) })
    force(code)
}

# Evaluates code with what the compiled code prints on the console
# (R's message stream) captured; returns list(value, printed).
with_console <- function(code)
{
    printed <- character()
    con <- textConnection("printed", "w", local = TRUE)
    sink(con, type = "message")
    on.exit({ sink(type = "message"); close(con) })
    value <- force(code)
    list(value = value, printed = printed)
}
quietly <- function(code) with_console(code)$value

# Packed storage of a symmetric matrix: the lower triangle by rows.
pack <- function(S) unlist(lapply(seq_len(nrow(S)), function(i) S[i, seq_len(i)]))

# A random symmetric positive definite n x n matrix: crossprod(B) / scale +
# ridge * I for a standard normal B drawn after set.seed(seed).
random_spd <- function(n, seed, scale = 1, ridge = 1)
{
    set.seed(seed)
    B <- matrix(rnorm(n * n), n)
    crossprod(B) / scale + ridge * diag(n)
}

# TRUE when the labellings a and b make the same partition, whatever the
# names of the groups.
same_partition <- function(a, b)
{
    length(a) == length(b) && length(unique(a)) == length(unique(b)) &&
        length(unique(paste(a, b))) == length(unique(a))
}

# The random starts replayed in R from the same uniform stream: k distinct
# rows drawn without replacement (the drawn index replaced by the last one
# still in the pool), every row labelled with its nearest seed (lowest index
# on ties), a start that leaves a seed without members drawn again, and the
# start with the smallest sum of squared distances kept (the earliest on
# ties).  Returns the 0-based labels of that start and the number of starts
# thrown away.
replay_starts <- function(x, k, nstart)
{
    n <- nrow(x)
    best <- Inf
    labels <- NULL
    thrown <- 0L
    kept <- 0L
    while (kept < nstart) {
        pool <- seq_len(n) - 1L
        sample <- integer(k)
        for (j in seq_len(k)) {
            m <- n - j + 1L
            i <- floor(m * runif(1))
            sample[j] <- pool[i + 1L]
            pool[i + 1L] <- pool[m]
        }
        seeds <- x[sample + 1L, , drop = FALSE]
        d <- sapply(seq_len(k), function(j) colSums((t(x) - seeds[j, ])^2))
        d <- matrix(d, n, k)
        lab <- max.col(-d, ties.method = "first") - 1L
        if (length(unique(lab)) < k) {
            thrown <- thrown + 1L
            next
        }
        kept <- kept + 1L
        v <- sum(d[cbind(seq_len(n), lab + 1L)])
        if (v < best) {
            best <- v
            labels <- lab
        }
    }
    list(labels = labels, thrown = thrown)
}

# Unit-length mean of the rows carrying each 0-based label.
unit_means <- function(x, labels, k)
    unit_rows(t(vapply(seq_len(k) - 1L,
                       function(L) colMeans(x[labels == L, , drop = FALSE]),
                       numeric(ncol(x)))))

# 0-based label of the closest centre of every row.
closest <- function(x, centers)
{
    d <- sapply(seq_len(nrow(centers)), function(j) colSums((t(x) - centers[j, ])^2))
    max.col(-matrix(d, nrow(x)), ties.method = "first") - 1L
}

# The labelling-only entry point, called the way the R layer would.
r_orvane <- function(x, k, nstart, iter.max)
    .C("R_orvane", as.double(x), nrow(x), ncol(x), as.integer(k),
       as.integer(nstart), as.integer(iter.max), labels = integer(nrow(x)),
       PACKAGE = "orvane")

# Rscript, for tests that start R processes of their own; skips the test
# where there is none, and on Windows (no signals, other file semantics).
rscript_or_skip <- function()
{
    skip_on_os("windows")
    rscript <- file.path(R.home("bin"), "Rscript")
    skip_if_not(file.exists(rscript), "Rscript not found")
    rscript
}

# Starts "worker.R" of the working directory in a new R process with this
# session's library path, without waiting for it.
start_r_worker <- function(rscript, args = character(), stdout = "out", stderr = "err")
{
    env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
    system2(rscript, c("--vanilla", "worker.R", args), env = env, wait = FALSE,
            stdout = stdout, stderr = stderr)
}
