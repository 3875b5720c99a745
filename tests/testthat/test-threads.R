# Threads change the speed of a fit, never the fit; trace only what is
# printed.
test_that("fits are identical for every thread count", {
    data(reuters)
    for (rule in c("criterion", "cosine")) for (start in c("random", "kmeans++")) {
        fits <- lapply(c(1L, 2L, 3L), function(th) {
            set.seed(11)
            orvane(reuters$x, 4, nstart = 6, rule = rule, start = start, threads = th)
        })
        for (f in fits[-1]) expect_identical(f[names(f) != "call"], fits[[1]][names(f) != "call"])
    }
})

test_that("threads and trace are checked", {
    x <- diag(3)[rep(1:3, 5), ] + 0.01
    cases <- list(list(threads = 0), list(threads = NA), list(threads = 1.5),
                  list(threads = "2"), list(trace = NA), list(trace = 3), list(trace = "yes"))
    for (args in cases)
        expect_error(do.call(orvane, c(list(x, 3), args)), names(args))
})

test_that("a fit is quiet unless traced", {
    x <- diag(3)[rep(1:3, 8), ] + rnorm(72, sd = 0.05)
    quiet <- capture.output(fit <- orvane(x, 3), type = "message")
    expect_identical(quiet, character(0))
    loud <- capture.output(fit <- orvane(x, 3, trace = TRUE), type = "message")
    expect_true("Finished Random Starts" %in% loud)
    steps <- capture.output(fit <- orvane(x, 3, nstart = 3, trace = 2), type = "message")
    expect_length(grep("^orvane: start [0-9]+:", steps), 3L)
})

test_that("the default follows the option and the check limit", {
    op <- options(orvane.threads = 3L)
    on.exit(options(op))
    old <- Sys.getenv("_R_CHECK_LIMIT_CORES_", unset = NA)
    on.exit(if (is.na(old)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
            else Sys.setenv("_R_CHECK_LIMIT_CORES_" = old), add = TRUE)
    Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
    expect_identical(orvane_default_threads(), 3L)
    Sys.setenv("_R_CHECK_LIMIT_CORES_" = "TRUE")
    expect_identical(orvane_default_threads(), 2L)
})

# Data on which every parallel step of a fit opens a team: 20,000 rows
# (dense, 30 coordinates; or sparse, 12 entries a row in 600 columns).
threaded_data <- local({
    made <- NULL
    function() {
        if (is.null(made)) {
            old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
            on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
                    else assign(".Random.seed", old, envir = globalenv()))
            set.seed(17)
            n <- 20000L
            dense <- matrix(rnorm(4 * 30), 4, 30)[sample.int(4, n, TRUE), ] +
                matrix(rnorm(n * 30, sd = 0.8), n, 30)
            topic <- sample.int(4L, n, TRUE)
            j <- (rep(topic, each = 12L) - 1L) * 150L + sample.int(150L, 12L * n, TRUE)
            sparse <- Matrix::sparseMatrix(i = rep(seq_len(n), each = 12L), j = j,
                                           x = rpois(12L * n, 2) + 1, dims = c(n, 600L))
            made <<- list(dense = dense, sparse = sparse)
        }
        made
    }
})

fit_of <- function(x, threads, start = "random", rule = "criterion", seed = 5)
{
    set.seed(seed)
    f <- if (missing(threads)) orvane(x, 4, nstart = 4, start = start, rule = rule)
         else orvane(x, 4, nstart = 4, start = start, rule = rule, threads = threads)
    f[names(f) != "call"]
}

test_that("fits on data that opens every team are identical for every thread count", {
    d <- threaded_data()
    cases <- expand.grid(data = c("dense", "sparse"), rule = c("criterion", "cosine"),
                         start = c("random", "kmeans++"), stringsAsFactors = FALSE)
    for (r in seq_len(nrow(cases))) {
        x <- d[[cases$data[r]]]
        one <- fit_of(x, 1L, cases$start[r], cases$rule[r])
        for (th in c(2L, 7L))
            expect_identical(fit_of(x, th, cases$start[r], cases$rule[r]), one,
                             info = paste(cases[r, ], collapse = " "))
    }
})

test_that("threads beyond the starts go into the descents and change nothing", {
    d <- threaded_data()
    for (data in c("dense", "sparse")) for (rule in c("criterion", "cosine"))
        for (nstart in c(1L, 10L)) {
            fits <- lapply(c(1L, 2L, 4L, 7L), function(th) {
                set.seed(23)
                f <- orvane(d[[data]], 4, nstart = nstart, rule = rule, threads = th)
                f[names(f) != "call"]
            })
            for (f in fits[-1])
                expect_identical(f, fits[[1]], info = paste(data, rule, nstart))
        }
})

test_that("absurd thread counts are clamped: the fit runs and equals the one-thread fit", {
    d <- threaded_data()
    op <- options(orvane.threads = NULL)
    on.exit(options(op))
    for (kind in c("dense", "sparse")) {
        x <- d[[kind]]
        one <- fit_of(x, 1L)
        for (th in c(5e4, 1e6, 1e9, .Machine$integer.max, 1e12, 2^62))
            expect_identical(fit_of(x, th), one, info = paste(kind, th))
        for (opt in c(1e6, 1e9, 1e15)) {
            options(orvane.threads = opt)
            expect_lte(orvane_default_threads(), 64L)
            expect_identical(fit_of(x), one, info = paste(kind, "option", opt))
        }
        options(orvane.threads = NULL)
    }
    for (bad in list(Inf, NaN, -1e9, 2.5e9 + 0.5))
        expect_error(orvane(d$dense[1:50, ], 2, threads = bad), "threads")
    options(orvane.threads = Inf)
    expect_error(orvane_default_threads(), "orvane.threads")
})

