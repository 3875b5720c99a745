// Normalisation of rows and vectors: unit length (with or without the
// length handed back, sparing or not a zero row), and centred unit length.
//
// Each takes the plain sum of squares first; only when that sum has lost
// the length (entries beyond about 1e154 or below about 1e-154, see
// magnitude.h) is the vector scaled by a power of two before squaring, so
// that ordinary vectors keep the bits of the plain formulas.
#include <cmath>

#include "magnitude.h"
#include "orvane.h"

namespace {

// Divides the p entries of v by their length when the plain sum s lost it,
// and returns true; false (v untouched) otherwise.  *len receives the
// length, infinite when it exceeds the largest double.
bool scale_lost(double *v, int p, double s, double *len) {
  int e = 0;
  if (!orv::length_lost(v, p, s, &e)) return false;
  const double scaled = std::sqrt(orv::scaled_squares(v, p, e));
  for (int j = 0; j < p; ++j) v[j] = std::ldexp(v[j], -e) / scaled;
  *len = std::ldexp(scaled, e);
  return true;
}

}  // namespace

extern "C" {

// Scales v to unit length and returns the length it had.  The zero vector has
// no direction: it is left as it is and 0 is returned, so that a cluster whose
// members cancel keeps a zero centre instead of one of 0/0.
double unitnorm_sphere(double *v, int p) {
  if (p <= 0) return 0.0;
  double s = 0.0;
  for (int j = 0; j < p; ++j) s += v[j] * v[j];
  double lost = 0.0;
  if (scale_lost(v, p, s, &lost)) return lost;
  if (s == 0.0) return 0.0;
  const double len = std::sqrt(s);
  for (int j = 0; j < p; ++j) v[j] /= len;
  return len;
}

// Scales every row to unit length; a row of squared length 0 (or one whose
// squared length is not a number greater than 0) is left as it is.
void spherize(double **x, int n, int p) {
  for (int i = 0; i < n; ++i) {
    double *row = x[i];
    double s = 0.0;
    for (int j = 0; j < p; ++j) s += row[j] * row[j];
    double lost = 0.0;
    if (scale_lost(row, p, s, &lost)) continue;
    if (s > 0.0) {
      const double len = std::sqrt(s);
      for (int j = 0; j < p; ++j) row[j] /= len;
    }
  }
}

// Scales every row to unit length, whatever its length.
void make_unit(double **x, int n, int p) {
  if (p <= 0) return;
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < p; ++j) s += x[i][j] * x[i][j];
    double lost = 0.0;
    if (scale_lost(x[i], p, s, &lost)) continue;
    double len = std::sqrt(s);
    for (int j = 0; j < p; ++j) x[i][j] /= len;  // a zero row becomes NaN
  }
}

// Centres the entries on their mean and scales the result to unit length.
// Entries that are all equal leave nothing to scale: they become 0/0.
void unitize(double *v, int p) {
  if (p <= 0) return;
  double sum = 0.0;
  for (int j = 0; j < p; ++j) sum += v[j];
  const double mean = sum / p;
  for (int j = 0; j < p; ++j) v[j] -= mean;
  double s = 0.0;
  for (int j = 0; j < p; ++j) s += v[j] * v[j];
  double lost = 0.0;
  if (scale_lost(v, p, s, &lost)) return;
  const double len = std::sqrt(s);
  for (int j = 0; j < p; ++j) v[j] /= len;
}

// Centres every row on the mean of its entries and scales it to unit length;
// a constant row becomes all zeros.
void standardize(double **x, int n, int p) {
  if (p < 1) return;
  for (int i = 0; i < n; ++i) {
    double *row = x[i];
    double mean = 0.0;
    for (int j = 0; j < p; ++j) mean += row[j] / p;
    for (int j = 0; j < p; ++j) row[j] -= mean;
    double s = 0.0;
    for (int j = 0; j < p; ++j) s += row[j] * row[j];
    double lost = 0.0;
    if (scale_lost(row, p, s, &lost)) continue;
    if (s > 0.0) {
      const double len = std::sqrt(s);
      for (int j = 0; j < p; ++j) row[j] /= len;
    }
  }
}

}  // extern "C"
