// The counter of thrown-away random starts: a start thrown away because it
// left a seed without members is counted in the file "random.seed" of the
// working directory, as two equal counters, by the exported routines.  The
// fits that R's functions call count in the process's memory instead, so
// that they never create or change a file of the user's.
#ifndef ORVANE_SEED_COUNTER_H
#define ORVANE_SEED_COUNTER_H

namespace orv_seed_counter {

// Adds 1 to both counters of the file, or to the count in memory while a
// CountInMemory is alive.  A missing file counts as two zeros; one that
// cannot be read, holds no two numbers, or cannot be written is left alone
// and the run goes on.
void count_thrown_start();

// While an object of this class is alive, thrown starts are counted in
// memory, not in the file.  Made around a fit on the calling thread, where
// nothing can end the call before it is destroyed.
class CountInMemory {
 public:
  CountInMemory();
  ~CountInMemory();
  CountInMemory(const CountInMemory &) = delete;
  CountInMemory &operator=(const CountInMemory &) = delete;
};

// The starts counted in memory since the process began.
unsigned long long thrown_in_memory();

}  // namespace orv_seed_counter

#endif  // ORVANE_SEED_COUNTER_H
