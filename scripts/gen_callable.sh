#!/bin/sh
# Regenerates the C interface for other packages from the library's headers:
#
#   src/r_callable.cpp        registers every exported routine of src/array.h and
#                           src/orvane.h with R_RegisterCCallable("orvane", name, ...)
#   inst/include/orvane.h   the installed header: the library's types and, for each
#                           routine, a static inline orvane_<name>() that looks the
#                           routine up with R_GetCCallable once and calls it
#
# Run it again whenever a declaration is added to or changed in those headers.
# The declarations must name every parameter.  The exported globals (extern
# variables) are reached through accessors registered under their own names,
# each returning the variable's address.
#
# Usage: sh scripts/gen_callable.sh [--check | --defined-only]
#   --check         regenerate into a temporary directory and fail if the
#                   committed files differ from what the headers give.
#   --defined-only  register only the routines that some src/*.cpp already
#                   defines (while declarations run ahead of their code, a
#                   registration of a missing routine would keep the package
#                   from loading).
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
OUT_SRC="$ROOT/src/r_callable.cpp"
OUT_INC="$ROOT/inst/include/orvane.h"
CHECK=0
DEFINED_ONLY=0
[ "$1" = "--defined-only" ] && DEFINED_ONLY=1
if [ "$1" = "--check" ]; then
  CHECK=1
  TMP=$(mktemp -d)
  trap 'rm -rf "$TMP"' EXIT
  OUT_SRC="$TMP/r_callable.cpp"
  OUT_INC="$TMP/orvane.h"
fi
mkdir -p "$(dirname "$OUT_INC")"

ORV_ROOT="$ROOT" ORV_DEFINED_ONLY="$DEFINED_ONLY" ORV_OUT_SRC="$OUT_SRC" ORV_OUT_INC="$OUT_INC" \
  Rscript --vanilla -e 'source(file("stdin"))' <<'EOF'
root <- Sys.getenv("ORV_ROOT")
headers <- file.path(root, "src", c("array.h", "orvane.h"))

strip_comments <- function(txt) {
  txt <- gsub("(?s)/\\*.*?\\*/", " ", txt, perl = TRUE)     # block comments
  txt <- gsub("//[^\n]*", " ", txt, perl = TRUE)         # line comments
  txt
}

# The text between the braces of the first  extern "C" {  block.
extern_block <- function(txt) {
  start <- regexpr("extern\\s+\"C\"\\s*\\{", txt, perl = TRUE)
  if (start < 0) stop("no extern \"C\" block found")
  chars <- strsplit(substring(txt, start + attr(start, "match.length")), "")[[1]]
  depth <- 1L
  for (i in seq_along(chars)) {
    if (chars[i] == "{") depth <- depth + 1L
    if (chars[i] == "}") depth <- depth - 1L
    if (depth == 0L) return(paste(chars[seq_len(i - 1L)], collapse = ""))
  }
  stop("unbalanced extern \"C\" block")
}

# Splits at the character `sep` where the nesting depth of () and {} is zero.
split_top <- function(s, sep) {
  chars <- strsplit(s, "")[[1]]
  out <- character(); cur <- character(); depth <- 0L
  for (ch in chars) {
    if (ch %in% c("(", "{", "[")) depth <- depth + 1L
    if (ch %in% c(")", "}", "]")) depth <- depth - 1L
    if (ch == sep && depth == 0L) {
      out <- c(out, paste(cur, collapse = "")); cur <- character()
    } else cur <- c(cur, ch)
  }
  rest <- paste(cur, collapse = "")
  if (nzchar(trimws(rest))) out <- c(out, rest)
  trimws(gsub("\\s+", " ", out))
}

type_words <- c("void", "int", "double", "float", "char", "long", "short",
                "unsigned", "signed", "const", "size_t", "uint64_t", "int64_t",
                "bool", "struct", "volatile")

param_name <- function(p) {
  fp <- regmatches(p, regexec("\\(\\s*\\*\\s*([A-Za-z_]\\w*)\\s*\\)", p))[[1]]
  if (length(fp)) return(fp[2])
  q <- sub("(\\s*\\[[^]]*\\])+$", "", p)
  id <- regmatches(q, regexec("([A-Za-z_]\\w*)\\s*$", q))[[1]]
  if (!length(id) || id[2] %in% type_words || q == id[2])
    stop("unnamed parameter '", p, "'")
  id[2]
}

