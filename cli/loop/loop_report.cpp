// The report of every second of playback.
#include "loop_report.h"

#include <cinttypes>
#include <cstdio>

namespace velmo_loop {

void Reporter::started(const LoopFacts &facts) {
    target_ = facts.target;
    second_frames_ = facts.playback_rate;
}

void Reporter::period(const PeriodFacts &p) {
    if (periods_ == 0 || p.fill < fill_min_) fill_min_ = p.fill;
    if (periods_ == 0 || p.fill > fill_max_) fill_max_ = p.fill;
    ++periods_;
    ppm_sum_ += p.ppm;
    fill_sum_ += p.fill;
    frames_ += p.written;
    if (frames_ >= second_frames_) {
        frames_ -= second_frames_;
        publish();
    }
}

void Reporter::xrun(Xrun kind) {
    (kind == Xrun::underrun ? underruns_ : overruns_).fetch_add(1, std::memory_order_relaxed);
}

void Reporter::publish() {
    SecondReport r;
    r.second = ++second_;
    r.ppm = ppm_sum_ / static_cast<double>(periods_);
    r.fill = fill_sum_ / static_cast<double>(periods_);
    r.fill_min = fill_min_;
    r.fill_max = fill_max_;
    r.target = target_;
    r.underruns = underruns();
    r.overruns = overruns();
    periods_ = 0;
    ppm_sum_ = fill_sum_ = 0.0;
    drift_.store(r.ppm, std::memory_order_relaxed);
    seconds_.store(r.second, std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == kRing) {
        lost_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ring_[head % kRing] = r;
    head_.store(head + 1, std::memory_order_release);
}

bool Reporter::next(SecondReport &report) {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    report = ring_[tail % kRing];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

std::string format_report(const SecondReport &r) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "%" PRIu64 " s: drift %+.1f ppm, fill %.0f (%.0f..%.0f) of %.0f frames, "
                  "underruns %" PRIu64 ", overruns %" PRIu64,
                  r.second, r.ppm, r.fill, r.fill_min, r.fill_max, r.target, r.underruns,
                  r.overruns);
    return line;
}

} // namespace velmo_loop
