// Threads that help the descents of a fit with their blocks of rows.  The
// descents of a fit on several threads run in one parallel region, one
// descent on each of some of its threads; a thread without a descent of
// its own (there are more threads than starts, or the starts ran out)
// helps: a descent that has a block of rows to prepare posts it in chunks
// on its board, works through the chunks itself, and every helper takes
// chunks as well.  Parallel regions nested in the descents' region would
// do the same, but OpenMP starts new threads for each of them, which costs
// more than most blocks take; and a region's share of a thread that is
// not running holds up the whole region, where a chunk nobody claimed is
// taken by the poster.  Helpers with nothing to do sleep after a while
// (see help), so that an idle fit leaves the cores to others.
//
// Which thread prepares which rows never changes what is prepared, so the
// fit is the same whoever helps.
#ifndef ORVANE_HELPERS_H
#define ORVANE_HELPERS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "threads.h"

namespace orv {

class HelperPool {
 public:
  // The chunks of a posted job are claimed through one word: the job's
  // generation, its number of chunks and the next chunk to claim.
  static constexpr int kChunkBits = 20;
  static constexpr int kMaxChunks = (1 << kChunkBits) - 1;
  // The fewest items (rows, or runs of rows) of a chunk.
  static constexpr int kChunkItems = 32;

  explicit HelperPool(int boards)
      : board_count_(boards < kMaxThreads ? boards : kMaxThreads) {}

  // The pool the calling thread's descent posts on, and its board; none
  // outside a descent of such a fit.
  static HelperPool *current() { return current_; }
  static int board() { return board_; }
  // Makes the calling thread (number slot of the region) a descent's on
  // board (a pool of null: none).
  static void enter(HelperPool *pool, int board, int slot) {
    current_ = pool;
    board_ = board;
    slot_ = slot;
  }

  // Threads that may take part in a job posted now: the poster and the
  // threads helping.
  int available() const { return 1 + helping_.load(std::memory_order_relaxed); }

  // f(begin, end, slot) over the m items in chunks, on the calling thread
  // (a descent's, entered) and the helpers; slot is the number of the
  // thread that runs the chunk in the region.  Returns once every chunk
  // has run.
  template <class F>
  void share(int m, F &f) {
    Board &bd = boards_[board_];
    const int per = m / (4 * kMaxThreads) > kChunkItems ? m / (4 * kMaxThreads) : kChunkItems;
    int chunks = (m + per - 1) / per;
    if (chunks > kMaxChunks) chunks = kMaxChunks;
    bd.items = m;
    bd.chunks = chunks;
    bd.run = [](void *ctx, int begin, int end, int slot) {
      (*static_cast<F *>(ctx))(begin, end, slot);
    };
    bd.ctx = &f;
    bd.done.store(0, std::memory_order_relaxed);
    bd.generation = (bd.generation + 1) & kGenerationMask;
    bd.claim.store(pack(bd.generation, chunks, 0), std::memory_order_release);
    wake_sleepers();
    while (take_chunk(bd, slot_)) {
    }
    // The chunks left are under way on other threads; one the system has
    // held back is waited for without taking its core from it.
    for (int spins = 0; bd.done.load(std::memory_order_acquire) < chunks; ++spins) {
      if (spins < kWaitSpins)
        pause();
      else
        std::this_thread::yield();
    }
  }

