# Builds data/reuters.rda: tf-idf term vectors of the 70 Reuters-21578
# articles that the tm package ships (50 on topic "acq", 20 on "crude"),
# each row scaled to unit length, with the topic of every article.
#
# Run once from the package's top directory:  Rscript scripts/make_reuters.R
# Needs the tm package (Debian: r-cran-tm).

nterms <- 300L   # keep the data set small: the most frequent terms only

suppressPackageStartupMessages(library(tm))
data("acq", package = "tm", envir = environment())
data("crude", package = "tm", envir = environment())

articles <- c(acq, crude)
topic <- factor(rep(c("acq", "crude"), c(length(acq), length(crude))),
                levels = c("acq", "crude"))
ids <- vapply(articles, function(d) meta(d, "id"), "")

# Lower case, no punctuation or numbers, English stop words removed, words of
# at least three letters.  No stemming, so the terms read as plain words.
dtm <- DocumentTermMatrix(articles, control = list(
  tolower = TRUE, removePunctuation = TRUE, removeNumbers = TRUE,
  stopwords = TRUE, wordLengths = c(3, Inf)))
counts <- as.matrix(dtm)
dimnames(counts) <- list(ids, colnames(counts))

# A term that occurs in every article (the "reuter" sign-off) or in only one
# carries no information for grouping; among the rest keep the terms with the
# largest total count (ties broken alphabetically so the result is stable).
df <- colSums(counts > 0)
total <- colSums(counts)
keep <- which(df >= 2 & df < nrow(counts))
keep <- keep[order(-total[keep], names(keep))][seq_len(min(nterms, length(keep)))]
counts <- counts[, sort(colnames(counts)[keep]), drop = FALSE]

# tf-idf: term frequency within the article times log2(N / document frequency).
tf <- counts / rowSums(counts)
idf <- log2(nrow(counts) / colSums(counts > 0))
x <- sweep(tf, 2, idf, "*")
len <- sqrt(rowSums(x^2))
if (any(len == 0)) stop("an article has no kept term; raise nterms")
x <- x / len
storage.mode(x) <- "double"

reuters <- list(x = x, topic = stats::setNames(topic, ids))
save(reuters, file = file.path("data", "reuters.rda"), compress = "xz", version = 2)
cat(sprintf("data/reuters.rda: %d articles x %d terms (%s)\n", nrow(x), ncol(x),
            paste(names(table(topic)), table(topic), sep = " ", collapse = ", ")))
