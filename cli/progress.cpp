// Progress bar and summary line.
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace velmo_cli {

// Turns frame counts and timings into text, and keeps one live line on standard error.
// ProgressBar::update() builds that line from the frames done and the steady-clock time since
// construction; StatusLine writes it and remembers whether it is on screen. The text helpers also
// serve summary_line(), which returns its string and prints nothing. Call clear() before writing
// anything else to standard error, or the new text lands on the bar's line.
int terminal_width() {
    struct winsize ws {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
}

std::string speed_text(double audio_seconds, double wall_seconds) {
    char buf[32];
    if (wall_seconds <= 0.0) return "-";
    std::snprintf(buf, sizeof buf, "%.1fx", audio_seconds / wall_seconds);
    return buf;
}

std::string clock_text(double seconds) {
    // Rounds before splitting into fields, so 59.6 becomes 60 and reads 1:00, not 0:60.
    const long total = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char buf[32];
    if (total >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
    return buf;
}

void StatusLine::draw(const std::string &line) {
    // The escape clears from the end of the new text onwards, so a shorter line leaves no remains
    // of a longer one.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void StatusLine::erase() {
    // Lets clear() be repeated, as the destructor does, and keeps escape codes out of the output
    // when no bar was drawn.
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

ProgressBar::ProgressBar(bool enabled, int64_t total_frames, uint32_t rate)
    : enabled_(enabled), total_(total_frames), rate_(rate), start_(Clock::now()), last_(start_) {}

ProgressBar::~ProgressBar() {
    clear();
}

void ProgressBar::update(uint64_t frames_done) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // last_ starts equal to start_, so the first 100 ms draw nothing, and elapsed is above zero
    // below.
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double audio = static_cast<double>(frames_done) / rate_;
    const std::string speed = speed_text(audio, elapsed) + " real time";
    std::string line;
    if (total_ > 0) {
        const double fraction =
            std::min(1.0, static_cast<double>(frames_done) / static_cast<double>(total_));
        // Assumes the average speed so far holds: 10 s spent on a fraction of 0.25 leaves 10 *
        // 0.75 / 0.25 = 30 s.
        const double left = fraction > 0 ? elapsed * (1.0 - fraction) / fraction : 0.0;
        char head[16];
        std::snprintf(head, sizeof head, "%3d%% ", static_cast<int>(fraction * 100.0));
        const std::string tail = "  " + speed + ", " + clock_text(left) + " left";
        const int width = terminal_width() - 1;
        // The 2 is for the brackets: width 79, a 5-character head and a 30-character tail leave 42
        // cells.
        const int bar =
            std::max(10, width - static_cast<int>(std::string(head).size() + tail.size() + 2));
        const int filled = static_cast<int>(fraction * bar);
        line = head + std::string("[") + std::string(static_cast<size_t>(filled), '#') +
               std::string(static_cast<size_t>(bar - filled), '.') + "]" + tail;
    } else {
        line = clock_text(audio) + " of audio, " + speed;
    }
    status_.draw(line);
}

void ProgressBar::clear() {
    status_.erase();
}

std::string summary_line(const Summary &s) {
    char buf[512];
    const double audio = static_cast<double>(s.frames_in) / s.in_rate;
    // The floor of 1e-6 s gives a run too short to measure a number for its speed instead of "-".
    std::snprintf(buf, sizeof buf,
                  "velmo-resample: %llu frames at %u Hz -> %llu frames at %u Hz, %u channel%s, "
                  "quality %d, %.2f s, %s real time",
                  static_cast<unsigned long long>(s.frames_in), s.in_rate,
                  static_cast<unsigned long long>(s.frames_out), s.out_rate, s.channels,
                  s.channels == 1 ? "" : "s", s.quality, s.seconds,
                  speed_text(audio, std::max(s.seconds, 1e-6)).c_str());
    std::string line = buf;
    if (s.delay_kept > 0)
        line += ", filter delay of " + std::to_string(s.delay_kept) + " frames kept";
    return line + clipped_text(s.clipped) + stale_removed_text(s.stale_removed);
}

std::string clipped_text(uint64_t clipped) {
    if (clipped == 0) return "";
    return ", " + std::to_string(clipped) + " sample" + (clipped == 1 ? "" : "s") + " clipped";
}

std::string stale_removed_text(uint64_t count) {
    if (count == 0) return "";
    return ", " + std::to_string(count) + " stale temporary file" + (count == 1 ? "" : "s") +
           " removed";
}

} // namespace velmo_cli
