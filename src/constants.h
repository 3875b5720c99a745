// Constants that more than one unit's formulas share, each defined once.
#ifndef ORVANE_CONSTANTS_H
#define ORVANE_CONSTANTS_H

#include <cmath>

// 2 pi rounded to seven digits, as the polar-domain start and the
// directional densities take it.
constexpr double kTwoPiRounded = 6.283186;
// 2 pi as the polar conversion takes it.
constexpr double kTwoPiPolar = 6.283185307;
// log 2 pi, with 2 pi taken as kTwoPiRounded.
inline const double kLog2Pi = std::log(kTwoPiRounded);

// Sentinel of a one-member cluster's removal base and of a missing
// neighbour in the hierarchical merge.
constexpr double kBig = 1e40;
// Criterion value that stands for "no start yet" (lower is better), and its
// negative, the log-density of an impossible case.
constexpr double kNoStart = 1e140;
constexpr double kImpossible = -1e140;

#endif  // ORVANE_CONSTANTS_H
