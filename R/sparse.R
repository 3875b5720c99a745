# Sparse data: the sparse matrices of the Matrix package and the triplet
# matrices of slam (tm's DocumentTermMatrix among them), taken as they are.
# They reach the compiled code as the slots of a compressed matrix, by rows
# or by columns; the n x p matrix is never formed.

# Whether x is sparse data of a kind the fit takes without densifying.
orvane_is_sparse <- function(x)
    inherits(x, "sparseMatrix") || inherits(x, "simple_triplet_matrix")

# Stops for the rule and the starts that need dense rows.
orvane_sparse_refusal <- function(rule, start)
{
    if (rule == "dispersion")
        stop(paste0("rule = \"dispersion\" needs dense data: use orvane(as.matrix(x), ...), ",
                    "or the rule \"criterion\" or \"cosine\""), call. = FALSE)
    if (start %in% c("polar", "polar-projected"))
        stop(sprintf(paste0("start = \"%s\" needs dense data: use orvane(as.matrix(x), ...), ",
                            "or start = \"random\" or \"kmeans++\""), start), call. = FALSE)
    invisible(NULL)
}

# x as a compressed double matrix of the Matrix package, by rows
# (dgRMatrix) or by columns (dgCMatrix), with its dimnames; those two are
# returned as they are.  Errors for a term-document matrix, for values that
# are not numbers and for empty data name the caller's argument.
orvane_sparse_matrix <- function(x, name = "x")
{
    if (inherits(x, "TermDocumentMatrix"))
        stop(sprintf(paste0("'%s' is a TermDocumentMatrix, with a row per term and a column ",
                            "per document: transpose it, t(%s), to cluster the documents"),
                     name, name), call. = FALSE)
    if (inherits(x, "simple_triplet_matrix")) {
        x <- orvane_triplets(x, name)
    } else {
        d <- dim(x)
        if (length(d) != 2L || anyNA(d) || any(d < 0))
            stop(sprintf(paste0("'%s' is not a valid sparse matrix: its dimensions must be ",
                                "two non-negative whole numbers"), name), call. = FALSE)
    }
    if (!inherits(x, "dgCMatrix") && !inherits(x, "dgRMatrix")) {
        if (inherits(x, "zMatrix"))
            stop(sprintf("'%s' must hold real numbers", name), call. = FALSE)
        x <- methods::as(methods::as(methods::as(x, "CsparseMatrix"), "generalMatrix"),
                         "dMatrix")
    }
    if (nrow(x) == 0L)
        stop(sprintf("'%s' has no rows", name), call. = FALSE)
    if (ncol(x) == 0L)
        stop(sprintf("'%s' has no columns: its rows have zero length", name), call. = FALSE)
    x
}

# A slam triplet matrix as a dgCMatrix, after the checks that its parts fit
# together: dimensions two whole numbers, i, j and v of one length, indices
# whole numbers within the dimensions, values numbers (logical ones taken
# as 0 and 1).  Duplicated entries, which slam allows, are summed.
orvane_triplets <- function(x, name)
{
    invalid <- function(what)
        stop(sprintf("'%s' is not a valid simple triplet matrix: %s", name, what), call. = FALSE)
    whole <- function(v, lo, hi)
        is.numeric(v) && !anyNA(v) && all(v == round(v) & v >= lo & v <= hi)
    dims <- c(nrow = x$nrow, ncol = x$ncol)
    if (length(x$nrow) != 1L || length(x$ncol) != 1L ||
        !whole(dims, 0, .Machine$integer.max))
        invalid("nrow and ncol must be two whole numbers from 0 to 2^31 - 1")
    lengths <- c(length(x$i), length(x$j), length(x$v))
    if (any(lengths != lengths[1L]))
        invalid(sprintf("i, j and v must have one length, not %s",
                        paste(lengths, collapse = ", ")))
    if (!whole(x$i, 1, x$nrow))
        invalid(sprintf("the row indices i must be whole numbers from 1 to nrow = %d", x$nrow))
    if (!whole(x$j, 1, x$ncol))
        invalid(sprintf("the column indices j must be whole numbers from 1 to ncol = %d", x$ncol))
    if (!is.numeric(x$v) && !is.logical(x$v))
        stop(sprintf("'%s' must hold numbers", name), call. = FALSE)
    Matrix::sparseMatrix(i = as.integer(x$i), j = as.integer(x$j), x = as.double(x$v),
                         dims = as.integer(dims), dimnames = x$dimnames)
}

# The slots the compiled entries read: the form (0 by rows, 1 by columns),
# offsets, indices, values and dimensions.
orvane_sparse_slots <- function(x)
{
    if (inherits(x, "dgRMatrix")) list(0L, x@p, x@j, x@x, x@Dim)
    else list(1L, x@p, x@i, x@x, x@Dim)
}

# Stops for what the compiled entry found wrong with the rows of sparse
# data (kind and rows as for dense data, see orvane_row_fault;
# row_bad_offsets and row_bad_columns a malformed matrix), naming the
# caller's argument.
orvane_sparse_fault <- function(kind, rows, name = "x")
{
    if (kind == orvane_code("row_bad_offsets"))
        stop(sprintf("'%s' is not a valid sparse matrix: its offsets and indices do not fit together",
                     name), call. = FALSE)
    if (kind == orvane_code("row_bad_columns"))
        stop(sprintf(paste0("'%s' is not a valid sparse matrix: row %d stores a column twice ",
                            "or out of order"), name, rows[1L]), call. = FALSE)
    orvane_row_fault(kind, rows, name)
}

# The fit of sparse data x (from orvane_sparse_matrix) by the compiled
# entry, from the k x p unit rows given when they are not NULL: the list of
# R_orvane_fit_call, after the checks of the rows.
orvane_sparse_fit <- function(x, k, nstart, iter.max, start, rule, threads, trace,
                              given = NULL, report = NULL)
{
    s <- orvane_sparse_slots(x)
    z <- .Call(C_R_orvane_sparse_fit_call, s[[1L]], s[[2L]], s[[3L]], s[[4L]], s[[5L]],
               k, nstart, iter.max, start, rule, threads, trace, given, report)
    orvane_sparse_fault(z$row.fault, z$bad.rows)
    z
}

# The rows of sparse data scaled to unit length, as a dgRMatrix with the
# dimnames of the data: the unit rows the fit uses, by the same arithmetic.
orvane_sparse_unit <- function(x, name = "x")
{
    x <- orvane_sparse_matrix(x, name)
    s <- orvane_sparse_slots(x)
    z <- .Call(C_R_orvane_sparse_unit_call, s[[1L]], s[[2L]], s[[3L]], s[[4L]], s[[5L]])
    orvane_sparse_fault(z$row.fault, z$bad.rows, name)
    methods::new("dgRMatrix", p = z$p, j = z$j, x = z$x, Dim = x@Dim, Dimnames = x@Dimnames)
}
