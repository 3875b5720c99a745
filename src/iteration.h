// The Hartigan-Wong iteration, written once for every partitioning rule of
// the library: the closest-centre assignment, the optimal-transfer stage,
// the quick-transfer pass and the driver that alternates them.
//
// The bookkeeping keeps the short names of the published algorithm, which
// the exported stage routines take as arguments:
//   ic1, ic2  a row's closest and second-closest cluster
//   d         a row's cached removal value (single-move rules)
//   nc        cluster sizes
//   an1, an2  per-cluster removal and insertion bases (a rule's own terms)
//   itran     clusters changed in the last quick-transfer pass
//   live      step up to which a cluster is in the live set
//   ncp       step at which a cluster last changed
//   indx      optimal-transfer steps since the last transfer
// Steps are numbered from 1 (step s visits observation s - 1); live[] and
// ncp[] hold step numbers: a cluster is live at step s while s < live[L],
// and counts as changed in the quick pass while s < ncp[L].  The iteration
// has converged when indx reaches n.
//
// What differs between the rules is a Rule type (see rules.h) that owns the
// arithmetic of one rule over the library's arrays.  A rule is one of two
// kinds, each a named contract checked when the driver is instantiated
// (SingleMoveRule, BatchRule below), so that a rule missing a member fails
// to compile with a message that names it.  Every rule has
//
//   kBatch                      false for a single-move rule, true for a
//                               batch rule
//   assign(n, k, ic1, ic2)      closest and second-closest starting centre
//   sum_members(n, k, ic1, nc)  sizes and member sums of the labelling
//   start_cluster(l)            turn the member sums in centre l (nc[l]
//                               members) into the rule's centre and bases
//   moves(r2, d)                whether insertion value r2 beats removal d
//   transfer(i, l1, l2)         move i and bring both clusters up to date
//
// A single-move rule weighs one candidate at a time and has its removal
// values cached by the driver (in d):
//
//   removal(i, l)               value of taking observation i out of l
//   insertion(i, l)             value of putting it into l
//   improve(i, l, &r2)          true, with r2 lowered to l's insertion value,
//                               when that value is strictly below r2
//   quick_moves(i, l2, d)       the quick-transfer test of i into l2
//
// A batch rule weighs an optimal-transfer step itself, as much of it as its
// bounds leave in doubt, and forms its removal values afresh where they are
// used:
//
//   begin_pass()                an optimal-transfer pass begins
//   weighing(i, l1, l2, s, &m)  how much of step s must be weighed (a
//                               Weighing; m candidates in doubt)
//   weigh(i, l1, l2, s, what, m, &d, &best, &r2)
//                               the removal value and the best candidate
//   keep(i, l1, best, l2, what, m)
//                               after a step without a move
//   quick_step(i, s)            whether quick-transfer step s moves row i
//                               (only when one of its clusters changed in
//                               the last n steps)
//   quick_steps(i)              the quick-transfer steps from row i found
//                               ahead to move nothing (row 0 begins a
//                               quick pass); their number
//   block_end(), prepare_block(i)
//                               the row before which the rule's block of
//                               rows prepared ahead of the steps ends, and
//                               the next block prepared from row i (a rule
//                               on one thread prepares none: its block
//                               never ends)
//   quiet_steps(i, limit)       the steps from row i, at most limit, that
//                               its block prepared as moving nothing, taken
//                               (second-closest clusters and bounds
//                               written); their number
//
// Each rule's arithmetic is that of its own formulas in their own order, so
// that a rule gives the same bits whichever driver code runs it.
#ifndef ORVANE_ITERATION_H
#define ORVANE_ITERATION_H

#include <atomic>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "array.h"
#include "constants.h"
#include "host.h"
#include "orvane.h"
#include "trace.h"

