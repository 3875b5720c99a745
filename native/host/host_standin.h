// Controls of the standalone stand-in for R's entry points, for tests,
// sanitizer runs, fuzzing and benchmarks.
#ifndef ORVANE_HOST_STANDIN_H
#define ORVANE_HOST_STANDIN_H

#include <csetjmp>
#include <cstddef>
#include <string>
#include <vector>

namespace standin {

// Everything REprintf wrote since the last reset.
std::string printed();
void clear_printed();

// Allocation control: fail_allocation(n) makes the n-th allocation from now
// (1-based) fail; 0 turns failure injection off.  fail_from(n) fails the n-th
// and every later one.  Counters report allocations obtained and blocks not
// yet released through the library.  reset_allocations (and reset) set these
// counters back to zero but add the blocks still live to allocations_leaked,
// which only clear_leaked sets back to zero.
void fail_allocation(long n);
void fail_from(long n);
long allocations_made();
long allocations_live();
long allocations_leaked();
void clear_leaked();
void reset_allocations();

// The uniform stream: by default a fixed-seed generator of values strictly in
// (0, 1); set_uniform_stream makes unif_rand replay the given values (then
// fall back to the generator when they run out).  seed_uniform restarts the
// generator.
void set_uniform_stream(const std::vector<double> &values);
void seed_uniform(unsigned long long seed);
long uniform_draws();
long get_state_calls();
long put_state_calls();

// Interrupt simulation: the next R_CheckUserInterrupt / pending check sees an
// interrupt when set.
void set_interrupt_pending(bool pending);
bool interrupt_pending();
// The interrupt arrives at the n-th poll of the library from now (1-based).
void set_interrupt_after(long polls);

// Rf_error: the message of the last error, and a scope that catches it.
// Rf_error longjmps to the innermost active catch point, as R does.
std::string last_error();
bool call_catching_error(void (*fn)(void *), void *arg);

// R_alloc memory is released by this (R does it when the .C call returns).
void release_transient();

// Resets everything above to its initial state, except the leaked total.
void reset();

}  // namespace standin

#endif
