# Fits over rows that stay on the workers of a `parallel` cluster.  Every
# worker holds its shard of unit rows once, in an environment of this
# package keyed by the shard's id; the calling process holds the k
# resultants S (member sums) and sizes m, and what each worker adds to them.
# A descent runs in synchronous rounds: every worker makes one
# optimal-transfer and one quick-transfer pass over its rows against the
# global (S, m), and sends back its member sums and sizes (O(k p) numbers);
# the caller sums them in worker order.  A round that did not lower the
# criterion (moves made against each other's stale state) is taken back and
# made again with the workers moving one after another.

# What the workers hold, by shard id.
orvane_shard_registry <- new.env(parent = emptyenv())
# Numbers the shards made in this session.
orvane_shard_counter <- new.env(parent = emptyenv())

orvane_shards <- function(cl, load, x)
{
    if (!inherits(cl, "cluster") || length(cl) < 1L)
        stop("'cl' must be a cluster of the parallel package (parallel::makeCluster)",
             call. = FALSE)
    if (missing(load) == missing(x))
        stop("give either 'load', a function(worker_index, n_workers) run on every worker, or 'x', data to split",
             call. = FALSE)
    if (!missing(load) && !is.function(load)) {
        x <- load
        load <- NULL
    } else if (missing(load)) load <- NULL
    workers <- length(cl)
    id <- orvane_shard_id()
    # every worker must be able to load this package
    # small messages sent at once on every socket of the cluster (see
    # orvane_shard_hold): a round's few kilobytes would otherwise wait
    .Call(C_R_orvane_socket_nodelay)
    probe <- function(i) requireNamespace("orvane", quietly = TRUE)
    environment(probe) <- globalenv()
    loads <- orvane_cluster_apply(cl, seq_len(workers), probe, "loading the package")
    for (w in seq_len(workers))
        if (!isTRUE(loads[[w]]))
            stop(sprintf("worker %d cannot load the package orvane: install it where that worker runs",
                         w), call. = FALSE)
    if (is.null(load)) {
        sparse <- orvane_is_sparse(x)
        x <- if (sparse) orvane_sparse_matrix(x) else orvane_data_matrix(x)
        if (nrow(x) < workers)
            stop(sprintf("'x' has %d rows, fewer than the %d workers: every worker needs a row",
                         nrow(x), workers), call. = FALSE)
        blocks <- parallel::splitIndices(nrow(x), workers)
        tasks <- lapply(seq_len(workers), function(w)
            list(index = w, count = workers, block = x[blocks[[w]], , drop = FALSE]))
    } else {
        tasks <- lapply(seq_len(workers), function(w)
            list(index = w, count = workers, load = load))
    }
    sh <- structure(list(cl = cl, id = id, n = NA_real_, p = NA_integer_), class = "orvane_shards")
    held <- orvane_shard_run(sh, "hold", each = tasks)
    counts <- vapply(held, function(h) as.double(h$n), 0)
    ps <- vapply(held, function(h) h$p, 0L)
    kinds <- vapply(held, function(h) h$sparse, NA)
    if (any(kinds != kinds[1L])) {
        orvane_shard_release(sh)
        w <- which(kinds != kinds[1L])[1L]
        stop(sprintf("worker %d holds %s rows, worker 1 %s rows: all shards must be dense or all sparse",
                     w, if (kinds[w]) "sparse" else "dense", if (kinds[1L]) "sparse" else "dense"),
             call. = FALSE)
    }
    first <- c(0, cumsum(counts))[seq_len(workers)]
    # rows that cannot be scaled, by their numbers in the whole data
    for (w in seq_len(workers))
        if (held[[w]]$fault != orvane_code("row_fine")) {
            orvane_shard_release(sh)
            rows <- held[[w]]$bad + first[w]
            if (kinds[w]) orvane_sparse_fault(held[[w]]$fault, rows)
            else orvane_row_fault(held[[w]]$fault, rows)
        }
    bad <- which(counts < 1)
    if (length(bad)) {
        orvane_shard_release(sh)
        stop(sprintf("worker %d holds no rows: every worker needs a row", bad[1L]), call. = FALSE)
    }
    if (any(ps != ps[1L])) {
        orvane_shard_release(sh)
        w <- which(ps != ps[1L])[1L]
        stop(sprintf("worker %d holds rows of %d coordinates, worker 1 rows of %d: every shard needs the same columns",
                     w, ps[w], ps[1L]), call. = FALSE)
    }
    if (sum(counts) > .Machine$integer.max) {
        orvane_shard_release(sh)
        stop("the shards hold more than 2^31 - 1 rows", call. = FALSE)
    }
    orvane_shard_run(sh, "place", each = lapply(first, function(f) list(first = f)))
    sh$n <- as.integer(sum(counts))
    sh$p <- ps[1L]
    sh$rows <- as.integer(counts)
    sh$first <- first
    sh$sparse <- any(kinds)
    sh$colnames <- held[[1L]]$colnames
    sh
}

