// libsndfile as the converter drives it: its messages made into ours, the
// lock around its process-wide error state and standard error, and files
// held in memory that it reads and writes through its virtual I/O.
#ifndef VELMO_RESAMPLE_SNDFILE_SUPPORT_H
#define VELMO_RESAMPLE_SNDFILE_SUPPORT_H

#include <sndfile.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velmo_cli {

std::string audio_library_version();

// libsndfile reports a failed open in process-wide state, and the probe of an
// input points the process's standard error at /dev/null for a moment.  This
// lock is held across both, so that threads converting files at once neither
// read each other's errors nor print into the void: take it to print.
std::mutex &stderr_mutex();

// libsndfile's message without its "System error : " lead and final stop.
std::string sndfile_message(const char *text);

// Some of libsndfile's decoders (the MPEG one) print warnings of their own
// while a file is probed; errors here are one line, so a probe runs with
// standard error pointed at /dev/null.  Hold stderr_mutex() around it.
class StderrSilenced {
  public:
    StderrSilenced();
    ~StderrSilenced();
    StderrSilenced(const StderrSilenced &) = delete;
    StderrSilenced &operator=(const StderrSilenced &) = delete;

  private:
    int saved_;
};

// sf_open_fd() on a copy of `fd` that libsndfile owns: it closes the
// descriptor it was given when an open fails, whatever it was told, and a
// copy keeps that from closing a number another thread has opened since.
// Null with libsndfile's reason in `why` when it fails.  Takes
// stderr_mutex(), and silences standard error while reading a header.
SNDFILE *open_descriptor(int fd, int mode, SF_INFO &info, std::string &why);

// A file in memory, opened by libsndfile as if it were on disk.  It may
// claim to be longer than the bytes it holds: libsndfile then sizes the
// audio from its header and that length, and reads past the bytes come back
// short.  That is how the converter asks libsndfile what a header promises
// and what the bytes of a stream can hold, without the rest of the stream.
class MemoryFile {
  public:
    MemoryFile() = default;
    MemoryFile(std::vector<unsigned char> bytes, uint64_t claimed_length)
        : bytes_(std::move(bytes)), claimed_(static_cast<sf_count_t>(claimed_length)) {}
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    // sf_open_virtual() on the file, from its start; null with libsndfile's
    // reason in `why` when it fails.  Takes stderr_mutex() and silences
    // standard error while libsndfile opens it.
    SNDFILE *open(int mode, SF_INFO &info, std::string *why = nullptr);
    const std::vector<unsigned char> &bytes() const { return bytes_; }

  private:
    static sf_count_t length_of(void *self);
    static sf_count_t seek_to(sf_count_t offset, int whence, void *self);
    static sf_count_t read_into(void *buffer, sf_count_t count, void *self);
    static sf_count_t write_from(const void *buffer, sf_count_t count, void *self);
    static sf_count_t position_of(void *self);

    std::vector<unsigned char> bytes_;
    sf_count_t claimed_ = -1; // the bytes' own length when negative
    sf_count_t position_ = 0;
};

// The header of a file in memory as libsndfile reads it: SF_INFO with
// format 0 when it cannot be read.
SF_INFO read_header(MemoryFile &file);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_SNDFILE_SUPPORT_H
