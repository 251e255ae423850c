// The temporary file an output is written to before it is renamed into
// place: ".NAME.EXT.velmo-XXXXXX" beside it.  The run writing one holds a
// lock on it, which the kernel drops with the process however it ends, so a
// later run writing the same name can tell the temporaries of killed runs
// from those being written, and removes the former.
#ifndef VELMO_RESAMPLE_TEMP_FILES_H
#define VELMO_RESAMPLE_TEMP_FILES_H

#include <cstdint>
#include <string>

namespace velmo_cli {

// A new temporary file for the output `name`, open for writing and locked.
// Returns its descriptor and sets `path`, or returns -1 with errno set.
int create_temp_file(const std::string &name, std::string &path);

// Removes the temporaries of output `name` that no run holds.  Only regular
// files named exactly as create_temp_file() names them are touched.
void remove_stale_temp_files(const std::string &name);

// How many this process has removed, for its summary.
uint64_t stale_temp_files_removed();

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_TEMP_FILES_H