print.orvane_shards <- function(x, ...)
{
    cat(sprintf("Shards of %d %s rows in %d coordinates on %d workers (rows per worker: %s)\n",
                x$n, if (x$sparse) "sparse" else "dense", x$p, length(x$cl),
                paste(x$rows, collapse = ", ")))
    invisible(x)
}

orvane_shard_id <- function()
{
    count <- if (is.null(orvane_shard_counter$n)) 1L else orvane_shard_counter$n + 1L
    assign("n", count, envir = orvane_shard_counter)
    sprintf("shard-%d-%d-%s", Sys.getpid(), count, format(as.numeric(Sys.time()), digits = 15))
}

# Drops what the workers hold for the shards (best effort).
orvane_shard_release <- function(sh)
    try(orvane_shard_run(sh, "release"), silent = TRUE)

# ---- talking to the workers ----------------------------------------------

# fun(element) on every worker of cl, the element for worker w the w-th of
# elements, through parallel::clusterApply.  A worker that cannot be reached
# ends the call with an error that names it; `what` says what was being
# done.
orvane_cluster_apply <- function(cl, elements, fun, what, nodes = seq_along(cl))
{
    res <- tryCatch(parallel::clusterApply(cl[nodes], elements, fun),
                    error = function(e) e)
    if (inherits(res, "error")) {
        w <- orvane_unreachable_worker(cl, nodes)
        stop(sprintf(paste0("worker %s of the cluster failed while %s (%s); the fit was ended, ",
                            "and the cluster may have to be stopped and made again"),
                     if (is.na(w)) "?" else w, what, conditionMessage(res)), call. = FALSE)
    }
    res
}

# The first of the workers nodes that does not answer a call, or NA.
orvane_unreachable_worker <- function(cl, nodes)
{
    ping <- function() TRUE
    environment(ping) <- globalenv()
    for (w in nodes) {
        ok <- tryCatch({
            parallel::clusterCall(cl[w], ping)
            TRUE
        }, error = function(e) FALSE)
        if (!ok) return(w)
    }
    NA_integer_
}

# Operation op on the workers nodes of the shards sh, with the arguments
# args for all of them and each[[w]] for worker w; the workers' results in
# worker order.  A worker's error ends the call with an error naming it.
orvane_shard_run <- function(sh, op, args = list(), each = NULL, nodes = seq_along(sh$cl))
{
    tasks <- lapply(seq_along(nodes), function(q)
        list(op = op, id = sh$id,
             args = if (is.null(each)) args else c(args, each[[q]])))
    res <- orvane_cluster_apply(sh$cl, tasks, orvane_shard_task, sprintf("'%s'", op), nodes)
    for (q in seq_along(res))
        if (is.list(res[[q]]) && !is.null(res[[q]]$orvane_shard_error))
            stop(sprintf("worker %d failed: %s", nodes[q], res[[q]]$orvane_shard_error),
                 call. = FALSE)
    res
}

# Runs on a worker: one operation on the shard the task names; an error is
# handed back as a value, so that the caller can name the worker.
orvane_shard_task <- function(task)
    tryCatch(orvane_shard_worker(task$op, task$id, task$args),
             error = function(e) list(orvane_shard_error = conditionMessage(e)))

