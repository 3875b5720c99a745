// Fuzz target: the routines over packed symmetric matrices.
//
// pposymatinv and pposymatdet (both triangle letters), determinant,
// ltquadratic, the chi-square forms chisqstatlt and chisqstatltinv, the
// eigen-decompositions eigend and eigens, and the normal log-densities built
// on them, over orders from -1 up and matrices that are singular,
// indefinite, non-finite or of extreme scale.  Routines that only read their
// packed matrix must leave it unchanged; every array is exactly as long as
// the order asks, so a read or write outside it is caught.
#include "fuzz_input.h"

namespace {

long long packed_len(int n) { return n > 0 ? static_cast<long long>(n) * (n + 1) / 2 : 0; }

// A packed matrix: arbitrary values, or a covariance built as B B^T + a
// diagonal (so that positive definite cases are common too).
void fill_packed(fuzz::Input &in, int n, fuzz::Array<double> &s) {
  if (in.flag()) {
    for (size_t e = 0; e < s.size(); ++e) s[static_cast<long long>(e)] = in.value();
    return;
  }
  std::vector<double> b(static_cast<size_t>(n > 0 ? n * n : 0));
  for (double &v : b) v = in.range(-8, 8) / 4.0;
  const double ridge = in.value();
  for (int a = 0; a < n; ++a)
    for (int c = 0; c <= a; ++c) {
      double sum = a == c ? ridge : 0.0;
      for (int t = 0; t < n; ++t) sum += b[static_cast<size_t>(a * n + t)] * b[static_cast<size_t>(c * n + t)];
      s[orv_packed_index(a, c)] = sum;
    }
}

bool unchanged(fuzz::Array<double> &s, const std::vector<double> &before) {
  return fuzz::unchanged(s.ptr(), before.data(), s.size());
}

// Each entry reads the order first.
void inverse_and_det(fuzz::Input &in) {
  const int n = in.range(-1, 7);
  fuzz::Array<double> s(packed_len(n));
  fill_packed(in, n, s);
  const char uplo = in.flag() ? 'U' : 'L';
  double det = -1.0;
  fuzz::Array<double> a(packed_len(n)), b(packed_len(n));
  for (size_t e = 0; e < s.size(); ++e) a[static_cast<long long>(e)] = b[static_cast<long long>(e)] = s[static_cast<long long>(e)];
  fuzz::begin();
  pposymatinv(n, a.ptr(), uplo, &det);
  fuzz::end("pposymatinv");
  fuzz::begin();
  pposymatdet(n, b.ptr(), uplo);
  fuzz::end("pposymatdet");
  for (size_t e = 0; e < s.size(); ++e) a[static_cast<long long>(e)] = s[static_cast<long long>(e)];
  fuzz::begin();
  determinant(a.ptr(), n);
  fuzz::end("determinant");
}

void forms(fuzz::Input &in) {
  const int n = in.range(-1, 7);
  fuzz::Array<double> s(packed_len(n)), x(n), mu(n);
  fill_packed(in, n, s);
  for (int j = 0; j < n; ++j) {
    x[j] = in.value();
    mu[j] = in.flag() ? x[j] : in.value();
  }
  const std::vector<double> before(s.ptr(), s.ptr() + s.size());
  double det = -1.0;
  fuzz::begin();
  ltquadratic(s.ptr(), x.ptr(), n);
  fuzz::end("ltquadratic");
  if (n < 1) return;  // the chi-square forms and densities take p >= 1
  fuzz::begin();
  chisqstatlt(n, x.ptr(), mu.ptr(), s.ptr(), &det);
  fuzz::end("chisqstatlt");
  fuzz::begin();
  chisqstatltinv(n, x.ptr(), mu.ptr(), s.ptr());
  fuzz::end("chisqstatltinv");
  fuzz::begin();
  dlmvnorm(x.ptr(), n, mu.ptr(), s.ptr());
  fuzz::end("dlmvnorm");
  fuzz::begin();
  dlmvnorm_singular(x.ptr(), n, mu.ptr(), s.ptr());
  fuzz::end("dlmvnorm_singular");
  if (!unchanged(s, before)) fuzz::fail("a chi-square form or density changed its matrix");
}

void eigen(fuzz::Input &in) {
  const int n = in.range(-1, 7);
  fuzz::Array<double> s(packed_len(n));
  fill_packed(in, n, s);
  const std::vector<double> before(s.ptr(), s.ptr() + s.size());
  const long long nn = n > 0 ? static_cast<long long>(n) * n : 0;
  fuzz::Array<double> vecs(nn, -1.0), vals(n, -1.0);
  fuzz::begin();
  eigend(s.ptr(), vecs.ptr(), vals.ptr(), n);
  fuzz::end("eigend");
  fuzz::begin();
  eigens(s.ptr(), vecs.ptr(), vals.ptr(), n);
  fuzz::end("eigens");
  fuzz::begin();
  logdeterminant(s.ptr(), n);
  fuzz::end("logdeterminant");
  if (!unchanged(s, before)) fuzz::fail("an eigen-decomposition changed its packed input");
}

}  // namespace

ORVANE_FUZZ_ENTRIES(inverse_and_det, forms, eigen)
