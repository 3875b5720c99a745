// The .C entry points that the R layer calls (besides R_orvane, declared
// with the library's routines).  Each takes pointers into R vectors only.
#ifndef ORVANE_RGLUE_H
#define ORVANE_RGLUE_H

extern "C" {
/* @@GLUE-ENTRY@@ */
/* @@GLUE-POLAR@@ */
/* @@GLUE-LINALG@@ */
/* @@GLUE-RANDOM@@ */
/* @@GLUE-ORDER@@ */
}

#endif
