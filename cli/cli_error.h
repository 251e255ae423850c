// Errors of the command-line tool: one line of text and the exit code it
// leads to.  Thrown anywhere below main(), reported once by main().
#ifndef VELMO_RESAMPLE_CLI_ERROR_H
#define VELMO_RESAMPLE_CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace velmo_cli {

// Exit codes: 0 success, 1 a conversion that failed (files, formats, I/O),
// 2 a command line that makes no sense on its own, 3 an input that ended
// before the length its header promises, converted as far as it went (0
// with --accept-truncated).
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTruncated = 3;

class CliError : public std::runtime_error {
  public:
    CliError(int exit_code, const std::string &message)
        : std::runtime_error(message), exit_code_(exit_code) {}
    int exit_code() const { return exit_code_; }

  private:
    int exit_code_;
};

[[noreturn]] inline void fail(const std::string &message) {
    throw CliError(kExitFailure, message);
}
[[noreturn]] inline void usage_error(const std::string &message) {
    throw CliError(kExitUsage, message);
}

// A name as shown in messages: quoted, with "-" standing for the standard
// stream.
inline std::string quoted(const std::string &name) {
    return "'" + name + "'";
}

} // namespace velmo_cli

#endif // VELMO_RESAMPLE_CLI_ERROR_H
