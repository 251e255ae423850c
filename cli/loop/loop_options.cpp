// Command-line parsing and the help text of velmo-loop.
#include "loop_options.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace velmo_loop {
namespace {

// Each parser below reports bad input through this one throw. Being noreturn, it lets option_of()
// end without a return value, and lets the callers use a parsed number straight after the check.
[[noreturn]] void usage_error(const std::string &message) {
    throw LoopError(kExitUsage, message);
}

// A whole number within [low, high]; false for anything else.
bool parse_whole(const std::string &text, unsigned low, unsigned high, unsigned &value) {
    // Nine digits at most, so the largest value is 999999999: it fits a 32-bit unsigned, strtoul
    // cannot overflow and errno needs no check.
    if (text.empty() || text.size() > 9) return false;
    // Digits only, since strtoul by itself would accept leading spaces and a sign, and would wrap
    // "-1" round to a huge number.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    // Written only on success: on a false return the caller's variable keeps what it had, which
    // lets set_channels() and set_period() pass the option field itself.
    value = static_cast<unsigned>(v);
    return true;
}

unsigned parse_rate_value(const std::string &text) {
    unsigned rate = 0;
    if (!parse_whole(text, kMinRate, kMaxRate, rate))
        usage_error("invalid rate '" + text + "': expected a whole number of Hz from " +
                    std::to_string(kMinRate) + " to " + std::to_string(kMaxRate));
    return rate;
}

// RATE for both devices, or CAPTURE_RATE:PLAYBACK_RATE.
void set_rates(Options &opts, const std::string &text) {
    // "44100:48000" has its colon at 5 and gives "44100" and "48000". With "44100:" the second
    // half is empty, and with "1:2:3" a half holds a colon; parse_whole() refuses both.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        opts.capture_rate = opts.playback_rate = parse_rate_value(text);
        return;
    }
    opts.capture_rate = parse_rate_value(text.substr(0, colon));
    opts.playback_rate = parse_rate_value(text.substr(colon + 1));
}

double parse_latency(const std::string &text) {
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    const double ms = std::strtod(text.c_str(), &end);
    // A rest after the number, as in "30ms", leaves end on the "m" and is refused. strtod also
    // reads "nan" and "inf"; a NaN would pass both range comparisons, hence isfinite. Whether the
    // devices can work with the latency is checked later, by Loop::check_latency().
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(ms) || ms <= 0.0 ||
        ms > kMaxLatencyMs)
        usage_error("invalid latency '" + text + "': expected milliseconds above 0, up to " +
                    std::to_string(static_cast<int>(kMaxLatencyMs)));
    return ms;
}

void set_channels(Options &o, const std::string &text) {
    if (!parse_whole(text, 1, kMaxChannels, o.channels))
        usage_error("invalid channel count '" + text + "': expected 1 to " +
                    std::to_string(kMaxChannels));
}

void set_quality(Options &o, const std::string &text) {
    unsigned level = 0;
    if (!parse_whole(text, 0, 10, level))
        usage_error("invalid quality '" + text + "': expected a level from 0 to 10");
    o.quality = static_cast<int>(level);
}

void set_period(Options &o, const std::string &text) {
    if (!parse_whole(text, kMinPeriod, kMaxPeriod, o.period))
        usage_error("invalid period '" + text + "': expected " + std::to_string(kMinPeriod) +
                    " to " + std::to_string(kMaxPeriod) + " frames");
}

// An option: its one-letter name (0 for none) and its long name, whether it
// takes a value, and what it does with it.
struct OptionSpec {
    // The 0 of a long-only option is skipped explicitly in option_of().
    char letter;
    const char *name;
    bool takes_value;
    // Gets an empty string when the option takes no value, and may throw LoopError for a bad one.
    void (*apply)(Options &, const std::string &);
};

const OptionSpec kOptions[] = {
    {'h', "help", false, [](Options &o, const std::string &) { o.action = Options::Action::Help; }},
    {0, "version", false,
     [](Options &o, const std::string &) { o.action = Options::Action::Version; }},
    {'C', "capture", true, [](Options &o, const std::string &v) { o.capture = v; }},
    {'P', "playback", true, [](Options &o, const std::string &v) { o.playback = v; }},
    {'r', "rate", true, set_rates},
    {'c', "channels", true, set_channels},
    {'q', "quality", true, set_quality},
    {0, "latency", true, [](Options &o, const std::string &v) { o.latency_ms = parse_latency(v); }},
    {0, "period", true, set_period},
    {'v', "verbose", false, [](Options &o, const std::string &) { o.verbose = true; }},
};