orvane_shard_worker <- function(op, id, a)
{
    if (op == "hold") return(orvane_shard_hold(id, a))
    st <- orvane_shard_registry[[id]]
    if (is.null(st)) {
        if (op == "release") return(NULL)
        stop(sprintf("the shard %s is not held by this worker (was the worker restarted?)", id),
             call. = FALSE)
    }
    switch(op,
           place = {
               st$first <- a$first
               NULL
           },
           release = {
               rm(list = id, envir = orvane_shard_registry)
               NULL
           },
           rows = orvane_shard_dense_rows(st, a$rows),
           distinct = orvane_shard_distinct(st, a$k),
           seed_counts = .Call(C_R_orvane_shard_seed_counts, st$store, a$seeds),
           one = {
               st$labels <- st$best <- integer(st$n)
               st$best_fit <- a$fit
               list(sums = matrix(orvane_shard_colsums(st), ncol = 1L), counts = st$n)
           },
           assign = {
               # the last descent's vectors go before this one's are made, so
               # that a worker holds one descent's worth beside its shard
               st$labels <- st$ic2 <- st$before_labels <- st$before_ic2 <- st$bounds <- NULL
               gc(verbose = FALSE)
               z <- .Call(C_R_orvane_shard_assign, st$store, a$centres, a$rule)
               # the labels and second-closest clusters, which every round
               # brings up to date in place, and their copies from before it
               st$labels <- z$labels
               st$ic2 <- z$ic2
               st$before_labels <- integer(st$n)
               st$before_ic2 <- integer(st$n)
               # the cosine bounds of a descent, kept from round to round
               st$bounds <- .Call(C_R_orvane_shard_bounds, st$n, ncol(a$centres), st$p)
               list(sums = z$sums, counts = z$counts)
           },
           round = .Call(C_R_orvane_shard_round, st$store, st$labels, st$ic2,
                         st$before_labels, st$before_ic2, a$resultants, a$sizes, a$rule,
                         st$bounds),
           undo = {
               .Call(C_R_orvane_shard_restore, st$labels, st$before_labels)
               .Call(C_R_orvane_shard_restore, st$ic2, st$before_ic2)
               .Call(C_R_orvane_shard_bounds_forget, st$bounds)
               NULL
           },
           keep = {
               # a copy: the labels themselves change in place
               st$best <- st$labels + 0L
               st$best_fit <- a$fit
               NULL
           },
           labels = {
               if (!identical(st$best_fit, a$fit))
                   stop(paste0("the labels of this fit were replaced by those of a later fit ",
                               "over the same shards: predict(fit, shards) labels the rows again"),
                        call. = FALSE)
               st$best + 1L
           },
           nearest = {
               st$nearest <- .Call(C_R_orvane_shard_nearest, st$store, a$candidates,
                                   if (isTRUE(a$reset)) NULL else st$nearest, a$rule, a$threads)
               sum(st$nearest)
           },
           oversample = {
               picked <- .Call(C_R_orvane_shard_oversample, st$nearest, a$seed, st$first,
                               a$ell, a$total)
               orvane_shard_dense_rows(st, picked)
           },
           weights = .Call(C_R_orvane_shard_weights, st$store, a$candidates, a$rule, a$threads),
           predict = {
               labels <- orvane_shard_labels(st, a$fit)
               if (!is.null(a$key)) {
                   st$held[[a$key]] <- labels
                   NULL
               } else labels
           },
           fetch = {
               labels <- st$held[[a$key]]
               if (is.null(labels))
                   stop(sprintf("the labels %s are not held by this worker", a$key), call. = FALSE)
               labels
           },
           stop(sprintf("unknown shard operation '%s'", op), call. = FALSE))
}

