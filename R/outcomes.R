# The one table of what the compiled fit reports: run statuses of the start
# routines and drivers, and fault codes of the iterations.  `action` says
# what orvane() does with it; `message` is the text of the error or warning
# (with %d for k or iter.max), `summary` the words print and summary use.
orvane_outcomes <- data.frame(
    what = c(rep("status", 6L), rep("ifault", 6L)),
    code = c(0L, 1L, -1L, -2L, -3L, -4L, 0L, 1L, 2L, 3L, 4L, -1L),
    action = c("none", "warning", "error", "error", "interrupt", "error",
               "none", "error", "warning", "error", "interrupt", "error"),
    message = c(
        "",
        "the polar start could not be formed; the best random start was used",
        "the clustering ran out of memory",
        "x has fewer than k = %d distinct directions: no start gives each cluster a member",
        "interrupted",
        "no start was asked for",
        "",
        paste("a cluster was left empty by the assignment to the starting centres;",
              "try more starts (nstart) or a smaller k"),
        "the clustering did not converge in %d iteration%s (iter.max)",
        "the clustering refused to run (it needs 1 < k < nrow(x))",
        "interrupted",
        "the clustering ran out of memory"),
    summary = c(
        "", "the polar start was not formed", "out of memory", "no start",
        "interrupted by the user", "no start",
        "converged",
        "stopped: a cluster was empty after the initial assignment",
        "not converged: the iteration limit was used up",
        "not run: it needs 1 < k < n",
        "interrupted by the user",
        "out of memory"),
    stringsAsFactors = FALSE)

orvane_outcome <- function(what, code)
{
    row <- orvane_outcomes[orvane_outcomes$what == what & orvane_outcomes$code == code, ]
    if (nrow(row) == 0L)
        row <- data.frame(what = what, code = code, action = "error",
                          message = sprintf("unknown %s code %d", what, code),
                          summary = sprintf("unknown fault code %d", code),
                          stringsAsFactors = FALSE)
    row
}

# Raises what the run status and the fault code of a fit call for: errors
# and interrupts first (the status before the fault code), then warnings
# (the fault code before the status).  k and iter.max fill the messages
# that name them; given says the fit started from the caller's centres, for
# which a cluster left empty at the start has no remedy in more starts.
orvane_signal_outcome <- function(status, ifault, k, iter.max, given = FALSE)
{
    outcomes <- list(orvane_outcome("status", status), orvane_outcome("ifault", ifault))
    text <- function(o)
        if (o$what == "status" && o$code == -2L) sprintf(o$message, k)
        else if (given && o$what == "ifault" && o$code == 1L)
            paste("a cluster was left empty by the assignment to the given centres:",
                  "no row of 'x' is nearest to one of them; choose other centres")
        else if (o$what == "ifault" && o$code == 2L)
            sprintf(o$message, iter.max, if (iter.max == 1L) "" else "s")
        else o$message
    for (o in outcomes) {
        # too few distinct directions for k: a condition of its own, so that
        # orvane_choose_k can tell a k that cannot be fitted from a failure
        if (o$what == "status" && o$code == -2L)
            stop(structure(class = c("orvane_too_few_directions", "error", "condition"),
                           list(message = text(o), call = NULL)))
        if (o$action == "error") stop(text(o), call. = FALSE)
        if (o$action == "interrupt") orvane_interrupted()
    }
    for (o in rev(outcomes))
        if (o$action == "warning") warning(text(o), call. = FALSE)
    invisible(NULL)
}

# What the fault code of the iteration says, in words.
orvane_fault_text <- function(ifault) orvane_outcome("ifault", ifault)$summary
