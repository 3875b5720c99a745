// How many threads the library's parallel regions use.  Every region asks
// region_threads, so that no count reaches OpenMP unclamped and small work
// never pays for waking a team: a fit's bits never depend on the answer.
#ifndef ORVANE_THREADS_H
#define ORVANE_THREADS_H

namespace orv {

// No region uses more threads than this.
constexpr int kMaxThreads = 64;

// Work (in multiply-adds, roughly nanoseconds of one core) that a thread
// must be given for a region to gain from it: waking a team and meeting at
// its closing barrier costs some tens of microseconds on a busy machine.
constexpr double kWorkPerThread = 2.5e5;

// Sets the work a thread must be given (kWorkPerThread unless set; 0 gives
// every region all its threads, as tests of the threaded paths on small
// data want); returns the previous value.
double set_work_per_thread(double work);

// The CPUs the process may run on: its affinity mask where the system has
// one, else the CPUs online; at least 1.
int usable_cpus();

// The most threads a region may use: the CPUs the process may run on,
// OMP_THREAD_LIMIT (the environment's at the time of the call and the one
// OpenMP read at start-up) and kMaxThreads; at least 1.
int thread_limit();

// A requested count brought within [1, thread_limit()].
int clamp_threads(int requested);

// The threads for one parallel region of the given work on up to requested
// threads: clamp_threads(requested), fewer when the work does not give
// each thread the work per thread, and 1 below twice that (the caller then
// runs the loop on its own thread, opening no region).
int region_threads(int requested, double work);

// The default number of threads of a fit: 1 in a child made by fork() after
// the library was loaded (its parent's OpenMP threads do not exist there),
// else OMP_NUM_THREADS (its first count) when the environment sets it, else
// half the usable CPUs; then clamped.
int default_threads();

// Whether this process is a child made by fork() since watch_forks().
bool forked_child();

// Registers, once per process, the fork handlers: before a fork the
// calling thread's idle OpenMP threads are released (so that a child that
// asks for threads can start its own), and in the child later default
// counts are 1.
void watch_forks();

// A positive count read from an environment value: its first
// comma-separated entry as a whole number of at least 1; 0 when the value
// is missing or malformed.
int parse_thread_count(const char *value);

}  // namespace orv

#endif  // ORVANE_THREADS_H
