# Other packages' C code reaches the library through the installed header
# (R_GetCCallable lookups): compile a small client against it and call
# through it.

client_source <- '
#include <string.h>
#include <R_ext/Error.h>
#include <orvane.h>

/* Looks every name up; R_GetCCallable ends the call with an error for a
   name the package did not register. */
void client_lookup(char **names, int *n) {
  for (int i = 0; i < *n; ++i) (void) R_GetCCallable("orvane", names[i]);
}

/* Storage handed back by the library, released through it. */
void client_order(double *x, int *n, int *idx) {
  uint64_t *o = orvane_orderDouble(x, (uint64_t) *n);
  for (int i = 0; i < *n; ++i) idx[i] = (int) o[i];
  orvane_orv_free(o);
}

/* A row-pointer matrix built by the library, transposed and released. */
void client_transpose(double *a, int *n, int *p, double *out, int *nullslot) {
  double **m = orvane_orv_dmatrix(*n, *p, "client", "client_transpose", __LINE__);
  double **t = orvane_orv_dmatrix(*p, *n, "client", "client_transpose", __LINE__);
  for (int i = 0; i < *n; ++i)
    for (int j = 0; j < *p; ++j) m[i][j] = a[i + j * *n];
  orvane_matrpose(m, *n, *p, t);
  for (int i = 0; i < *p; ++i)
    for (int j = 0; j < *n; ++j) out[i + j * *p] = t[i][j];
  *nullslot = m[*n] == NULL && t[*p] == NULL;
  orvane_orv_free_matrix(m);
  orvane_orv_free_matrix(t);
}

/* Scalars, and the exported globals through their accessors: the first
   normal deviate fills the cache, the second empties it. */
void client_scalars(double *x, double *norm, int *mx, double *fmn, int *cache) {
  *norm = orvane_dEnorm(x, 3);
  *mx = orvane_imax(-4, 7);
  *fmn = orvane_fmin(2.5, -1.5);
  *orvane_ixxx1() = 0;
  orvane_setseed(11);
  (void) orvane_rnor(0.0, 1.0);
  cache[0] = *orvane_ixxx1();
  double cached = *orvane_rxxx1();
  double second = orvane_rnor(5.0, 2.0);
  cache[1] = *orvane_ixxx1();
  cache[2] = second == 5.0 + 2.0 * cached;
}
'

build_client <- function(dir)
{
    r <- file.path(R.home("bin"), "R")
    cc <- tryCatch(system2(r, c("CMD", "config", "CC"), stdout = TRUE, stderr = FALSE),
                   error = function(e) "", warning = function(w) "")
    cc <- strsplit(trimws(paste(cc, collapse = " ")), "[[:space:]]+")[[1]]
    if (!length(cc) || !nzchar(cc[1]) || !nzchar(Sys.which(cc[1])))
        skip("no C compiler")
    writeLines(client_source, file.path(dir, "client.c"))
    include <- system.file("include", package = "orvane")
    old <- setwd(dir)
    on.exit(setwd(old))
    out <- suppressWarnings(system2(r, c("CMD", "SHLIB", "client.c"), stdout = TRUE, stderr = TRUE,
                                    env = sprintf("PKG_CPPFLAGS='-I%s'", include)))
    lib <- file.path(dir, paste0("client", .Platform$dynlib.ext))
    if (!file.exists(lib)) stop("building the client failed:\n", paste(out, collapse = "\n"))
    lib
}

test_that("a C client compiled against the installed header calls the library", {
    skip_on_cran()
    include <- system.file("include", "orvane.h", package = "orvane")
    expect_true(nzchar(include))
    dir <- tempfile("orvane-client-")
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE), add = TRUE)
    lib <- build_client(dir)
    dll <- dyn.load(lib)
    on.exit(dyn.unload(lib), add = TRUE)

    # every routine and global the header wraps is registered
    header <- readLines(include)
    names <- sub('.*R_GetCCallable\\("orvane", "([A-Za-z_][A-Za-z0-9_]*)"\\).*', "\\1",
                 grep('R_GetCCallable\\("orvane", "[A-Za-z_][A-Za-z0-9_]*"\\)', header, value = TRUE))
    expect_gt(length(names), 50L)
    expect_true(all(c("orvane", "R_orvane", "run_orvane", "kmeans", "ixxx1", "rxxx1",
                      "orv_free", "orv_dmatrix") %in% names))
    expect_silent(.C("client_lookup", names, length(names), PACKAGE = "client"))
    expect_error(.C("client_lookup", "no_such_routine", 1L, PACKAGE = "client"),
                 "no_such_routine")

    x <- c(3.5, -1, 2, -1, 10)
    idx <- .C("client_order", x, length(x), idx = integer(5), PACKAGE = "client")$idx
    expect_identical(idx + 1L, order(x))

    a <- matrix(as.double(1:6), 2)
    z <- .C("client_transpose", a, 2L, 3L, out = double(6), nullslot = 0L,
            PACKAGE = "client")
    expect_identical(matrix(z$out, 3), t(a))
    expect_identical(z$nullslot, 1L)

    s <- .C("client_scalars", c(3, 4, 12), norm = 0, mx = 0L, fmn = 0, cache = integer(3),
            PACKAGE = "client")
    expect_equal(s$norm, 13)
    expect_identical(s$mx, 7L)
    expect_identical(s$fmn, -1.5)
    expect_identical(s$cache, c(1L, 0L, 1L))
})