# On a worker: loads (or takes) its rows, scales them to unit length once
# and holds them under the id.  Dense rows are held a row after another (a
# p x n matrix), sparse rows as a dgRMatrix; what the caller needs to know
# comes back.
orvane_shard_hold <- function(id, a)
{
    .Call(C_R_orvane_socket_nodelay)
    data <- if (!is.null(a$load)) a$load(a$index, a$count) else a$block
    a$block <- NULL
    st <- new.env(parent = emptyenv())
    sparse <- orvane_is_sparse(data)
    if (sparse) {
        data <- orvane_sparse_matrix(data)
        s <- orvane_sparse_slots(data)
        z <- .Call(C_R_orvane_sparse_unit_call, s[[1L]], s[[2L]], s[[3L]], s[[4L]], s[[5L]])
        fault <- z$row.fault
        bad <- z$bad.rows
        if (fault == orvane_code("row_fine")) {
            st$unit <- methods::new("dgRMatrix", p = z$p, j = z$j, x = z$x, Dim = data@Dim)
            st$store <- list(ptr = z$p, col = z$j, val = z$x, n = nrow(data), p = ncol(data))
        }
    } else {
        data <- orvane_data_matrix(data)
        z <- .Call(C_R_orvane_shard_unit_rows, data)
        fault <- z$row.fault
        bad <- z$bad.rows
        if (fault == orvane_code("row_fine")) st$store <- list(rows = z$rows)
    }
    rm(z)
    # the row pointers (or 64-bit offsets) and squared lengths, formed once
    if (!is.null(st$store)) st$store <- c(st$store, .Call(C_R_orvane_shard_held, st$store))
    st$n <- nrow(data)
    st$p <- ncol(data)
    st$sparse <- sparse
    st$held <- list()
    names <- colnames(data)
    rm(data)
    if (fault == orvane_code("row_fine")) assign(id, st, envir = orvane_shard_registry)
    # the loading's copies are given back: the worker keeps its shard
    gc(verbose = FALSE)
    .Call(C_R_orvane_release_memory)
    list(n = st$n, p = st$p, sparse = sparse, fault = fault, bad = bad, colnames = names)
}

# Rows (1-based, of the shard) as dense columns of a p x length(rows) matrix.
orvane_shard_dense_rows <- function(st, rows)
{
    if (st$sparse) t(as.matrix(st$unit[rows, , drop = FALSE]))
    else st$store$rows[, rows, drop = FALSE]
}

orvane_shard_colsums <- function(st)
    if (st$sparse) Matrix::colSums(st$unit) else rowSums(st$store$rows)

# Up to k rows of the shard that are pairwise different points (the first of
# equal rows), as dense columns; looked at a block of rows at a time.
orvane_shard_distinct <- function(st, k)
{
    found <- matrix(0, st$p, 0L)
    for (from in seq(1L, st$n, by = 4096L)) {
        rows <- orvane_shard_dense_rows(st, from:min(st$n, from + 4095L))
        found <- t(unique(t(cbind(found, rows))))
        if (ncol(found) >= k) return(found[, seq_len(k), drop = FALSE])
    }
    found
}

# The labels (1-based) of the shard's rows under a fit (its centres, mean
# resultant lengths and rule), as predict gives them for unit rows.
orvane_shard_labels <- function(st, fit)
{
    score <- if (st$sparse) as.matrix(st$unit %*% t(fit$centers))
             else crossprod(st$store$rows, t(fit$centers))
    orvane_assign(fit, score)
}

# Global rows (1-based) as dense columns of a p x length(rows) matrix, each
# fetched from the worker that holds it.
orvane_shard_fetch <- function(sh, rows)
{
    wanted <- unique(rows)
    owner <- findInterval(wanted - 1, sh$first)
    nodes <- sort(unique(owner))
    got <- orvane_shard_run(sh, "rows", nodes = nodes,
                            each = lapply(nodes, function(w)
                                list(rows = as.integer(wanted[owner == w] - sh$first[w]))))
    columns <- matrix(0, sh$p, length(wanted))
    for (q in seq_along(nodes)) columns[, owner == nodes[q]] <- got[[q]]
    columns[, match(rows, wanted), drop = FALSE]
}

# ---- the fit -------------------------------------------------------------

