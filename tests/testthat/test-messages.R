# What a traced fit tells comes as R messages from the calling thread:
# suppressMessages() leaves nothing on the console, handlers see every
# line, and a handler that leaves the call ends the fit cleanly.

data(reuters)
sparse_reuters <- Matrix::Matrix(reuters$x, sparse = TRUE)

# The traced calls, each with a quiet twin that must give the same fit.
traced_calls <- list(
    criterion = function(trace) orvane(reuters$x, 3, nstart = 20, threads = 3, trace = trace),
    cosine = function(trace) orvane(reuters$x, 3, nstart = 20, rule = "cosine", trace = trace),
    spread = function(trace) orvane(reuters$x, 4, nstart = 8, start = "kmeans++", trace = trace),
    sparse = function(trace) orvane(sparse_reuters, 3, nstart = 10, threads = 2, trace = trace),
    dispersion = function(trace) orvane(reuters$x, 3, nstart = 5, rule = "dispersion",
                                        trace = trace),
    choose_k = function(trace) orvane_choose_k(reuters$x, kmax = 3, nstart = 5, runs = 2,
                                               trace = trace))

with_bar <- function(bar, code)
{
    old <- options(orvane.progress.bar = bar)
    on.exit(options(old))
    force(code)
}

bar_styles <- c(bar = TRUE, lines = FALSE)
if (!requireNamespace("cli", quietly = TRUE)) bar_styles <- bar_styles["lines"]

test_that("suppressMessages() leaves nothing of a traced fit on the console", {
    for (style in names(bar_styles)) for (name in names(traced_calls)) for (level in 1:2) {
        info <- paste(style, name, level)
        fit_with <- traced_calls[[name]]
        set.seed(5)
        quiet <- in_temp_dir(fit_with(FALSE))
        set.seed(5)
        out <- capture.output(shown <- with_bar(bar_styles[[style]], in_temp_dir(with_console(
            suppressMessages(fit_with(level))))))
        expect_identical(shown$printed, character(), info = info)
        expect_identical(out, character(), info = info)
        if (name == "choose_k") expect_identical(shown$value$criterion, quiet$criterion, info = info)
        else expect_identical(shown$value$cluster, quiet$cluster, info = info)
    }
})

# Every message of a traced fit, muffled; list(value, messages, classes).
heard <- function(code)
{
    messages <- character()
    classes <- list()
    value <- withCallingHandlers(code, message = function(m) {
        messages <<- c(messages, conditionMessage(m))
        classes[[length(classes) + 1L]] <<- class(m)
        invokeRestart("muffleMessage")
    })
    list(value = value, messages = messages, classes = classes)
}

test_that("handlers see the lines and the progress, once each", {
    # lines: the closing line of the starts, progress lines, one closing line
    set.seed(5)
    h <- with_bar(FALSE, in_temp_dir(with_console(heard(traced_calls$criterion(TRUE)))))
    expect_identical(h$printed, character())
    m <- h$value$messages
    expect_identical(m[1], "Finished Random Starts\n")
    closing <- grep("^orvane: descents done: 20 of 20 \\(best [0-9.]+\\) in [0-9.]+ s\n$", m)
    expect_length(closing, 1L)
    expect_identical(closing, length(m))
    best <- as.numeric(sub(".*best ([0-9.]+)\\).*", "\\1", m[closing]))
    expect_equal(best, h$value$value$criterion, tolerance = 1e-6)

    # level 2: a line per descent done, in order, and one per start
    set.seed(5)
    h2 <- with_bar(FALSE, in_temp_dir(heard(traced_calls$criterion(2))))
    done <- as.integer(sub("^orvane: descents done: ([0-9]+) of 20.*", "\\1",
                           grep("^orvane: descents done:", h2$messages, value = TRUE)))
    expect_identical(done, 1:20)
    expect_length(grep("^orvane: start [0-9]+: ", h2$messages), 20L)
    expect_length(grep("(kept)", h2$messages, fixed = TRUE), 1L)

    # the bar: conditions of class message, the closing one once
    skip_if_not_installed("cli")
    set.seed(5)
    hb <- with_bar(TRUE, in_temp_dir(with_console(heard(traced_calls$criterion(TRUE)))))
    expect_identical(hb$printed, character())
    expect_true(all(vapply(hb$value$classes, function(cl) "message" %in% cl, TRUE)))
    expect_identical(hb$value$messages[1], "Finished Random Starts\n")
    expect_length(grep("descents 20 done in", hb$value$messages, fixed = TRUE), 1L)
    shown <- hb$value$messages[nzchar(trimws(hb$value$messages))]
    expect_false(any(duplicated(shown)))
})

