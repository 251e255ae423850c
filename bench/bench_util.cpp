/*
 * Generates the shared test signal once, times block runners against a steady clock, and collects
 * the text and host details that go into reports. A report update reads the old file, swaps one
 * marked section in the string and writes the whole text back; a file that cannot be read counts
 * as empty, so the section then starts a new report. The signal is built from a fixed seed, so
 * repeated runs convert the same samples.
 */
#include "bench_util.h"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace bench {

Signal::Signal() {
    words.resize(kSignalChannels * kSignalFrames);
    floats.resize(kSignalChannels * kSignalFrames);
    uint32_t rng = 12345;
    for (unsigned i = 0; i < kSignalFrames; ++i) {
        for (unsigned c = 0; c < kSignalChannels; ++c) {
            rng = rng * 1664525u + 1013904223u;
            // The signed shift keeps the upper 16 bits, so noise lies in [-1, 1).
            const double noise = (static_cast<int32_t>(rng) >> 16) / 32768.0;
            // The amplitudes sum to 0.3 + 0.15 + 0.05 = 0.5, so words stay within about 16384 and
            // cannot overflow int16_t.
            const double v =
                0.3 * std::sin(0.0371 * i * (c + 1)) + 0.15 * std::sin(0.41 * i + c) + 0.05 * noise;
            const size_t k = size_t(kSignalChannels) * i + c;
            words[k] = static_cast<int16_t>(std::lround(v * 32767.0));
            // Floats keep the word scale (16384 stays 16384.0); signal_runner rescales them for
            // each converter.
            floats[k] = static_cast<float>(words[k]);
        }
    }
}

const Signal &signal_data() {
    static const Signal s;
    return s;
}

double frames_per_second(const std::function<unsigned()> &block, double min_time, int rounds) {
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < 20; ++i) block();
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        uint64_t frames = 0;
        const auto start = clock::now();
        double elapsed = 0;
        do {
            // Eight blocks per clock reading keep the timer's cost small; a round runs at least
            // these eight, even with min_time 0.
            for (int i = 0; i < 8; ++i) frames += block();
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < min_time);
        // The fastest round counts, since interruptions by other work only lower a rate.
        best = std::max(best, frames / elapsed);
    }
    return best;
}

std::string machine_description() {
    std::string model = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) {
            // The + 2 steps over the colon and the space after it.
            model = line.substr(line.find(':') + 2);
            break;
        }
    utsname u{};
    uname(&u);
    std::ostringstream s;
    s << model << ", " << u.sysname << " " << u.release << " " << u.machine << ", compiler "
      << __VERSION__;
    return s.str();
}

std::string host_load() {
    std::ifstream in("/proc/loadavg");
    double a = 0, b = 0, c = 0;
    if (!(in >> a >> b >> c)) return "unknown";
    return fmt(a, 2) + ", " + fmt(b, 2) + ", " + fmt(c, 2);
}

std::string fmt(double v, int prec) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", prec, v);
    return buf;
}

std::string with_section(const std::string &text, const std::string &name,
                         const std::string &section, bool append) {
    const std::string begin = "<!-- " + name + ": begin -->\n";
    const std::string end = "<!-- " + name + ": end -->\n";
    const std::string::size_type b = text.find(begin);
    const std::string::size_type e = text.find(end);
    // Missing or reversed markers both count as no section, so the old text is kept whole and the
    // new section is added beside it.
    if (b == std::string::npos || e == std::string::npos || e < b) {
        if (append) return text + (text.empty() ? "" : "\n") + begin + section + end;
        return begin + section + end + (text.empty() ? "" : "\n" + text);
    }
    return text.substr(0, b) + begin + section + end + text.substr(e + end.size());
}

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

} // namespace bench
