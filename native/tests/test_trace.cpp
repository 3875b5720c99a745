// What a traced fit hands to a sink: its lines and the progress of its
// descents on the calling thread, the closing report once, the best
// criterion of the kept fit; a sink that asks to stop ends the fit as an
// interrupt does, and the next fit runs whole.
#include "support/fixture.h"

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "trace.h"

using orvtest::Matrix;
using orvtest::ScratchDirTest;

namespace {

using TraceTest = ScratchDirTest;

struct Report {
  int done, total;
  double best;
  bool last;
  std::thread::id thread;
};

// Records what a fit reports; answers false from the stop_at'th progress
// report on (0: never).
struct Recorder {
  std::vector<std::string> lines;
  std::vector<Report> progress;
  int stop_at = 0;
  int calls_after_stop = 0;

  orv_trace::Sink sink() { return orv_trace::Sink{this, &Recorder::line, &Recorder::step}; }
  static bool line(void *data, const char *text) {
    static_cast<Recorder *>(data)->lines.emplace_back(text);
    return true;
  }
  static bool step(void *data, int done, int total, double best, bool last) {
    Recorder *r = static_cast<Recorder *>(data);
    if (r->stop_at > 0 && static_cast<int>(r->progress.size()) >= r->stop_at)
      ++r->calls_after_stop;
    r->progress.push_back(Report{done, total, best, last, std::this_thread::get_id()});
    return r->stop_at == 0 || static_cast<int>(r->progress.size()) < r->stop_at;
  }
};

// n noisy rows around k random directions in p coordinates, unit length.
void fill_clusters(Matrix &x, int k, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  const int n = x.rows(), p = x.cols();
  std::vector<std::vector<double>> mu(static_cast<size_t>(k), std::vector<double>(p));
  for (auto &m : mu)
    for (double &v : m) v = 2.0 * z(gen);
  for (int i = 0; i < n; ++i) {
    double ss = 0.0;
    for (int j = 0; j < p; ++j) {
      x[i][j] = mu[static_cast<size_t>(i % k)][static_cast<size_t>(j)] + z(gen);
      ss += x[i][j] * x[i][j];
    }
    for (int j = 0; j < p; ++j) x[i][j] /= std::sqrt(ss);
  }
}

struct Fit {
  int status = -99, ifault = -99, reseeded = 0;
  double criterion = NAN;
  std::vector<int> labels;
};

Fit run(Matrix &x, int k, int nstart, int rule, int threads, int level, Recorder *recorder) {
  Fit f;
  f.labels.assign(static_cast<size_t>(x.rows()), -1);
  Matrix centres(k, x.cols());
  std::vector<int> sizes(static_cast<size_t>(k));
  std::vector<double> rbar(static_cast<size_t>(k));
  orv_trace::Sink sink{};
  if (recorder != nullptr) sink = recorder->sink();
  const orv_trace::Scope scope(level, recorder != nullptr ? &sink : nullptr);
  standin::seed_uniform(7);
  f.status = orvane_fit_rule(x.ptr(), x.rows(), x.cols(), centres.ptr(), k, f.labels.data(), 100,
                             rbar.data(), sizes.data(), nstart, ORV_START_RANDOM, rule, &f.ifault,
                             &f.criterion, &f.reseeded, threads, level);
  return f;
}

TEST_F(TraceTest, ProgressReachesTheSinkOnTheCallingThreadAndClosesOnce) {
  Matrix x(3000, 12);
  fill_clusters(x, 9, 3);
  const int nstart = 24;
  for (int rule : {ORV_RULE_CRITERION, ORV_RULE_COSINE})
    for (int threads : {1, 4})
      for (int level : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "rule " << rule << ", threads " << threads
                                        << ", level " << level);
        standin::clear_printed();
        Recorder r;
        const Fit f = run(x, 9, nstart, rule, threads, level, &r);
        ASSERT_EQ(f.status, ORV_STATUS_OK);
        EXPECT_EQ(standin::printed(), "");  // everything went to the sink
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.front(), "Finished Random Starts\n");
        ASSERT_FALSE(r.progress.empty());
        int closing = 0, previous = -1;
        for (const Report &p : r.progress) {
          EXPECT_EQ(p.thread, std::this_thread::get_id());
          EXPECT_EQ(p.total, nstart);
          EXPECT_GE(p.done, previous);
          previous = p.done;
          if (p.last) ++closing;
          else EXPECT_LT(p.done, nstart);  // the full count only in the closing report
        }
        EXPECT_EQ(closing, 1);
        EXPECT_TRUE(r.progress.back().last);
        EXPECT_EQ(r.progress.back().done, nstart);
        EXPECT_EQ(r.progress.back().best, f.criterion);
        if (level == 2) {
          // a report for every descent, and a line for every start
          ASSERT_EQ(static_cast<int>(r.progress.size()), nstart);
          for (int s = 0; s < nstart; ++s) EXPECT_EQ(r.progress[static_cast<size_t>(s)].done, s + 1);
          int starts = 0;
          for (const std::string &l : r.lines) starts += l.rfind("orvane: start ", 0) == 0;
          EXPECT_EQ(starts, nstart);
        }
      }
}

TEST_F(TraceTest, QuietFitsTellNothingAndTheConsoleGetsOneClosingLine) {
  Matrix x(600, 6);
  fill_clusters(x, 4, 5);
  Recorder quiet;
  EXPECT_EQ(run(x, 4, 10, ORV_RULE_CRITERION, 3, 0, &quiet).status, ORV_STATUS_OK);
  EXPECT_TRUE(quiet.lines.empty());
  EXPECT_TRUE(quiet.progress.empty());
  for (int threads : {1, 3}) {
    standin::clear_printed();
    EXPECT_EQ(run(x, 4, 10, ORV_RULE_CRITERION, threads, 1, nullptr).status, ORV_STATUS_OK);
    const std::string out = standin::printed();
    EXPECT_EQ(orvtest::count_of(out, "orvane: descents done: 10 of 10\n"), 1u) << out;
    EXPECT_EQ(out.rfind("Finished Random Starts\n", 0), 0u) << out;
  }
}

TEST_F(TraceTest, ASinkThatAsksToStopEndsTheFitAndTheNextOneRunsWhole) {
  Matrix x(3000, 12);
  fill_clusters(x, 9, 4);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    Recorder stopper;
    stopper.stop_at = 1;
    const int status = run(x, 9, 24, ORV_RULE_CRITERION, threads, 2, &stopper).status;
    // On one thread a descent ends and the next polls.  On several, the
    // calling thread polls between the passes of its own descents, and a
    // crowded machine may hold it back until the helpers have made every
    // other one: the first report is then the last, and the fit is whole.
    const bool ended_first = stopper.progress.size() == 1 && stopper.progress[0].last;
    if (threads == 1 || !ended_first) {
      EXPECT_EQ(status, ORV_STATUS_INTERRUPTED);
    }
    EXPECT_EQ(stopper.calls_after_stop, 0);
    // the request ends with its fit: a quiet fit next runs whole, and the
    // same fit reported again
    const Fit quiet = run(x, 9, 24, ORV_RULE_CRITERION, threads, 0, nullptr);
    Recorder after;
    const Fit again = run(x, 9, 24, ORV_RULE_CRITERION, threads, 1, &after);
    EXPECT_EQ(quiet.status, ORV_STATUS_OK);
    EXPECT_EQ(again.status, ORV_STATUS_OK);
    EXPECT_EQ(again.labels, quiet.labels);
    ASSERT_FALSE(after.progress.empty());
    EXPECT_TRUE(after.progress.back().last);
  }
}

}  // namespace
