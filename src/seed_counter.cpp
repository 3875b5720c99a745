// The counter file of the random starts (see seed_counter.h).
#include "seed_counter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char *const kCounterFile = "random.seed";

// Nesting depth of CountInMemory, and the count kept while it is positive.
std::atomic<int> memory_depth{0};
std::atomic<unsigned long long> memory_count{0};

// Writes the two counters into the counter file.  The text goes to a
// temporary file in the same directory that is then renamed over the old
// one, so that no reader ever sees a half-written file.
void write_counters(unsigned a, unsigned b) {
#ifdef _WIN32
  std::FILE *f = std::fopen(kCounterFile, "w");
  if (f == nullptr) return;
  std::fprintf(f, "%d %d\n", static_cast<int>(a), static_cast<int>(b));
  std::fclose(f);
#else
  char tmp[] = "random.seed.XXXXXX";
  const int fd = mkstemp(tmp);
  if (fd < 0) return;
  struct stat st;
  const mode_t mode = stat(kCounterFile, &st) == 0 ? (st.st_mode & 0777) : 0644;
  fchmod(fd, mode);
  std::FILE *f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    unlink(tmp);
    return;
  }
  const int written = std::fprintf(f, "%d %d\n", static_cast<int>(a), static_cast<int>(b));
  const int closed = std::fclose(f);
  if (written < 0 || closed != 0 || std::rename(tmp, kCounterFile) != 0) unlink(tmp);
#endif
}

}  // namespace

namespace orv_seed_counter {

CountInMemory::CountInMemory() { memory_depth.fetch_add(1); }
CountInMemory::~CountInMemory() { memory_depth.fetch_sub(1); }

unsigned long long thrown_in_memory() { return memory_count.load(); }

void count_thrown_start() {
  if (memory_depth.load() > 0) {
    memory_count.fetch_add(1);
    return;
  }
  unsigned a = 0, b = 0;
  std::FILE *f = std::fopen(kCounterFile, "r");
  if (f != nullptr) {
    const int got = std::fscanf(f, "%u %u", &a, &b);
    std::fclose(f);
    if (got != 2) return;
#ifndef _WIN32
    if (access(kCounterFile, W_OK) != 0) return;
#endif
  } else if (errno != ENOENT) {
    return;
  }
  write_counters(a + 1, b + 1);
}

}  // namespace orv_seed_counter
