// The counter file of the random starts: a start thrown away because it left
// a seed without members is counted in the file "random.seed" of the working
// directory, as two equal counters.
#ifndef ORVANE_SEED_COUNTER_H
#define ORVANE_SEED_COUNTER_H

namespace orv_seed_counter {

// Adds 1 to both counters of the file.  A missing file counts as two zeros;
// one that cannot be read, holds no two numbers, or cannot be written is left
// alone and the run goes on.
void count_thrown_start();

}  // namespace orv_seed_counter

#endif  // ORVANE_SEED_COUNTER_H