namespace hw {

// Squared Euclidean distance between a and b, given up as soon as its
// partial sum reaches limit: the sums never decrease, so such a candidate
// could not come out strictly below the limit.  True, with the full sum in
// *dist, when the distance is below limit (a NaN sum never is).
inline bool sqdist_below(const double *a, const double *b, int p, double limit, double *dist) {
  double s = 0.0;
  for (int j = 0; j < p; ++j) {
    const double t = a[j] - b[j];
    s += t * t;
    if (s >= limit) return false;
  }
  *dist = s;
  return s < limit;
}

inline double sqdist(const double *a, const double *b, int p) {
  double s = 0.0;
  for (int j = 0; j < p; ++j) {
    const double t = a[j] - b[j];
    s += t * t;
  }
  return s;
}

inline double dot(const double *a, const double *b, int p) {
  double s = 0.0;
  for (int j = 0; j < p; ++j) s += a[j] * b[j];
  return s;
}

// A slot of the removal-value cache that was never written holds NaN, so
// that the value is computed where it is first needed.
inline bool never_written(double v) { return std::isnan(v); }

// How much of an optimal-transfer step a rule with bounds must weigh:
// nothing, the removal and the second-closest cluster, those and some of
// the other candidates, or every candidate.
enum class Weighing { kNothing, kPair, kSome, kEvery };

// The two contracts of a rule, as detectors of its members: each check
// names the member a rule lacks.
namespace contract {

template <class, template <class> class, class = void>
struct has : std::false_type {};
template <class R, template <class> class Member>
struct has<R, Member, std::void_t<Member<R>>> : std::true_type {};

template <class R> using batch_flag = decltype(bool{R::kBatch});
template <class R> using assign = decltype(std::declval<R &>().assign(0, 0, nullptr, nullptr));
template <class R>
using sum_members = decltype(std::declval<R &>().sum_members(0, 0, nullptr, nullptr));
template <class R> using start_cluster = decltype(std::declval<R &>().start_cluster(0));
template <class R> using moves = decltype(bool{std::declval<R &>().moves(0.0, 0.0)});
template <class R> using transfer = decltype(std::declval<R &>().transfer(0, 0, 0));

template <class R> using removal = decltype(double{std::declval<R &>().removal(0, 0)});
template <class R> using insertion = decltype(double{std::declval<R &>().insertion(0, 0)});
template <class R>
using improve = decltype(bool{std::declval<R &>().improve(0, 0, std::declval<double *>())});
template <class R>
using quick_moves = decltype(bool{std::declval<R &>().quick_moves(0, 0, 0.0)});

template <class R> using begin_pass = decltype(std::declval<R &>().begin_pass());
template <class R>
using weighing = decltype(Weighing{std::declval<R &>().weighing(0, 0, 0, 0, std::declval<int *>())});
template <class R>
using weigh = decltype(std::declval<R &>().weigh(0, 0, 0, 0, Weighing::kEvery, 0,
                                                 std::declval<double *>(), std::declval<int *>(),
                                                 std::declval<double *>()));
template <class R>
using keep = decltype(std::declval<R &>().keep(0, 0, 0, 0, Weighing::kEvery, 0));
template <class R> using quick_step = decltype(bool{std::declval<R &>().quick_step(0, 0)});
template <class R> using block_end = decltype(int{std::declval<R &>().block_end()});
template <class R> using prepare_block = decltype(std::declval<R &>().prepare_block(0));
template <class R> using quick_steps = decltype(int{std::declval<R &>().quick_steps(0)});
template <class R> using quiet_steps = decltype(int{std::declval<R &>().quiet_steps(0, 0)});

}  // namespace contract

// Members that every rule has.
template <class R>
constexpr bool common_contract() {
  static_assert(contract::has<R, contract::batch_flag>::value, "a rule needs kBatch");
  static_assert(contract::has<R, contract::assign>::value,
                "a rule needs assign(n, k, ic1, ic2)");
  static_assert(contract::has<R, contract::sum_members>::value,
                "a rule needs sum_members(n, k, ic1, nc)");
  static_assert(contract::has<R, contract::start_cluster>::value,
                "a rule needs start_cluster(l)");
  static_assert(contract::has<R, contract::moves>::value, "a rule needs moves(r2, d) -> bool");
  static_assert(contract::has<R, contract::transfer>::value,
                "a rule needs transfer(i, l1, l2)");
  return true;
}

// A single-move rule: the common members and the four that weigh one
// candidate at a time.
template <class R>
constexpr bool SingleMoveRule() {
  static_assert(common_contract<R>());
  static_assert(contract::has<R, contract::removal>::value,
                "a single-move rule needs removal(i, l) -> double");
  static_assert(contract::has<R, contract::insertion>::value,
                "a single-move rule needs insertion(i, l) -> double");
  static_assert(contract::has<R, contract::improve>::value,
                "a single-move rule needs improve(i, l, &r2) -> bool");
  static_assert(contract::has<R, contract::quick_moves>::value,
                "a single-move rule needs quick_moves(i, l2, d) -> bool");
  return true;
}

// A batch rule: the common members and those that weigh a step as far as
// its bounds leave it in doubt.
template <class R>
constexpr bool BatchRule() {
  static_assert(common_contract<R>());
  static_assert(contract::has<R, contract::begin_pass>::value, "a batch rule needs begin_pass()");
  static_assert(contract::has<R, contract::weighing>::value,
                "a batch rule needs weighing(i, l1, l2, s, &doubtful) -> Weighing");
  static_assert(contract::has<R, contract::weigh>::value,
                "a batch rule needs weigh(i, l1, l2, s, what, doubtful, &d, &best, &r2)");
  static_assert(contract::has<R, contract::keep>::value,
                "a batch rule needs keep(i, l1, best, l2, what, doubtful)");
  static_assert(contract::has<R, contract::quick_step>::value,
                "a batch rule needs quick_step(i, s) -> bool");
  static_assert(contract::has<R, contract::block_end>::value,
                "a batch rule needs block_end() -> int");
  static_assert(contract::has<R, contract::prepare_block>::value,
                "a batch rule needs prepare_block(i)");
  static_assert(contract::has<R, contract::quick_steps>::value,
                "a batch rule needs quick_steps(i) -> int");
  static_assert(contract::has<R, contract::quiet_steps>::value,
                "a batch rule needs quiet_steps(i, limit) -> int");
  return true;
}

// The contract of the rule's own kind.
template <class R>
constexpr bool RuleContract() {
  if constexpr (R::kBatch)
    return BatchRule<R>();
  else
    return SingleMoveRule<R>();
}

// The per-observation and per-cluster bookkeeping arrays.  The labels are
// ints for the exported routines; a fit of at most 256 clusters keeps them
// as bytes (Label = uint8_t), a quarter of the memory a descent holds per
// row.
template <class Label>
struct BooksOf {
  Label *ic1, *ic2;
  int *nc;
  double *an1, *an2, *d;
  int *itran, *live, *ncp;
};
using Books = BooksOf<int>;

// Scratch of one iteration: everything but the caller's labels, sizes and
// centres.  ic2 is obtained first, before the arguments are judged, so that
// a failure there leaves the labels untouched.
template <class Label>
struct IterationScratchOf {
  Scratch<Label> ic2;
  Scratch<double> an1, an2, d;
  Scratch<int> itran, live, ncp;
  int passes = 0;  // optimal-transfer passes of the last iteration run in it

