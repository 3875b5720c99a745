// Allocation-failure sweep: every exported routine that takes scratch
// storage is run once to count its allocations, and then once more for each
// of them with exactly that allocation failing.  Each failing run must
//   - print the out-of-memory report (where the routine's allocations report),
//   - release everything it obtained (no library allocation left live),
//   - touch no storage it failed to get (the sanitizer build turns such an
//     access into a failure; the plain build would crash), and
//   - leave its outputs either as the full run made them, or in the state
//     the routine promises after a failure.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "r_glue.h"
#include "support/fixture.h"

namespace {


// Everything a call returned or wrote, flattened: the result first.
using Outcome = std::vector<double>;

// Compares exactly, with no tolerance, because a run that recovers must reproduce the full run to
// the last bit. NaN is matched to NaN by hand, since it compares unequal to itself and an output
// that is NaN in both runs would otherwise count as a difference. Outcomes of different length are
// unequal, which is how a run that returned no array is told from one that did.
bool same(const Outcome &a, const Outcome &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
  return true;
}

// The three overloads fix the layout that the acceptance predicates index into: values go on the
// end in call order, so each output starts where the previous one stopped.
void append(Outcome &o, const double *v, size_t n) { o.insert(o.end(), v, v + n); }
// Each int is widened to double, which holds every 32-bit int exactly, so labels, sizes and
// sentinels can later be compared with ==.
void append(Outcome &o, const int *v, size_t n) {
  for (size_t i = 0; i < n; ++i) o.push_back(v[i]);
}
// Goes row by row through the row pointers, so entry (i, j) lands i * cols + j places after the
// matrix's start. The NULL slot after the last row is not visited.
void append(Outcome &o, orvtest::Matrix &m) {
  for (int i = 0; i < m.rows(); ++i) append(o, m[i], static_cast<size_t>(m.cols()));
}

// Used in failure messages. std::to_string prints six decimals, so two outcomes that same() calls
// different can still look alike here.
std::string show(const Outcome &o) {
  std::string s;
  for (double v : o) s += std::to_string(v) + " ";
  return s;
}

// The range is half open and is also cut at the end of o: an empty or out-of-reach range is true.
// A predicate therefore has to get its offsets right, since a start beyond the end would pass
// without looking at anything.
bool all_equal(const Outcome &o, size_t from, size_t to, double v) {
  for (size_t i = from; i < to && i < o.size(); ++i)
    if (!(o[i] == v)) return false;
  return true;
}
// all_equal cannot do this job, because o[i] == NaN is false for every value.
bool all_nan(const Outcome &o, size_t from, size_t to) {
  for (size_t i = from; i < to && i < o.size(); ++i)
    if (!std::isnan(o[i])) return false;
  return true;
}
// Both bounds are included. The test is written as a negated conjunction so that NaN, for which
// both comparisons are false, is rejected.
bool all_in(const Outcome &o, size_t from, size_t to, double lo, double hi) {
  for (size_t i = from; i < to && i < o.size(); ++i)
    if (!(o[i] >= lo && o[i] <= hi)) return false;
  return true;
}

// Selects which check the sweep makes on the printed text of a failing run. not_all has no check
// at all, because whether a report appears then depends on which allocation was hit.
enum class Report {
  always,     // every allocation of the call goes through the reporting helpers
  own_words,  // the routine reports in words of its own ("out of memory!" still)
  not_all,    // some allocations (sorted copies, order vectors) are silent
  never       // the routine's allocations are silent by contract
};

// run is called once for the full run and once per allocation, so it must build all its inputs
// anew and hand back whatever the library gave it before returning, or the live count would blame
// the routine. failed is consulted when the outcome differs from that of the full run; a run that
// still gives the full result passes without it.
struct Case {
  const char *name;
  Report report;
  std::function<Outcome()> run;                 // fresh inputs, one call, its outcome
  std::function<bool(const Outcome &)> failed;  // acceptable outcome after a failure
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Fixtures of the data, small but large enough for every stage to run.
void directions(orvtest::Matrix &x) {
  // Rows 0 to 2 lie near the first axis, 3 to 5 near the second and 6 to 8 near the third; row 9
  // lies between them. Three clusters are thus well separated, with one row that is harder to
  // place.
  const double rows[10][3] = {{1, 0.1, 0},    {0.9, 0.2, 0.1}, {1, -0.1, 0.2},  {0, 1, 0.1},
                              {0.1, 0.9, 0},  {-0.1, 1, 0.2},  {0, 0.1, 1},     {0.2, 0, 0.9},
                              {0.1, 0.1, 1},  {0.6, 0.6, 0.5}};
  // Scales each row to unit length. The squared length has to be summed over the whole row before
  // the first division: row 0 has 1 + 0.01 = 1.01, giving about (0.995, 0.0995, 0).
  for (int i = 0; i < 10; ++i) {
    double s = 0;
    for (int j = 0; j < 3; ++j) s += rows[i][j] * rows[i][j];
    for (int j = 0; j < 3; ++j) x[i][j] = rows[i][j] / std::sqrt(s);
  }
}

// By rows of the lower triangle this is 4; 1, 3; 0.5, 0.2, 2. The full matrices written out in the
// cases below hold the same values, so packed and full routines work on the same problem.
const double kSpd3[6] = {4, 1, 3, 0.5, 0.2, 2};  // packed, positive definite

// Rows and columns of the data fixture.
constexpr int n = 10, p = 3;

// Outputs are prefilled with values such as -7, -1 and -9, so that a predicate can tell an output
// left alone from one that was written. Slot 0 holds the routine's status or result, or a constant
// 0 where the case has none to record. Nothing in the library runs while the list is built; that
// happens when run is called.
std::vector<Case> cases() {
  std::vector<Case> c;

  // ---- clustering ----
  c.push_back({"orvane", Report::always,
               [] {
                 // The nested braces pick the literal constructor, giving the three axes as
                 // starting centres, one for each group of rows in directions.
                 orvtest::Matrix x(n, p), cen{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
                 directions(x);
                 std::vector<int> ic1(n, -7), nc(3, -7);
                 std::vector<double> rbar(3, -1);
                 int ifault = -9;
                 orvane(x.ptr(), n, p, cen.ptr(), 3, ic1.data(), nc.data(), 10, &ifault, rbar.data());
                 Outcome o{static_cast<double>(ifault)};
                 append(o, ic1.data(), n);
                 append(o, nc.data(), 3);
                 append(o, rbar.data(), 3);
                 append(o, cen);
                 return o;
               },
               [](const Outcome &o) { return o[0] == ORV_IFAULT_NOMEM; }});
  // Here the failure is recognised by ifault being 4. The centres are updated in place but not
  // recorded, so the sweep compares the labels, sizes and wss.
  c.push_back({"kmeans", Report::always,
               [] {
                 orvtest::Matrix x(n, p), cen{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
                 directions(x);
                 std::vector<int> ic1(n, -7), nc(3, -7);
                 std::vector<double> wss(3, -1);
                 int ifault = -9;
                 kmeans(x.ptr(), n, p, cen.ptr(), 3, ic1.data(), nc.data(), 10, wss.data(), &ifault);
                 Outcome o{static_cast<double>(ifault)};
                 append(o, ic1.data(), n);
                 append(o, nc.data(), 3);
                 append(o, wss.data(), 3);
                 return o;
               },
               [](const Outcome &o) { return o[0] == 4; }});
  c.push_back({"hc", Report::always,
               [] {
                 orvtest::Matrix x(n, p);
                 directions(x);
                 std::vector<int> ia(n - 1, -7), ib(n - 1, -7);
                 std::vector<double> crit(n - 1, -1);
                 hc(n, p, 2, x.ptr(), ia.data(), ib.data(), crit.data());
                 // hc's outcome has a constant 0 in front, which keeps the offsets in step with
                 // the other cases. With n = 10, ia fills slots 1 to 9, ib 10 to 18 and crit 19 to
                 // 27.
                 Outcome o{0};
                 append(o, ia.data(), n - 1);
                 append(o, ib.data(), n - 1);
                 append(o, crit.data(), n - 1);
                 return o;
               },
               [](const Outcome &o) {  // the placeholder sequence: all joined to 0, heights NaN
                 // Step s must join s + 1 to 0. ib starts at slot n because it follows the leading
                 // 0 and the n - 1 entries of ia; the heights then take slots 2n - 1 up to, but
                 // not including, 3n - 2.
                 for (int s = 0; s < n - 1; ++s)
                   if (o[1 + s] != 0 || o[n + s] != s + 1) return false;
                 return all_nan(o, 2 * n - 1, 3 * n - 2);
               }});
  c.push_back({"hclassify", Report::always,
               [] {
                 orvtest::Matrix x(n, p);
                 directions(x);
                 std::vector<int> labels(n, -7);
                 hclassify(n, p, x.ptr(), 1, 3, labels.data());
                 Outcome o{0};
                 append(o, labels.data(), n);
                 return o;
               },
               // no merge sequence: one group; or the placeholder sequence of
               // hc (all joined to 0), whose last two merges are undone
               [](const Outcome &o) {
                 // The leading entry is the constant 0, the other ten are labels. In the
                 // placeholder sequence the last two merges bring in rows 8 and 9, so undoing them
                 // for three groups leaves rows 0 to 7 together as 0, with row 8 labelled 2 and
                 // row 9 labelled 1.
                 return o == Outcome{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} ||
                        o == Outcome{0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1};
               }});
  c.push_back({"initials", Report::always,
               [] {
                 orvtest::Matrix x(n, p), cen(3, p);
                 directions(x);
                 std::vector<int> labels = {0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, sizes(3, -7);
                 // Unlike the matrices of the test, this storage comes from the library, so its
                 // allocations are part of the sweep too. When it is the one that fails, initials
                 // is still called and has to answer with ORV_STATUS_NOMEM.
                 double **disp = ORV_PACKED(3, p, "test", "test");
                 const int status = initials(x.ptr(), n, p, 3, sizes.data(), cen.ptr(), disp, labels.data());
                 Outcome o{static_cast<double>(status)};
                 append(o, sizes.data(), 3);
                 append(o, cen);
                 // Has to come before the return: the sweep reads the live count right after run,
                 // and disp would show up there as a leak.
                 orv_free_matrix(disp);
                 return o;
               },
               [](const Outcome &o) { return o[0] == ORV_STATUS_NOMEM; }});

  // ---- starts and the driver ----
  c.push_back({"srswor", Report::always,
               [] {
                 std::vector<int> s(4, -7);
                 const int status = srswor(n, 4, s.data());
                 Outcome o{static_cast<double>(status)};
                 append(o, s.data(), 4);
                 // Slots 1 to 4 are the sample. The predicate asks for them to be still -7, so a
                 // failed draw may not leave a partly filled sample behind.
                 return o;
               },
               [](const Outcome &o) { return o[0] == ORV_STATUS_NOMEM && all_equal(o, 1, 5, -7); }});
  c.push_back({"rand_inits", Report::always,
               [] {
                 orvtest::Matrix x(n, p), seeds(3, p);
                 directions(x);
                 std::vector<int> labels(n, -7);
                 double best = -1;
                 const int status = rand_inits(x.ptr(), n, p, 3, seeds.ptr(), labels.data(), 3, &best);
                 // The status is followed by best, so the labels start at slot 2. After a failure
                 // the status alone is judged, and the other outputs may hold anything.
                 Outcome o{static_cast<double>(status), best};
                 append(o, labels.data(), n);
                 append(o, seeds);
                 return o;
               },
               [](const Outcome &o) { return o[0] == ORV_STATUS_NOMEM; }});
  c.push_back({"orvanestarts", Report::always,
               [] {
                 orvtest::Matrix x(n, p), cen(3, p);
                 directions(x);
                 const int status = orvanestarts(n, p, 3, x.ptr(), cen.ptr(), 0, 0, 3);
                 Outcome o{static_cast<double>(status)};
                 append(o, cen);
                 return o;
               },
               [](const Outcome &o) { return o[0] == ORV_STATUS_NOMEM; }});
  c.push_back({"jumpstarters (polar, projected)", Report::not_all,
               [] {
                 orvtest::Matrix x(n, p);
                 directions(x);
                 std::vector<int> sizes(3, -7), labels(n, -7);
                 const int status = jumpstarters(n, p, x.ptr(), 3, sizes.data(), labels.data(), 1, 1, 2);
                 Outcome o{static_cast<double>(status)};
                 append(o, labels.data(), n);
                 return o;
               },
               // the random start failed; or the polar start failed (status 1)
               // or was built with a helper's fallback (polaroid without its
               // scratch leaves an angle 0, single link without its scratch
               // gives one group), and a labelling into the k clusters stands
               [](const Outcome &o) {
                 // Three clusters are asked for, so valid labels are 0 to 2. The range check also
                 // catches a label still at -7, which would mean a reported start that never
                 // labelled every row.
                 return o[0] == ORV_STATUS_NOMEM ||
                        ((o[0] == 0 || o[0] == 1) && all_in(o, 1, o.size(), 0, 2));
               }});
  c.push_back({"run_orvane", Report::always,
               [] {
                 orvtest::Matrix x(n, p), cen(3, p);
                 directions(x);
                 std::vector<int> labels(n, -7), sizes(3, -7);
                 std::vector<double> rbar(3, -1);
                 const int status =
                     run_orvane(x.ptr(), n, p, cen.ptr(), 3, labels.data(), 10, rbar.data(), sizes.data(), 3);
                 Outcome o{static_cast<double>(status)};
                 append(o, labels.data(), n);
                 append(o, sizes.data(), 3);
                 append(o, rbar.data(), 3);
                 return o;
               },
               [](const Outcome &o) { return o[0] == ORV_STATUS_NOMEM; }});
  c.push_back({"run_orvane_fit (polar start)", Report::not_all,
               [] {
                 orvtest::Matrix x(n, p), cen(3, p);
                 directions(x);
                 std::vector<int> labels(n, -7), sizes(3, -7);
                 std::vector<double> rbar(3, -1);
                 int ifault = -9;
                 const int status = run_orvane_fit(x.ptr(), n, p, cen.ptr(), 3, labels.data(), 10,
                                                   rbar.data(), sizes.data(), 3, 0, 1, &ifault);
                 // Two codes lead this outcome: status in slot 0 and ifault in slot 1. The labels
                 // fill slots 2 to 11 and the sizes 12 to 14, hence the range 2 to 2 + n in the
                 // predicate, which leaves the sizes unchecked.
                 Outcome o{static_cast<double>(status), static_cast<double>(ifault)};
                 append(o, labels.data(), n);
                 append(o, sizes.data(), 3);
                 return o;
               },
               // as for jumpstarters, then the iteration from that start
               [](const Outcome &o) {
                 return o[0] == ORV_STATUS_NOMEM ||
                        ((o[0] == 0 || o[0] == 1) && (o[1] == 0 || o[1] == 2) &&
                         all_in(o, 2, 2 + n, 0, 2));
               }});
  c.push_back({"R_orvane_fit", Report::always,
               [] {
                 orvtest::Matrix rows(n, p);
                 directions(rows);
                 std::vector<double> x(static_cast<size_t>(n * p));
                 // R stores matrices by column, so entry (i, j) goes to j * n + i: row 2, column 1
                 // lands in x[12]. The test's own matrix is stored by rows and cannot be passed as
                 // it is.
                 for (int i = 0; i < n; ++i)
                   for (int j = 0; j < p; ++j) x[static_cast<size_t>(j * n + i)] = rows[i][j];
                 // A routine called through R's .C interface gets every argument as a pointer, so
                 // even the scalars need named variables to point at.
                 const int nn = n, pp = p, k = 3, nstart = 3, iter = 10, proj = 0, polar = 0;
                 std::vector<int> labels(n, -7), sizes(3, -7);
                 std::vector<double> centers(9, -1), rbar(3, -1);
                 int ifault = -9, status = -9;
                 R_orvane_fit(x.data(), &nn, &pp, &k, &nstart, &iter, &proj, &polar, labels.data(),
                              centers.data(), sizes.data(), rbar.data(), &ifault, &status);
                 // Plays the part of the end of the call from R, where transient storage is given
                 // back. Without it such storage would still be live when the sweep checks for
                 // leaks.
                 standin::release_transient();
                 Outcome o{static_cast<double>(status)};
                 append(o, labels.data(), n);
                 append(o, centers.data(), 9);
                 return o;
               },
               // a failed run is reported through the status; the centres
               // of R's vector are then left as they were
               [](const Outcome &o) { return o[0] == ORV_STATUS_NOMEM && all_equal(o, 1 + n, 10 + n, -1); }});
  c.push_back({"R_orvane", Report::always,
               [] {
                 orvtest::Matrix rows(n, p);
                 directions(rows);
                 std::vector<double> x(static_cast<size_t>(n * p));
                 for (int i = 0; i < n; ++i)
                   for (int j = 0; j < p; ++j) x[static_cast<size_t>(j * n + i)] = rows[i][j];
                 const int nn = n, pp = p, k = 3, nstart = 3, iter = 10;
                 std::vector<int> labels(n, -7);
                 R_orvane(x.data(), &nn, &pp, &k, &nstart, &iter, labels.data());
                 standin::release_transient();
                 // This entry point has no status argument, so the labels are the only evidence of
                 // how the call went. A mixture of -7 and real labels satisfies neither half of
                 // the predicate and fails the test.
                 Outcome o{0};
                 append(o, labels.data(), n);
                 return o;
               },
               // labels untouched, or a labelling made before the failure
               [](const Outcome &o) { return all_equal(o, 1, o.size(), -7) || all_in(o, 1, o.size(), 0, 2); }});

  // ---- the grid partition and polar coordinates ----
  c.push_back({"starts_in_polar_domain", Report::not_all,
               [] {
                 // Three points lie near (0.15, 0.15), three near (2, 2) and three near (4, 0.1);
                 // (1, 3) stands apart from them.
                 orvtest::Matrix y{{0.1, 0.2}, {0.2, 0.1}, {0.15, 0.15}, {2.0, 2.1}, {2.1, 2.0},
                                   {2.05, 2.0}, {4.0, 0.1}, {4.1, 0.2}, {4.05, 0.0}, {1.0, 3.0}};
                 std::vector<int> sizes(3, -7), labels(n, -7);
                 const int status = starts_in_polar_domain(n, 2, y.ptr(), 3, sizes.data(), labels.data());
                 Outcome o{static_cast<double>(status)};
                 append(o, labels.data(), n);
                 return o;
               },
               // no partition and the labels untouched; or, when single link or
               // k-means went without their scratch, the partition their
               // fallbacks give
               [](const Outcome &o) {
                 return (o[0] == 1 && all_equal(o, 1, o.size(), -7)) ||
                        (o[0] == 0 && all_in(o, 1, o.size(), 0, 2));
               }});
  c.push_back({"eliminulls", Report::always,
               [] {
                 // The points 0.1 and 0.2 are nearest to candidate 0 and 1.9 is nearest to
                 // candidate 2, so candidate 1 is nearest to none of them.
                 orvtest::Matrix x{{0.1}, {0.2}, {1.9}}, cand{{0}, {1}, {2}};
                 int count = 3;
                 double **kept = eliminulls(x.ptr(), 3, 1, &count, cand.ptr(), 0);
                 Outcome o{kept != nullptr ? 1.0 : 0.0, static_cast<double>(count)};
                 // The kept rows are read only if there are any: after a failure count is still 3,
                 // and without the null test the loop would go through a null pointer. The values
                 // are copied before the matrix is released.
                 for (int r = 0; kept != nullptr && r < count; ++r) o.push_back(kept[r][0]);
                 orv_free_matrix(kept);
                 return o;
               },
               [](const Outcome &o) { return o[0] == 0 && o[1] == 3; }});
  c.push_back({"get_polars_range_for_last_angl", Report::always,
               [] {
                 orvtest::Matrix y(n, p), a(n, p - 1, -1);
                 directions(y);
                 double range[2] = {-1, -1};
                 const int got = get_polars_range_for_last_angl(n, p, y.ptr(), a.ptr(), range);
                 Outcome o{static_cast<double>(got), range[0], range[1]};
                 append(o, a);
                 return o;
               },
               // no sorted copy: -1 with the range unset; or an angle that
               // polaroid could not compute left 0, and a cut of those angles
               [](const Outcome &o) {
                 // The upper bound 6.3 lies just above 2 pi, about 6.283. The lower bound 0 also
                 // rejects any angle or range entry still at its -1, so the second alternative
                 // demands that everything was written.
                 return (o[0] == -1 && o[1] == -1 && o[2] == -1) ||
                        ((o[0] == 0 || o[0] == 1) && all_in(o, 1, o.size(), 0, 6.3));
               }});
  c.push_back({"polaroid", Report::always,
               [] {
                 const double x[4] = {1, 2, -3, 4};
                 double r = -1, theta[3] = {-1, -1, -1};
                 const int got = polaroid(4, x, &r, theta);
                 Outcome o{static_cast<double>(got), r};
                 append(o, theta, 3);
                 return o;
               },
               [](const Outcome &o) { return o[0] == 1 && all_equal(o, 2, 5, 0); }});

  // ---- linear algebra ----
  c.push_back({"svdd", Report::always,
               [] {
                 // The last entry is 10, not 9, to keep the matrix of full rank: its determinant
                 // is 2 + 4 - 9 = -3, while with 9 it would be 0. u is passed but not recorded in
                 // the outcome.
                 orvtest::Matrix x{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, u(3, 3, -1), v(3, 3, -1);
                 double d[3] = {-1, -1, -1};
                 const int info = svdd(x.ptr(), 3, 3, d, u.ptr(), v.ptr());
                 Outcome o{static_cast<double>(info)};
                 append(o, d, 3);
                 append(o, v);
                 return o;
               },
               [](const Outcome &o) { return o[0] == -1 && all_equal(o, 1, o.size(), -1); }});
  c.push_back({"sphere_proj", Report::always,
               [] {
                 // y and w have p - 1 columns, one fewer than the input. Both are prefilled with
                 // -1, and a failed projection must leave both alone.
                 orvtest::Matrix x(n, p), y(n, p - 1, -1), z{{1, 0, 0}}, w(1, p - 1, -1);
                 directions(x);
                 const int got = sphere_proj(x.ptr(), y.ptr(), n, p, z.ptr(), w.ptr(), 1);
                 Outcome o{static_cast<double>(got)};
                 append(o, y);
                 append(o, w);
                 return o;
               },
               [](const Outcome &o) { return o[0] == -1 && all_equal(o, 1, o.size(), -1); }});
  // Four routines share one input, one outcome layout and one failure code. The first two take the
  // packed triangle, the other two the full matrix.
  for (int which = 0; which < 4; ++which) {
    static const char *const names[] = {"eigend", "eigens", "symeigens", "LP_sym_eigvecs"};
    // which is captured by value because run is called long after the loop has ended; a reference
    // would dangle.
    c.push_back({names[which], which == 3 ? Report::own_words : Report::always,
                 [which] {
                   // Built anew in each run, as the routines receive it through a non-const
                   // pointer and a changed matrix must not reach the next run.
                   std::vector<double> full = {4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2};
                   std::vector<double> vecs(9, -1), vals(3, -1);
                   int r = 0;
                   switch (which) {
                     case 0: r = eigend(kSpd3, vecs.data(), vals.data(), 3); break;
                     case 1: r = eigens(kSpd3, vecs.data(), vals.data(), 3); break;
                     case 2: r = symeigens(full.data(), 3, vals.data(), vecs.data()); break;
                     default: r = LP_sym_eigvecs(full.data(), 3, vals.data(), vecs.data()); break;
                   }
                   Outcome o{static_cast<double>(r)};
                   append(o, vals.data(), 3);
                   append(o, vecs.data(), 9);
                   return o;
                 },
                 [](const Outcome &o) { return o[0] == -100 && all_equal(o, 1, o.size(), -1); }});
  }
  // Both routines work in place on a, so the matrix is rebuilt in every run.
  for (int which = 0; which < 2; ++which) {
    c.push_back({which == 0 ? "matinv" : "posymatinv", Report::always,
                 [which] {
                   orvtest::Matrix a{{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 2}};
                   double det = -1;
                   const int r = which == 0 ? matinv(3, a.ptr(), &det) : posymatinv(3, a.ptr(), &det);
                   Outcome o{static_cast<double>(r), det};
                   append(o, a);
                   return o;
                 },
                 // nothing factored: a and det as they were
                 [](const Outcome &o) {
                   // Laid out like the outcome: the result 0, det still -1, then the nine entries
                   // by rows. A half-finished inverse would differ from it somewhere.
                   const Outcome before = {0, -1, 4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2};
                   return same(o, before);
                 }});
  }

  // ---- densities ----
  c.push_back({"chisqstat", Report::always,
               [] {
                 orvtest::Matrix s{{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 2}};
                 const double x[3] = {1, 2, 3}, mu[3] = {0, 1, 0};
                 double det = -1;
                 const double q = chisqstat(3, x, mu, s.ptr(), &det);
                 return Outcome{q, det};
               },
               // no statistic; det unwritten, or written by the inversion
               // when only the last step lacked its scratch
               [](const Outcome &o) {
                 // The determinant is 4 * (3 * 2 - 0.2 * 0.2) - 1 * (1 * 2 - 0.2 * 0.5) + 0.5 * (1
                 // * 0.2 - 3 * 0.5) = 23.84 - 1.9 - 0.65 = 21.29. The tolerance allows for
                 // rounding in the factorisation.
                 return std::isnan(o[0]) && (o[1] == -1 || std::fabs(o[1] - 21.29) < 1e-9);
               }});
  c.push_back({"chisqstatlt", Report::always,
               [] {
                 const double x[3] = {1, 2, 3}, mu[3] = {0, 1, 0};
                 double det = -1;
                 const double q = chisqstatlt(3, x, mu, kSpd3, &det);
                 return Outcome{q, det};
               },
               [](const Outcome &o) {
                 return std::isnan(o[0]) && (o[1] == -1 || std::fabs(o[1] - 21.29) < 1e-9);
               }});
  c.push_back({"chisqstatltinv", Report::always,
               [] {
                 const double x[3] = {1, 2, 3}, mu[3] = {0, 1, 0};
                 return Outcome{chisqstatltinv(3, x, mu, kSpd3)};
               },
               [](const Outcome &o) { return std::isnan(o[0]); }});
  c.push_back({"dlmvnorm", Report::always,
               [] {
                 const double x[3] = {1, 2, 3}, mu[3] = {0, 1, 0};
                 return Outcome{dlmvnorm(x, 3, mu, kSpd3)};
               },
               [](const Outcome &o) { return std::isnan(o[0]); }});
  c.push_back({"dlmvnorm_singular", Report::not_all,
               [] {
                 const double x[3] = {1, 2, 3}, mu[3] = {0, 1, 0};
                 return Outcome{dlmvnorm_singular(x, 3, mu, kSpd3)};
               },
               [](const Outcome &o) { return std::isnan(o[0]); }});
  c.push_back({"logdeterminant", Report::not_all,
               [] { return Outcome{logdeterminant(kSpd3, 3)}; },
               // NaN without scratch of its own; 0 with the message of a
               // failed decomposition when the decomposition lacked scratch
               [](const Outcome &o) { return std::isnan(o[0]) || o[0] == 0.0; }});
  c.push_back({"classify", Report::always,
               [] {
                 const double x[3] = {1, 2, 3};
                 // x equals the second mean while the weights and dispersions are the same, so
                 // component 1 has the higher density. That keeps the proper answer apart from 0,
                 // the answer when no component wins.
                 orvtest::Matrix mus{{0, 0, 0}, {1, 2, 3}};
                 std::vector<double> s0(kSpd3, kSpd3 + 6), s1(kSpd3, kSpd3 + 6);
                 double *sig[3] = {s0.data(), s1.data(), nullptr};
                 const double pi[2] = {0.5, 0.5};
                 return Outcome{static_cast<double>(classify(x, 3, 2, pi, mus.ptr(), sig))};
               },
               // the densities come out NaN and no component wins: the default 0
               [](const Outcome &o) { return o[0] == 0; }});

  // ---- order statistics ----
  c.push_back({"mdimsort", Report::not_all,
               [] {
                 // The first column is out of order on purpose: sorted rows would start with 1, 3,
                 // 5, so an unsorted matrix after a failure can be told from the finished one.
                 orvtest::Matrix x{{5, 10}, {1, 20}, {3, 30}};
                 mdimsort(3, 2, x.ptr(), 0);
                 Outcome o{0};
                 append(o, x);
                 return o;
               },
               [](const Outcome &o) { return same(o, Outcome{0, 5, 10, 1, 20, 3, 30}); }});
  c.push_back({"unique", Report::always,
               [] {
                 const double v[5] = {2, 1, 2, 3, 1};
                 double out[5] = {-1, -1, -1, -1, -1};
                 int count = -5;
                 unique(5, v, &count, out);
                 Outcome o{static_cast<double>(count)};
                 append(o, out, 5);
                 return o;
               },
               [](const Outcome &o) { return o[0] == 0 && all_equal(o, 1, 6, -1); }});
  c.push_back({"quantile", Report::never,
               [] {
                 const double v[4] = {4, 1, 3, 2}, probs[2] = {0.5, 0.9};
                 double q[2] = {-1, -1};
                 quantile(4, v, probs, q, 2);
                 // One run covers three routines, and entries in braces are evaluated from left to
                 // right, after quantile has filled q. A single failing allocation strikes one of
                 // the three, so the predicate asks for NaN from any one of them, not from all.
                 return Outcome{q[0], q[1], median(4, v), trimmed_mean(4, v, 0.25, 0.75)};
               },
               [](const Outcome &o) { return all_nan(o, 0, 2) || all_nan(o, 2, 3) || all_nan(o, 3, 4); }});
  c.push_back({"orderDouble", Report::never,
               [] {
                 const double v[3] = {2.5, -1, 0};
                 // The returned array belongs to the caller. It is copied into the outcome and
                 // then released, since otherwise it would count as live; a null result leaves the
                 // outcome as the single entry 0.
                 uint64_t *idx = orderDouble(v, 3);
                 Outcome o{idx != nullptr ? 1.0 : 0.0};
                 for (int i = 0; idx != nullptr && i < 3; ++i) o.push_back(static_cast<double>(idx[i]));
                 orv_free(idx);
                 return o;
               },
               [](const Outcome &o) { return o == Outcome{0}; }});
  c.push_back({"dhilbert", Report::always,
               [] {
                 double **h = dhilbert(2, 3);
                 Outcome o{h != nullptr ? 1.0 : 0.0};
                 for (int i = 0; h != nullptr && i < 2; ++i) append(o, h[i], 3);
                 orv_free_matrix(h);
                 return o;
               },
               [](const Outcome &o) { return o == Outcome{0}; }});
  c.push_back({"ar", Report::always,
               [] {
                 orvtest::Matrix r(3, 3, -1);
                 const int got = ar(r.ptr(), 3, 0.5);
                 Outcome o{static_cast<double>(got)};
                 append(o, r);
                 return o;
               },
               [](const Outcome &o) { return all_equal(o, 1, o.size(), -1); }});
  return c;
}

// The random starts write their counter file into the working directory.
class AllocSweep : public orvtest::ScratchDirTest, public ::testing::WithParamInterface<Case> {};

// The full run supplies both the reference outcome and the number of allocations. Every later run
// repeats the same call with one of them failing: if the full run made 3, run is called 4 times in
// all. Failures inside the loop are EXPECTs, so one bad allocation does not hide the others.
TEST_P(AllocSweep, EveryAllocationMayFail) {
  const Case &c = GetParam();
  // Starts the count from zero, so that total covers this call alone and the numbers 1 to total
  // name its allocations.
  standin::reset();
  const Outcome full = c.run();
  const long total = standin::allocations_made();
  // Both checks are fatal. A full run that leaks is no basis for judging the others, and with a
  // total of 0 the loop would not execute and the test would pass without having tried anything.
  ASSERT_EQ(standin::allocations_live(), 0) << "the full run leaked";
  ASSERT_GT(total, 0) << "the routine allocated nothing: no sweep";
  for (long at = 1; at <= total; ++at) {
    SCOPED_TRACE("failing allocation " + std::to_string(at) + " of " + std::to_string(total));
    // The reset comes before arming the failure, so that at counts from the start of this run. It
    // also separates the runs: storage left by one is booked as leaked, which TearDown checks, and
    // does not add to the live count of the next.
    standin::reset();
    standin::fail_allocation(at);
    const Outcome got = c.run();
    EXPECT_EQ(standin::allocations_live(), 0) << "storage left unreleased";
    const std::string printed = standin::printed();
    // This phrase is common to the helpers' report and to the routines that use their own words,
    // so its absence also serves as the check for silent routines.
    const bool reported = printed.find("out of memory!") != std::string::npos;
    if (c.report == Report::always) {
      EXPECT_TRUE(reported) << printed;
    } else if (c.report == Report::own_words) {
      // The text really contains the words __FILE__ and __LINE__: macros are not expanded inside a
      // string literal. The whole line is matched, so a change of wording in the routine has to be
      // made here too.
      EXPECT_NE(printed.find("trouble in file __FILE__, line __LINE__: out of memory!\n"),
                std::string::npos)
          << printed;
    } else if (c.report == Report::never) {
      EXPECT_FALSE(reported) << printed;
    }
    // The outcome of the full run is accepted first, for routines that can do without the failed
    // storage. What was printed is added to the message to help trace which helper gave up.
    EXPECT_TRUE(same(got, full) || c.failed(got))
        << "outputs neither those of the full run nor a failure the routine allows:\n"
        << show(got) << "\nfull run:\n" << show(full) << "\nprinted:\n" << printed;
  }
  standin::reset();
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, and names must be
// unique within the suite. "jumpstarters (polar, projected)" becomes
// "jumpstarters__polar__projected_", so two cases may not differ in punctuation alone. The cast is
// needed because isalnum is undefined for negative char values.
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  std::string s;
  for (const char *q = info.param.name; *q != '\0'; ++q)
    s += std::isalnum(static_cast<unsigned char>(*q)) ? *q : '_';
  return s;
}

// Each case becomes a test of its own, with its own scratch directory. A new routine needs no more
// than another entry in cases().
INSTANTIATE_TEST_SUITE_P(Routines, AllocSweep, ::testing::ValuesIn(cases()), case_name);

}  // namespace
