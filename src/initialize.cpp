// Cluster summaries of a labelling (sizes, means, dispersions) and the
// selection of starting centres: random starts, optionally a deterministic
// start in the polar-coordinate domain, then unit-length cluster means.
#include <cstring>
#include <limits>

#include "host.h"
#include "orvane.h"

#include "initialize_polar.inc"

namespace {

const char *const kUnit = "initialize";
const double kNoStart = 1e140;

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
    double **members = static_cast<double **>(
        ORV_MALLOC((static_cast<size_t>(sizes[l]) + 1) * sizeof(double *), kUnit, func));
    if (members == nullptr) {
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
    mean_and_dispersion(members, m, p, centres[l], disp, unit_mean);
    orv_free(members);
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

int jumpstarters(int n, int p, double **x, int k, int *sizes, int *labels, int projection,
                 int polar, int nstart) {
  double best = kNoStart;
  double **candidates = ORV_DMAT(k, p, kUnit, "jumpstarters");
  if (candidates == nullptr) return ORV_STATUS_NOMEM;

  int status = ORV_STATUS_NOSTART;
  if (nstart >= 1) status = rand_inits(x, n, p, k, candidates, labels, nstart, &best);

  if (polar != 0 && status != ORV_STATUS_INTERRUPTED) {
    if (orv_interrupt_pending()) {
      status = ORV_STATUS_INTERRUPTED;
    } else {
      const double before = best;
      const int polar_status =
          jumpstarters_polar_branch(n, p, x, k, sizes, projection, candidates, labels, &best);
      if (status == 0)
        status = polar_status;
      else if (polar_status == 0 && best < before)
        status = 0;  // no random start, but the deterministic one stands on its own
    }
  }
  if (status == ORV_STATUS_NOSTART)
    REprintf("Error: no starting partition: nstart < 1 and no polar-domain start\n");

  orv_free_matrix(candidates);
  return status;
}

int orvanestarts(int n, int p, int k, double **x, double **centres, int projection, int polar,
                 int nstart) {
  const char *const func = "orvanestarts";
  int *sizes = ORV_IVEC(k, kUnit, func);
  int *labels = ORV_IVEC(n, kUnit, func);
  if (sizes == nullptr || labels == nullptr) {
    orv_free(sizes);
    orv_free(labels);
    return ORV_STATUS_NOMEM;
  }
  int status = 0;
  if (k >= 2) {
    status = jumpstarters(n, p, x, k, sizes, labels, projection, polar, nstart);
  } else if (k == 1) {
    for (int i = 0; i < n; ++i) labels[i] = 0;
  }
  // Only a labelling that was made becomes centres; otherwise they stay as
  // they were.  The per-cluster dispersions are not needed for the centres,
  // and at p(p+1)/2 doubles per cluster they are not computed here.
  if (status >= 0) {
    if (initials(x, n, p, k, sizes, centres, nullptr, labels) == ORV_STATUS_NOMEM)
      status = ORV_STATUS_NOMEM;
    spherize(centres, k, p);
  }
  orv_free(labels);
  orv_free(sizes);
  return status;
}

}  // extern "C"
