// The job's progress line and summary.
#include "batch_progress.h"

#include <cstdio>
#include <mutex>

#include "sndfile_support.h"
#include "progress.h"
#include "temp_files.h"

namespace velmo_cli {

// Shows the state of the job from counters that the workers update and this class only reads. One
// thread calls tick(), which alone uses last_ and so needs no lock for it, while report() may come
// from any thread; the status line and stderr are shared under stderr_mutex(). summary() only
// builds text, and its counts are final once the workers have been joined.
BatchProgress::BatchProgress(bool enabled, size_t files, const JobCounters &counters)
    : enabled_(enabled), files_(files), counters_(counters), start_(Clock::now()), last_(start_) {}

BatchProgress::~BatchProgress() {
    clear();
}

void BatchProgress::tick() {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double audio = static_cast<double>(counters_.audio_micros) * 1e-6;
    const uint64_t total = counters_.work_total;
    const uint64_t done = counters_.work_done;
    std::string line = std::to_string(counters_.files_done()) + "/" + std::to_string(files_) +
                       " files, " + clock_text(audio) + " of audio, " + speed_text(audio, elapsed) +
                       " real time";
    if (total > 0 && done > 0) {
        // The time left assumes the pace so far: 25 of 100 bytes after 10 s gives 0.25, and 10 *
        // 0.75 / 0.25 = 30 s. The cap keeps it from going negative, and the test above keeps the
        // fraction from being zero.
        const double fraction = std::min(1.0, static_cast<double>(done) / total);
        line += ", " + clock_text(elapsed * (1.0 - fraction) / fraction) + " left";
    }
    line.resize(std::min<size_t>(line.size(), static_cast<size_t>(terminal_width() - 1)));
    std::lock_guard<std::mutex> lock(stderr_mutex());
    status_.draw(line);
}

void BatchProgress::clear() {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    status_.erase();
}

void BatchProgress::report(const std::string &line) {
    // Erasing and printing share one lock, so tick() cannot draw between them. clear() would take
    // the same mutex again, hence the direct erase().
    std::lock_guard<std::mutex> lock(stderr_mutex());
    status_.erase();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string BatchProgress::summary() const {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const double audio = static_cast<double>(counters_.audio_micros) * 1e-6;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", elapsed);
    // Read once, so the test and the printed number agree.
    const size_t truncated = counters_.truncated;
    return std::to_string(counters_.converted) + " converted, " +
           (truncated > 0 ? std::to_string(truncated) + " truncated, " : std::string()) +
           std::to_string(counters_.skipped) + " skipped, " + std::to_string(counters_.failed) +
           " failed; " + clock_text(audio) + " of audio in " + seconds + ", " +
           speed_text(audio, std::max(elapsed, 1e-6)) + " real time" +
           clipped_text(counters_.clipped) + stale_removed_text(stale_temp_files_removed());
}

} // namespace velmo_cli