# orvane() on shards: the arguments as orvane() takes them.
orvane_shards_fit <- function(sh, k, nstart, iter.max, start, rule, threads, trace, centers,
                              nstart_given, start_given, threads_given, weights = NULL, call)
{
    if (!is.null(weights))
        stop("case weights are not available for shards: fit the rows without 'weights'",
             call. = FALSE)
    if (is.numeric(centers) && length(centers) == 1L && is.null(dim(centers))) {
        count <- orvane_whole_number(centers, "centers")
        if (!missing(k) && !identical(orvane_whole_number(k, "k"), count))
            stop(sprintf(paste0("'centers' (%d) and 'k' (%s) are both numbers of clusters ",
                                "and differ: give one of them"), count, format(k)), call. = FALSE)
        k <- count
        centers <- NULL
    }
    given <- !is.null(centers)
    if (given && start_given)
        stop("give either 'start' or 'centers': a fit from given centres draws no start",
             call. = FALSE)
    start <- orvane_choice(start, c("random", "polar", "polar-projected", "kmeans++"), "start")
    rule <- orvane_choice(rule, c("criterion", "cosine", "dispersion"), "rule")
    if (rule == "dispersion")
        stop(paste0("rule = \"dispersion\" is not available for shards: its moves compare ",
                    "levels that a round over the workers cannot combine; use the rule ",
                    "\"criterion\" or \"cosine\""), call. = FALSE)
    if (!given && start %in% c("polar", "polar-projected"))
        stop(sprintf(paste0("start = \"%s\" needs every row in one process; for shards use ",
                            "start = \"random\" or \"kmeans++\", or give 'centers'"), start),
             call. = FALSE)
    n <- sh$n
    p <- sh$p
    counts <- orvane_fit_counts(if (missing(k)) NULL else k, centers, given, nstart,
                                nstart_given, iter.max, n, p)
    k <- counts$k
    centers <- counts$centers
    nstart <- counts$nstart
    iter.max <- counts$iter.max
    if (given) start <- "given"
    # threads a worker: one unless asked (several workers may share a host)
    threads <- if (threads_given) orvane_thread_count(threads) else 1L
    trace <- orvane_trace_level(trace)
    rule_code <- orvane_code(paste0("rule_", rule))
    tell <- function(...) if (trace > 0L) message(sprintf(...))
    # the workers keep the labels of the last fit over the shards, under its id
    fit_id <- orvane_shard_id()

    if (k == 1L) {
        z <- orvane_shard_run(sh, "one", list(fit = fit_id))
        best <- list(S = Reduce(`+`, lapply(z, `[[`, "sums")), m = n, ifault = 0L, iter = 0L,
                     redone = 0L, rounds = 0L)
    } else {
        seeds <- if (given) list(t(centers))
                 else if (start == "kmeans++") orvane_shard_spread(sh, k, nstart, rule_code, threads,
                                                                   tell)
                 else orvane_shard_random_starts(sh, k, nstart, tell)
        best <- NULL
        for (s in seq_along(seeds)) {
            start_rows <- if (is.matrix(seeds[[s]])) seeds[[s]] else orvane_shard_fetch(sh, seeds[[s]])
            d <- orvane_shard_descent(sh, start_rows, iter.max, rule_code,
                                      function(...) if (trace > 1L) message(sprintf(...)))
            tell("orvane: start %d: %s %.10g after %d rounds (%d made again one worker after another), fault code %d",
                 s, if (rule == "cosine") "sum(size * rbar)" else "sum(size * (1 - rbar^2))",
                 d$value, d$iter, d$redone, d$ifault)
            kept <- d$ifault %in% c(orvane_code("ifault_ok"), orvane_code("ifault_iterlimit"))
            if (kept && (is.null(best) ||
                         (if (rule == "cosine") d$value > best$value else d$value < best$value))) {
                best <- d
                orvane_shard_run(sh, "keep", list(fit = fit_id))
            }
            if (is.null(best) && s == length(seeds)) best <- d
        }
        orvane_signal_outcome(orvane_code("status_ok"), best$ifault, k, iter.max, given = given)
    }
    summary <- .Call(C_R_orvane_shard_summary, best$S, as.integer(best$m), rule_code)
    size <- as.integer(best$m)
    rbar <- summary$rbar
    centers <- t(summary$centers)
    dimnames(centers) <- list(as.character(seq_len(k)), sh$colnames)
    withinss <- size * (1 - rbar^2)
    resultant <- colSums(size * rbar * centers)
    totss <- n - sum(resultant^2) / n
    own <- k > 1L
    ifault <- if (k == 1L) orvane_code("ifault_ok") else best$ifault
    structure(list(centers = centers,
                   size = size,
                   rbar = rbar,
                   criterion = if (own && rule == "criterion") summary$criterion else sum(withinss),
                   cosine = if (own && rule == "cosine") summary$criterion else sum(size * rbar),
                   totss = totss,
                   withinss = withinss,
                   tot.withinss = sum(withinss),
                   betweenss = totss - sum(withinss),
                   rule = rule,
                   reseeded = 0L,
                   iter = best$iter,
                   rounds.redone = best$redone,
                   ifault = ifault,
                   converged = ifault == orvane_code("ifault_ok"),
                   iter.max = iter.max,
                   nstart = nstart,
                   start = start,
                   start.status = orvane_code("status_ok"),
                   n = n,
                   p = p,
                   shards = sh,
                   fit.id = fit_id,
                   call = call),
              class = c("orvane_shards_fit", "orvane"))
}

