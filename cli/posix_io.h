// Small pieces of POSIX file handling the converter's parts share.
#ifndef VELMO_RESAMPLE_POSIX_IO_H
#define VELMO_RESAMPLE_POSIX_IO_H

#include <sys/types.h>

#include <cstddef>

namespace velmo_cli {

// Writes all of `data`, retrying after interruptions; false with errno set
// when a write fails.
bool write_all(int fd, const unsigned char *data, size_t size);

// The process's file-creation mask, read once: umask() can only be read by
// setting it, which is not safe while other threads create files.  Called
// first before any thread starts.
mode_t creation_mask();

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_POSIX_IO_H
