// Opening and setting up one ALSA device of the loop.
#include "pcm_device.h"

#include "loop_options.h"

namespace velmo_loop {

PcmDevice::PcmDevice(const std::string &name, snd_pcm_stream_t stream, const PcmRequest &request)
    : name_(name), stream_(stream) {
    const int err = snd_pcm_open(&pcm_, name.c_str(), stream, SND_PCM_NONBLOCK);
    if (err < 0) {
        pcm_ = nullptr;
        fail("cannot open", err);
    }
    try {
        set_hw_params(request);
        set_sw_params();
    } catch (...) {
        snd_pcm_close(pcm_);
        throw;
    }
}

PcmDevice::~PcmDevice() {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
}

void PcmDevice::fail(const char *what, int err) const {
    throw LoopError(kExitFailure, std::string(capture() ? "capture" : "playback") + " device '" +
                                      name_ + "': " + what + ": " + snd_strerror(err));
}

// Interleaved 16-bit words at the nearest rate, period and buffer; no
// resampling of alsa-lib's own (a plug device converts formats and channels
// only), since converting is this program's work.
void PcmDevice::set_hw_params(const PcmRequest &request) {
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm_, hw);
    if (err < 0) fail("no configuration", err);
    if ((err = snd_pcm_hw_params_set_rate_resample(pcm_, hw, 0)) < 0) fail("rate", err);
    if ((err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        fail("interleaved read and write access", err);
    if ((err = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16)) < 0)
        fail("16-bit samples (a plughw: name converts)", err);
    if ((err = snd_pcm_hw_params_set_channels(pcm_, hw, request.channels)) < 0)
        fail((std::to_string(request.channels) + " channels").c_str(), err);
    unsigned rate = request.rate;
    if ((err = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr)) < 0) fail("rate", err);
    snd_pcm_uframes_t period = request.period;
    if ((err = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr)) < 0)
        fail("period size", err);
    snd_pcm_uframes_t buffer = period * request.periods;
    if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer)) < 0)
        fail("buffer size", err);
    if ((err = snd_pcm_hw_params(pcm_, hw)) < 0) fail("cannot set up", err);
    snd_pcm_hw_params_get_rate(hw, &rate_, nullptr);
    snd_pcm_hw_params_get_period_size(hw, &period_, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer_);
    channels_ = request.channels;
}

// Woken by whole periods; started by the loop itself, once the playback
// side holds its first frames; an xrun when the playback side runs empty or
// the capture side full.
void PcmDevice::set_sw_params() {
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    int err = snd_pcm_sw_params_current(pcm_, sw);
    snd_pcm_uframes_t boundary = 0;
    if (err >= 0) err = snd_pcm_sw_params_get_boundary(sw, &boundary);
    if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm_, sw, period_);
    if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(pcm_, sw, boundary);
    if (err >= 0) err = snd_pcm_sw_params_set_stop_threshold(pcm_, sw, buffer_);
    if (err >= 0) err = snd_pcm_sw_params(pcm_, sw);
    if (err < 0) fail("software parameters", err);
}

} // namespace velmo_loop
