// The input of a conversion, read through libsndfile: a file, standard
// input or a named pipe, or headerless samples; with what its header
// promises.
#ifndef VELMO_RESAMPLE_AUDIO_INPUT_H
#define VELMO_RESAMPLE_AUDIO_INPUT_H

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "file_identity.h"

namespace velmo_cli {

struct RawInput;

// libsndfile's own limit on channels.
constexpr uint32_t kMaxChannels = 1024;

// How samples are read for the resampler: formats of at most 16 bits as
// 16-bit words, the others as floats at full scale +-1.0, which the stream
// rounds to words.
enum class SamplePath { Int16, Float };

class AudioInput {
  public:
    // Opens `name` ("-" for standard input); as headerless samples when `raw`
    // is given.  Throws CliError with a one-line message.
    AudioInput(const std::string &name, const std::optional<RawInput> &raw);
    ~AudioInput();
    AudioInput(const AudioInput &) = delete;
    AudioInput &operator=(const AudioInput &) = delete;

    const std::string &name() const { return name_; }
    uint32_t rate() const { return static_cast<uint32_t>(info_.samplerate); }
    uint32_t channels() const { return static_cast<uint32_t>(info_.channels); }
    int format() const { return info_.format; }
    SamplePath path() const { return path_; }
    const FileIdentity &identity() const { return identity_; }
    // Frames the header announces, or -1 when unknown (a raw stream, a pipe
    // without a usable length).  The conversion counts what it reads.
    int64_t frames_hint() const { return frames_hint_; }
    // Frames the header promises, -1 when unknown: the hint, or for a WAV
    // file cut short the larger length its data chunk gives, which
    // libsndfile trims to what the file holds.
    int64_t frames_promised() const { return frames_promised_; }

    // Read up to `frames` interleaved frames; return how many were read, 0 at
    // the end.  The float version gives full scale as +-1.0.
    size_t read(int16_t *buffer, size_t frames);
    size_t read(float *buffer, size_t frames);

  private:
    void open(const std::optional<RawInput> &raw);
    void close();
    void check_read(sf_count_t got, size_t wanted);

    std::string name_;
    int fd_ = -1;
    bool own_fd_ = false;
    SNDFILE *file_ = nullptr;
    SF_INFO info_{};
    SamplePath path_ = SamplePath::Int16;
    FileIdentity identity_;
    int64_t frames_hint_ = -1;
    int64_t frames_promised_ = -1;
};

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_AUDIO_INPUT_H