  void obtain_ic2(int n, const char *unit, const char *func) {
    ic2 = Scratch<Label>(n, unit, func, __LINE__);
  }
  // The rest; false (after the out-of-memory report) when any is missing.
  // Rules that form their removal values afresh (kBatch) need no cache d.
  bool obtain_rest(int n, int k, const char *unit, const char *func, bool cache = true) {
    an1 = Scratch<double>(k, unit, func, __LINE__);
    an2 = Scratch<double>(k, unit, func, __LINE__);
    if (cache) d = Scratch<double>(n, unit, func, __LINE__);
    itran = Scratch<int>(k, unit, func, __LINE__);
    live = Scratch<int>(k, unit, func, __LINE__);
    ncp = Scratch<int>(k, unit, func, __LINE__);
    return an1 && an2 && (d || !cache) && itran && live && ncp;
  }
  bool obtain(int n, int k, const char *unit, const char *func, bool cache = true) {
    obtain_ic2(n, unit, func);
    return ic2 && obtain_rest(n, k, unit, func, cache);
  }
  BooksOf<Label> books(Label *ic1, int *nc) {
    return BooksOf<Label>{ic1, ic2.get(), nc, an1.get(), an2.get(), d.get(),
                          itran.get(), live.get(), ncp.get()};
  }
};
using IterationScratch = IterationScratchOf<int>;

// The closest (*a_out) and second-closest (*s_out) of k >= 2 centres, from
// the distances dt0 and dt1 to centres 0 and 1 and beyond(l, limit, &d),
// which gives the distance d to centre l >= 2 when it is below limit (and
// false, d not formed, when it is not): a tie between centres 0 and 1 puts
// the row with centre 1; from centre 2 on a centre replaces one of the two
// only when strictly nearer.
template <class Label, class Beyond>
void closest_two(int k, double dt0, double dt1, Beyond beyond, Label *a_out, Label *s_out) {
  int a = 0, s = 1;
  if (dt0 >= dt1) {
    a = 1;
    s = 0;
    const double t = dt0;
    dt0 = dt1;
    dt1 = t;
  }
  for (int l = 2; l < k; ++l) {
    double db;
    if (!beyond(l, dt1, &db)) continue;
    if (db < dt0) {
      s = a;
      dt1 = dt0;
      a = l;
      dt0 = db;
    } else {
      s = l;
      dt1 = db;
    }
  }
  *a_out = static_cast<Label>(a);
  *s_out = static_cast<Label>(s);
}

// Closest (ic1) and second-closest (ic2) of the k >= 2 centres for every
// row, by squared Euclidean distance (closest_two); the sum of a centre
// from 2 on is given up once it reaches the second distance.
inline void assign_two_closest(double **x, int n, int p, double **c, int k, int *ic1, int *ic2) {
  for (int i = 0; i < n; ++i) {
    const double *xi = x[i];
    double dt0 = 0.0, dt1 = 0.0;
    for (int j = 0; j < p; ++j) {
      const double a = xi[j] - c[0][j];
      const double b = xi[j] - c[1][j];
      dt0 += a * a;
      dt1 += b * b;
    }
    closest_two(
        k, dt0, dt1,
        [&](int l, double limit, double *d) { return sqdist_below(xi, c[l], p, limit, d); },
        &ic1[i], &ic2[i]);
  }
}

// Sizes nc and coordinate sums c of the k clusters that the labels ic1 give
// the n rows of x, rows added in order.
inline void sum_members(double **x, int n, int p, double **c, int k, const int *ic1, int *nc) {
  for (int l = 0; l < k; ++l) {
    nc[l] = 0;
    for (int j = 0; j < p; ++j) c[l][j] = 0.0;
  }
  for (int i = 0; i < n; ++i) {
    const int l = ic1[i];
    nc[l] += 1;
    double *cl = c[l];
    const double *xi = x[i];
    for (int j = 0; j < p; ++j) cl[j] += xi[j];
  }
}

// The optimal-transfer stage: every observation moves to the cluster of
// the live set with the lowest insertion value when that beats its removal
// value.  Returns early once indx reaches n.
template <class Rule, class Label>
void optimal_transfer(Rule &rule, int n, int k, const BooksOf<Label> &b, int *indx) {
  static_assert(RuleContract<Rule>());
  for (int l = 0; l < k; ++l)
    if (b.itran[l] == 1) b.live[l] = n + 1;
  if constexpr (Rule::kBatch) rule.begin_pass();

  for (int i = 0; i < n; ++i) {
    if constexpr (Rule::kBatch) {
      // Steps prepared ahead that keep their rows where they are are taken
      // at once, up to the first that moves a row or the step at which n
      // steps in a row have moved nothing.
      if (i >= rule.block_end()) rule.prepare_block(i);
      const int quiet = rule.quiet_steps(i, n - *indx);
      if (quiet > 0) {
        *indx += quiet;
        if (*indx == n) return;
        i += quiet - 1;
        continue;
      }
    }
    const int s = i + 1;
    *indx += 1;
    const int l1 = b.ic1[i];
    if (b.nc[l1] != 1) {
      const int second = b.ic2[i];
      int l2 = second;
      double r2 = 0.0, removal = 0.0;
      bool weighed = true;
      [[maybe_unused]] Weighing what = Weighing::kEvery;
      [[maybe_unused]] int doubtful = 0;
      if constexpr (Rule::kBatch) {
        // The rule weighs the step, as much of it as its bounds leave in
        // doubt.
        what = rule.weighing(i, l1, second, s, &doubtful);
        weighed = what != Weighing::kNothing;
        if (weighed) rule.weigh(i, l1, second, s, what, doubtful, &removal, &l2, &r2);
      } else {
        // The removal value is recomputed only when the cluster changed (or
        // it was never computed).
        if (b.ncp[l1] != 0 || never_written(b.d[i]))
          b.d[i] = rule.removal(i, l1);
        removal = b.d[i];
        r2 = rule.insertion(i, second);
        for (int l = 0; l < k; ++l) {
          if (l == l1 || l == second) continue;
          // Only clusters of the live set, unless l1 itself is live.
          if (s >= b.live[l1] && s >= b.live[l]) continue;
          if (rule.improve(i, l, &r2)) l2 = l;
        }
      }
      if (!weighed) {
        // Neither moved nor given another second-closest cluster.
      } else if (!rule.moves(r2, removal)) {
        b.ic2[i] = static_cast<Label>(l2);
        if constexpr (Rule::kBatch) rule.keep(i, l1, l2, second, what, doubtful);
      } else {
        rule.transfer(i, l1, l2);
        *indx = 0;
        b.live[l1] = b.live[l2] = n + s;
        b.ncp[l1] = b.ncp[l2] = s;
      }
    }
    if (*indx == n) return;
  }
  for (int l = 0; l < k; ++l) {
    b.itran[l] = 0;
    b.live[l] -= n;
  }
}

// One quick-transfer pass: every observation is weighed only between its
// closest and second-closest clusters, and only when one of them changed in
// the last n steps.  Returns the number of transfers it made.
template <class Rule, class Label>
int quick_transfer(Rule &rule, int n, const BooksOf<Label> &b, int *indx) {
  static_assert(RuleContract<Rule>());
  int moved = 0;
  for (int i = 0; i < n; ++i) {
    if constexpr (Rule::kBatch) {
      // Steps found ahead to move nothing are passed over at once.
      const int quiet = rule.quick_steps(i);
      if (quiet > 0) {
        i += quiet - 1;
        continue;
      }
    }
    const int s = i + 1;
    const int l1 = b.ic1[i], l2 = b.ic2[i];
    if (b.nc[l1] == 1) continue;
    if constexpr (Rule::kBatch) {
      if (!rule.quick_step(i, s)) continue;
    } else {
      if (s <= b.ncp[l1] || never_written(b.d[i]))
        b.d[i] = rule.removal(i, l1);
      if (s >= b.ncp[l1] && s >= b.ncp[l2]) continue;
      if (!rule.quick_moves(i, l2, b.d[i])) continue;
    }
    rule.transfer(i, l1, l2);
    *indx = 0;
    b.itran[l1] = b.itran[l2] = 1;
    b.ncp[l1] = b.ncp[l2] = s + n;
    ++moved;
  }
  return moved;
}

// After a quick pass that moved something: the cached removal value of a row
// visited before the last change of its own cluster in that pass (ncp[l] is
// s + n for a change at step s) describes the cluster as it was.  Such
// values are marked unwritten, so that the next stage computes them afresh
// instead of weighing a move against a stale value.
template <class Label>
void forget_stale_removals(int n, const BooksOf<Label> &b) {
  for (int i = 0; i < n; ++i) {
    const int changed = b.ncp[b.ic1[i]] - n;
    if (changed > 0 && i + 1 <= changed) b.d[i] = std::numeric_limits<double>::quiet_NaN();
  }
}

// The number of the calling thread in the current team (0 outside one).
inline int thread_index() {
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}

// Interrupt polling that is safe from any thread: only the thread that
// called into the library asks the host (R may be reached from that thread
// alone), and passes on the fit's progress and held lines there; every
// thread sees the answer through the flag.  A sink that asks to end the fit
// stops it as an interrupt does.
class InterruptPoll {
 public:
  bool pending() {
    if (on_calling_thread() && !stop_.load(std::memory_order_relaxed) &&
        (orv_interrupt_pending() || !orv_trace::poll()))
      stop_.store(true, std::memory_order_relaxed);
    return stop_.load(std::memory_order_relaxed);
  }
  bool seen() const { return stop_.load(std::memory_order_relaxed); }

