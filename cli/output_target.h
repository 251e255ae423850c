// What an output name leads to, settled before any work: standard output,
// a named pipe (or, with --force, a device) written as it is, or a regular
// file written under a temporary name beside it and renamed into place.  A
// symbolic link is followed to its target, which is then the file created
// or replaced, as cp does; a link that leads nowhere is refused.
#ifndef VELMO_RESAMPLE_OUTPUT_TARGET_H
#define VELMO_RESAMPLE_OUTPUT_TARGET_H

#include <string>

#include "file_identity.h"

namespace velmo_cli {

struct OutputTarget {
    enum class Kind { StandardOutput, Direct, File };
    Kind kind;
    // Direct: the name to open; File: the file to create or replace (the
    // name, or the target of the link it is).
    std::string path;
    // Written as a stream that cannot seek (a pipe or a socket).
    bool is_pipe;
};

// Throws CliError for an output that is the input, a folder, a device
// without `force`, an existing file without `force`, or a dangling link.
OutputTarget resolve_output(const std::string &name, bool force, const FileIdentity &input);

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_OUTPUT_TARGET_H
