// The input of a conversion, read through libsndfile: a file, standard
// input or a named pipe, or headerless samples; with what its header
// promises, and never more frames than its bytes hold.
#ifndef VELMO_RESAMPLE_AUDIO_INPUT_H
#define VELMO_RESAMPLE_AUDIO_INPUT_H

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_identity.h"

namespace velmo_cli {

struct RawInput;
class InputRelay;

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
    // Frames the header announces, or -1 when unknown (a raw stream, a stream
    // of unknown length).  The conversion counts what it reads.
    int64_t frames_hint() const { return frames_hint_; }
    // Frames the header promises, -1 when it does not say: the hint, or for
    // a file cut short the larger length its header gives, which libsndfile
    // trims to what the file holds.
    int64_t frames_promised() const { return frames_promised_; }

    // Read up to `frames` interleaved frames; return how many were read, 0 at
    // the end.  The float version gives full scale as +-1.0.
    size_t read(int16_t *buffer, size_t frames);
    size_t read(float *buffer, size_t frames);

  private:
    void open_source(const std::optional<RawInput> &raw);
    void open_sndfile(int fd, bool raw);
    void settle_lengths(bool raw);
    template <typename Sample>
    size_t read_frames(Sample *buffer, size_t frames,
                       sf_count_t (*reader)(SNDFILE *, Sample *, sf_count_t));
    size_t within_stream(size_t got);
    void check_stream_end();
    [[noreturn]] void needs_a_file(int format, const std::string &detail);
    std::string shown() const;

    std::string name_;
    int fd_ = -1;
    bool own_fd_ = false;
    bool regular_ = false;
    SNDFILE *file_ = nullptr;
    SF_INFO info_{};
    SamplePath path_ = SamplePath::Int16;
    FileIdentity identity_;
    int64_t frames_hint_ = -1;
    int64_t frames_promised_ = -1;
    // A stream (pipe, FIFO, device) is read through a relay, which tells
    // where it ended: then `held_` is what its bytes hold (-1 when libsndfile
    // cannot tell), and `bound_` the fewer of that and the promise, which
    // reading never passes.
    std::unique_ptr<InputRelay> relay_;
    uint64_t frames_read_ = 0;
    bool ended_seen_ = false;
    int64_t held_ = -1;
    int64_t bound_ = -1;
    bool end_checked_ = false;
};

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_AUDIO_INPUT_H
