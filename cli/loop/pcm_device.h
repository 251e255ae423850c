// One ALSA device of the loop, opened non-blocking for interleaved 16-bit
// frames at the rate, channels and period asked for or the nearest the
// device has.  Set up once, before the loop runs; afterwards every call is
// one of alsa-lib's, which is all the loop's real-time path calls.
#ifndef VELMO_LOOP_PCM_DEVICE_H
#define VELMO_LOOP_PCM_DEVICE_H

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>

namespace velmo_loop {

struct PcmRequest {
    unsigned rate;
    unsigned channels;
    snd_pcm_uframes_t period;
    unsigned periods; // buffer size in periods, at least 2
};

class PcmDevice {
  public:
    // Opens and sets up the device; throws LoopError with alsa-lib's reason.
    PcmDevice(const std::string &name, snd_pcm_stream_t stream, const PcmRequest &request);
    ~PcmDevice();
    PcmDevice(const PcmDevice &) = delete;
    PcmDevice &operator=(const PcmDevice &) = delete;

    const std::string &name() const { return name_; }
    bool capture() const { return stream_ == SND_PCM_STREAM_CAPTURE; }
    unsigned rate() const { return rate_; }
    unsigned channels() const { return channels_; }
    snd_pcm_uframes_t period() const { return period_; }
    snd_pcm_uframes_t buffer() const { return buffer_; }

    // The real-time calls: alsa-lib's, with its codes (negative errno).
    int wait(int timeout_ms) { return snd_pcm_wait(pcm_, timeout_ms); }
    int prepare() { return snd_pcm_prepare(pcm_); }
    int start() { return snd_pcm_start(pcm_); }
    int drop() { return snd_pcm_drop(pcm_); }
    snd_pcm_state_t state() { return snd_pcm_state(pcm_); }
    // After an xrun or a suspend: the device prepared again, or the error
    // that it cannot be.
    int recover(int err) { return snd_pcm_recover(pcm_, err, 1); }
    // Frames ready to read (capture) or free to write (playback), and frames
    // between the program and the converter's output (the queue of a
    // playback device, the backlog of a capture device).
    int avail_delay(snd_pcm_sframes_t &avail, snd_pcm_sframes_t &delay) {
        return snd_pcm_avail_delay(pcm_, &avail, &delay);
    }
    snd_pcm_sframes_t read(int16_t *frames, snd_pcm_uframes_t count) {
        return snd_pcm_readi(pcm_, frames, count);
    }
    snd_pcm_sframes_t write(const int16_t *frames, snd_pcm_uframes_t count) {
        return snd_pcm_writei(pcm_, frames, count);
    }

  private:
    void set_hw_params(const PcmRequest &request);
    void set_sw_params();
    [[noreturn]] void fail(const char *what, int err) const;

    std::string name_;
    snd_pcm_stream_t stream_;
    snd_pcm_t *pcm_ = nullptr;
    unsigned rate_ = 0;
    unsigned channels_ = 0;
    snd_pcm_uframes_t period_ = 0;
    snd_pcm_uframes_t buffer_ = 0;
};

} // namespace velmo_loop

#endif // VELMO_LOOP_PCM_DEVICE_H