test_that("orvane_choose_k shows one bar over its fits, or its lines", {
    skip_if_not_installed("cli")
    g <- axis_groups(10)
    set.seed(1)
    # (three groups and kmax = 3: the warning that the BIC still fell at kmax)
    expect_warning(hb <- with_bar(TRUE, in_temp_dir(heard(
        orvane_choose_k(g$x, kmax = 3, runs = 2, trace = TRUE)))), "kmax")
    # no line per fit and no bar per fit under the one bar
    expect_false(any(grepl("orvane_choose_k: run", hb$messages, fixed = TRUE)))
    expect_false(any(grepl("Finished Random Starts", hb$messages, fixed = TRUE)))
    expect_false(any(grepl("^descents", hb$messages)))
    expect_length(grep("^fits 6 done in .*smallest BIC", hb$messages), 1L)
})

test_that("a handler that leaves the call ends the fit and leaves no state behind", {
    for (style in names(bar_styles)) {
        with_bar(bar_styles[[style]], {
            caught <- tryCatch(in_temp_dir(orvane(reuters$x, 3, nstart = 20, trace = TRUE)),
                               message = function(m) "left at the first message")
            expect_identical(caught, "left at the first message", info = style)
            # a handler's error comes out as that error; so does one at the last report
            expect_error(withCallingHandlers(in_temp_dir(orvane(reuters$x, 3, nstart = 20,
                                                                 trace = TRUE)),
                                             message = function(m) stop("handler failed")),
                         "handler failed")
            n <- 0L
            last <- tryCatch(withCallingHandlers(
                in_temp_dir(orvane(reuters$x, 3, nstart = 20, trace = TRUE)),
                message = function(m) {
                    n <<- n + 1L
                    if (grepl("descents (done: )?20 (of 20 )?(\\(|done)", conditionMessage(m)))
                        stop("at the end")
                    invokeRestart("muffleMessage")
                }), error = conditionMessage)
            expect_identical(last, "at the end", info = style)
            # the next fits are whole and quiet again
            set.seed(2)
            after <- in_temp_dir(with_console(orvane(reuters$x, 3, nstart = 20)))
            set.seed(2)
            fresh <- in_temp_dir(orvane(reuters$x, 3, nstart = 20))
            expect_identical(after$printed, character(), info = style)
            expect_identical(after$value$cluster, fresh$cluster, info = style)
        })
    }
})

# The README check of scripts/test.sh, on a stale copy: present only in a
# checkout (R CMD check runs the tests without scripts/).
readme_script <- normalizePath(file.path("..", "..", "scripts", "render_readme.sh"), mustWork = FALSE)

test_that("the README check fails on a README that is not the render", {
    skip_if_not(file.exists(readme_script), "not in a checkout")
    readme <- normalizePath(file.path(dirname(readme_script), "..", "README.md"))
    compare <- function(rendered, committed)
        suppressWarnings(system2("sh", c(readme_script, "--compare", rendered, committed),
                                 stdout = TRUE, stderr = TRUE))
    same <- compare(readme, readme)
    expect_null(attr(same, "status"))
    lines <- readLines(readme, encoding = "UTF-8")
    changes <- list(
        "a number in an output" = function(x) sub("#> [1] 12 19 39", "#> [1] 12 19 38", x, fixed = TRUE),
        "a line of prose dropped" = function(x) x[-grep("^## Example", x)],
        "a trailing space" = function(x) { x[3] <- paste0(x[3], " "); x })
    for (what in names(changes)) {
        stale <- tempfile(fileext = ".md")
        writeLines(changes[[what]](lines), stale, useBytes = TRUE)
        out <- compare(readme, stale)
        expect_identical(attr(out, "status"), 1L, info = what)
        expect_true(any(grepl("render_readme.sh LIBRARY", out, fixed = TRUE)), info = what)
        unlink(stale)
    }
})

test_that("the README renders where HOME is unset", {
    skip_if_not(file.exists(readme_script), "not in a checkout")
    skip_on_cran()
    lib <- dirname(find.package("orvane"))
    root <- dirname(dirname(readme_script))
    out <- suppressWarnings(system2("env", c("-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "sh",
                                             readme_script, "--check", lib),
                                    stdout = TRUE, stderr = TRUE))
    # the render ran (whether README.md is current is the suite's own check)
    expect_false(any(grepl("rendering README.Rmd failed", out, fixed = TRUE)))
    expect_true(file.exists(file.path(root, "build", "readme", "README.md")))
    expect_true(dir.exists(file.path(root, "build", "home")))
})
