# What a traced fit tells, through R's condition system.  The compiled fit
# calls the console's report function on the thread that called into it
# (its worker threads only count): kind 1 hands over a line of text, kind 2
# the progress of the descents (done of total, the best criterion so far,
# NaN while there is none) and kind 3 the closing progress.  Lines become
# message()s; the progress a cli progress bar (cli installed and
# getOption("orvane.progress.bar", TRUE) not FALSE) or, without one, a
# message line about once a second (asked for every 0.75 s: the fit polls
# between stages, which keeps the gaps near a second).  Either way
# suppressMessages() silences it and withCallingHandlers(message = ) sees it.

# The console of one fit, or of the fits of orvane_choose_k() when one is
# open: list(report = the function the compiled code calls, or NULL when
# the fit is quiet, close = ends the progress bar of this fit).
orvane_fit_console <- function(trace)
{
    outer <- orvane_console_state$open
    if (!is.null(outer)) return(list(report = outer$fit_report, close = function() NULL))
    if (trace == 0L) return(list(report = NULL, close = function() NULL))
    con <- orvane_console("descents", trace)
    list(report = con$descents_report, close = con$close)
}

orvane_console_state <- new.env(parent = emptyenv())

orvane_use_bar <- function()
    !isFALSE(getOption("orvane.progress.bar")) && requireNamespace("cli", quietly = TRUE)

# A console counting units ("descents" or "fits"): its state lives in an
# environment, which also holds what the bar's format reads.
orvane_console <- function(unit, trace, best_name = "best", bar = orvane_use_bar())
{
    con <- new.env(parent = baseenv())  # the bar's format is evaluated here
    con$unit <- unit
    con$trace <- trace
    con$bar <- if (trace == 1L && bar) NA_character_ else NULL
    con$best <- "none yet"
    con$status <- ""
    con$started <- Sys.time()
    con$last_line <- -Inf

    con$line <- function(text) {
        text <- sub("\n$", "", text)
        if (!is.null(con$bar) && !is.na(con$bar))
            cli::cli_progress_output(text, id = con$bar, .envir = con)
        else message(text)
    }

    # Shows done of total units (with the best value so far and the status).
    con$show <- function(done, total, best, last) {
        if (!is.na(best)) con$best <- format(best, digits = 7)
        if (con$trace >= 2L || is.null(con$bar)) {
            now <- Sys.time()
            elapsed <- as.double(difftime(now, con$started, units = "secs"))
            if (!last && con$trace < 2L && elapsed - con$last_line < 0.75) return(invisible())
            con$last_line <- elapsed
            left <- if (last) sprintf(" in %.1f s", elapsed)
                    else if (done > 0L) sprintf(", about %.0f s left", elapsed / done * (total - done))
                    else ""
            message(sprintf("orvane: %s done: %d of %d %s(%s %s)%s", con$unit, done, total,
                            con$status, best_name, con$best, left))
            return(invisible())
        }
        if (is.na(con$bar) && last) {
            # over before the first report: the closing line alone
            elapsed <- as.double(difftime(Sys.time(), con$started, units = "secs"))
            message(sprintf("%s %d done in %.2f s %s| %s %s", con$unit, total, elapsed,
                            con$status, best_name, con$best))
            con$bar <- NULL
            return(invisible())
        }
        if (is.na(con$bar)) {
            old <- options(cli.progress_show_after = 0)
            on.exit(options(old))
            con$bar <- cli::cli_progress_bar(
                total = total, clear = FALSE, auto_terminate = FALSE, .auto_close = FALSE,
                format = paste(con$unit, "{cli::pb_bar} {cli::pb_current}/{cli::pb_total}",
                               "{status}|", best_name, "{best} | ETA {cli::pb_eta}"),
                format_done = paste(con$unit, "{cli::pb_total} done in {cli::pb_elapsed}",
                                    "{status}|", best_name, "{best}"),
                .envir = con)
            cli::cli_progress_update(id = con$bar, set = done, force = TRUE, .envir = con)
        } else cli::cli_progress_update(id = con$bar, set = done, .envir = con)
        if (last) {
            cli::cli_progress_done(id = con$bar, .envir = con)
            con$bar <- NULL
        }
        invisible()
    }

    con$descents_report <- function(kind, done, total, best, text) {
        if (kind == 1L) con$line(text)
        else con$show(done, total, best, kind == 3L)
        invisible()
    }

    con$close <- function() {
        if (!is.null(con$bar) && !is.na(con$bar)) {
            cli::cli_progress_done(id = con$bar, .envir = con)
            con$bar <- NULL
        }
        invisible()
    }
    con
}

# The console of orvane_choose_k(): one bar over its total fits; while it is
# open, every orvane() call reports to it (each fit's descents as the
# status; its lines above the bar).  Returns list(line, fit_done, close).
orvane_choose_k_console <- function(trace, total)
{
    if (trace == 0L) return(list(line = function(text) NULL, start_fit = function(...) NULL,
                                 fit_done = function(...) NULL, close = function() NULL))
    con <- orvane_console("fits", trace, best_name = "smallest BIC")
    fits_done <- 0L
    label <- ""
    con$fit_report <- function(kind, done, total_descents, best, text) {
        if (kind == 1L) {
            # under the bar, the closing line of every fit's random starts
            # would only repeat itself; a k that cannot be fitted is said
            # once, by orvane_choose_k, not by the starts that failed
            if (startsWith(text, "Error: ")) return(invisible())
            if (text != "Finished Random Starts\n" || is.null(con$bar)) con$line(text)
        } else if (con$trace >= 2L) {
            message(sprintf("orvane: %s: descents done: %d of %d", label, done, total_descents))
        } else {
            con$status <- sprintf("(%s: %d/%d descents) ", label, done, total_descents)
            con$show(fits_done, total, NA_real_, FALSE)
        }
        invisible()
    }
    orvane_console_state$open <- con
    # Under the bar its status tells what the lines would.
    list(line = function(text) if (is.null(con$bar)) con$line(text),
         start_fit = function(what) {
             label <<- what
             con$status <- sprintf("(%s) ", what)
         },
         fit_done = function(best) {
             fits_done <<- fits_done + 1L
             con$status <- ""
             if (con$trace < 2L) con$show(fits_done, total, best, fits_done == total)
         },
         close = function() {
             orvane_console_state$open <- NULL
             con$close()
         })
}
