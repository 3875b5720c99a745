// Internal pieces of the deterministic start in the polar domain, shared by
// the units it spans: the size check of its grid.  None of this is
// exported.
#ifndef ORVANE_POLAR_START_H
#define ORVANE_POLAR_START_H

namespace orv {

// The grid of the partition of n points in d coordinates into k groups: m
// axis centres per coordinate, ngrid = m^d grid points, thinned in batches
// of cap rows.
struct GridShape {
  int m, ngrid, cap;
};

// 0 with the shape filled in when the grid partition can be tried; 1 when
// it cannot: silently for n < 1, d < 1, k < 2 or k > n, after a report
// (naming starts_in_polar_domain) when the grid or a batch is beyond the
// 32-bit index range.  Allocates nothing and reads no data, so callers can
// ask before any work is done.
int polar_grid_shape(int n, int d, int k, GridShape *shape);

}  // namespace orv

#endif  // ORVANE_POLAR_START_H
