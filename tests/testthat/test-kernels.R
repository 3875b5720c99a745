# The package build of the product kernels: fits under every vector unit
# ORVANE_ISA can ask for (a unit the CPU lacks falls back to the widest it
# has) are the same, bit for bit, as in this session: dense rows with
# centre panels of every shape (k = 3, 13, 37), compressed rows, the
# cosine rule, k-means++ seeding and the polar start.

test_that("every vector unit gives the same fits", {
    rscript <- rscript_or_skip()
    lib <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
    code <- paste(
        "suppressPackageStartupMessages(library(orvane));",
        "set.seed(5); x <- matrix(rnorm(1500 * 41), 1500) + rep(c(0, 1.5), 750);",
        "data(reuters, package = 'orvane');",
        "fits <- list();",
        "for (k in c(3, 13, 37)) for (rule in c('criterion', 'cosine'))",
        "  for (start in c('random', 'kmeans++')) {",
        "    set.seed(k); fits[[length(fits) + 1]] <- orvane(x, k, nstart = 2, rule = rule,",
        "                                                     start = start, threads = 2) };",
        "set.seed(1); fits$polar <- orvane(x[, 1:6], 4, nstart = 1, start = 'polar');",
        "s <- Matrix::Matrix(reuters$x, sparse = TRUE);",
        "set.seed(2); fits$sparse <- orvane(s, 5, nstart = 3);",
        "set.seed(2); fits$sparse_pp <- orvane(s, 11, nstart = 2, start = 'kmeans++', rule = 'cosine');",
        "fits <- lapply(fits, function(f) f[c('cluster', 'centers', 'criterion', 'cosine', 'iter')]);",
        "saveRDS(fits, commandArgs(TRUE)[1])")
    run <- function(unit) {
        out <- tempfile(fileext = ".rds")
        env <- c(lib, if (!is.null(unit)) paste0("ORVANE_ISA=", unit))
        status <- system2(rscript, c("--vanilla", "-e", shQuote(code), out), env = env,
                          stdout = FALSE, stderr = FALSE)
        expect_identical(status, 0L, info = paste("ORVANE_ISA =", unit))
        readRDS(out)
    }
    widest <- run(NULL)
    for (unit in c("sse2", "avx2", "avx512"))
        expect_identical(run(unit), widest, info = paste("ORVANE_ISA =", unit))
})
