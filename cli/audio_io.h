// Reading and writing audio through libsndfile: the input (a file, standard
// input, or headerless samples), the choice of the output's container and
// sample format, and an output that appears under its name only when it is
// complete.
#ifndef VELMO_RESAMPLE_AUDIO_IO_H
#define VELMO_RESAMPLE_AUDIO_IO_H

#include <sndfile.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmo_cli {

struct RawInput;
enum class SampleFormat;

// libsndfile's own limit on channels.
constexpr uint32_t kMaxChannels = 1024;

std::string audio_library_version();

// Whether `ext` (without the dot, any case) names a container libsndfile
// writes: "wav", "flac", "aiff"...
bool is_container_extension(const std::string &ext);

// libsndfile reports a failed open in process-wide state, and the probe of an
// input points the process's standard error at /dev/null for a moment.  This
// lock is held across both, so that threads converting files at once neither
// read each other's errors nor print into the void: take it to print.
std::mutex &stderr_mutex();

// How samples are read for the resampler: formats of at most 16 bits as
// 16-bit words, the others as floats at full scale +-1.0, which the stream
// rounds to words.
enum class SamplePath { Int16, Float };

// Device and inode of an open file, to tell whether two names are one file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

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

// The output's format word: the input's container unless `type` or else the
// output name's extension names another one, and the input's sample format
// unless `requested` says otherwise.  Throws CliError when the container
// cannot hold the samples.
int choose_output_format(const AudioInput &input, const std::string &output_name,
                         const std::optional<std::string> &type,
                         std::optional<SampleFormat> requested, uint32_t out_rate);

// Human-readable names of a format word's container and sample format.
std::string container_name(int format);
std::string sample_format_description(int format);

struct OutputSettings {
    int format;
    uint32_t rate;
    uint32_t channels;
    // Frames that will be written, when known in advance; only a WAV header
    // streamed to a pipe needs it.
    int64_t frames_hint;
};

// An output file that is written under a temporary name in the output's own
// folder and renamed into place by commit(); destroyed without commit(), it
// removes the temporary file.  Standard output, devices and pipes are written
// directly.
class AudioOutput {
  public:
    AudioOutput(const std::string &name, const OutputSettings &settings, bool force,
                const FileIdentity &input_identity);
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // Writes interleaved frames of 16-bit words, converting them to the
    // output's sample format.  Throws CliError on a write failure.
    void write(const int16_t *frames, size_t count);
    // Finishes the file and puts it in place.  Throws CliError on failure, in
    // which case nothing is left under the output name.
    void commit();

  private:
    void open_output(const FileIdentity &input_identity);
    void open_direct(int fd, bool is_pipe);
    void write_stream_wav_header();
    void finish_stream_wav();
    [[noreturn]] void write_failed();
    void discard();
    void release_lock();

    std::string name_;
    OutputSettings settings_;
    bool force_;
    int fd_ = -1;
    bool own_fd_ = false;
    std::string temp_path_;
    int lock_fd_ = -1; // holds the temporary file's lock past close(fd_)
    SNDFILE *file_ = nullptr;
    bool float_samples_ = false;
    // A WAV stream on a pipe: the header is ours, libsndfile writes the samples.
    bool stream_wav_ = false;
    uint64_t stream_block_ = 0;     // bytes per frame of that stream
    int64_t stream_announced_ = -1; // frames its header announces, -1 for unknown
    uint64_t frames_written_ = 0;
    bool committed_ = false;
    std::vector<float> scratch_;
};

// Removes a temporary output when the process is interrupted (SIGINT,
// SIGTERM, SIGHUP), and makes a file-size limit a write error instead of a
// signal.  For a process writing one output at a time; one converting many
// at once blocks those signals instead and stops its workers itself.
void install_cleanup_handlers();

// The process's file-creation mask, read once: umask() can only be read by
// setting it, which is not safe while other threads create files.  Called
// first before any thread starts.
mode_t creation_mask();

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_AUDIO_IO_H