  // The helping thread slot takes chunks of the jobs posted until
  // finish() is called; idle() is called between its rounds over the boards.
  // A helper that found no job for kSpinTime sleeps until one is posted
  // (or kNap passes, for idle()): spinning cores slow the ones that descend
  // (they share the chip's power and caches) through the long stretches of
  // a descent that post nothing.
  template <class Idle>
  void help(int slot, Idle idle) {
    helping_.fetch_add(1, std::memory_order_relaxed);
    int idle_rounds = 0;
    auto last_job = std::chrono::steady_clock::now();
    while (!finished_.load(std::memory_order_acquire)) {
      const std::uint64_t posted = posts_.load(std::memory_order_seq_cst);
      bool took = false;
      for (int t = 0; t < board_count_; ++t)
        while (take_chunk(boards_[t], slot)) took = true;
      if (took) {
        idle_rounds = 0;
        last_job = std::chrono::steady_clock::now();
        continue;
      }
      idle();
      pause();
      if (++idle_rounds % kSpinRounds != 0 ||
          std::chrono::steady_clock::now() - last_job < kSpinTime)
        continue;
      std::unique_lock<std::mutex> lock(sleep_mutex_);
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      const bool woken = wake_.wait_for(lock, kNap, [&] {
        return posts_.load(std::memory_order_seq_cst) != posted ||
               finished_.load(std::memory_order_acquire);
      });
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      // Woken by a post: spin again, more may follow.  A nap that ended
      // with none (for idle()) sleeps again kSpinRounds rounds later.
      if (woken) last_job = std::chrono::steady_clock::now();
    }
    helping_.fetch_sub(1, std::memory_order_relaxed);
  }
  // Every descent ended: the helpers stop.
  void finish() {
    finished_.store(true, std::memory_order_release);
    wake_sleepers();
  }

 private:
  static constexpr int kGenerationBits = 64 - 2 * kChunkBits;
  static constexpr std::uint64_t kGenerationMask = (std::uint64_t{1} << kGenerationBits) - 1;
  static constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << kChunkBits) - 1;
  // A helper looks at the clock every kSpinRounds rounds without a job and
  // sleeps once kSpinTime has passed since its last one.
  static constexpr int kSpinRounds = 64;
  // The poster yields its core after this many rounds waiting for chunks.
  static constexpr int kWaitSpins = 2000;
  static constexpr std::chrono::microseconds kSpinTime{1000};
  static constexpr std::chrono::milliseconds kNap{5};

  struct alignas(64) Board {
    std::atomic<std::uint64_t> claim{0};
    std::atomic<int> done{0};
    // Written by the poster before the claim word, read by a thread that
    // holds a chunk (the poster waits for every chunk before it posts
    // again).
    void (*run)(void *, int, int, int) = nullptr;
    void *ctx = nullptr;
    int items = 0, chunks = 0;
    std::uint64_t generation = 0;  // the poster's own count
  };

  static std::uint64_t pack(std::uint64_t generation, int chunks, int next) {
    return generation << (2 * kChunkBits) | static_cast<std::uint64_t>(chunks) << kChunkBits |
           static_cast<std::uint64_t>(next);
  }
  // Claims and runs one chunk of bd's job; false when none is left.
  static bool take_chunk(Board &bd, int slot) {
    std::uint64_t w = bd.claim.load(std::memory_order_acquire);
    for (;;) {
      const int chunks = static_cast<int>(w >> kChunkBits & kFieldMask);
      const int next = static_cast<int>(w & kFieldMask);
      if (next >= chunks) return false;
      if (bd.claim.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
        const long long m = bd.items;
        const int begin = static_cast<int>(m * next / chunks);
        const int end = static_cast<int>(m * (next + 1) / chunks);
        bd.run(bd.ctx, begin, end, slot);
        bd.done.fetch_add(1, std::memory_order_release);
        return true;
      }
    }
  }
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  // A post counted before the sleepers are read, and a sleeper counted
  // before it reads the posts (both sequentially consistent): either the
  // sleeper sees the post or the poster sees the sleeper and wakes it.
  void wake_sleepers() {
    posts_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    { const std::lock_guard<std::mutex> lock(sleep_mutex_); }
    wake_.notify_all();
  }

  Board boards_[kMaxThreads];
  const int board_count_;
  std::atomic<int> helping_{0};
  std::atomic<bool> finished_{false};
  alignas(64) std::atomic<std::uint64_t> posts_{0};
  std::atomic<int> sleepers_{0};
  std::mutex sleep_mutex_;
  std::condition_variable wake_;
  static inline thread_local HelperPool *current_ = nullptr;
  static inline thread_local int board_ = 0, slot_ = 0;
};

}  // namespace orv

#endif  // ORVANE_HELPERS_H
