// Opening and reading the input.
#include "audio_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli_error.h"
#include "declared_length.h"
#include "formats.h"
#include "input_relay.h"
#include "options.h"
#include "sndfile_support.h"

namespace velmo_cli {
namespace {

// libsndfile's SDS reader loops for ever at the end of a pipe, inside
// sf_open(): such a stream is refused before it is opened.  Its files begin
// with a MIDI sample dump header.
bool is_sample_dump(const std::vector<unsigned char> &head) {
    return head.size() >= 4 && head[0] == 0xF0 && head[1] == 0x7E && (head[2] & 0x80) == 0 &&
           head[3] == 0x01;
}

// libsndfile reads RF64 from a pipe out of step with its samples (the
// samples of 24-bit files come out scrambled): refused before it is opened.
bool is_rf64(const std::vector<unsigned char> &head) {
    return head.size() >= 4 && std::memcmp(head.data(), "RF64", 4) == 0;
}

// A length libsndfile gives, -1 for none: it says SF_COUNT_MAX for a stream
// whose length it could not find (an Ogg file cut short).
int64_t known_frames(sf_count_t frames) {
    return frames >= 0 && frames < SF_COUNT_MAX ? frames : -1;
}

std::vector<unsigned char> file_start(int fd) {
    std::vector<unsigned char> head(kHeadBytes);
    size_t got = 0;
    while (got < head.size()) {
        const ssize_t n =
            ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    head.resize(got);
    return head;
}

} // namespace

AudioInput::AudioInput(const std::string &name, const std::optional<RawInput> &raw) : name_(name) {
    // No destructor runs for a constructor that throws.
    try {
        open_source(raw);
    } catch (...) {
        if (file_) sf_close(file_);
        relay_.reset();
        if (own_fd_) ::close(fd_);
        throw;
    }
}

AudioInput::~AudioInput() {
    if (file_) sf_close(file_);
    relay_.reset();
    if (own_fd_) ::close(fd_);
}

std::string AudioInput::shown() const {
    return name_ == "-" ? "standard input" : quoted(name_);
}

void AudioInput::open_source(const std::optional<RawInput> &raw) {
    if (raw) {
        info_.samplerate = static_cast<int>(raw->rate);
        info_.channels = static_cast<int>(raw->channels);
        info_.format = SF_FORMAT_RAW | subformat_of(raw->format) | SF_ENDIAN_LITTLE;
    }
    if (name_ == "-") {
        fd_ = STDIN_FILENO;
        if (isatty(fd_))
            fail("refusing to read audio from a terminal: give a file, or pipe the audio in");
    } else {
        fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) fail("cannot open input " + shown() + ": " + std::strerror(errno));
        own_fd_ = true;
    }
    struct stat sb {};
    bool streamed = false;
    if (fstat(fd_, &sb) == 0) {
        if (S_ISDIR(sb.st_mode))
            fail("cannot open input " + shown() + ": " + std::strerror(EISDIR));
        identity_ = FileIdentity{sb.st_dev, sb.st_ino, true};
        regular_ = S_ISREG(sb.st_mode);
        streamed = S_ISFIFO(sb.st_mode) || S_ISSOCK(sb.st_mode) || S_ISCHR(sb.st_mode);
    }
    // Headerless samples have no length to hold a decoder to.
    int read_fd = fd_;
    if (streamed && !raw) {
        relay_ = std::make_unique<InputRelay>(fd_, kHeadBytes);
        relay_->wait_for_head(4);
        const std::vector<unsigned char> start = relay_->head();
        if (is_sample_dump(start)) needs_a_file(SF_FORMAT_SDS, "");
        if (is_rf64(start)) needs_a_file(SF_FORMAT_RF64, "");
        read_fd = relay_->fd();
    }
    open_sndfile(read_fd, raw.has_value());
    if (info_.channels < 1 || static_cast<uint32_t>(info_.channels) > kMaxChannels)
        fail(shown() + " has " + std::to_string(info_.channels) + " channels; at most " +
             std::to_string(kMaxChannels) + " are supported");
    if (info_.samplerate < 1 || static_cast<uint32_t>(info_.samplerate) > kMaxRate)
        fail(shown() + " has a sampling rate of " + std::to_string(info_.samplerate) +
             " Hz; 1 to " + std::to_string(kMaxRate) + " Hz are supported");
    path_ = is_16bit_subformat(info_.format & SF_FORMAT_SUBMASK) ? SamplePath::Int16
                                                                 : SamplePath::Float;
    settle_lengths(raw.has_value());
}

void AudioInput::open_sndfile(int fd, bool raw) {
    std::string why;
    file_ = open_descriptor(fd, SFM_READ, info_, why);
    if (file_ != nullptr) return;
    if (relay_) {
        // Some formats libsndfile reads from files only, and says so in
        // words of its own ("flac decoder lost sync"): the same bytes read
        // from memory as a file tell.
        relay_->keep_head_only();
        relay_->wait_for_head(kHeadBytes);
        const int format = format_of_file_start(relay_->head());
        if (format != 0) needs_a_file(format, "");
    }
    // A probe that gave up on a file we opened ourselves is no missing file,
    // whatever libsndfile says.
    if (regular_ && why.compare(0, 19, "File does not exist") == 0) why = "Format not recognised";
    if (raw) fail("cannot read " + shown() + " as raw audio: " + why);
    fail("cannot read " + shown() + " as audio: " + why);
}

void AudioInput::settle_lengths(bool raw) {
    const int64_t frames = known_frames(info_.frames);
    if (regular_) {
        frames_hint_ = frames;
        frames_promised_ =
            raw ? frames : std::max(frames, promised_frames(file_start(fd_), format()));
        return;
    }
    if (!relay_) return;
    const std::vector<unsigned char> head = relay_->head();
    if (is_self_delimiting(format())) {
        frames_hint_ = frames_promised_ = frames;
        return;
    }
    // A decoder that would go on past the end needs the header read again
    // to be stopped where the bytes end.
    if (!stops_at_end_of_bytes(format()) && !header_reads_again(head, format())) {
        if (head.size() < kHeadBytes) needs_a_file(format(), "");
        fail("cannot read " + shown() + ": its header does not end within its first " +
             std::to_string(kHeadBytes >> 20) + " MiB, which " +
             sample_format_description(format()) + " data from a pipe needs; convert it from a " +
             "file");
    }
    frames_hint_ = frames_promised_ = promised_frames(head, format());
    if (!declares_data_length(format())) {
        // Another container's header, as libsndfile read it from the pipe: a
        // length of whole-byte samples, unless it is the largest a stream
        // writer puts there.
        const uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(frames, 0)) *
                               info_.channels * sample_bytes(info_.format & SF_FORMAT_SUBMASK);
        if (bytes > 0 && bytes < 0xFFFFFF00ull) frames_hint_ = frames_promised_ = frames;
    }
    bound_ = frames_promised_;
}