# One descent from the seeds (a p x k matrix, a centre a column): the
# assignment to them, then rounds until one moves no row or iter.max rounds
# were made.  The labels stay on the workers; back come the global
# resultants and sizes, the criterion, the fault code, the rounds made and
# how many of them were made again one worker after another.
orvane_shard_descent <- function(sh, seeds, iter.max, rule_code, step = function(...) NULL)
{
    cosine <- rule_code == orvane_code("rule_cosine")
    value_of <- function(S, m) .Call(C_R_orvane_shard_summary, S, as.integer(m), rule_code)$criterion
    better <- function(a, b) if (cosine) a > b else a < b
    z <- orvane_shard_run(sh, "assign", list(centres = seeds, rule = rule_code))
    sums <- lapply(z, `[[`, "sums")
    counts <- lapply(z, `[[`, "counts")
    S <- Reduce(`+`, sums)
    m <- Reduce(`+`, counts)
    out <- function(ifault, iter, redone)
        list(S = S, m = m, value = value_of(S, m), ifault = ifault, iter = iter, redone = redone)
    if (any(m == 0)) return(out(orvane_code("ifault_empty"), 0L, 0L))
    value <- value_of(S, m)
    redone <- 0L
    for (iter in seq_len(iter.max)) {
        z <- orvane_shard_run(sh, "round", list(resultants = S, sizes = as.integer(m),
                                                rule = rule_code))
        moved <- sum(vapply(z, `[[`, 0L, "moved"))
        if (moved == 0L) return(out(orvane_code("ifault_ok"), iter, redone))
        new_sums <- lapply(z, `[[`, "sums")
        new_counts <- lapply(z, `[[`, "counts")
        S_new <- Reduce(`+`, new_sums)
        m_new <- Reduce(`+`, new_counts)
        v_new <- if (all(m_new > 0)) value_of(S_new, m_new) else NA_real_
        step("orvane: round %d: %d rows moved, criterion %.10g%s", iter, moved, v_new,
             if (!is.na(v_new) && better(v_new, value)) "" else " (taken back)")
        if (!is.na(v_new) && better(v_new, value)) {
            sums <- new_sums
            counts <- new_counts
            S <- S_new
            m <- m_new
            value <- v_new
            next
        }
        # Moves made on different workers against the same state undid each
        # other's gains: the round is taken back and made again with one
        # worker after another, each against the state the ones before it left.
        orvane_shard_run(sh, "undo")
        for (w in seq_along(sh$cl)) {
            zw <- orvane_shard_run(sh, "round", list(resultants = S, sizes = as.integer(m),
                                                     rule = rule_code), nodes = w)[[1L]]
            sums[[w]] <- zw$sums
            counts[[w]] <- zw$counts
            S <- Reduce(`+`, sums)
            m <- Reduce(`+`, counts)
        }
        value <- value_of(S, m)
        redone <- redone + 1L
    }
    out(orvane_code("ifault_iterlimit"), iter.max, redone)
}

