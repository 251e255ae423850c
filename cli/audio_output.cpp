// Writing the output and putting it in place.
#include "audio_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli_error.h"
#include "format_probe.h"
#include "formats.h"
#include "interrupt_cleanup.h"
#include "posix_io.h"
#include "sndfile_support.h"
#include "temp_files.h"
#include "wav_header.h"

namespace velmo_cli {

AudioOutput::AudioOutput(const std::string &name, const OutputSettings &settings, bool force,
                         const FileIdentity &input_identity)
    : name_(name), shown_(name == "-" ? std::string("standard output") : quoted(name)),
      settings_(settings), force_(force) {
    float_samples_ = is_float_subformat(settings.format & SF_FORMAT_SUBMASK);
    const OutputTarget target = resolve_output(name, force, input_identity);
    // No destructor runs for a constructor that throws: clean up here.
    try {
        open_target(target);
    } catch (...) {
        discard();
        throw;
    }
}

AudioOutput::~AudioOutput() {
    if (!committed_) discard();
}

void AudioOutput::open_target(const OutputTarget &target) {
    switch (target.kind) {
    case OutputTarget::Kind::StandardOutput:
        open_sndfile(STDOUT_FILENO, target.is_pipe);
        return;
    case OutputTarget::Kind::Direct:
        fd_ = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) fail("cannot open output " + shown_ + ": " + std::strerror(errno));
        own_fd_ = true;
        open_sndfile(fd_, target.is_pipe);
        return;
    case OutputTarget::Kind::File:
        open_temp_file(target.path);
        open_sndfile(fd_, false);
        return;
    }
}

void AudioOutput::open_temp_file(const std::string &path) {
    final_path_ = path;
    // The temporary file sits in the output's folder, so that the final
    // rename stays within one file system.
    remove_stale_temp_files(path);
    {
        SignalsBlocked blocked;
        fd_ = create_temp_file(path, temp_path_);
        if (fd_ >= 0) register_temp(temp_path_);
    }
    if (fd_ < 0) {
        const int e = errno;
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        fail("cannot create the output in folder " + quoted(folder) + ": " + std::strerror(e));
    }
    // The lock marks the temporary file as being written until it is renamed
    // into place, after fd_ is closed.
    lock_fd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    own_fd_ = true;
    fchmod(fd_, 0666 & ~creation_mask());
}

void AudioOutput::discard() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (own_fd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) {
        SignalsBlocked blocked;
        ::unlink(temp_path_.c_str());
        unregister_temp();
        temp_path_.clear();
    }
    release_lock();
}

void AudioOutput::release_lock() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

void AudioOutput::open_sndfile(int fd, bool is_pipe) {
    fd_ = fd;
    const int major = settings_.format & SF_FORMAT_TYPEMASK;
    const int sub = settings_.format & SF_FORMAT_SUBMASK;
    SF_INFO info{};
    info.samplerate = static_cast<int>(settings_.rate);
    info.channels = static_cast<int>(settings_.channels);
    info.format = settings_.format;
    if (is_pipe && wav_family(major)) {
        // libsndfile will not stream WAV, whose header it rewrites at the end;
        // the header is written here from the known length and the samples
        // go out as raw little-endian data.
        const StreamWavHeader header =
            stream_wav_header(sub, settings_.rate, settings_.channels, settings_.frames_hint);
        stream_wav_ = true;
        stream_block_ = header.frame_bytes;
        stream_announced_ = header.frames_announced;
        if (!write_all(fd_, header.bytes.data(), header.bytes.size()))
            fail_write(std::strerror(errno));
        info.format = SF_FORMAT_RAW | sub | SF_ENDIAN_LITTLE;
    }
    std::string why;
    file_ = open_descriptor(fd, SFM_WRITE, info, why);
    if (file_ == nullptr) {
        if (is_pipe && major != SF_FORMAT_RAW)
            fail("cannot write " + container_name(major) + " to a pipe (" + why +
                 "); write to a file, or choose a .wav or .raw output");
        fail_write(why);
    }
}

void AudioOutput::fail_write(const std::string &why) {
    fail("cannot write " + shown_ + ": " + why);
}

void AudioOutput::write(const int16_t *frames, size_t count) {
    if (count == 0) return;
    sf_count_t got;
    if (float_samples_) {
        const size_t n = count * settings_.channels;
        scratch_.resize(n);
        for (size_t i = 0; i < n; ++i) scratch_[i] = static_cast<float>(frames[i]) / 32768.0f;
        got = sf_writef_float(file_, scratch_.data(), static_cast<sf_count_t>(count));
    } else {
        got = sf_writef_short(file_, frames, static_cast<sf_count_t>(count));
    }
    if (got != static_cast<sf_count_t>(count)) fail_write(sndfile_message(sf_strerror(file_)));
    frames_written_ += count;
}

void AudioOutput::finish_stream_wav() {
    if (stream_announced_ >= 0 && frames_written_ != static_cast<uint64_t>(stream_announced_))
        std::fprintf(stderr,
                     "velmo-resample: warning: the input's length differed from its header; "
                     "the WAV header on the output announces %lld frames, %llu were written\n",
                     static_cast<long long>(stream_announced_),
                     static_cast<unsigned long long>(frames_written_));
}

