// A watch on one thread's real-time path, for the loop tests: every
// allocation it makes is counted (malloc and its kin are replaced in the
// test program),
// and every system call but waiting on a device and reading a clock is
// noted by a supervising thread, then let through (a seccomp filter on that
// thread that hands such calls to the supervisor).
#ifndef VELMO_TESTS_LOOP_RT_GUARD_H
#define VELMO_TESTS_LOOP_RT_GUARD_H

#include <cstdint>
#include <string>

namespace rt_guard {

// Whether the watch is built into this program: not under the sanitizers,
// whose runtimes allocate and call the system on their own.
bool built();

// Watches the calling thread from now on.  Returns false, and why, when the
// kernel (or an emulator) refuses the filter: allocations are counted all
// the same.
bool watch_this_thread(std::string &why);

// Ends the watch of the calling thread (its filter stays, unarmed).
void stop_counting();
// Clears the counts, for the next watched thread.
void reset();

std::uint64_t allocations();
unsigned trapped_calls();
long first_trapped_call(); // its number, or -1

} // namespace rt_guard

#endif
