// What the user sees while and after converting: a progress bar on a
// terminal's standard error, and one summary line at the end.
#ifndef VELMO_RESAMPLE_PROGRESS_H
#define VELMO_RESAMPLE_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace velmo_cli {

// A line on standard error redrawn in place, and removed before anything
// else is printed.
class StatusLine {
  public:
    void draw(const std::string &line);
    // Removes the line if it is shown.
    void erase();

  private:
    bool drawn_ = false;
};

// A one-line bar redrawn in place: percent, speed as a multiple of real time,
// time left.  Only drawn when enabled (standard error is a terminal and not
// --quiet), at most ten times a second, and only once the work has taken a
// moment, so quick conversions never show it.
class ProgressBar {
  public:
    // `total_frames` is -1 when the input's length is unknown.
    ProgressBar(bool enabled, int64_t total_frames, uint32_t rate);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void update(uint64_t frames_done);
    // Removes the bar from the terminal line.
    void clear();

  private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    StatusLine status_;
    int64_t total_;
    uint32_t rate_;
    Clock::time_point start_;
    Clock::time_point last_;
};

struct Summary {
    uint64_t frames_in;
    uint64_t frames_out;
    uint32_t in_rate;
    uint32_t out_rate;
    uint32_t channels;
    int quality;
    double seconds;
    uint64_t clipped;
    // Output frames of filter delay kept at the start (--no-trim), else 0.
    uint64_t delay_kept;
    // Temporary files of killed runs removed beside the output.
    uint64_t stale_removed;
};

// ", 2 stale temporary files removed", or "" for none.
std::string stale_removed_text(uint64_t count);

std::string summary_line(const Summary &s);

// ", 12 samples clipped", or nothing when none were.
std::string clipped_text(uint64_t clipped);

// "1:05" or "1:02:05".
std::string clock_text(double seconds);

// "12.5x": audio seconds per wall-clock second, "-" before any time passed.
std::string speed_text(double audio_seconds, double wall_seconds);

// Columns of the terminal on standard error, 80 when unknown.
int terminal_width();

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_PROGRESS_H
