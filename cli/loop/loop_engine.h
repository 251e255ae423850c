// The loop between the two devices: captured periods converted to the
// playback rate by a velmo::Stream whose ratio the drift controller nudges
// once a period, so that the frames in flight between the two clocks stay
// at their target.
//
// The real-time path is run(): it calls alsa-lib, the stream and the
// observer, and nothing else: no allocation, no system call of its own, no
// lock.  Everything it needs is made by the constructor.
#ifndef VELMO_LOOP_ENGINE_H
#define VELMO_LOOP_ENGINE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "loop_options.h"
#include "pcm_device.h"
#include "velmodsp.hpp"

namespace velmo_loop {

// What the loop settled on with the devices.
struct LoopFacts {
    unsigned capture_rate = 0, playback_rate = 0, channels = 0;
    int quality = 0;
    std::uint64_t capture_period = 0, playback_period = 0;
    std::uint64_t capture_buffer = 0, playback_buffer = 0;
    double target = 0.0; // the fill aimed at, in playback frames
};

// One captured period through the loop.
struct PeriodFacts {
    std::uint64_t frames = 0;  // capture frames converted
    double fill = 0.0;         // frames in flight before them, in playback frames
    double ppm = 0.0;          // the drift correction set for them
    std::uint64_t written = 0; // playback frames they became
};

enum class Xrun { underrun, overrun };

// Told what the loop does, on its thread, inside the real-time path: an
// observer must not allocate, block or make system calls either.
class LoopObserver {
  public:
    virtual ~LoopObserver() = default;
    // Once, before the devices start.
    virtual void started(const LoopFacts &) {}
    // Frames of silence queued for playback: at the start and after an xrun.
    virtual void silence(std::uint64_t) {}
    // Captured frames thrown away after an xrun, to come back to the target.
    virtual void dropped(std::uint64_t) {}
    virtual void period(const PeriodFacts &) {}
    virtual void xrun(Xrun) {}
};

// How run() ended: a stop asked for, or a device (or the converter) that
// failed for good.
struct LoopEnd {
    enum class Part { capture, playback, converter };
    int error = 0;              // 0, or alsa-lib's code (negative errno)
    Part part = Part::capture;  // what failed
    const char *what = nullptr; // the call that failed
    bool ok() const { return error == 0; }
};

class Loop {
  public:
    // Opens and sets up both devices and the stream; throws LoopError.
    explicit Loop(const Options &options);

    const LoopFacts &facts() const { return facts_; }
    const PcmDevice &capture() const { return *capture_; }
    const PcmDevice &playback() const { return *playback_; }

    // Runs until `stop` is set or a device fails.
    LoopEnd run(const std::atomic<bool> &stop, LoopObserver &observer) noexcept;

  private:
    void settle_facts(const Options &o);
    void make_stream();
    void set_target(const Options &o);
    void check_latency() const;
    void warm_up();
    void apply_warm_up(double ppm);
    bool start(LoopEnd &end);
    bool step(LoopEnd &end);
    bool convert_and_play(snd_pcm_uframes_t frames, snd_pcm_sframes_t backlog, LoopEnd &end);
    bool play(const int16_t *frames, snd_pcm_uframes_t count, LoopEnd &end);
    bool recover(PcmDevice &device, int err, LoopEnd &end);
    bool resync(LoopEnd &end);
    bool queue_silence(snd_pcm_uframes_t frames, LoopEnd &end);
    double held_frames() const;
    static bool failed(LoopEnd &end, const PcmDevice &device, const char *what, int err);

    LoopFacts facts_;
    std::unique_ptr<PcmDevice> capture_, playback_;
    velmo::Stream stream_;
    velmo::DriftController controller_{0.0};
    double to_playback_ = 1.0;    // playback frames per capture frame, nominally
    double capture_period_ = 0.0; // a captured period, in playback frames
    int wait_ms_ = 0;
    int idle_waits_ = 0;
    std::vector<int16_t> in_, out_, silence_;
    std::size_t out_frames_ = 0;
    const std::atomic<bool> *stop_ = nullptr;
    LoopObserver *observer_ = nullptr;
};

} // namespace velmo_loop

#endif // VELMO_LOOP_ENGINE_H