# The random starts: samples of k row numbers drawn from R's stream exactly
# as a fit of the same rows in one process draws them (srswor), a start kept
# when every seed gets a member and drawn again otherwise, within the same
# bound of thrown starts.  Each seed is nearest to itself unless it equals an
# earlier seed; only then do the workers count the members.  The seed rows
# come from their workers.  A list of the kept samples' row numbers.
orvane_shard_random_starts <- function(sh, k, nstart, tell)
{
    bound <- .Call(C_R_orvane_shard_redraw_bound, nstart)
    starts <- list()
    thrown <- 0
    checked <- FALSE
    # seed rows fetched a batch of samples at a time, about 2^24 numbers
    batch <- max(1, floor(2^24 / (as.double(k) * sh$p)))
    while (length(starts) < nstart) {
        # every sample of the batch is needed: each is kept or thrown
        samples <- .Call(C_R_orvane_shard_samples, sh$n, k,
                         as.integer(min(batch, nstart - length(starts)))) + 1L
        rows <- orvane_shard_fetch(sh, as.vector(samples))
        for (s in seq_len(ncol(samples))) {
            seeds <- rows[, (s - 1L) * k + seq_len(k), drop = FALSE]
            kept <- .Call(C_R_orvane_shard_own_seeds, seeds, sh$sparse) ||
                all(Reduce(`+`, orvane_shard_run(sh, "seed_counts", list(seeds = seeds))) > 0)
            if (kept) {
                # a start is kept as its row numbers; its rows are fetched
                # again when it is descended
                starts[[length(starts) + 1L]] <- samples[, s]
                next
            }
            thrown <- thrown + 1
            if (!checked) {
                checked <- TRUE
                orvane_shard_distinct_check(sh, k)
            }
            if (thrown >= bound) {
                if (length(starts) == 0L)
                    stop(sprintf("%d random starts left a seed without members and none was kept",
                                 thrown), call. = FALSE)
                warning(sprintf("only %d of %d random starts were kept; %d left a seed without members",
                                length(starts), nstart, thrown), call. = FALSE)
                return(starts)
            }
        }
    }
    tell("orvane: %d random starts kept, %d thrown", length(starts), thrown)
    starts
}

# Stops when the shards hold fewer than k different directions.
orvane_shard_distinct_check <- function(sh, k)
{
    found <- orvane_shard_run(sh, "distinct", list(k = k))
    all <- unique(t(do.call(cbind, found)))
    if (nrow(all) < k)
        orvane_signal_outcome(orvane_code("status_noseeds"), orvane_code("ifault_ok"), k, 0L)
}

