// What the benchmarks share: the test signal, the timing of a block runner,
// the description of the host and the report files' own sections.
#ifndef VELMO_BENCH_UTIL_H
#define VELMO_BENCH_UTIL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

constexpr unsigned kBlock = 1024; // input frames per call
constexpr unsigned kSignalFrames = 1 << 16;
constexpr unsigned kSignalChannels = 6; // stereo and 5.1 read the first channels

// A test signal at about -6 dBFS: two tones and some noise, interleaved for
// kSignalChannels channels, as 16-bit words and as the same values in floats.
struct Signal {
    std::vector<int16_t> words;
    std::vector<float> floats;
    Signal();
};
const Signal &signal_data();

// Runs `block` (returns output frames) until `min_time` seconds have
// passed, `rounds` times after a warm-up, and returns the best rate in output
// frames per second.
double frames_per_second(const std::function<unsigned()> &block, double min_time, int rounds);

// The processor, kernel and compiler.
std::string machine_description();

// The load averages of the host, "1 min, 5 min, 15 min".
std::string host_load();

// `v` with `prec` decimals.
std::string fmt(double v, int prec = 1);

// Replaces the text between "<!-- NAME: begin -->" and "<!-- NAME: end -->"
// in `text` by `section` (with the markers), or puts the section in front
// when the markers are missing (`append`: at the end).
std::string with_section(const std::string &text, const std::string &name,
                         const std::string &section, bool append = false);
std::string read_file(const std::string &path);
bool write_file(const std::string &path, const std::string &text);

} // namespace bench

#endif // VELMO_BENCH_UTIL_H
