// What the user sees of a batch: one progress line for the whole job on a
// terminal (files done of all, audio converted, speed, time left), the line
// of each file that failed, and one summary line at the end.
#ifndef VELMO_RESAMPLE_BATCH_PROGRESS_H
#define VELMO_RESAMPLE_BATCH_PROGRESS_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "progress.h"

namespace velmo_cli {

// The job's counts, updated by every worker.  The work left is weighed in
// input bytes: cheap to know for every file before it is opened, and close
// to proportional to the time a file takes.
struct JobCounters {
    std::atomic<size_t> converted{0};
    std::atomic<size_t> truncated{0}; // converted as far as their inputs went
    std::atomic<size_t> skipped{0};
    std::atomic<size_t> failed{0};
    std::atomic<uint64_t> audio_micros{0}; // input audio converted, in microseconds
    std::atomic<uint64_t> clipped{0};      // samples clipped in the converted files
    std::atomic<uint64_t> work_done{0};    // bytes
    std::atomic<uint64_t> work_total{0};   // bytes
    size_t files_done() const { return converted + truncated + skipped + failed; }
};

class BatchProgress {
  public:
    // Draws only when `enabled` (a terminal, not --quiet).
    BatchProgress(bool enabled, size_t files, const JobCounters &counters);
    ~BatchProgress();
    BatchProgress(const BatchProgress &) = delete;
    BatchProgress &operator=(const BatchProgress &) = delete;

    // Redraws the line, at most ten times a second; called by one thread.
    void tick();
    // Prints a line of its own (a file's error) above the progress line; any
    // thread.
    void report(const std::string &line);
    void clear();
    // "61 converted, 2 skipped, 1 failed; 32:00 of audio in 4.21 s, 456x real time",
    // with ", 3 truncated" after the converted and ", 12 samples clipped" at
    // the end when there were any.
    std::string summary() const;

  private:
    using Clock = std::chrono::steady_clock;

    bool enabled_;
    size_t files_;
    const JobCounters &counters_;
    StatusLine status_; // guarded by stderr_mutex()
    Clock::time_point start_;
    Clock::time_point last_;
};

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_BATCH_PROGRESS_H
