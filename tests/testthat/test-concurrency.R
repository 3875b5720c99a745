# Several R processes in one working directory throw random starts away at
# the same time through the labelling entry .C("R_orvane").  The counter
# file "random.seed" they all update must never be seen truncated, garbled
# or unreadable, and must end as two equal non-negative integers followed
# by a newline.

counter_ok <- function(text) grepl("^([0-9]+) \\1\n$", text)

read_counter <- function(path)
{
    size <- file.size(path)
    if (is.na(size)) return(NA_character_)  # not there (yet)
    con <- file(path, "rb")
    on.exit(close(con))
    rawToChar(readBin(con, "raw", max(size, 1) + 64))
}

test_that("concurrent runs never leave the counter file truncated or garbled", {
    rscript <- rscript_or_skip()

    in_temp_dir({
        # Rows A, A, B with k = 2: a sample holding both copies of A leaves a
        # seed without members, so about a third of all starts are thrown
        # away, and each of those rewrites the counter file.
        writeLines(c(
            "args <- commandArgs(TRUE)",
            "suppressMessages(library(orvane))",
            "x <- rbind(c(1, 0, 0), c(1, 0, 0), c(0, 1, 0))",
            "set.seed(as.integer(args[1]))",
            "for (r in 1:20) invisible(capture.output(.C('R_orvane', as.double(x), 3L, 3L, 2L, 100L, 10L, integer(3), PACKAGE = 'orvane'), type = 'message'))",
            "writeLines('ok', paste0('done-', args[1]))"),
            "worker.R")
        workers <- 4L
        for (w in seq_len(workers))
            start_r_worker(rscript, w, stdout = paste0("out-", w), stderr = paste0("err-", w))

        # Read the file over and over while the workers run.
        seen <- character()
        bad <- character()
        deadline <- Sys.time() + 120
        repeat {
            text <- read_counter("random.seed")
            if (!is.na(text)) {
                seen <- c(seen, text)
                if (!counter_ok(text)) bad <- c(bad, text)
            }
            done <- sum(file.exists(paste0("done-", seq_len(workers))))
            if (done == workers || Sys.time() > deadline) break
        }
        errors <- unlist(lapply(paste0("err-", seq_len(workers)), function(f)
            if (file.exists(f)) grep("Error", readLines(f), value = TRUE)))

        expect_length(errors, 0L)
        expect_equal(done, workers)
        expect_gt(length(seen), 0L)
        expect_identical(unique(bad), character(),
                         info = "a reader saw an empty, partial or garbled counter file")
        final <- read_counter("random.seed")
        expect_true(counter_ok(final), info = final)
        expect_gt(as.numeric(sub(" .*", "", final)), 0)
        # No temporary file of the writers is left behind.
        expect_identical(list.files(pattern = "^random\\.seed."), character())
    })
})