# The value of fun() computed in a child made by fork(); a child that has not
# answered within `seconds` is killed with its own children (by process
# number, from /proc where there is one) and the test fails instead of
# hanging.
in_forked_child <- function(fun, seconds = 120)
{
    job <- parallel::mcparallel(fun(), silent = TRUE)
    deadline <- Sys.time() + seconds
    repeat {
        got <- parallel::mccollect(job, wait = FALSE, timeout = 0.1)
        if (!is.null(got)) return(got[[1L]])
        if (Sys.time() > deadline) break
    }
    descendants <- function(pid) {
        if (!dir.exists("/proc")) return(integer())
        stats <- list.files("/proc", pattern = "^[0-9]+$")
        parent <- vapply(stats, function(q) {
            s <- tryCatch(readLines(file.path("/proc", q, "stat"), warn = FALSE),
                          error = function(e) "")
            as.integer(strsplit(sub(".*\\) ", "", s[1L]), " ")[[1L]][2L])
        }, integer(1))
        kids <- as.integer(stats[!is.na(parent) & parent == pid])
        c(kids, unlist(lapply(kids, descendants)))
    }
    for (pid in c(descendants(job$pid), job$pid)) tools::pskill(pid, tools::SIGKILL)
    parallel::mccollect(job, wait = FALSE, timeout = 1)
    fail(sprintf("the forked child did not answer within %d s", seconds))
    NULL
}

test_that("a fit in a forked child after threaded fits ends, dense and sparse, nested too", {
    skip_on_os("windows")
    d <- threaded_data()
    op <- options(orvane.threads = 6L)
    on.exit(options(op))
    for (kind in c("dense", "sparse")) for (start in c("random", "kmeans++")) {
        x <- d[[kind]]
        info <- paste(kind, start)
        # The parent's threaded fits leave OpenMP's team behind.
        one <- fit_of(x, 1L, start)
        expect_identical(fit_of(x, 6L, start), one, info = info)
        expect_identical(fit_of(x, start = start), one, info = info)
        child <- in_forked_child(function() {
            fits <- function() list(default_threads = orvane_default_threads(),
                                    default = fit_of(x, start = start),
                                    explicit = fit_of(x, 3L, start))
            c(fits(), list(nested = parallel::mclapply(1:2, function(i) fits(),
                                                       mc.cores = 2L)))
        })
        expect_false(inherits(child, "try-error"), info = info)
        for (got in c(list(child), child$nested)) {
            expect_identical(got$default_threads, 1L, info = info)
            expect_identical(got$default, one, info = info)
            expect_identical(got$explicit, one, info = info)
        }
        # Fits in the parent still run on its threads afterwards.
        expect_identical(fit_of(x, 6L, start), one, info = info)
    }
})

test_that("the default counts the CPUs the process may run on and OpenMP's settings", {
    rscript <- rscript_or_skip()
    op <- options(orvane.threads = 1e9)
    check <- Sys.getenv("_R_CHECK_LIMIT_CORES_", unset = NA)
    Sys.setenv("_R_CHECK_LIMIT_CORES_" = "false")
    limit <- orvane_default_threads()  # min(usable CPUs, 64) here
    options(op)
    if (is.na(check)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_")
    else Sys.setenv("_R_CHECK_LIMIT_CORES_" = check)
    lib <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
    ask <- function(env, taskset = NULL) {
        code <- paste("x <- diag(3)[rep(1:3, 40), ] + 0.01 * sin(1:360);",
                      "f <- orvane::orvane(x, 3, nstart = 2, threads = 1e6);",
                      "cat(orvane::orvane_default_threads(), sum(f$size))")
        cmd <- c(taskset, rscript, "--vanilla", "-e", shQuote(code))
        out <- suppressWarnings(system2(cmd[1L], cmd[-1L], stdout = TRUE, stderr = FALSE,
                                        env = c(lib, "_R_CHECK_LIMIT_CORES_=false", env)))
        as.integer(strsplit(tail(out, 1L), " ")[[1L]])
    }
    cases <- list(
        list(env = "OMP_NUM_THREADS=3", want = min(3L, limit)),
        list(env = "OMP_NUM_THREADS=100000", want = limit),
        list(env = "OMP_NUM_THREADS=2,1", want = min(2L, limit)),
        list(env = c("OMP_NUM_THREADS=8", "OMP_THREAD_LIMIT=1"), want = 1L),
        list(env = "OMP_NUM_THREADS=junk", want = ask(character())[1L]))
    if (nzchar(Sys.which("taskset")) &&
        identical(system2("taskset", c("-c", "0", "true"), stdout = FALSE, stderr = FALSE), 0L))
        cases <- c(cases, list(list(env = character(), taskset = c("taskset", "-c", "0"),
                                    want = 1L),
                               list(env = "OMP_NUM_THREADS=8",
                                    taskset = c("taskset", "-c", "0"), want = 1L)))
    for (case in cases) {
        got <- ask(case$env, case$taskset)
        info <- paste(c(case$taskset, case$env), collapse = " ")
        expect_identical(got, c(case$want, 120L), info = info)
    }
})