// The option `arg` names ("--name", "--name=VALUE", "-x", "-xVALUE"), with
// the value it carries, if any.
const OptionSpec &option_of(const std::string &arg, std::optional<std::string> &value,
                            std::string &shown) {
    const bool is_long = arg.compare(0, 2, "--") == 0;
    // "--rate=44100" splits at 6 into "--rate" and "44100"; "-r44100" splits at 2 into "-r" and
    // "44100". Without an "=", a long option's end is npos and the whole argument is its name.
    const size_t end = is_long ? arg.find('=') : 2;
    shown = arg.substr(0, end);
    // "--latency=" still yields a value, an empty one, so the next argument is not taken in its
    // place.
    if (end != std::string::npos && end < arg.size()) value = arg.substr(end + (is_long ? 1 : 0));
    // Names must match whole, so "--lat" is unknown. Reading shown[1] relies on parse_options()
    // having refused arguments shorter than two characters.
    for (const OptionSpec &spec : kOptions)
        if (is_long ? shown.compare(2, std::string::npos, spec.name) == 0
                    : spec.letter != 0 && shown[1] == spec.letter)
            return spec;
    usage_error("unknown option '" + arg + "' (try --help)");
}

} // namespace

// Options are applied from left to right, so a repeated one overrides the earlier. The scan ends
// at the first help or version: a mistake before it still throws, one after it is not looked at.
Options parse_options(int argc, char **argv) {
    Options opts;
    for (int i = 1; i < argc && opts.action == Options::Action::Run; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-')
            usage_error("unexpected argument '" + arg + "' (try --help)");
        std::optional<std::string> value;
        std::string shown;
        const OptionSpec &spec = option_of(arg, value, shown);
        // Short flags cannot be bundled: "-vh" is read as -v with the value "h" and refused here.
        if (!spec.takes_value && value)
            usage_error("option " + shown + " takes no value (try --help)");
        if (spec.takes_value && !value) {
            if (i + 1 >= argc) usage_error("option " + shown + " needs a value (try --help)");
            // The next argument is taken as it stands, even when it begins with a dash, and the
            // increment keeps the loop from reading it as an option.
            value = argv[++i];
        }
        spec.apply(opts, value ? *value : std::string());
    }
    // Help and version need no devices, so they return before the check for them.
    if (opts.action != Options::Action::Run) return opts;
    if (opts.capture.empty() || opts.playback.empty())
        usage_error(std::string("no ") + (opts.capture.empty() ? "capture" : "playback") +
                    " device: expected -C CAPTURE_PCM -P PLAYBACK_PCM (try --help)");
    return opts;
}

// Defaults come from the constants, but the quality range "0..10" is plain text here and has to
// follow set_quality().
std::string help_text() {
    return "Usage: velmo-loop -C CAPTURE_PCM -P PLAYBACK_PCM [options]\n"
           "\n"
           "Carries audio from an ALSA capture device to an ALSA playback device that\n"
           "runs on another clock: each device at its own rate, the conversion and the\n"
           "correction of the two clocks' drift made by libvelmodsp, so that the buffer\n"
           "between them stays at its target without a gap, a repeat or a click.\n"
           "Stops on Ctrl-C (SIGINT) or SIGTERM; an underrun or overrun is recovered and\n"
           "counted.\n"
           "\n"
           "Options:\n"
           "  -C, --capture PCM     the device to read from (hw:1, plughw:CARD=USB...)\n"
           "  -P, --playback PCM    the device to play to\n"
           "  -r, --rate HZ[:HZ]    the rate of both devices, or the capture's and the\n"
           "                        playback's (default " +
           std::to_string(kDefaultRate) +
           "; a device that cannot\n"
           "                        runs at the nearest it can)\n"
           "  -c, --channels N      channels of both devices (default " +
           std::to_string(kDefaultChannels) +
           ")\n"
           "  -q, --quality 0..10   the converter's level (default " +
           std::to_string(kDefaultQuality) +
           ")\n"
           "      --latency MS      the buffer's target, in milliseconds of the playback\n"
           "                        rate (default " +
           std::to_string(kDefaultLatencyPeriods) +
           " playback periods, or more where the\n"
           "                        least is more; the least is 3 periods and the filter's\n"
           "                        delay)\n"
           "      --period FRAMES   the devices' period (default " +
           std::to_string(kDefaultPeriod) +
           ")\n"
           "  -v, --verbose         a report line every second even when standard error\n"
           "                        is not a terminal\n"
           "  -h, --help            show this text\n"
           "      --version         show the program's and the libraries' versions\n"
           "\n"
           "Once a second, on a terminal or with -v: the drift measured between the two\n"
           "clocks in ppm (positive: the capture clock runs fast), the buffer's fill\n"
           "against its target (in playback frames, over the last second) and the counts\n"
           "of underruns and overruns.\n"
           "\n"
           "Examples:\n"
           "  velmo-loop -C hw:CARD=Microphone -P hw:CARD=sndrpihifiberry\n"
           "  velmo-loop -C hw:1 -P hw:0 -r 44100:48000 -q 8 --latency 30 -v\n"
           "\n"
           "Exit status: 0 after a stop by signal, 1 when a device fails, 2 for a bad\n"
           "command line.\n";
}

// The alsa-lib version is asked of the library at run time, so it is that of the one loaded.
std::string version_text() {
    return std::string("velmo-loop ") + VELMO_LOOP_VERSION + " (libvelmodsp, alsa-lib " +
           snd_asoundlib_version() + ")\n";
}

} // namespace velmo_loop