template <typename Sample>
size_t AudioInput::read_frames(Sample *buffer, size_t frames,
                               sf_count_t (*reader)(SNDFILE *, Sample *, sf_count_t)) {
    size_t got = 0;
    if (bound_ < 0 || frames_read_ < static_cast<uint64_t>(bound_)) {
        const sf_count_t n = reader(file_, buffer, static_cast<sf_count_t>(frames));
        if (n < 0 || (static_cast<size_t>(n) < frames && sf_error(file_) != SF_ERR_NO_ERROR))
            fail("cannot read " + shown() + ": " + sndfile_message(sf_strerror(file_)));
        got = static_cast<size_t>(n);
    }
    if (relay_) got = within_stream(got);
    frames_read_ += got;
    return got;
}

size_t AudioInput::read(int16_t *buffer, size_t frames) {
    return read_frames(buffer, frames, sf_readf_short);
}

size_t AudioInput::read(float *buffer, size_t frames) {
    return read_frames(buffer, frames, sf_readf_float);
}

// Frames past what the stream's bytes hold are the decoder's invention: cut.
size_t AudioInput::within_stream(size_t got) {
    if (!ended_seen_) {
        if (const std::optional<uint64_t> total = relay_->ended_at()) {
            ended_seen_ = true;
            held_ = frames_held(relay_->head(), *total, format());
            if (held_ >= 0) bound_ = bound_ < 0 ? held_ : std::min(bound_, held_);
        }
    }
    if (bound_ >= 0 && frames_read_ + got > static_cast<uint64_t>(bound_))
        got = static_cast<size_t>(static_cast<uint64_t>(bound_) - frames_read_);
    if (got == 0) check_stream_end();
    return got;
}

void AudioInput::check_stream_end() {
    if (end_checked_) return;
    end_checked_ = true;
    // The decoder stopped short of the header's length while the stream goes
    // on: read on, without passing it on, until its bytes show whether they
    // held more, or end.
    if (!ended_seen_ && declares_data_length(format()) &&
        (bound_ < 0 || frames_read_ < static_cast<uint64_t>(bound_))) {
        relay_->keep_head_only();
        for (uint64_t seen = 0;;) {
            const auto [total, finished] = relay_->wait_for_more(seen);
            seen = total;
            held_ = frames_held(relay_->head(), total, format());
            if (finished || (held_ >= 0 && static_cast<uint64_t>(held_) > frames_read_)) break;
        }
    }
    if (const int e = relay_->error()) fail("cannot read " + shown() + ": " + std::strerror(e));
    // Fewer frames than the bytes hold: libsndfile read the format from the
    // pipe only as far as it could (CAF, and AU with G.72x, give nothing).
    const int64_t expected =
        frames_promised_ < 0 || held_ < 0 ? held_ : std::min(frames_promised_, held_);
    if (expected >= 0 && frames_read_ < static_cast<uint64_t>(expected))
        needs_a_file(format(), " (" + std::to_string(frames_read_) + " of its " +
                                   std::to_string(expected) + " frames came through)");
}

void AudioInput::needs_a_file(int format, const std::string &detail) {
    fail("cannot read " + shown() + ": the " + container_name(format) +
         " format needs a file, not a pipe" + detail + "; convert it from a file");
}

} // namespace velmo_cli