namespace {

// The header of `path` as the converter reads an input: by its descriptor,
// with no name whose extension libsndfile could take for the format (an
// MPEG file with no frames opens by its name only).  Format 0, with the
// reason in `why`, when it does not read.
SF_INFO read_back(const std::string &path, std::string &why) {
    SF_INFO info{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return info;
    }
    SNDFILE *back = open_descriptor(fd, SFM_READ, info, why);
    ::close(fd);
    if (back == nullptr) return SF_INFO{};
    sf_close(back);
    return info;
}

} // namespace

void AudioOutput::empty_refused(const std::string &why) {
    fail("the input holds no audio, and an empty " + container_name(settings_.format) +
         " file does not read back (" + why + "); choose a container that can be empty, " +
         "such as WAV or FLAC");
}

void AudioOutput::close_sndfile() {
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0) fail_write(sndfile_message(sf_error_number(rc)));
}

// A file of no frames, finished each way in turn (written anew for each)
// until it reads back; none is refused.
void AudioOutput::close_empty_file() {
    std::string why;
    for (const EmptyFinish finish :
         {EmptyFinish::as_is, EmptyFinish::header_now, EmptyFinish::sync}) {
        if (file_ == nullptr) {
            if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0)
                fail_write(std::strerror(errno));
            open_sndfile(fd_, false);
        }
        finish_empty(file_, finish);
        close_sndfile();
        if (read_back(temp_path_, why).format != 0) return;
    }
    empty_refused(why);
}

// A stream of no frames cannot be read back: it is finished the way that
// makes a file of its format read back in memory, and refused when none
// does.
void AudioOutput::finish_empty_stream() {
    if ((settings_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW || stream_wav_) return;
    std::string why;
    const std::optional<EmptyFinish> finish =
        empty_file_finish(settings_.format, settings_.rate, settings_.channels, why);
    if (!finish) empty_refused(why);
    finish_empty(file_, *finish);
}

// The file as written, read back: it opens, and its header says the rate,
// the channels and (where the coding keeps it exactly) the length written.
void AudioOutput::check_read_back() {
    const int format = settings_.format;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) return;
    std::string why;
    const SF_INFO info = read_back(temp_path_, why);
    const std::string what = "the " + container_name(format) + " file written for " + shown_;
    if (info.format == 0) fail(what + " does not read back (" + why + ")");
    if (static_cast<uint32_t>(info.samplerate) != settings_.rate)
        fail(what + " says " + std::to_string(info.samplerate) + " Hz where " +
             std::to_string(settings_.rate) + " Hz was asked for");
    if (static_cast<uint32_t>(info.channels) != settings_.channels)
        fail(what + " says " + std::to_string(info.channels) + " channels where " +
             std::to_string(settings_.channels) + " were written");
    if (keeps_exact_length(format) && info.frames != SF_COUNT_MAX &&
        static_cast<uint64_t>(info.frames) != frames_written_)
        fail(what + " holds " + std::to_string(info.frames) + " frames where " +
             std::to_string(frames_written_) + " were written");
}

void AudioOutput::commit() {
    if (stream_wav_) finish_stream_wav();
    const bool file = !temp_path_.empty();
    if (frames_written_ == 0 && file && (settings_.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW) {
        close_empty_file();
    } else {
        if (frames_written_ == 0) finish_empty_stream();
        close_sndfile();
    }
    if (stream_wav_ && stream_announced_ >= 0) {
        // RIFF chunks are padded to an even length.
        if ((frames_written_ * stream_block_) & 1) {
            const unsigned char pad = 0;
            if (!write_all(fd_, &pad, 1)) fail_write(std::strerror(errno));
        }
    }
    if (file) {
        if (fsync(fd_) != 0 && errno != EINVAL) fail_write(std::strerror(errno));
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) fail_write(std::strerror(errno));
        check_read_back();
        put_in_place();
    } else if (own_fd_) {
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) fail_write(std::strerror(errno));
    }
    committed_ = true;
}

void AudioOutput::put_in_place() {
    int placed;
    if (force_) {
        placed = ::rename(temp_path_.c_str(), final_path_.c_str());
    } else {
        // Never replace a file that appeared while converting.
        placed = ::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, final_path_.c_str(),
                             RENAME_NOREPLACE);
        if (placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            struct stat sb {};
            if (::lstat(final_path_.c_str(), &sb) == 0)
                errno = EEXIST;
            else
                placed = ::rename(temp_path_.c_str(), final_path_.c_str());
        }
    }
    if (placed != 0) {
        if (errno == EEXIST)
            fail("output " + shown_ + " appeared during the conversion; use --force to " +
                 "overwrite it");
        fail("cannot put the output in place as " + shown_ + ": " + std::strerror(errno));
    }
    SignalsBlocked blocked;
    unregister_temp();
    temp_path_.clear();
    release_lock();
}

} // namespace velmo_cli
