// When a call releases the GIL, and how it takes it back.
//
// Handing the GIL over costs a few microseconds once threads contend for it,
// more than a small call's work: releasing it around every 20 ms streaming
// chunk made eight threads slower than one.  So a call releases it only when
// its estimated work passes the crossover measured by bench/python_bench.py
// (--gil); below, the call runs with the GIL held, as the rest of the Python
// code around it does.
//
// Taking the GIL back is where a thread meets the interpreter's exit: a
// daemon thread that asks for the GIL once the interpreter is finalizing is
// ended by CPython with a forced unwind, which C++ turns into
// std::terminate() when it crosses a destructor.  So every release in the
// module goes through Released, which never asks for the GIL once the exit
// has begun: such a thread parks (sleeps until the process ends), holding
// nothing the exiting thread needs.
#ifndef VELMODSP_PY_GIL_H
#define VELMODSP_PY_GIL_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>

#include "velmodsp.hpp"

namespace velmodsp_py {

// Estimated work, in nanoseconds of one core of the machine it was
// measured on, from which a call releases the GIL.
extern double g_release_ns;

// The estimated work of converting `in_samples` into `out_samples` with
// `filter`, and of building it: a fit of the library's time per output
// sample and tap (direct and interpolated tables) and per table word.
inline double conversion_ns(const velmo::FilterPlan &filter, uint64_t in_samples,
                            uint64_t out_samples) {
    const double per_tap = filter.direct ? 0.025 : 0.08;
    return static_cast<double>(out_samples) * (3.0 + per_tap * static_cast<double>(filter.taps)) +
           0.5 * static_cast<double>(in_samples);
}
inline double creation_ns(const velmo::FilterPlan &filter) {
    return 18000.0 + 40.0 * static_cast<double>(filter.table_words);
}

inline bool worth_releasing(double work_ns) {
    return work_ns >= g_release_ns;
}

// Registers the exit hook and the fork handler; called once, at import.
void install_thread_hooks(pybind11::module_ &m);

// The number of forks this process descends from: an object made in a
// parent finds it changed in the child (resampler.cpp).
uint64_t fork_generation();

// The GIL released for the object's lifetime, taken back at its end unless
// the interpreter has begun to exit (see above).
class Released {
  public:
    Released();
    ~Released();
    Released(const Released &) = delete;
    Released &operator=(const Released &) = delete;

  private:
    PyThreadState *state_;
};

// The GIL held again for the object's lifetime, inside a Released region.
class Reacquired {
  public:
    explicit Reacquired(bool released);
    ~Reacquired();
    Reacquired(const Reacquired &) = delete;
    Reacquired &operator=(const Reacquired &) = delete;

  private:
    PyThreadState *state_ = nullptr;
};

// Runs `f` with the GIL released when `release` says so.
template <typename F>
void run_released_if(bool release, F &&f) {
    if (!release) {
        f();
        return;
    }
    Released unlocked;
    f();
}

// Holds an object's lock.  A free lock is taken at once, one atomic
// operation with the GIL held; a taken one is waited for with the GIL
// released, so that its holder can finish.  The lock is never waited for
// with the GIL held, so the two cannot deadlock.
class ObjectLock {
  public:
    explicit ObjectLock(std::mutex &m) : m_(m) {
        if (m_.try_lock()) return;
        Released unlocked;
        m_.lock();
    }
    ~ObjectLock() { m_.unlock(); }
    ObjectLock(const ObjectLock &) = delete;
    ObjectLock &operator=(const ObjectLock &) = delete;

  private:
    std::mutex &m_;
};

} // namespace velmodsp_py

#endif // VELMODSP_PY_GIL_H
