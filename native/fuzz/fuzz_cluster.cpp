// Fuzz target: the clustering entry points, the driver and the iteration.
//
// Two kinds of call.  Calls shaped as the R layer makes them (finite rows of
// unit length, 1 <= k < n, nstart >= 1, iter >= 0) must also give sound
// results: a known status, labels in 0..k-1 and sizes that add up to n.
// Raw calls take any sizes and numbers, including zero, negative and huge
// ones, and must only stay inside their storage and release it.
#include "fuzz_input.h"

#include "r_glue.h"

namespace {

// Row i of x scaled to unit length; a zero or non-finite row becomes a unit vector.
void unit_rows(fuzz::Matrix &x) {
  for (int i = 0; i < x.rows(); ++i) {
    double s = 0.0;
    bool finite = true;
    for (int j = 0; j < x.cols(); ++j) {
      if (!std::isfinite(x[i][j])) finite = false;
      else x[i][j] = std::fmod(x[i][j], 1e6);  // keep the squares finite
    }
    for (int j = 0; j < x.cols(); ++j) s += x[i][j] * x[i][j];
    if (!finite || !(s > 1e-200)) {
      for (int j = 0; j < x.cols(); ++j) x[i][j] = j == 0 ? 1.0 : 0.0;
      continue;
    }
    const double len = std::sqrt(s);
    for (int j = 0; j < x.cols(); ++j) x[i][j] /= len;
  }
}

// The fit entry as orvane() calls it: column-major unit rows.
void fit_entry(fuzz::Input &in, bool as_from_r) {
  int n, p, k, nstart, iter;
  if (as_from_r) {
    n = in.range(2, 24);
    p = in.range(1, 6);
    k = in.range(1, n - 1);
    nstart = in.range(1, 4);
    iter = in.range(0, 20);
  } else {
    n = in.range(-2, 24);
    p = in.range(-1, 6);
    k = in.flag() ? in.range(-2, 30) : in.range(-2, n + 2);
    nstart = in.range(-1, 4);
    iter = in.range(-2, 20);
  }
  const int projection = in.flag(), polar = in.flag();
  fuzz::Matrix rows(n, p);
  rows.fill(in);
  if (as_from_r) unit_rows(rows);
  const int nn = n > 0 ? n : 0, pp = p > 0 ? p : 0, kk = k > 0 ? k : 0;
  fuzz::Array<double> x(static_cast<long long>(nn) * pp);
  for (int i = 0; i < nn; ++i)
    for (int j = 0; j < pp; ++j) x[static_cast<long long>(j) * nn + i] = rows[i][j];
  fuzz::Array<int> labels(nn, -7), sizes(kk, -7);
  fuzz::Array<double> centers(static_cast<long long>(kk) * pp), rbar(kk);
  int ifault = -9, status = -9;
  fuzz::begin();
  R_orvane_fit(x.ptr(), &n, &p, &k, &nstart, &iter, &projection, &polar, labels.ptr(),
               centers.ptr(), sizes.ptr(), rbar.ptr(), &ifault, &status);
  fuzz::end("R_orvane_fit");
  for (int i = 0; i < nn; ++i)
    for (int j = 0; j < pp; ++j)
      if (!fuzz::same_value(x[static_cast<long long>(j) * nn + i], rows[i][j]))
        fuzz::fail("R_orvane_fit changed its data");
  if (!as_from_r) return;
  if (status != 0 && status != 1 && status != ORV_STATUS_NOSEEDS)
    fuzz::fail("unexpected status from R_orvane_fit");
  if (status < 0) return;
  if (k == 1) {
    if (ifault != 0) fuzz::fail("k = 1 gave a fault code");
    fuzz::check_partition(labels.ptr(), n, k, sizes.ptr(), "R_orvane_fit (k = 1)");
    return;
  }
  if (ifault == 0 || ifault == 2) fuzz::check_partition(labels.ptr(), n, k, sizes.ptr(), "R_orvane_fit");
  else if (ifault != 1) fuzz::fail("unexpected fault code from R_orvane_fit");
}

// The labels-only entry.
void label_entry(fuzz::Input &in) {
  int n = in.range(-2, 20), p = in.range(-1, 5), k = in.range(-2, 8);
  int nstart = in.range(-1, 3), iter = in.range(-1, 10);
  fuzz::Matrix rows(n, p);
  rows.fill(in);
  const int nn = n > 0 ? n : 0, pp = p > 0 ? p : 0;
  fuzz::Array<double> x(static_cast<long long>(nn) * pp);
  for (int i = 0; i < nn; ++i)
    for (int j = 0; j < pp; ++j) x[static_cast<long long>(j) * nn + i] = rows[i][j];
  fuzz::Array<int> labels(nn, -7);
  fuzz::begin();
  R_orvane(x.ptr(), &n, &p, &k, &nstart, &iter, labels.ptr());
  fuzz::end("R_orvane");
}

// The driver on a row-pointer matrix, any sizes.
void driver(fuzz::Input &in) {
  const int n = in.range(-2, 20), p = in.range(-1, 5), k = in.range(-2, 8);
  const int nstart = in.range(-1, 3), iter = in.range(-1, 10);
  const bool fit = in.flag();
  const int projection = in.flag(), polar = in.flag();
  fuzz::Matrix x(n, p), centres(k, p);
  x.fill(in);
  fuzz::Array<int> labels(n, -7), sizes(k, -7);
  fuzz::Array<double> rbar(k);
  int ifault = -9;
  fuzz::begin();
  if (fit)
    run_orvane_fit(x.ptr(), n, p, centres.ptr(), k, labels.ptr(), iter, rbar.ptr(), sizes.ptr(),
                   nstart, projection, polar, &ifault);
  else
    run_orvane(x.ptr(), n, p, centres.ptr(), k, labels.ptr(), iter, rbar.ptr(), sizes.ptr(),
               nstart);
  fuzz::end(fit ? "run_orvane_fit" : "run_orvane");
}

// The iteration from centres of the input's choosing (not necessarily of
// unit length, possibly equal or non-finite).
void iteration(fuzz::Input &in) {
  const int n = in.range(-1, 24), p = in.range(0, 5), k = in.range(-1, 9);
  const int iter = in.range(-1, 12);
  fuzz::Matrix x(n, p), c(k, p);
  x.fill(in);
  c.fill(in);
  if (in.flag()) unit_rows(x);
  if (in.flag()) unit_rows(c);
  fuzz::Array<int> labels(n, -7), sizes(k, -7);
  fuzz::Array<double> rbar(k);
  int ifault = -9;
  fuzz::begin();
  orvane(x.ptr(), n, p, c.ptr(), k, labels.ptr(), sizes.ptr(), iter, &ifault, rbar.ptr());
  fuzz::end("orvane");
  if (ifault == 3) {
    fuzz::check_untouched(labels, -7, "orvane wrote labels with fault 3");
    return;
  }
  if (ifault == 0 || ifault == 2 || ifault == 1) fuzz::check_labels_in_range(labels.ptr(), n, k, "orvane");
  if (ifault == 0 || ifault == 2) fuzz::check_partition(labels.ptr(), n, k, sizes.ptr(), "orvane");
}

}  // namespace

ORVANE_FUZZ_IN_SCRATCH_DIR()
ORVANE_FUZZ_ENTRIES([](fuzz::Input &in) { fit_entry(in, true); },
                    [](fuzz::Input &in) { fit_entry(in, false); }, label_entry, driver, iteration)
