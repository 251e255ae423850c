// Opening and reading the input.
#include "audio_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli_error.h"
#include "formats.h"
#include "options.h"
#include "sndfile_support.h"
#include "wav_header.h"

namespace velmo_cli {
namespace {

std::string display(const std::string &name) {
    return name == "-" ? std::string("standard input") : quoted(name);
}

} // namespace

AudioInput::AudioInput(const std::string &name, const std::optional<RawInput> &raw) : name_(name) {
    // No destructor runs for a constructor that throws.
    try {
        open(raw);
    } catch (...) {
        close();
        throw;
    }
}

AudioInput::~AudioInput() {
    close();
}

void AudioInput::close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (own_fd_) ::close(fd_);
    own_fd_ = false;
}

void AudioInput::open(const std::optional<RawInput> &raw) {
    const std::string &name = name_;
    const std::string shown = display(name);
    if (raw) {
        info_.samplerate = static_cast<int>(raw->rate);
        info_.channels = static_cast<int>(raw->channels);
        info_.format = SF_FORMAT_RAW | subformat_of(raw->format) | SF_ENDIAN_LITTLE;
    }
    if (name == "-") {
        fd_ = STDIN_FILENO;
        if (isatty(fd_))
            fail("refusing to read audio from a terminal: give a file, or pipe the audio in");
    } else {
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail("cannot open input " + shown + ": " + std::strerror(errno));
        own_fd_ = true;
    }
    struct stat sb {};
    bool regular = false;
    if (fstat(fd_, &sb) == 0) {
        if (S_ISDIR(sb.st_mode)) fail("cannot open input " + shown + ": " + std::strerror(EISDIR));
        identity_ = FileIdentity{sb.st_dev, sb.st_ino, true};
        regular = S_ISREG(sb.st_mode);
    }
    std::string why;
    file_ = open_descriptor(fd_, SFM_READ, info_, why);
    if (file_ == nullptr) {
        // A probe that gave up on a file we opened ourselves is no missing
        // file, whatever libsndfile says.
        if (regular && why.compare(0, 19, "File does not exist") == 0)
            why = "Format not recognised";
        if (raw) fail("cannot read " + shown + " as raw audio: " + why);
        fail("cannot read " + shown + " as audio: " + why);
    }
    if (info_.channels < 1 || static_cast<uint32_t>(info_.channels) > kMaxChannels)
        fail(shown + " has " + std::to_string(info_.channels) + " channels; at most " +
             std::to_string(kMaxChannels) + " are supported");
    if (info_.samplerate < 1 || static_cast<uint32_t>(info_.samplerate) > kMaxRate)
        fail(shown + " has a sampling rate of " + std::to_string(info_.samplerate) + " Hz; 1 to " +
             std::to_string(kMaxRate) + " Hz are supported");
    path_ = is_16bit_subformat(info_.format & SF_FORMAT_SUBMASK) ? SamplePath::Int16
                                                                 : SamplePath::Float;
    // A pipe's header may announce a length; raw pipes have none, and a
    // stream writer that did not know it puts the largest size there.
    if (regular) {
        frames_hint_ = info_.frames;
        frames_promised_ = std::max<int64_t>(frames_hint_, wave_data_frames(fd_, info_.format));
    } else if (!raw && info_.frames > 0) {
        const uint64_t bytes = static_cast<uint64_t>(info_.frames) * info_.channels *
                               sample_bytes(info_.format & SF_FORMAT_SUBMASK);
        if (bytes > 0 && bytes < 0xFFFFFF00ull) frames_hint_ = frames_promised_ = info_.frames;
    }
}

void AudioInput::check_read(sf_count_t got, size_t wanted) {
    if (got < 0 || (static_cast<size_t>(got) < wanted && sf_error(file_) != SF_ERR_NO_ERROR))
        fail("cannot read " + display(name_) + ": " + sndfile_message(sf_strerror(file_)));
}

size_t AudioInput::read(int16_t *buffer, size_t frames) {
    const sf_count_t got = sf_readf_short(file_, buffer, static_cast<sf_count_t>(frames));
    check_read(got, frames);
    return static_cast<size_t>(got);
}

size_t AudioInput::read(float *buffer, size_t frames) {
    const sf_count_t got = sf_readf_float(file_, buffer, static_cast<sf_count_t>(frames));
    check_read(got, frames);
    return static_cast<size_t>(got);
}

} // namespace velmo_cli
