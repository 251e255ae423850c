// Device and inode of an open file, to tell whether two names are one file.
#ifndef VELMO_RESAMPLE_FILE_IDENTITY_H
#define VELMO_RESAMPLE_FILE_IDENTITY_H

#include <sys/stat.h>

namespace velmo_cli {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;

    bool is(const struct stat &sb) const {
        return known && sb.st_dev == device && sb.st_ino == inode;
    }
};

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_FILE_IDENTITY_H
