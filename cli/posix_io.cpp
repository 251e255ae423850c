// Whole writes and the creation mask.
#include "posix_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmo_cli {

bool write_all(int fd, const unsigned char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may be short: of 100 bytes with 60 taken, the next round sends the last 40.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

mode_t creation_mask() {
    // The static's initialiser runs once, even with concurrent first callers; the mask is zero
    // only between the two calls.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

} // namespace velmo_cli
