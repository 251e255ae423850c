// Small files written in memory and read back.
#include "format_probe.h"

#include <sndfile.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "cli_error.h"
#include "formats.h"
#include "options.h"
#include "sndfile_support.h"

namespace velmo_cli {
namespace {

// The header libsndfile reads back from `frames` frames of silence it wrote
// as `format`; format 0 when it does not write or read them.  A file of no
// frames is finished as `empty` says.
SF_INFO write_and_read(int format, uint32_t rate, uint32_t channels, uint32_t frames,
                       std::string *why, EmptyFinish empty = EmptyFinish::as_is) {
    MemoryFile written;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    info.format = format;
    SNDFILE *out = written.open(SFM_WRITE, info, why);
    if (out == nullptr) return SF_INFO{};
    if (frames > 0) {
        const std::vector<short> silence(size_t{frames} * channels);
        sf_writef_short(out, silence.data(), frames);
    } else {
        finish_empty(out, empty);
    }
    sf_close(out);
    MemoryFile back(written.bytes(), written.bytes().size());
    SF_INFO read{};
    SNDFILE *in = back.open(SFM_READ, read, why);
    if (in == nullptr) return SF_INFO{};
    sf_close(in);
    return read;
}

// A batch asks the same question for every file: the answers are kept.
using ProbeKey = std::tuple<int, uint32_t, uint32_t>;
std::mutex g_probes_mutex;
std::map<ProbeKey, std::optional<uint32_t>> g_probes;

bool stores(int format, uint32_t rate, uint32_t channels) {
    const std::optional<uint32_t> stored = stored_rate(format, rate, channels);
    return stored && *stored == rate;
}

// The rate nearest `rate` that a header of `format` stores, found by asking
// at steps doubling away from it on both sides: each answer (what the
// header makes of a rate) is itself a rate it may store, and where the
// answers turn from "no" to "yes" the edge between them is found by halving.
// Covers rates on a grid (VOC's time constants) and a range (MPC 2000's).
std::optional<uint32_t> nearest_stored(int format, uint32_t rate, uint32_t channels) {
    std::optional<uint32_t> best;
    auto consider = [&](uint32_t candidate) {
        const auto distance = [&](uint32_t r) { return r > rate ? r - rate : rate - r; };
        if (!best || distance(candidate) < distance(*best) ||
            (distance(candidate) == distance(*best) && candidate < *best))
            best = candidate;
    };
    for (const int side : {-1, 1}) {
        int64_t refused = rate;
        for (int k = 0; k < 24; ++k) {
            const int64_t x = rate + side * (int64_t{1} << k);
            if (x < 1 || x > kMaxRate) break;
            const uint32_t at = static_cast<uint32_t>(x);
            const std::optional<uint32_t> said = stored_rate(format, at, channels);
            if (said && *said >= 1 && *said <= kMaxRate && stores(format, *said, channels))
                consider(*said);
            if (said && *said == at) {
                uint32_t no = static_cast<uint32_t>(refused), yes = at;
                while ((yes > no ? yes - no : no - yes) > 1) {
                    const uint32_t mid = static_cast<uint32_t>((uint64_t{no} + yes) / 2);
                    (stores(format, mid, channels) ? yes : no) = mid;
                }
                consider(yes);
                break;
            }
            refused = x;
        }
    }
    return best;
}

// "-f s16" where the container stores `rate` with another of -f's formats.
std::string sample_format_that_stores(int format, uint32_t rate, uint32_t channels) {
    const int major = format & SF_FORMAT_TYPEMASK, endian = format & SF_FORMAT_ENDMASK;
    for (const SampleFormat f : {SampleFormat::S16, SampleFormat::S24, SampleFormat::Float}) {
        const int candidate = major | subformat_of(f) | endian;
        if (candidate != format && format_valid(candidate, rate, channels) &&
            stores(candidate, rate, channels))
            return std::string("-f ") + sample_format_name(f);
    }
    return "";
}

} // namespace

std::optional<uint32_t> stored_rate(int format, uint32_t rate, uint32_t channels) {
    const ProbeKey key{format, rate, channels};
    {
        std::lock_guard<std::mutex> lock(g_probes_mutex);
        const auto found = g_probes.find(key);
        if (found != g_probes.end()) return found->second;
    }
    const SF_INFO read = write_and_read(format, rate, channels, 1, nullptr);
    std::optional<uint32_t> stored;
    if (read.format != 0 && read.samplerate > 0) stored = static_cast<uint32_t>(read.samplerate);
    std::lock_guard<std::mutex> lock(g_probes_mutex);
    g_probes.emplace(key, stored);
    return stored;
}

void check_rate_storable(int format, uint32_t rate, uint32_t channels) {
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) return;
    const std::optional<uint32_t> stored = stored_rate(format, rate, channels);
    if (!stored || *stored == rate) return;
    const std::string other_samples = sample_format_that_stores(format, rate, channels);
    std::string message = "the " + container_name(format) + " container";
    if (!other_samples.empty())
        message += " with " + sample_format_description(format) + " samples";
    message += " cannot store a rate of " + std::to_string(rate) + " Hz (its header would say " +
               std::to_string(*stored) + " Hz); choose ";
    if (const std::optional<uint32_t> nearest = nearest_stored(format, rate, channels))
        message += "-r " + std::to_string(*nearest) + ", the nearest rate it stores, ";
    if (!other_samples.empty()) message += other_samples + ", ";
    message += "or another container such as WAV";
    fail(message);
}

void finish_empty(SNDFILE *file, EmptyFinish finish) {
    if (finish == EmptyFinish::header_now) sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (finish == EmptyFinish::sync) sf_write_sync(file);
}

std::optional<EmptyFinish> empty_file_finish(int format, uint32_t rate, uint32_t channels,
                                             std::string &why) {
    for (const EmptyFinish finish :
         {EmptyFinish::as_is, EmptyFinish::header_now, EmptyFinish::sync})
        if (write_and_read(format, rate, channels, 0, &why, finish).format != 0) return finish;
    return std::nullopt;
}

} // namespace velmo_cli