types <- character(); funs <- list(); globals <- list()
for (h in headers) {
  txt <- strip_comments(paste(readLines(h, warn = FALSE), collapse = "\n"))
  body <- extern_block(txt)
  body <- gsub("(?m)^\\s*#[^\n]*", " ", body, perl = TRUE)  # preprocessor lines
  body <- gsub("\\[\\[[^]]*\\]\\]", " ", body, perl = TRUE) # attributes
  for (st in split_top(body, ";")) {
    if (!nzchar(st)) next
    # trailing specifier macros after the parameter list (ORV_LIBC_SPEC, __THROW)
    st <- sub("\\)\\s*(\\b[A-Z_][A-Z0-9_]*\\s*)+$", ")", st, perl = TRUE)
    if (grepl("^typedef\\b", st) || grepl("^(struct|enum)\\b.*\\{", st)) {
      types <- c(types, paste0(st, ";"))
    } else if (grepl("^extern\\b", st)) {
      m <- regmatches(st, regexec("^extern\\s+(.*?)\\s*\\b([A-Za-z_]\\w*)$", st, perl = TRUE))[[1]]
      if (!length(m)) stop("cannot read global '", st, "'")
      globals[[length(globals) + 1L]] <- list(type = m[2], name = m[3])
    } else {
      m <- regmatches(st, regexec("^(.*?)\\b([A-Za-z_]\\w*)\\s*\\((.*)\\)$", st, perl = TRUE))[[1]]
      if (!length(m)) stop("cannot read declaration '", st, "'")
      ret <- trimws(m[2]); name <- m[3]; args <- trimws(m[4])
      params <- if (args %in% c("", "void")) character() else split_top(args, ",")
      funs[[length(funs) + 1L]] <- list(ret = ret, name = name, params = params,
                                        names = vapply(params, param_name, ""))
    }
  }
}
fnames <- vapply(funs, `[[`, "", "name")
if (Sys.getenv("ORV_DEFINED_ONLY") == "1") {
  units <- setdiff(list.files(file.path(root, "src"), "\\.(cpp|inc)$", full.names = TRUE),
                   file.path(root, "src", "r_callable.cpp"))
  code <- strip_comments(paste(unlist(lapply(units, readLines, warn = FALSE)), collapse = "\n"))
  defined <- vapply(fnames, function(nm) grepl(
    sprintf("(?m)^(extern \"C\"\\s*)?[A-Za-z_][\\w \\t\\*]*?\\b%s\\s*\\([^;{}]*\\)[\\sA-Z_]*\\{", nm),
    code, perl = TRUE), TRUE)
  if (any(!defined)) message("gen_callable: not yet defined, left out: ",
                             paste(fnames[!defined], collapse = " "))
  funs <- funs[defined]; fnames <- fnames[defined]
  gdef <- vapply(globals, function(g) grepl(
    sprintf("(?m)^(extern \"C\"\\s*)?%s\\s+%s\\s*(=|;)", g$type, g$name), code, perl = TRUE), TRUE)
  globals <- globals[gdef]
}
if (anyDuplicated(fnames)) stop("declared twice: ", paste(fnames[duplicated(fnames)], collapse = ", "))

sp <- function(ret) paste0(ret, if (endsWith(ret, "*")) "" else " ")
plist <- function(f) if (length(f$params)) paste(f$params, collapse = ", ") else "void"

## src/r_callable.cpp
src <- c(
  "// Generated by scripts/gen_callable.sh from src/array.h and src/orvane.h; do not edit.",
  "//",
  "// Makes every exported routine of the library callable from other packages'",
  "// compiled code through R_GetCCallable(\"orvane\", name); the matching header is",
  "// inst/include/orvane.h.  Each exported global is reached through an accessor",
  "// registered under the global's own name that returns its address.",
  "#include <R_ext/Rdynload.h>",
  "",
  "#include \"orvane.h\"",
  "")
for (g in globals)
  src <- c(src, sprintf("static %s *orv_address_%s(void) { return &%s; }", g$type, g$name, g$name))
