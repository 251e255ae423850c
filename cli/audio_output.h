// The output of a conversion, written through libsndfile: complete or
// absent, and never a file the converter could not read back.
#ifndef VELMO_RESAMPLE_AUDIO_OUTPUT_H
#define VELMO_RESAMPLE_AUDIO_OUTPUT_H

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_identity.h"
#include "output_target.h"

namespace velmo_cli {

struct OutputSettings {
    int format;
    uint32_t rate;
    uint32_t channels;
    // Frames that will be written, when known in advance; only a WAV header
    // streamed to a pipe needs it.
    int64_t frames_hint;
};

// An output file is written under a temporary name in its own folder (or
// its link's target's) and renamed into place by commit(), once it reads
// back with the rate, the channels and the length written; destroyed
// without commit(), the output removes the temporary file.  Standard
// output, named pipes and (with --force) devices are written directly.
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
    void open_target(const OutputTarget &target);
    void open_temp_file(const std::string &path);
    void open_sndfile(int fd, bool is_pipe);
    void finish_stream_wav();
    void check_read_back();
    void close_sndfile();
    void close_empty_file();
    void finish_empty_stream();
    void put_in_place();
    [[noreturn]] void fail_write(const std::string &why);
    [[noreturn]] void empty_refused(const std::string &why);
    void discard();
    void release_lock();

    std::string name_;
    std::string shown_; // the name as messages show it
    OutputSettings settings_;
    bool force_;
    int fd_ = -1;
    bool own_fd_ = false;
    std::string final_path_; // the file renamed into place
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

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_AUDIO_OUTPUT_H