 private:
  static bool on_calling_thread() {
#ifdef _OPENMP
    return omp_get_thread_num() == 0 && omp_get_level() <= 1;
#else
    return true;
#endif
  }
  std::atomic<bool> stop_{false};
};

// Fault code of a run without scratch, and the interrupt poll (none: the
// driver does not look for interrupts).
struct DriverCodes {
  int nomem;
  InterruptPoll *poll;
};

// The iteration from the k centres of the rule with scratch t obtained for
// n rows and k clusters: initial assignment (rule.assign), member sums
// (rule.sum_members), summaries, then alternating stages until no single
// move is left (n optimal-transfer steps in a row move nothing, or with
// k = 2 a quick pass moves nothing) or iter rounds are used up, which is
// reported as fault 2 for every k.  The optimal-transfer passes it made
// go to t.passes.  make_rule(books) builds the rule over
// the bookkeeping.  When assigned is true the
// labels and t.ic2 already hold the initial assignment.  Allocates nothing,
// so that it can run on any thread.
template <class Label, class MakeRule>
void hartigan_wong_in(IterationScratchOf<Label> &t, int n, int k, Label *ic1, int *nc, int iter,
                      int *ifault, InterruptPoll *poll, bool assigned, MakeRule make_rule) {
  *ifault = ORV_IFAULT_OK;
  t.passes = 0;
  const BooksOf<Label> b = t.books(ic1, nc);
  auto rule = make_rule(b);
  if (!assigned) rule.assign(n, k, ic1, t.ic2.get());
  if (t.d)
    for (int i = 0; i < n; ++i) t.d[i] = std::numeric_limits<double>::quiet_NaN();
  rule.sum_members(n, k, ic1, nc);
  for (int l = 0; l < k; ++l) {
    if (nc[l] == 0) {
      *ifault = ORV_IFAULT_EMPTY;
      return;
    }
    rule.start_cluster(l);
    b.itran[l] = 1;
    b.ncp[l] = -1;
  }

  int indx = 0;
  bool converged = false;
  for (int it = 0; it < iter; ++it) {
    if (poll != nullptr && poll->pending()) {
      *ifault = ORV_IFAULT_INTERRUPTED;
      return;
    }
    t.passes += 1;
    optimal_transfer(rule, n, k, b, &indx);
    if (indx == n) {
      converged = true;
      break;
    }
    if (poll != nullptr && poll->pending()) {
      *ifault = ORV_IFAULT_INTERRUPTED;
      return;
    }
    const int quick_moves = quick_transfer(rule, n, b, &indx);
    // With two clusters a quick pass that moves nothing has weighed every
    // move there is against the present centres: the rows it skipped were
    // weighed by the optimal-transfer steps after the last change.  A pass
    // that moved something leaves rows to weigh again.
    if (k == 2 && quick_moves == 0) {
      converged = true;
      break;
    }
    if (t.d && quick_moves > 0) forget_stale_removals(n, b);
    for (int l = 0; l < k; ++l) b.ncp[l] = 0;
  }
  if (!converged) *ifault = ORV_IFAULT_ITERLIMIT;
}

// The same, obtaining its own scratch first (ic2 before the arguments are
// judged, the rest after the initial assignment, as the exported iterations
// have always done); the passes made go to *passes when it is not null (0
// when there was no iteration).
template <class MakeRule>
void hartigan_wong(double **x, int n, int p, double **c, int k, int *ic1, int *nc, int iter,
                   int *ifault, const char *unit, const char *func, DriverCodes codes,
                   MakeRule make_rule, int *passes = nullptr) {
  if (passes != nullptr) *passes = 0;
  IterationScratch t;
  t.obtain_ic2(n, unit, func);
  if (k <= 1 || n <= k) {
    *ifault = ORV_IFAULT_BADSIZE;
    return;
  }
  if (!t.ic2) {
    *ifault = codes.nomem;
    return;
  }
  *ifault = ORV_IFAULT_OK;
  assign_two_closest(x, n, p, c, k, ic1, t.ic2.get());
  if (!t.obtain_rest(n, k, unit, func)) {
    *ifault = codes.nomem;  // the labels hold the initial assignment
    return;
  }
  hartigan_wong_in(t, n, k, ic1, nc, iter, ifault, codes.poll, true, make_rule);
  if (passes != nullptr) *passes = t.passes;
}

}  // namespace hw

#endif  // ORVANE_ITERATION_H
