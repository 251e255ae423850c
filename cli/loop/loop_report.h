// What velmo-loop reports: a line for every second of playback, gathered on
// the loop's thread without a system call, and handed through a ring with
// no lock to the thread that prints, so that a slow terminal never holds up
// the loop.
#ifndef VELMO_LOOP_REPORT_H
#define VELMO_LOOP_REPORT_H

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "loop_engine.h"

namespace velmo_loop {

// One second of playback.
struct SecondReport {
    std::uint64_t second = 0; // seconds of playback so far
    double ppm = 0.0;         // the mean correction: the drift measured
    double fill = 0.0;        // the mean fill, playback frames
    double fill_min = 0.0, fill_max = 0.0;
    double target = 0.0;
    std::uint64_t underruns = 0, overruns = 0; // since the start
};

class Reporter final : public LoopObserver {
  public:
    // The loop's side.
    void started(const LoopFacts &facts) override;
    void period(const PeriodFacts &p) override;
    void xrun(Xrun kind) override;

    // The printing side: the next second in order, if there is one.
    bool next(SecondReport &report);
    // Seconds the printing side was too slow to take.
    std::uint64_t lost() const { return lost_.load(std::memory_order_relaxed); }
    std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    std::uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }
    // The last second's drift, and the seconds of playback so far.
    double drift() const { return drift_.load(std::memory_order_relaxed); }
    std::uint64_t seconds() const { return seconds_.load(std::memory_order_relaxed); }

  private:
    static constexpr std::size_t kRing = 512;
    void publish();

    // The second being gathered (the loop's thread only).
    double target_ = 0.0;
    std::uint64_t second_frames_ = 0, frames_ = 0;
    double ppm_sum_ = 0.0, fill_sum_ = 0.0, fill_min_ = 0.0, fill_max_ = 0.0;
    std::uint64_t periods_ = 0;
    std::uint64_t second_ = 0;

    std::array<SecondReport, kRing> ring_{};
    std::atomic<std::uint64_t> head_{0}, tail_{0}; // written by the loop, by the printer
    std::atomic<std::uint64_t> lost_{0}, underruns_{0}, overruns_{0}, seconds_{0};
    std::atomic<double> drift_{0.0};
};

// "12 s: drift +100.3 ppm, fill 958 (950..967) of 960 frames, underruns 0,
// overruns 0"
std::string format_report(const SecondReport &r);

} // namespace velmo_loop

#endif // VELMO_LOOP_REPORT_H
