// The command line of velmo-loop: which two devices, at which rates, with
// how much latency, checked for everything that can be checked before a
// device is opened.
#ifndef VELMO_LOOP_OPTIONS_H
#define VELMO_LOOP_OPTIONS_H

#include <optional>
#include <stdexcept>
#include <string>

namespace velmo_loop {

// Exit codes: 0 a clean stop, 1 a device that failed, 2 a bad command line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// One line of text and the exit code it leads to; reported once by main().
class LoopError : public std::runtime_error {
  public:
    LoopError(int exit_code, const std::string &message)
        : std::runtime_error(message), exit_code_(exit_code) {}
    int exit_code() const { return exit_code_; }

  private:
    int exit_code_;
};

// The level of the ALSA converter's `velmo`: the real-time default.
constexpr int kDefaultQuality = 4;
constexpr unsigned kDefaultRate = 48000;
constexpr unsigned kDefaultChannels = 2;
constexpr unsigned kDefaultPeriod = 256;
// Without --latency, the target is this many playback periods.
constexpr unsigned kDefaultLatencyPeriods = 4;
constexpr unsigned kMaxChannels = 32;
constexpr unsigned kMinRate = 1000;
constexpr unsigned kMaxRate = 768000;
constexpr unsigned kMinPeriod = 16;
constexpr unsigned kMaxPeriod = 65536;
constexpr double kMaxLatencyMs = 10000.0;

struct Options {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    std::string capture;  // -C
    std::string playback; // -P
    unsigned capture_rate = kDefaultRate;
    unsigned playback_rate = kDefaultRate;
    unsigned channels = kDefaultChannels;
    int quality = kDefaultQuality;
    std::optional<double> latency_ms;
    unsigned period = kDefaultPeriod;
    bool verbose = false;
};

// Parses argv; throws LoopError (usage) with a one-line message on any
// mistake.
Options parse_options(int argc, char **argv);

std::string help_text();
std::string version_text();

} // namespace velmo_loop

#endif // VELMO_LOOP_OPTIONS_H
