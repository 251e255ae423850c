// The worker threads.
#include "worker_pool.h"

#include <sched.h>

#include <utility>

namespace velmo_cli {

// Runs numbered tasks on threads that start at once and draw their indices from one shared atomic
// counter until it passes the count or a stop is requested.
WorkerPool::WorkerPool(unsigned threads, size_t count, std::function<void(size_t)> task)
    : task_(std::move(task)), count_(count) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    join();
}

void WorkerPool::join() {
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
}

void WorkerPool::work() {
    while (!stop_.load()) {
        // The atomic increment gives each index to one thread only.
        const size_t i = next_.fetch_add(1);
        if (i >= count_) break;
        task_(i);
    }
    // Reached after stop() too, so finished() also becomes true for a stopped pool.
    idle_.fetch_add(1);
}

unsigned available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

} // namespace velmo_cli
