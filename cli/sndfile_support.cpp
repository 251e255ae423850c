// libsndfile's messages, its lock, and files in memory.
#include "sndfile_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace velmo_cli {

std::string audio_library_version() {
    return sf_version_string();
}

std::mutex &stderr_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string sndfile_message(const char *text) {
    std::string s = text ? text : "unknown error";
    static const char lead[] = "System error : ";
    // The leads are tried in this order, so a text carrying both loses both; sizeof counts the
    // terminating zero, hence the minus one.
    if (s.compare(0, sizeof lead - 1, lead) == 0) s = s.substr(sizeof lead - 1);
    static const char lead2[] = "Error : ";
    if (s.compare(0, sizeof lead2 - 1, lead2) == 0) s = s.substr(sizeof lead2 - 1);
    while (!s.empty() && (s.back() == '.' || s.back() == '\n')) s.pop_back();
    return s;
}

StderrSilenced::StderrSilenced() {
    // Flushed first, or text already buffered could end up in /dev/null.
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirects only when the copy was saved, since otherwise the destructor could not bring
    // standard error back.
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0) ::close(null_fd);
}

StderrSilenced::~StderrSilenced() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

SNDFILE *open_descriptor(int fd, int mode, SF_INFO &info, std::string &why) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(stderr_mutex());
    // Declared after the lock and so destroyed before it: standard error is restored before
    // another thread can take the mutex to print.
    std::optional<StderrSilenced> quiet;
    if (mode == SFM_READ) quiet.emplace();
    // SF_TRUE hands the copy to libsndfile, so sf_close() closes it while the caller still owns
    // fd. Both share one file offset, so reads through the handle move fd too.
    SNDFILE *file = sf_open_fd(copy, mode, &info, SF_TRUE);
    // With a null handle sf_strerror() reads the process-wide error, so this must stay under the
    // lock.
    if (file == nullptr) why = sndfile_message(sf_strerror(nullptr));
    return file;
}

// --- files in memory ----------------------------------------------------------

SNDFILE *MemoryFile::open(int mode, SF_INFO &info, std::string *why) {
    static SF_VIRTUAL_IO io = {length_of, seek_to, read_into, write_from, position_of};
    // The position belongs to this object, not to the handle, so a second open disturbs a handle
    // still in use. libsndfile also gets this as its user data, so the object must outlive the
    // handle.
    position_ = 0;
    std::lock_guard<std::mutex> lock(stderr_mutex());
    StderrSilenced quiet;
    SNDFILE *file = sf_open_virtual(&io, mode, &info, this);
    if (file == nullptr && why != nullptr) *why = sndfile_message(sf_strerror(nullptr));
    return file;
}

sf_count_t MemoryFile::length_of(void *self) {
    const MemoryFile &f = *static_cast<MemoryFile *>(self);
    return f.claimed_ >= 0 ? f.claimed_ : static_cast<sf_count_t>(f.bytes_.size());
}

sf_count_t MemoryFile::seek_to(sf_count_t offset, int whence, void *self) {
    MemoryFile &f = *static_cast<MemoryFile *>(self);
    // SEEK_END counts from the claimed length, not from the bytes held. A target before the start
    // is refused and leaves the position alone; one past the end is accepted.
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? f.position_
                                                 : length_of(self);
    if (base + offset < 0) return -1;
    f.position_ = base + offset;
    return f.position_;
}

sf_count_t MemoryFile::read_into(void *buffer, sf_count_t count, void *self) {
    MemoryFile &f = *static_cast<MemoryFile *>(self);
    const sf_count_t held = static_cast<sf_count_t>(f.bytes_.size());
    if (count <= 0) return 0;
    // With 100 bytes held, 1000 claimed and the position at 90, a read of 50 copies 10 and returns
    // 10, yet the position moves to 140. The next read returns 0.
    const sf_count_t n = f.position_ >= held ? 0 : std::min(count, held - f.position_);
    if (n > 0) std::memcpy(buffer, f.bytes_.data() + f.position_, static_cast<size_t>(n));
    // Past the bytes held the read comes back short, but moves on: a reader
    // that walks a file to its end gets there.
    f.position_ = std::min(f.position_ + count, length_of(self));
    return n;
}

sf_count_t MemoryFile::write_from(const void *buffer, sf_count_t count, void *self) {
    MemoryFile &f = *static_cast<MemoryFile *>(self);
    if (count <= 0) return 0;
    const size_t end = static_cast<size_t>(f.position_ + count);
    // Only grows, so rewriting a header at the start keeps the audio after it; a gap left by
    // seeking past the end is filled with zeros.
    if (end > f.bytes_.size()) f.bytes_.resize(end);
    std::memcpy(f.bytes_.data() + f.position_, buffer, static_cast<size_t>(count));
    f.position_ += count;
    return count;
}

sf_count_t MemoryFile::position_of(void *self) {
    return static_cast<MemoryFile *>(self)->position_;
}

SF_INFO read_header(MemoryFile &file) {
    SF_INFO info{};
    SNDFILE *opened = file.open(SFM_READ, info);
    // A failed open may have filled part of info, so a fresh zeroed one is returned instead.
    if (opened == nullptr) return SF_INFO{};
    sf_close(opened);
    return info;
}

} // namespace velmo_cli
