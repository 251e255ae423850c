// Temporary outputs: their names, the lock that marks one as being written,
// and the removal of those whose writer died.  The lock is flock()'s, which
// belongs to the open file: fcntl() locks belong to the process, and would
// not keep a batch's workers from each other's files.
#include "temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace velmo_cli {
namespace {

constexpr char kMarker[] = ".velmo-";
// Workers of a batch clean up beside their own outputs at once.
std::atomic<uint64_t> g_removed{0};
// mkstemp() replaces the six X with letters and digits.
constexpr size_t kUniqueChars = 6;

struct Place {
    std::string folder; // "." or the output's folder with its slash
    std::string prefix; // ".NAME.EXT.velmo-"
};

Place place_of(const std::string &name) {
    const size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return {slash == std::string::npos ? "." : name.substr(0, slash + 1), "." + base + kMarker};
}

bool is_temp_name(const std::string &entry, const std::string &prefix) {
    if (entry.size() != prefix.size() + kUniqueChars ||
        entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(
        entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file open as `fd` is still the one named `entry` in `dir`.
bool still_named(int dir, const char *entry, int fd) {
    struct stat opened {
    }, named{};
    return fstat(fd, &opened) == 0 && fstatat(dir, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(opened, named);
}

// Removes `entry` of `dir` if it is a regular file no run holds.
bool remove_if_stale(int dir, const char *entry) {
    const int fd = openat(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat sb {};
    const bool stale = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(dir, entry, fd);
    const bool removed = stale && unlinkat(dir, entry, 0) == 0;
    close(fd);
    return removed;
}

} // namespace

int create_temp_file(const std::string &name, std::string &path) {
    const Place place = place_of(name);
    const std::string folder = place.folder == "." ? std::string() : place.folder;
    // A run cleaning up may have opened the new file before it was locked
    // and will remove it: then take another name.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string templ = folder + place.prefix + std::string(kUniqueChars, 'X');
        const int fd = mkstemp(&templ[0]);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(AT_FDCWD, templ.c_str(), fd)) {
            path = templ;
            return fd;
        }
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

void remove_stale_temp_files(const std::string &name) {
    const Place place = place_of(name);
    DIR *dir = opendir(place.folder.c_str());
    if (dir == nullptr) return;
    while (const struct dirent *entry = readdir(dir))
        if (is_temp_name(entry->d_name, place.prefix) && remove_if_stale(dirfd(dir), entry->d_name))
            ++g_removed;
    closedir(dir);
}

uint64_t stale_temp_files_removed() {
    return g_removed.load();
}

} // namespace velmo_cli
