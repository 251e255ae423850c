// Settling the output name.
#include "output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli_error.h"

namespace velmo_cli {
namespace {

bool is_stream(mode_t mode) {
    return S_ISFIFO(mode) || S_ISSOCK(mode);
}

std::string link_text(const std::string &name) {
    char buffer[PATH_MAX];
    // readlink() adds no terminating zero, so the string is built from the returned length. The
    // text only goes into an error message, where "?" will do.
    const ssize_t n = ::readlink(name.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string("?") : std::string(buffer, static_cast<size_t>(n));
}

const char *kind_of(mode_t mode) {
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

OutputTarget standard_output(const FileIdentity &input) {
    if (isatty(STDOUT_FILENO))
        fail("refusing to write audio to a terminal: redirect standard output or give a file "
             "name");
    struct stat sb {};
    // A failed fstat() isn't fatal: the output then counts as no pipe, and the comparison with the
    // input is skipped.
    const bool known = fstat(STDOUT_FILENO, &sb) == 0;
    if (known && S_ISREG(sb.st_mode) && input.is(sb)) fail("input and output are the same file");
    return OutputTarget{OutputTarget::Kind::StandardOutput, "", known && is_stream(sb.st_mode)};
}

} // namespace

OutputTarget resolve_output(const std::string &name, bool force, const FileIdentity &input) {
    if (name == "-") return standard_output(input);
    struct stat lsb {};
    // lstat() looks at the name itself. stat() would report ENOENT both for an unused name, which
    // is fine, and for a dangling link, which is refused.
    if (::lstat(name.c_str(), &lsb) != 0) {
        if (errno != ENOENT) fail("cannot write " + quoted(name) + ": " + std::strerror(errno));
        return OutputTarget{OutputTarget::Kind::File, name, false};
    }
    std::string path = name;
    // From here sb describes what will be written, and lsb only the name; they differ when the
    // name is a link.
    struct stat sb = lsb;
    if (S_ISLNK(lsb.st_mode)) {
        if (::stat(name.c_str(), &sb) != 0) {
            if (errno == ENOENT)
                fail("output " + quoted(name) + " is a link to " + quoted(link_text(name)) +
                     ", which does not exist; remove the link or name another output");
            fail("cannot write " + quoted(name) + ": " + std::strerror(errno));
        }
        // The link stays; what it leads to is written.
        char *target = ::realpath(name.c_str(), nullptr);
        if (target == nullptr) fail("cannot write " + quoted(name) + ": " + std::strerror(errno));
        // The resolved path is kept because a rename onto the link's own name would replace the
        // link. realpath() allocated the buffer, so it is freed once copied.
        path = target;
        std::free(target);
    }
    // Tested before force is looked at, so --force can't overwrite the input; sb is the link's
    // target, so a link to the input is caught too.
    if (input.is(sb)) fail("input and output are the same file (" + quoted(name) + ")");
    if (S_ISDIR(sb.st_mode)) fail("output " + quoted(name) + " is a folder");
    // A named pipe holds no contents to lose, so it needs no --force. It is opened under its own
    // name, since a rename would put a regular file in its place.
    if (S_ISFIFO(sb.st_mode)) return OutputTarget{OutputTarget::Kind::Direct, path, true};
    if (!S_ISREG(sb.st_mode)) {
        if (!force)
            fail("output " + quoted(name) + " is " + kind_of(sb.st_mode) +
                 ", not a file; use --force to write to it");
        // Named pipes have already returned, so of the kinds left only a socket counts as a stream
        // here.
        return OutputTarget{OutputTarget::Kind::Direct, path, is_stream(sb.st_mode)};
    }
    // Only an existing regular file gets this far.
    if (!force) fail("output " + quoted(name) + " exists; use --force to overwrite it");
    return OutputTarget{OutputTarget::Kind::File, path, false};
}

} // namespace velmo_cli
