// A fixed set of threads that take numbered tasks in order until none is
// left or they are told to stop.
#ifndef VELMO_RESAMPLE_WORKER_POOL_H
#define VELMO_RESAMPLE_WORKER_POOL_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace velmo_cli {

class WorkerPool {
  public:
    // Starts `threads` threads running task(0) ... task(count - 1); each
    // thread takes the next index when it is free.  `task` must not throw.
    WorkerPool(unsigned threads, size_t count, std::function<void(size_t)> task);
    // Waits for the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // No task is started after this; the running ones finish.
    void stop() { stop_.store(true); }
    bool stopping() const { return stop_.load(); }
    // Whether every thread has run out of tasks.
    bool finished() const { return idle_.load() == threads_.size(); }
    void join();

  private:
    void work();

    std::function<void(size_t)> task_;
    size_t count_;
    std::atomic<size_t> next_{0};
    std::atomic<size_t> idle_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Cores this process may run on (its CPU affinity), at least 1.
unsigned available_cores();

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_WORKER_POOL_H
