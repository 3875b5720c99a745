// The one ordering of doubles behind the library's double comparators.
#ifndef ORVANE_COMPARE_H
#define ORVANE_COMPARE_H

// qsort-style comparison of the doubles at a and b: -1, 0 or +1.  An
// unordered pair (NaN on either side) answers +1 in both directions.
inline int orv_compare_doubles(const void *a, const void *b) {
  double x = *static_cast<const double *>(a);
  double y = *static_cast<const double *>(b);
  if (x < y) return -1;
  if (x == y) return 0;
  return 1;
}

#endif  // ORVANE_COMPARE_H