if (length(globals)) src <- c(src, "")
src <- c(src,
  "// The cast through void (*)(void), the generic function pointer type, keeps",
  "// -Wcast-function-type quiet; the static_cast picks the declared signature.",
  "typedef void (*orv_any_fn)(void);",
  "#define ORV_CALLABLE(name, type)                   \\",
  "  R_RegisterCCallable(\"orvane\", #name,            \\",
  "                      reinterpret_cast<DL_FUNC>(reinterpret_cast<orv_any_fn>(static_cast<type>(&name))))",
  "",
  "void orv_register_callables(void) {")
for (f in funs)
  src <- c(src, sprintf("  ORV_CALLABLE(%s, %s(*)(%s));", f$name, sp(f$ret), plist(f)))
for (g in globals)
  src <- c(src, sprintf(
    "  R_RegisterCCallable(\"orvane\", \"%s\", reinterpret_cast<DL_FUNC>(reinterpret_cast<orv_any_fn>(&orv_address_%s)));",
    g$name, g$name))
src <- c(src, "}")
writeLines(src, Sys.getenv("ORV_OUT_SRC"))

## inst/include/orvane.h
inc <- c(
  "/* Generated by scripts/gen_callable.sh from the orvane sources; do not edit.",
  " *",
  " * The routines of the orvane library for other packages' C and C++ code.",
  " * Add 'LinkingTo: orvane' to your DESCRIPTION (and 'Imports: orvane', so that",
  " * orvane is loaded before your code runs), include this header and call",
  " * orvane_<name>(...) with the arguments of the library routine <name>.  Each",
  " * wrapper looks the routine up once with R_GetCCallable(\"orvane\", \"<name>\").",
  " *",
  " * Storage conventions: a row-pointer matrix of r rows is an array of r + 1",
  " * pointers, rows 0..r-1 holding the rows and slot r holding NULL; build and",
  " * release such matrices, and any storage a routine hands back, with",
  " * orvane_orv_dmatrix / orvane_orv_free_matrix / orvane_orv_free.",
  " * Exported globals are reached through orvane_<global>(), which returns the",
  " * address of the library's variable.",
  " */",
  "#ifndef ORVANE_INCLUDE_ORVANE_H",
  "#define ORVANE_INCLUDE_ORVANE_H",
  "",
  "#include <stddef.h>",
  "#include <stdint.h>",
  "#ifndef __cplusplus",
  "#include <stdbool.h>",
  "#endif",
  "#include <R_ext/Rdynload.h>",
  "",
  "#ifdef __cplusplus",
  "extern \"C\" {",
  "#endif",
  "")
if (length(types)) inc <- c(inc, types, "")
wrap <- function(ret, name, params, call) {
  tdef <- sprintf("orvane_%s_fn", name)
  c(sprintf("typedef %s(*%s)(%s);", sp(ret), tdef, params),
    sprintf("static inline %sorvane_%s(%s) {", sp(ret), name, params),
    sprintf("  static %s orvane_fp = NULL;", tdef),
    sprintf("  if (orvane_fp == NULL) orvane_fp = (%s) (void (*)(void)) R_GetCCallable(\"orvane\", \"%s\");", tdef, name),
    sprintf("  %sorvane_fp(%s);", if (ret == "void") "" else "return ", call),
    "}", "")
}
for (f in funs)
  inc <- c(inc, wrap(f$ret, f$name, plist(f), paste(f$names, collapse = ", ")))
for (g in globals)
  inc <- c(inc, wrap(paste0(g$type, " *"), g$name, "void", ""))
inc <- c(inc,
  "#ifdef __cplusplus",
  "}",
  "#endif",
  "",
  "#endif")
writeLines(inc, Sys.getenv("ORV_OUT_INC"))
cat(sprintf("gen_callable: %d routines, %d globals\n", length(funs), length(globals)))
EOF

if [ "$CHECK" = 1 ]; then
  cmp -s "$OUT_SRC" "$ROOT/src/r_callable.cpp" && cmp -s "$OUT_INC" "$ROOT/inst/include/orvane.h" || {
    echo "gen_callable: src/r_callable.cpp or inst/include/orvane.h is out of date; run sh scripts/gen_callable.sh"
    exit 1
  }
fi
