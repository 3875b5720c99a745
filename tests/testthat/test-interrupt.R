# A user interrupt (Ctrl-C, SIGINT) during a long fit: the compiled code
# notices it between starts and stages, releases its memory and returns, and
# orvane() signals an "interrupt" condition that the caller can catch.

test_that("an interrupt during a long fit reaches the caller as an interrupt condition", {
    skip_on_cran()
    rscript <- rscript_or_skip()

    in_temp_dir({
        writeLines(c(
            "suppressMessages(library(orvane))",
            "set.seed(1)",
            "x <- matrix(rnorm(100000 * 20), ncol = 20)",
            "writeLines(as.character(Sys.getpid()), 'pid')",
            "r <- tryCatch(orvane(x, 10, nstart = 1e6), interrupt = function(e) 'interrupt')",
            "writeLines(if (is.character(r)) r else 'finished', 'result')",
            "after <- orvane(x[1:1000, ], 3, nstart = 2)",
            "writeLines(as.character(length(after$cluster)), 'after')"),
            "worker.R")
        start_r_worker(rscript)

        wait_for <- function(file, seconds) {
            deadline <- Sys.time() + seconds
            while (!file.exists(file) && Sys.time() < deadline) Sys.sleep(0.1)
            file.exists(file)
        }
        expect_true(wait_for("pid", 60))
        Sys.sleep(1)  # well inside the random starts
        tools::pskill(as.integer(readLines("pid")), tools::SIGINT)
        expect_true(wait_for("after", 60), info = paste(readLines("err"), collapse = "\n"))
        expect_identical(readLines("result"), "interrupt")
        # The same process goes on clustering after the interrupt.
        expect_identical(readLines("after"), "1000")
    })
})
