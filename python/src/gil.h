// When a call releases the GIL.  Handing the GIL over costs a few
// microseconds once threads contend for it, more than a small call's work:
// releasing it around every 20 ms streaming chunk made eight threads slower
// than one.  So a call releases it only when its estimated work passes the
// crossover measured by bench/python_bench.py (--gil); below, the call runs
// with the GIL held, as the rest of the Python code around it does.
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

// Runs `f` with the GIL released when `release` says so.
template <typename F>
void run_released_if(bool release, F &&f) {
    if (!release) {
        f();
        return;
    }
    pybind11::gil_scoped_release unlocked;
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
        pybind11::gil_scoped_release unlocked;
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