# "kmeans++" over the workers by the scalable D^2 seeding: one row drawn
# uniformly, then a few rounds in which every row joins the candidates with
# probability ell * D^2 / total (its uniform derived from a seed drawn in
# the caller and its row number, so that the candidates do not depend on
# how the rows are split); the candidates weighted by the rows nearest to
# them; each start then a weighted D^2 seeding of the candidates in the
# caller.  Every draw comes from R's stream in the calling process.
orvane_shard_spread <- function(sh, k, nstart, rule_code, threads, tell, rounds = 5L,
                                ell = 2 * k)
{
    cosine <- rule_code == orvane_code("rule_cosine")
    first <- min(sh$n, floor(sh$n * stats::runif(1L)) + 1)
    candidates <- orvane_shard_fetch(sh, first)
    total <- sum(unlist(orvane_shard_run(sh, "nearest", list(candidates = candidates,
                                                             reset = TRUE, rule = rule_code,
                                                             threads = threads))))
    for (r in seq_len(rounds)) {
        if (!(total > 0)) break
        seed <- floor(stats::runif(1L) * 2^31)
        picked <- orvane_shard_run(sh, "oversample", list(seed = seed, ell = ell, total = total))
        picked <- do.call(cbind, picked)
        if (ncol(picked) == 0L) next
        candidates <- cbind(candidates, picked)
        total <- sum(unlist(orvane_shard_run(sh, "nearest", list(candidates = picked,
                                                                 reset = FALSE, rule = rule_code,
                                                                 threads = threads))))
    }
    weights <- Reduce(`+`, orvane_shard_run(sh, "weights", list(candidates = candidates,
                                                               rule = rule_code,
                                                               threads = threads)))
    tell("orvane: %d candidates from %d rounds of oversampling", ncol(candidates), rounds)
    distance <- function(c) {
        d <- if (cosine) 1 - drop(crossprod(candidates, c)) else colSums((candidates - c)^2)
        pmax(d, 0)
    }
    pick <- function(prob) {
        target <- sum(prob) * stats::runif(1L)
        at <- which(cumsum(prob) > target)[1L]
        if (is.na(at)) at <- max(which(prob > 0))
        at
    }
    lapply(seq_len(nstart), function(s) {
        chosen <- pick(weights)
        nearest <- distance(candidates[, chosen])
        for (j in seq_len(k - 1L)) {
            prob <- weights * nearest
            if (!(sum(prob) > 0))
                orvane_signal_outcome(orvane_code("status_noseeds"), orvane_code("ifault_ok"), k, 0L)
            at <- pick(prob)
            chosen <- c(chosen, at)
            nearest <- pmin(nearest, distance(candidates[, at]))
        }
        candidates[, chosen, drop = FALSE]
    })
}

# ---- methods of a fit over shards ------------------------------------------

# The labels of a fit (object), gathered from the workers of its shards.
orvane_shards_gather <- function(object)
    as.integer(unlist(orvane_shard_run(object$shards, "labels", list(fit = object$fit.id)),
                      use.names = FALSE))

fitted.orvane_shards_fit <- function(object, method = c("centers", "classes", "prob"),
                                     newdata, max.bytes = 2^30, ...)
{
    method <- match.arg(method)
    if (method == "prob")
        stop("fitted(object, \"prob\") is not available for a fit over shards", call. = FALSE)
    object$cluster <- orvane_shards_gather(object)
    fitted.orvane(object, method, max.bytes = max.bytes, ...)
}

predict.orvane_shards_fit <- function(object, newdata, type = c("class", "prob"),
                                      gather = TRUE, ...)
{
    type <- match.arg(type)
    if (missing(newdata) || is.null(newdata)) {
        if (type == "class") return(orvane_shards_gather(object))
        newdata <- NULL
    }
    if (!inherits(newdata, "orvane_shards")) {
        object$cluster <- integer(0)
        return(predict.orvane(object, newdata, type = type, ...))
    }
    if (type == "prob")
        stop("type = \"prob\" is not available for shards: use type = \"class\"", call. = FALSE)
    if (newdata$p != object$p)
        stop(sprintf("'newdata' must have the %d columns of the data that was clustered, not %d",
                     object$p, newdata$p), call. = FALSE)
    fit <- list(centers = object$centers, rbar = object$rbar, rule = object$rule)
    if (isTRUE(gather))
        return(as.integer(unlist(orvane_shard_run(newdata, "predict", list(fit = fit)),
                                 use.names = FALSE)))
    key <- orvane_shard_id()
    orvane_shard_run(newdata, "predict", list(fit = fit, key = key))
    structure(list(shards = newdata, key = key), class = "orvane_shard_labels")
}

# Labels held on the workers, gathered.
as.integer.orvane_shard_labels <- function(x, ...)
    as.integer(unlist(orvane_shard_run(x$shards, "fetch", list(key = x$key)), use.names = FALSE))

print.orvane_shard_labels <- function(x, ...)
{
    cat(sprintf("Cluster labels of %d rows, held on %d workers: as.integer() gathers them\n",
                x$shards$n, length(x$shards$cl)))
    invisible(x)
}
