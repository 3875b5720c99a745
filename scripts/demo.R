# Clusters the bundled Reuters term vectors (70 articles, topics "acq" and
# "crude") into three groups of directions and sets the clusters against the
# known topics.  Run by scripts/demo.sh once the package is installed.

suppressPackageStartupMessages(library(orvane))
data("reuters", package = "orvane", envir = environment())
x <- reuters$x
topic <- reuters$topic

cat(sprintf("Reuters-21578 articles: %d documents x %d terms (tf-idf, unit-length rows)\n",
            nrow(x), ncol(x)))
print(table(topic))

k <- 3
set.seed(1)
fit <- orvane(x, k = k, nstart = 50)

cat("\nClusters against the known topics:\n")
print(table(cluster = fit$cluster, topic = topic))

cat("\nCluster sizes and mean resultant lengths:\n")
print(data.frame(size = fit$size, rbar = round(fit$rbar, 4),
                 row.names = paste("cluster", seq_along(fit$size))))
cat(sprintf("\nCriterion sum(size * (1 - rbar^2)) = %.4f (%s)\n", fit$criterion,
            if (fit$converged) "converged" else sprintf("fault code %d", fit$ifault)))

cat("\nTop terms of each mean direction (weight in the unit-length centre):\n")
for (j in seq_len(nrow(fit$centers))) {
    w <- sort(fit$centers[j, ], decreasing = TRUE)[1:10]
    cat(sprintf("  cluster %d: %s\n", j,
                paste(sprintf("%s %.3f", names(w), w), collapse = ", ")))
}

# Agreement of the clusters with the topics, matching each cluster to the
# topic most of its articles carry.
tab <- table(fit$cluster, topic)
cat(sprintf("\nArticles in the majority topic of their cluster: %d of %d\n",
            sum(apply(tab, 1, max)), nrow(x)))

# ---- The clusters as a picture -------------------------------------------
# The articles projected on their two leading principal directions, coloured
# by cluster, with the topic as the symbol, written as orvane-reuters.png into
# the working directory (build/demo when run by scripts/demo.sh).
png_file <- file.path(getwd(), "orvane-reuters.png")
if (isTRUE(capabilities("png"))) {
    grDevices::png(png_file, width = 900, height = 900, res = 120)
    plot(fit, x, pch = c(19, 17)[topic],
         main = "Reuters articles: clusters (colour) and topics (symbol)")
    graphics::legend("bottomleft", legend = levels(topic), pch = c(19, 17), bty = "n",
                     title = "topic")
    invisible(grDevices::dev.off())
    cat(sprintf("\nPlot of the clusters written to %s\n", png_file))
} else {
    cat("\nThis R has no PNG device: no plot written\n")
}
