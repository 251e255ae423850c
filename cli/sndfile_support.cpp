// libsndfile's messages and its lock.
#include "sndfile_support.h"

#include <fcntl.h>
#include <unistd.h>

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
    if (s.compare(0, sizeof lead - 1, lead) == 0) s = s.substr(sizeof lead - 1);
    static const char lead2[] = "Error : ";
    if (s.compare(0, sizeof lead2 - 1, lead2) == 0) s = s.substr(sizeof lead2 - 1);
    while (!s.empty() && (s.back() == '.' || s.back() == '\n')) s.pop_back();
    return s;
}

StderrSilenced::StderrSilenced() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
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
    std::optional<StderrSilenced> quiet;
    if (mode == SFM_READ) quiet.emplace();
    SNDFILE *file = sf_open_fd(copy, mode, &info, SF_TRUE);
    if (file == nullptr) why = sndfile_message(sf_strerror(nullptr));
    return file;
}

} // namespace velmo_cli
