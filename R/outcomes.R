# The codes the library reports and takes (run statuses, fault codes of the
# iterations, faults of the rows, start and rule codes), by name, as the
# library declares them: fetched once from the compiled code, so that no
# code is written down twice.
orvane_code_cache <- new.env(parent = emptyenv())

orvane_codes <- function()
{
    codes <- orvane_code_cache$codes
    if (is.null(codes)) {
        codes <- .Call(C_R_orvane_codes)
        assign("codes", codes, envir = orvane_code_cache)
    }
    codes
}

orvane_code <- function(name) orvane_codes()[[name]]

# The one table of what the compiled fit reports, a row for every status and
# fault code, by the code's name.  `action` says what orvane() does with it;
# `message` is the text of the error or warning, filled with k or iter.max
# where `fill` says so; `given` the text instead when the fit started from
# the caller's centres; `class` the condition class of an error that callers
# tell apart; `summary` the words print and summary use.
orvane_outcome_rows <- data.frame(
    name = c("status_ok", "status_polar_failed", "status_nomem", "status_noseeds",
             "status_interrupted", "status_nostart", "status_dense_only",
             "ifault_ok", "ifault_empty", "ifault_iterlimit", "ifault_badsize",
             "ifault_interrupted", "ifault_nomem"),
    action = c("none", "warning", "error", "error", "interrupt", "error", "error",
               "none", "error", "warning", "error", "interrupt", "error"),
    message = c(
        "",
        "the polar start could not be formed; the best random start was used",
        "the clustering ran out of memory",
        "x has fewer than k = %d distinct directions: no start gives each cluster a member",
        "interrupted",
        "no start was asked for",
        paste("sparse data are fitted by the rules \"criterion\" and \"cosine\" from random,",
              "\"kmeans++\" or given starts; convert 'x' to a dense matrix for this rule or start"),
        "",
        paste("a cluster was left empty by the assignment to the starting centres;",
              "try more starts (nstart) or a smaller k"),
        "the clustering did not converge in %d iteration%s (iter.max)",
        "the clustering refused to run (it needs 1 < k < nrow(x))",
        "interrupted",
        "the clustering ran out of memory"),
    fill = c("", "", "", "k", "", "", "", "", "", "iter.max", "", "", ""),
    given = c(rep("", 8L),
              paste("a cluster was left empty by the assignment to the given centres:",
                    "no row of 'x' is nearest to one of them; choose other centres"),
              rep("", 4L)),
    # too few distinct directions for k: a condition of its own, so that
    # orvane_choose_k can tell a k that cannot be fitted from a failure
    class = c("", "", "", "orvane_too_few_directions", rep("", 9L)),
    summary = c(
        "", "the polar start was not formed", "out of memory", "no start",
        "interrupted by the user", "no start", "not run: needs dense data",
        "converged",
        "stopped: a cluster was empty after the initial assignment",
        "not converged: the iteration limit was used up",
        "not run: it needs 1 < k < n",
        "interrupted by the user",
        "out of memory"),
    stringsAsFactors = FALSE)

# The row of the table for a status (what = "status") or a fault code
# (what = "ifault"); an unknown code is an error of its own.
orvane_outcome <- function(what, code)
{
    codes <- orvane_codes()
    names <- names(codes)[codes == code & startsWith(names(codes), paste0(what, "_"))]
    row <- orvane_outcome_rows[orvane_outcome_rows$name %in% names, ]
    if (nrow(row) == 0L)
        row <- data.frame(name = paste0(what, "_unknown"), action = "error",
                          message = sprintf("unknown %s code %d", what, code), fill = "",
                          given = "", class = "",
                          summary = sprintf("unknown fault code %d", code),
                          stringsAsFactors = FALSE)
    row
}

# Raises what the run status and the fault code of a fit call for: errors
# and interrupts first (the status before the fault code), then warnings
# (the fault code before the status).  k and iter.max fill the messages
# that name them; given says the fit started from the caller's centres.
orvane_signal_outcome <- function(status, ifault, k, iter.max, given = FALSE)
{
    outcomes <- list(orvane_outcome("status", status), orvane_outcome("ifault", ifault))
    text <- function(o)
        switch(o$fill,
               k = sprintf(o$message, k),
               iter.max = sprintf(o$message, iter.max, if (iter.max == 1L) "" else "s"),
               if (given && nzchar(o$given)) o$given else o$message)
    for (o in outcomes) {
        if (o$action == "error") {
            if (nzchar(o$class))
                stop(structure(class = c(o$class, "error", "condition"),
                               list(message = text(o), call = NULL)))
            stop(text(o), call. = FALSE)
        }
        if (o$action == "interrupt") orvane_interrupted()
    }
    for (o in rev(outcomes))
        if (o$action == "warning") warning(text(o), call. = FALSE)
    invisible(NULL)
}

# What the fault code of the iteration says, in words.
orvane_fault_text <- function(ifault) orvane_outcome("ifault", ifault)$summary
