// Thread counts: environment counts read as OpenMP reads them, every count
// brought within the CPUs of the process and 64, small work kept on one
// thread, a child made by fork() after threaded fits fits to the end, and
// the helpers of a fit of several starts run every item of every job once.
#include "support/fixture.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers.h"
#include "threads.h"

using orvtest::fill_directions;
using orvtest::Matrix;
using orvtest::ScratchDirTest;

namespace {

// Sets an environment variable for the lifetime of the object.
class EnvSetting {
 public:
  EnvSetting(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvSetting() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

TEST(ThreadCountTest, EnvironmentCountsAreReadLikeOpenMP) {
  struct Case {
    const char *value;
    int count;
  };
  const Case cases[] = {
      {nullptr, 0},   {"", 0},          {"4", 4},          {" 3 ", 3},
      {"6,2,1", 6},   {"0", 0},         {"-2", 0},         {"two", 0},
      {"3x", 0},      {"1.5", 0},       {"+4", 0},         {"99999999999999999999", INT_MAX},
      {"2147483647", INT_MAX},          {"2147483648", INT_MAX}};
  for (const Case &c : cases)
    EXPECT_EQ(orv::parse_thread_count(c.value), c.count) << (c.value ? c.value : "(unset)");
}

// Whatever is asked, a count lies in [1, min(CPUs, OMP_THREAD_LIMIT, 64)].
TEST(ThreadCountTest, CountsAreClampedToTheUsableCpus) {
  const EnvSetting no_limit("OMP_THREAD_LIMIT", nullptr);
  const int cpus = orv::usable_cpus();
  ASSERT_GE(cpus, 1);
  const int limit = cpus < orv::kMaxThreads ? cpus : orv::kMaxThreads;
  EXPECT_EQ(orv::thread_limit(), limit);
  for (int asked : {INT_MIN, -1, 0, 1, 2, limit, limit + 1, 64, 65, 50000, 1000000, INT_MAX}) {
    const int got = orv::clamp_threads(asked);
    const int want = asked < 1 ? 1 : asked > limit ? limit : asked;
    EXPECT_EQ(got, want) << asked;
  }
  const EnvSetting two("OMP_THREAD_LIMIT", "2");
  EXPECT_EQ(orv::clamp_threads(INT_MAX), limit < 2 ? limit : 2);
  const EnvSetting junk("OMP_THREAD_LIMIT", "lots");
  EXPECT_EQ(orv::clamp_threads(INT_MAX), limit);
}

// A region gets one thread a kWorkPerThread of work, none below twice that,
// never more than asked for or the clamp allows.
TEST(ThreadCountTest, SmallWorkStaysOnOneThread) {
  const EnvSetting no_limit("OMP_THREAD_LIMIT", nullptr);
  const int limit = orv::thread_limit();
  const double grain = orv::kWorkPerThread;
  struct Case {
    int asked;
    double work;
    int want;  // before the clamp
  };
  const Case cases[] = {{8, 0.0, 1},
                        {8, grain, 1},
                        {8, 2.0 * grain - 1.0, 1},
                        {8, 2.0 * grain, 2},
                        {8, 5.5 * grain, 5},
                        {8, 1e3 * grain, 8},
                        {3, 1e3 * grain, 3},
                        {1, 1e3 * grain, 1},
                        {0, 1e3 * grain, 1},
                        {-5, 1e3 * grain, 1},
                        {1000000, 1e300, 64},
                        {INT_MAX, INFINITY, 64},
                        {8, NAN, 1}};
  for (const Case &c : cases) {
    const int want = c.want < limit ? c.want : limit;
    EXPECT_EQ(orv::region_threads(c.asked, c.work), want) << c.asked << " " << c.work;
  }
  // No work per thread: every region its clamped count.
  const double old = orv::set_work_per_thread(0.0);
  EXPECT_EQ(orv::region_threads(8, 1.0), 8 < limit ? 8 : limit);
  EXPECT_EQ(orv::region_threads(8, 0.0), 8 < limit ? 8 : limit);
  orv::set_work_per_thread(old);
  EXPECT_EQ(orv::region_threads(8, 1.0), 1);
}

// Two descents' threads post jobs of many sizes (one item, fewer items than
// a chunk, a chunk and one more, hundreds of chunks), one after another on
// the same boards, while helpers take chunks: every item of every job must
// run exactly once, on a valid slot, before share returns.  Jobs posted
// back to back keep the helpers spinning; jobs posted a few milliseconds
// apart find them asleep, to be woken by the post (and at the end by
// finish, or the helpers' threads would never be joined).
TEST(HelperPoolTest, EveryItemOfEveryJobRunsOnce) {
  constexpr int kPosters = 2, kHelpers = 3;
  struct Case {
    int jobs;
    std::chrono::milliseconds gap;  // between a poster's jobs
  };
  const Case cases[] = {{300, std::chrono::milliseconds(0)}, {40, std::chrono::milliseconds(3)}};
  const int sizes[] = {1, 31, 32, 33, 1000, 16384, 70000};
  for (const Case &c : cases) {
    orv::HelperPool pool(kPosters);
    std::atomic<int> posters_left{kPosters};
    std::atomic<long long> wrong{0};
    auto poster = [&](int board) {
      orv::HelperPool::enter(&pool, board, board);
      std::vector<std::atomic<int>> runs(70000);
      for (int job = 0; job < c.jobs; ++job) {
        const int m = sizes[(job + board) % 7];
        for (int r = 0; r < m; ++r) runs[r].store(0, std::memory_order_relaxed);
        auto f = [&](int begin, int end, int slot) {
          if (slot < 0 || slot >= kPosters + kHelpers || begin < 0 || end > m || begin > end)
            wrong.fetch_add(1);
          for (int r = begin; r < end; ++r) runs[r].fetch_add(1, std::memory_order_relaxed);
        };
        pool.share(m, f);
        for (int r = 0; r < m; ++r)
          if (runs[r].load(std::memory_order_relaxed) != 1) wrong.fetch_add(1);
        if (c.gap.count() > 0) std::this_thread::sleep_for(c.gap);
      }
      orv::HelperPool::enter(nullptr, 0, 0);
      if (posters_left.fetch_sub(1) == 1) pool.finish();
    };
    std::vector<std::thread> threads;
    for (int b = 0; b < kPosters; ++b) threads.emplace_back(poster, b);
    for (int h = 0; h < kHelpers; ++h)
      threads.emplace_back([&pool, h] { pool.help(kPosters + h, [] {}); });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << "gap " << c.gap.count() << " ms";
  }
}

TEST(ThreadCountTest, DefaultFollowsOmpNumThreadsWithinTheClamp) {
  const EnvSetting no_limit("OMP_THREAD_LIMIT", nullptr);
  const int limit = orv::thread_limit();
  {
    const EnvSetting unset("OMP_NUM_THREADS", nullptr);
    const int half = orv::usable_cpus() / 2;
    EXPECT_EQ(orv::default_threads(), orv::clamp_threads(half < 1 ? 1 : half));
  }
  struct Case {
    const char *value;
    int want;
  };
  const Case cases[] = {{"1", 1}, {"2,1", 2}, {"100000", limit}, {"junk", -1}};
  for (const Case &c : cases) {
    const EnvSetting set("OMP_NUM_THREADS", c.value);
    const int half = orv::usable_cpus() / 2;
    const int want = c.want > 0 ? (c.want < limit ? c.want : limit)
                                : orv::clamp_threads(half < 1 ? 1 : half);
    EXPECT_EQ(orv::default_threads(), want) << c.value;
  }
}

struct Outcome {
  int status = -99, ifault = -99;
  double criterion = NAN;
  std::vector<int> labels;
};

Outcome fit(Matrix &x, int k, int nstart, int start, int threads) {
  Outcome o;
  o.labels.assign(static_cast<size_t>(x.rows()), -1);
  Matrix centres(k, x.cols());
  std::vector<int> sizes(static_cast<size_t>(k));
  std::vector<double> rbar(static_cast<size_t>(k));
  int reseeded = 0;
  standin::seed_uniform(5);
  o.status = orvane_fit_rule(x.ptr(), x.rows(), x.cols(), centres.ptr(), k, o.labels.data(), 100,
                             rbar.data(), sizes.data(), nstart, start, ORV_RULE_CRITERION,
                             &o.ifault, &o.criterion, &reseeded, threads, 0);
  return o;
}

using ForkTest = ScratchDirTest;

// The parent fits on several threads (every region opened, whatever its
// work), then forks: the child sees itself forked, defaults to one thread,
// and a fit asking for threads explicitly, with every region opened, runs
// to the end with the parent's result.  A child that hangs is killed after
// a deadline and fails the test.
TEST_F(ForkTest, ChildFitsToTheEndAfterThreadedFits) {
  orv::watch_forks();
  orv::watch_forks();  // registered once
  if (orv::usable_cpus() < 2) GTEST_SKIP() << "one CPU: no team to fork";
  const double old = orv::set_work_per_thread(0.0);
  Matrix x(400, 5);
  fill_directions(x, 4, 0.8, 21);
  for (int start : {ORV_START_RANDOM, ORV_START_SPREAD}) {
    const Outcome parent = fit(x, 4, 6, start, 4);
    ASSERT_EQ(parent.status, ORV_STATUS_OK);
    EXPECT_FALSE(orv::forked_child());
    for (int child_threads : {1, 4}) {
      SCOPED_TRACE("start " + std::to_string(start) + ", child threads " +
                   std::to_string(child_threads));
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // 1: not seen as forked; 2: the default is not 1; 3: a different fit.
        int code = 0;
        if (!orv::forked_child())
          code = 1;
        else if (orv::default_threads() != 1)
          code = 2;
        else {
          const Outcome child = fit(x, 4, 6, start, child_threads);
          if (child.status != parent.status || child.labels != parent.labels ||
              child.criterion != parent.criterion)
            code = 3;
        }
        _exit(code);
      }
      int wstatus = 0;
      pid_t done = 0;
      for (int tick = 0; tick < 600 && done == 0; ++tick) {
        done = waitpid(pid, &wstatus, WNOHANG);
        if (done == 0) usleep(50000);
      }
      if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        ADD_FAILURE() << "the child's fit did not end within 30 s";
        continue;
      }
      ASSERT_TRUE(WIFEXITED(wstatus));
      EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    }
  }
  orv::set_work_per_thread(old);
}

}  // namespace
