// Every routine the library exports, with C linkage, and its two globals.
//
// Sections follow the subsystems.  Each routine lives in the source unit
// named in its section comment.
#ifndef ORVANE_ORVANE_H
#define ORVANE_ORVANE_H

#include <cstddef>
#include <cstdint>

#include "array.h"

extern "C" {

/* ---- Subsystem 1: entry and driver (Rorvane, run_orvane) ---- */
/* @@SECTION-ENTRY@@ */

/* ---- Subsystem 2: mean-direction clustering (orvane, initialize, sphere) ---- */
/* @@SECTION-CLUSTER@@ */

/* ---- Subsystem 3: starting configurations (initialize, randomstarts, polaroid, hc,
        hclassify, kmeans) ---- */
/* @@SECTION-STARTS@@ */

/* ---- Subsystem 3, deterministic start (initialize, polaroid, hc, hclassify, kmeans) ---- */
/* @@SECTION-POLAR@@ */

/* ---- Subsystem 4: linear algebra (eigens, inverse, svd, infomatrix, mat_vec, arith) ---- */
/* @@SECTION-LINALG@@ */

/* ---- Subsystem 5: densities and statistics (chisqstat, dlmvnorm, classify, directional) ---- */
/* @@SECTION-DENSITY@@ */

/* ---- Subsystem 6: random deviates (random) ---- */
/* @@SECTION-RANDOM@@ */

/* ---- Subsystem 7: ordering, sorting, quantiles (order, sorted, unique, quantile) ---- */
/* @@SECTION-ORDER@@ */

}  // extern "C"

#endif  // ORVANE_ORVANE_H
