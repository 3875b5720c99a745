// Cluster summaries of a labelling: sizes, means and dispersions, with
// plain or unit-length means, and the size of the smallest cluster.
#include <limits>

#include "orvane.h"

namespace {

// The unit named in this file's out-of-memory reports; the report keeps the
// name callers know.
const char *const kUnit = "initialize";
// The unit named in print_nc_min's report; it keeps the name callers know.
const char *const kNcMinUnit = "infomatrix";

// Mean and (unless dispersion is null) packed sample covariance of the n rows
// of x.  With unit_mean the mean is passed through unitize first and the
// deviations are measured from that vector.
void mean_and_dispersion(double **x, int n, int p, double *mean, double *dispersion,
                         bool unit_mean) {
  const long long entries = static_cast<long long>(p) * (p + 1) / 2;
  if (p >= 1) {
    if (dispersion != nullptr)
      for (long long e = 0; e < entries; ++e) dispersion[e] = 0.0;
    for (int j = 0; j < p; ++j) mean[j] = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < p; ++j) mean[j] += x[i][j];
    for (int j = 0; j < p; ++j) mean[j] /= static_cast<double>(n);
    if (unit_mean) unitize(mean, p);
  }
  if (n <= 0 || dispersion == nullptr) return;
  for (int i = 0; i < n; ++i) {
    const double *row = x[i];
    for (int a = 0; a < p; ++a) {
      const double da = row[a] - mean[a];
      double *line = dispersion + orv_packed_index(a, 0);
      for (int b = 0; b <= a; ++b) line[b] += da * (row[b] - mean[b]);
    }
  }
  if (n != 1)
    for (long long e = 0; e < entries; ++e) dispersion[e] /= static_cast<double>(n - 1);
}

// Sizes, means and dispersions of the k clusters of a labelling.  The members
// of a cluster are reached through a scratch array of row pointers (the rows
// themselves are not copied).  Returns 1 when every cluster has more than p
// members, 0 otherwise, and ORV_STATUS_NOMEM when the scratch of some cluster
// could not be had: that cluster's mean (and dispersion) are then NaN.
int cluster_summaries(double **x, int n, int p, int k, int *sizes, double **centres,
                      double **dispersions, int *labels, bool unit_mean, const char *func) {
  if (k <= 0) return 1;
  for (int l = 0; l < k; ++l) sizes[l] = 0;
  for (int i = 0; i < n; ++i)
    if (labels[i] >= 0 && labels[i] < k) sizes[labels[i]] += 1;
  int status = 1;
  bool short_of_memory = false;
  for (int l = 0; l < k; ++l) {
    if (sizes[l] <= p) status = 0;
    double *disp = dispersions != nullptr ? dispersions[l] : nullptr;
    Scratch<double *> members =
        ORV_SCRATCH(double *, static_cast<long long>(sizes[l]) + 1, kUnit, func);
    if (!members) {
      short_of_memory = true;
      const double nan = std::numeric_limits<double>::quiet_NaN();
      for (int j = 0; j < p; ++j) centres[l][j] = nan;
      if (disp != nullptr)
        for (long long e = 0; e < static_cast<long long>(p) * (p + 1) / 2; ++e) disp[e] = nan;
      continue;
    }
    int m = 0;
    for (int i = 0; i < n; ++i)
      if (labels[i] == l) members[m++] = x[i];
    members[m] = nullptr;
    mean_and_dispersion(members.get(), m, p, centres[l], disp, unit_mean);
  }
  return short_of_memory ? ORV_STATUS_NOMEM : status;
}

}  // namespace

extern "C" {

void meandispersion(double **x, int n, int p, double *mean, double *dispersion) {
  mean_and_dispersion(x, n, p, mean, dispersion, false);
}

void meandispersion_dir(double **x, int n, int p, double *mean, double *dispersion) {
  mean_and_dispersion(x, n, p, mean, dispersion, true);
}

int initials(double **x, int n, int p, int k, int *sizes, double **centres, double **dispersions,
             int *labels) {
  return cluster_summaries(x, n, p, k, sizes, centres, dispersions, labels, false, "initials");
}

int initials_dir(double **x, int n, int p, int k, int *sizes, double **centres,
                 double **dispersions, int *labels) {
  return cluster_summaries(x, n, p, k, sizes, centres, dispersions, labels, true,
                           "initials_dir");
}

// Returns the size of the smallest of k clusters (0 for an empty one), or -1
// when the counters could not be had.  Labels outside 0..k-1 are not counted.
int print_nc_min(const int *labels, int n, int k) {
  Scratch<int> counts = ORV_SCRATCH(int, k, kNcMinUnit, "print_nc_min");
  if (!counts) return -1;
  for (int j = 0; j < k; ++j) counts[j] = 0;
  for (int i = 0; i < n; ++i)
    if (labels[i] >= 0 && labels[i] < k) ++counts[labels[i]];
  int smallest = n + 1;
  for (int j = 0; j < k; ++j)
    if (counts[j] < smallest) smallest = counts[j];
  return smallest;
}

}  // extern "C"
