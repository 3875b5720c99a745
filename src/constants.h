// Rounded constants that more than one unit's formulas share.
#ifndef ORVANE_CONSTANTS_H
#define ORVANE_CONSTANTS_H

#include <cmath>

// log 2 pi, with 2 pi taken as 6.283186 (rounded to seven digits).
inline const double kLog2Pi = std::log(6.283186);

#endif  // ORVANE_CONSTANTS_H
