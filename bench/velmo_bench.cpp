// Speed of the converter per kernel variant, next to the resamplers a user
// could pick instead, on one core: output frames per second for 1024-frame
// input blocks of the same signal, and each kernel's multiply-accumulate rate
// as a share of the roofline (a tight 16-bit MAC loop on L1 data).  Writes a
// Markdown report (bench/RESULTS.md by default).
//
//   velmo_bench [--min-time SECONDS] [--passes N] [--out FILE] [--conv IN:OUT]...
//               [--quality Q]... [--peer PREFIX]... [--no-peers] [--variant scalar|SSE2|AVX2]...
//
// --conv, --quality, --peer (a name prefix, e.g. "soxr MQ") and --variant
// narrow the matrix for a quick look; the targets are judged on what was
// measured.
#include <sched.h>
#include <strings.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "velmo_resampler.h"

#include "kernels/kernels.h"
#include "resampler_state.h"
#include "roofline.h"

#if VELMO_BENCH_HAVE_SOXR
#include <soxr.h>
#endif
#if VELMO_BENCH_HAVE_SAMPLERATE
#include <samplerate.h>
#endif
#if VELMO_BENCH_HAVE_ZITA
#include <zita-resampler/resampler.h>
#endif

namespace {

using velmo::KernelVariant;

constexpr unsigned kBlock = 1024; // input frames per call
constexpr unsigned kSignalFrames = 1 << 16;
double g_min_time = 0.2; // seconds per measured round
int g_rounds = 2;        // rounds per measurement and pass
int g_passes = 3;        // passes over the whole matrix

struct Conversion {
    unsigned in_rate, out_rate;
};
const Conversion kConversions[] = {
    {44100, 48000}, {48000, 44100}, {48000, 16000}, {16000, 48000}, {48000, 8000}};
const int kQualities[] = {0, 3, 4, 5, 8, 10};

enum class Format { int16, float32 };
const char *format_name(Format f) {
    return f == Format::int16 ? "int16" : "float";
}

// A test signal at about -6 dBFS: two tones and some noise, interleaved for
// up to two channels.
struct Signal {
    std::vector<int16_t> words;
    std::vector<float> floats;
    Signal() {
        words.resize(2 * kSignalFrames);
        floats.resize(2 * kSignalFrames);
        uint32_t rng = 12345;
        for (unsigned i = 0; i < kSignalFrames; ++i) {
            for (unsigned c = 0; c < 2; ++c) {
                rng = rng * 1664525u + 1013904223u;
                const double noise = (static_cast<int32_t>(rng) >> 16) / 32768.0;
                const double v = 0.3 * std::sin(0.0371 * i * (c + 1)) +
                                 0.15 * std::sin(0.41 * i + c) + 0.05 * noise;
                words[2 * i + c] = static_cast<int16_t>(std::lround(v * 32767.0));
                floats[2 * i + c] = static_cast<float>(words[2 * i + c]);
            }
        }
    }
};
const Signal &signal_data() {
    static const Signal s;
    return s;
}

// Runs `block` (returns output frames) until min_time has passed, g_rounds
// rounds after a warm-up, and returns the best rate in output frames/s.
double frames_per_second(const std::function<unsigned()> &block) {
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < 20; ++i) block();
    double best = 0;
    for (int round = 0; round < g_rounds; ++round) {
        uint64_t frames = 0;
        const auto start = clock::now();
        double elapsed = 0;
        do {
            for (int i = 0; i < 8; ++i) frames += block();
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < g_min_time);
        best = std::max(best, frames / elapsed);
    }
    return best;
}

// --- roofline ----------------------------------------------------------------

// Per instruction set, the faster of the two loop forms: two fresh operands
// per multiply-add, or one row shared by four.
struct Roofline {
    double scalar = 0, sse2 = 0, avx2 = 0;
    double best() const { return std::max({scalar, sse2, avx2}); }
};

double mac_rate(int32_t (*loop)(const int16_t *, const int16_t *, unsigned, unsigned),
                double macs_per_rep = 2048) {
    // Rows of 2048 words: a and four b rows, 20 KiB in all, inside L1.
    std::vector<int16_t> a(2048), b(4 * 2048);
    for (unsigned i = 0; i < a.size(); ++i) a[i] = static_cast<int16_t>(i * 7919);
    for (unsigned i = 0; i < b.size(); ++i) b[i] = static_cast<int16_t>(i * 104729);
    // Rounds of about 50 ms, long enough for the clock to settle and for the
    // best of them to be what the core does undisturbed.
    const unsigned reps = 20000;
    volatile int32_t sink = 0;
    double best = 0;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        sink = sink + loop(a.data(), b.data(), 2048, reps);
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        best = std::max(best, macs_per_rep * reps / ns);
    }
    return best;
}

Roofline measure_roofline() {
    Roofline r;
    r.scalar = mac_rate(mac_loop_scalar);
    r.sse2 = std::max(mac_rate(mac_loop_sse2), mac_rate(mac_loop_sse2_shared, 4 * 2048));
    if (velmo::kernel_variant_supported(KernelVariant::avx2))
        r.avx2 = std::max(mac_rate(mac_loop_avx2), mac_rate(mac_loop_avx2_shared, 4 * 2048));
    return r;
}

// --- this library --------------------------------------------------------------

struct OurResult {
    double fps = 0; // output frames per second
    double macs_per_ns = 0;
    unsigned filt_len = 0;
    bool direct = false;
    size_t table_bytes = 0;
};

OurResult bench_ours(const Conversion &conv, unsigned channels, Format format, int quality,
                     KernelVariant variant) {
    OurResult result;
    int err = 0;
    VelmoResamplerState *st =
        velmo_resampler_init(channels, conv.in_rate, conv.out_rate, quality, &err);
    if (st == nullptr || !velmo::force_kernel_variant(st, variant)) {
        velmo_resampler_destroy(st);
        return result;
    }
    result.filt_len = st->filt_len;
    result.direct = st->filt_len * st->den_rate <= st->filt_len * st->oversample + 8;
    const unsigned out_cap = kBlock * conv.out_rate / conv.in_rate + 64;
    std::vector<int16_t> out16(size_t(out_cap) * channels);
    std::vector<float> outf(size_t(out_cap) * channels);
    const Signal &sig = signal_data();
    unsigned pos = 0;
    // Mono reads channel 0 of the interleaved signal at stride 2 would cost
    // a gather; give it a contiguous copy instead.
    std::vector<int16_t> mono16(kSignalFrames);
    std::vector<float> monof(kSignalFrames);
    for (unsigned i = 0; i < kSignalFrames; ++i) {
        mono16[i] = sig.words[2 * i];
        monof[i] = sig.floats[2 * i];
    }
    const auto block = [&]() -> unsigned {
        if (pos + kBlock > kSignalFrames) pos = 0;
        vlm_uint32_t in_len = kBlock, out_len = out_cap;
        if (channels == 1) {
            if (format == Format::int16)
                velmo_resampler_process_int(st, 0, mono16.data() + pos, &in_len, out16.data(),
                                            &out_len);
            else
                velmo_resampler_process_float(st, 0, monof.data() + pos, &in_len, outf.data(),
                                              &out_len);
        } else {
            if (format == Format::int16)
                velmo_resampler_process_interleaved_int(st, sig.words.data() + 2 * pos, &in_len,
                                                        out16.data(), &out_len);
            else
                velmo_resampler_process_interleaved_float(st, sig.floats.data() + 2 * pos, &in_len,
                                                          outf.data(), &out_len);
        }
        pos += in_len;
        return out_len;
    };
    result.fps = frames_per_second(block);
    const double macs_per_word = result.direct ? st->filt_len : 4.0 * st->filt_len;
    result.macs_per_ns = result.fps * channels * macs_per_word / 1e9;
    velmo_resampler_destroy(st);
    return result;
}

// --- peers ---------------------------------------------------------------------

struct PeerSetting {
    std::string name;
    // Creates a block runner for (conversion, channels, format); empty when
    // the peer does not take that conversion.
    std::function<std::function<unsigned()>(const Conversion &, unsigned, Format)> make;
    std::function<void()> release;
};

// Buffers and a cursor over the shared signal for one peer run.
struct PeerIo {
    std::vector<float> in_f, out_f;
    std::vector<int16_t> out_16;
    const int16_t *in_16 = nullptr;
    unsigned channels = 1, out_cap = 0, pos = 0;
    std::vector<int16_t> mono16;
    PeerIo(const Conversion &conv, unsigned ch) : channels(ch) {
        const Signal &sig = signal_data();
        out_cap = kBlock * conv.out_rate / conv.in_rate + 64;
        out_f.resize(size_t(out_cap) * ch);
        out_16.resize(size_t(out_cap) * ch);
        in_f.resize(size_t(kSignalFrames) * ch);
        mono16.resize(size_t(kSignalFrames) * ch);
        for (unsigned i = 0; i < kSignalFrames; ++i)
            for (unsigned c = 0; c < ch; ++c) {
                in_f[size_t(i) * ch + c] = sig.floats[2 * i + c] / 32768.0f;
                mono16[size_t(i) * ch + c] = sig.words[2 * i + c];
            }
        in_16 = mono16.data();
    }
    unsigned next() {
        if (pos + kBlock > kSignalFrames) pos = 0;
        return pos;
    }
};

std::vector<PeerSetting> peer_settings(std::vector<std::string> &notes) {
    std::vector<PeerSetting> peers;
    (void)notes;
#if VELMO_BENCH_HAVE_SOXR
    struct SoxrRecipe {
        const char *name;
        unsigned long recipe;
    };
    for (const SoxrRecipe &r : {SoxrRecipe{"soxr QQ", SOXR_QQ}, SoxrRecipe{"soxr LQ", SOXR_LQ},
                                SoxrRecipe{"soxr MQ", SOXR_MQ}, SoxrRecipe{"soxr HQ", SOXR_HQ},
                                SoxrRecipe{"soxr VHQ", SOXR_VHQ}}) {
        auto holder = std::make_shared<soxr_t>(nullptr);
        auto io_holder = std::make_shared<std::unique_ptr<PeerIo>>();
        PeerSetting p;
        p.name = r.name;
        const unsigned long recipe = r.recipe;
        p.make = [holder, io_holder, recipe](const Conversion &conv, unsigned ch,
                                             Format f) -> std::function<unsigned()> {
            const soxr_datatype_t type = f == Format::int16 ? SOXR_INT16_I : SOXR_FLOAT32_I;
            soxr_io_spec_t io = soxr_io_spec(type, type);
            io.flags |= SOXR_NO_DITHER;
            const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
            const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
            soxr_error_t e = nullptr;
            *holder = soxr_create(conv.in_rate, conv.out_rate, ch, &e, &io, &q, &rt);
            if (e != nullptr || *holder == nullptr) return {};
            *io_holder = std::make_unique<PeerIo>(conv, ch);
            PeerIo *pio = io_holder->get();
            soxr_t s = *holder;
            return [s, pio, f]() -> unsigned {
                const unsigned pos = pio->next();
                size_t idone = 0, odone = 0;
                if (f == Format::int16)
                    soxr_process(s, pio->in_16 + size_t(pos) * pio->channels, kBlock, &idone,
                                 pio->out_16.data(), pio->out_cap, &odone);
                else
                    soxr_process(s, pio->in_f.data() + size_t(pos) * pio->channels, kBlock, &idone,
                                 pio->out_f.data(), pio->out_cap, &odone);
                pio->pos += static_cast<unsigned>(idone);
                return static_cast<unsigned>(odone);
            };
        };
        p.release = [holder, io_holder]() {
            if (*holder != nullptr) soxr_delete(*holder);
            *holder = nullptr;
            io_holder->reset();
        };
        peers.push_back(p);
    }
#else
    notes.push_back("soxr: not installed (libsoxr-dev), skipped");
#endif
#if VELMO_BENCH_HAVE_SAMPLERATE
    struct LsrType {
        const char *name;
        int type;
    };
    for (const LsrType &t : {LsrType{"libsamplerate sinc best", SRC_SINC_BEST_QUALITY},
                             LsrType{"libsamplerate sinc medium", SRC_SINC_MEDIUM_QUALITY},
                             LsrType{"libsamplerate sinc fastest", SRC_SINC_FASTEST},
                             LsrType{"libsamplerate linear", SRC_LINEAR},
                             LsrType{"libsamplerate zero-order hold", SRC_ZERO_ORDER_HOLD}}) {
        auto holder = std::make_shared<SRC_STATE *>(nullptr);
        auto io_holder = std::make_shared<std::unique_ptr<PeerIo>>();
        PeerSetting p;
        p.name = t.name;
        const int type = t.type;
        p.make = [holder, io_holder, type](const Conversion &conv, unsigned ch,
                                           Format f) -> std::function<unsigned()> {
            int e = 0;
            *holder = src_new(type, static_cast<int>(ch), &e);
            if (*holder == nullptr) return {};
            *io_holder = std::make_unique<PeerIo>(conv, ch);
            PeerIo *pio = io_holder->get();
            SRC_STATE *s = *holder;
            const double ratio = double(conv.out_rate) / conv.in_rate;
            // The 16-bit rows include the conversions a 16-bit caller needs.
            auto scratch_in = std::make_shared<std::vector<float>>(size_t(kBlock) * ch);
            return [s, pio, f, ratio, ch, scratch_in]() -> unsigned {
                const unsigned pos = pio->next();
                SRC_DATA d{};
                if (f == Format::int16) {
                    src_short_to_float_array(pio->in_16 + size_t(pos) * ch, scratch_in->data(),
                                             static_cast<int>(kBlock * ch));
                    d.data_in = scratch_in->data();
                } else {
                    d.data_in = pio->in_f.data() + size_t(pos) * ch;
                }
                d.data_out = pio->out_f.data();
                d.input_frames = kBlock;
                d.output_frames = pio->out_cap;
                d.src_ratio = ratio;
                src_process(s, &d);
                if (f == Format::int16)
                    src_float_to_short_array(pio->out_f.data(), pio->out_16.data(),
                                             static_cast<int>(d.output_frames_gen * ch));
                pio->pos += static_cast<unsigned>(d.input_frames_used);
                return static_cast<unsigned>(d.output_frames_gen);
            };
        };
        p.release = [holder, io_holder]() {
            if (*holder != nullptr) src_delete(*holder);
            *holder = nullptr;
            io_holder->reset();
        };
        peers.push_back(p);
    }
#else
    notes.push_back("libsamplerate: not installed (libsamplerate0-dev), skipped");
#endif
#if VELMO_BENCH_HAVE_ZITA
    for (unsigned hlen : {16u, 32u, 48u, 64u, 96u}) {
        auto holder = std::make_shared<std::unique_ptr<Resampler>>();
        auto io_holder = std::make_shared<std::unique_ptr<PeerIo>>();
        PeerSetting p;
        p.name = "zita-resampler hlen " + std::to_string(hlen);
        p.make = [holder, io_holder, hlen](const Conversion &conv, unsigned ch,
                                           Format f) -> std::function<unsigned()> {
            *holder = std::make_unique<Resampler>();
            if ((*holder)->setup(conv.in_rate, conv.out_rate, ch, hlen) != 0) {
                holder->reset();
                return {};
            }
            *io_holder = std::make_unique<PeerIo>(conv, ch);
            PeerIo *pio = io_holder->get();
            Resampler *z = holder->get();
            auto scratch = std::make_shared<std::vector<float>>(size_t(kBlock) * ch);
            return [z, pio, f, ch, scratch]() -> unsigned {
                const unsigned pos = pio->next();
                if (f == Format::int16) {
                    const int16_t *src = pio->in_16 + size_t(pos) * ch;
                    for (size_t k = 0; k < size_t(kBlock) * ch; ++k)
                        (*scratch)[k] = src[k] * (1.0f / 32768.0f);
                    z->inp_data = scratch->data();
                } else {
                    z->inp_data = pio->in_f.data() + size_t(pos) * ch;
                }
                z->inp_count = kBlock;
                z->out_data = pio->out_f.data();
                z->out_count = pio->out_cap;
                z->process();
                const unsigned produced = pio->out_cap - z->out_count;
                if (f == Format::int16)
                    for (size_t k = 0; k < size_t(produced) * ch; ++k) {
                        const float v = pio->out_f[k] * 32768.0f;
                        pio->out_16[k] = static_cast<int16_t>(v > 32767.0f    ? 32767
                                                              : v < -32768.0f ? -32768
                                                                              : std::lrint(v));
                    }
                pio->pos += kBlock - z->inp_count;
                return produced;
            };
        };
        p.release = [holder, io_holder]() {
            holder->reset();
            io_holder->reset();
        };
        peers.push_back(p);
    }
#else
    notes.push_back("zita-resampler: not installed (libzita-resampler-dev), skipped");
#endif
    return peers;
}

// --- report --------------------------------------------------------------------

std::string machine_description() {
    std::string model = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) {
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

std::string fmt(double v, int prec = 1) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", prec, v);
    return buf;
}

struct Key {
    unsigned conv;
    unsigned ch;
    Format format;
    int quality;
    KernelVariant variant;
    bool operator<(const Key &o) const {
        return std::tie(conv, ch, format, quality, variant) <
               std::tie(o.conv, o.ch, o.format, o.quality, o.variant);
    }
};

} // namespace

int main(int argc, char **argv) {
    std::string out_path = VELMO_BENCH_RESULTS;
    std::vector<unsigned> convs; // indices into kConversions
    std::vector<int> quals;
    std::vector<std::string> peer_prefixes;
    bool no_peers = false;
    std::vector<std::string> variant_filter;
    for (int i = 1; i < argc; ++i) {
        unsigned a = 0, b = 0;
        if (std::strcmp(argv[i], "--min-time") == 0 && i + 1 < argc) {
            g_min_time = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_path = argv[++i];
        } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            g_passes = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--conv") == 0 && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%u:%u", &a, &b) == 2) {
            ++i;
            for (unsigned ci = 0; ci < std::size(kConversions); ++ci)
                if (kConversions[ci].in_rate == a && kConversions[ci].out_rate == b)
                    convs.push_back(ci);
        } else if (std::strcmp(argv[i], "--quality") == 0 && i + 1 < argc) {
            quals.push_back(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc) {
            peer_prefixes.push_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-peers") == 0) {
            no_peers = true;
        } else if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) {
            variant_filter.push_back(argv[++i]);
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--min-time SECONDS] [--passes N] [--out FILE] [--conv IN:OUT]... "
                "[--quality Q]... [--peer PREFIX]... [--no-peers] [--variant NAME]...\n",
                argv[0]);
            return 2;
        }
    }
    if (convs.empty())
        for (unsigned ci = 0; ci < std::size(kConversions); ++ci) convs.push_back(ci);
    if (quals.empty()) quals.assign(std::begin(kQualities), std::end(kQualities));
    const auto measured_conv = [&](unsigned ci) {
        return std::find(convs.begin(), convs.end(), ci) != convs.end();
    };
    const auto measured_quality = [&](int q) {
        return std::find(quals.begin(), quals.end(), q) != quals.end();
    };
    // One core: stay on the one we started on.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    sched_setaffinity(0, sizeof set, &set);

    const char *variant_names[] = {"auto", "scalar", "SSE2", "AVX2", "NEON"};
    std::vector<KernelVariant> variants;
    for (KernelVariant v : {KernelVariant::scalar, KernelVariant::sse2, KernelVariant::avx2}) {
        bool wanted = variant_filter.empty();
        for (const std::string &name : variant_filter)
            if (strcasecmp(name.c_str(), variant_names[int(v)]) == 0) wanted = true;
        if (wanted && velmo::kernel_variant_supported(v)) variants.push_back(v);
    }
    if (variants.empty()) {
        std::fprintf(stderr, "no such variant here\n");
        return 2;
    }

    Roofline roof = measure_roofline();
    std::printf("roofline MACs/ns: scalar %.2f, SSE2 %.2f, AVX2 %.2f\n", roof.scalar, roof.sse2,
                roof.avx2);

    std::map<Key, OurResult> ours;
    std::vector<std::string> notes;
    std::vector<PeerSetting> peers = peer_settings(notes);
    peers.erase(std::remove_if(peers.begin(), peers.end(),
                               [&](const PeerSetting &p) {
                                   if (no_peers) return true;
                                   if (peer_prefixes.empty()) return false;
                                   for (const std::string &pre : peer_prefixes)
                                       if (p.name.rfind(pre, 0) == 0) return false;
                                   return true;
                               }),
                peers.end());
    // peer name -> (conv, ch, format) -> fps (0: not run)
    std::map<std::string, std::map<std::tuple<unsigned, unsigned, Format>, double>> peer_fps;
    // Conversion by conversion, ours and then the peers, so that what is
    // compared is measured close together in time; the whole matrix g_passes
    // times, keeping the best of each, so that a burst of load from elsewhere
    // on the host spoils no figure for good.
    for (int pass = 0; pass < g_passes; ++pass) {
        if (pass > 0) {
            const Roofline again = measure_roofline();
            roof.scalar = std::max(roof.scalar, again.scalar);
            roof.sse2 = std::max(roof.sse2, again.sse2);
            roof.avx2 = std::max(roof.avx2, again.avx2);
        }
        std::printf("pass %d of %d\n", pass + 1, g_passes);
        for (unsigned ci : convs) {
            for (unsigned ch : {1u, 2u})
                for (Format f : {Format::int16, Format::float32})
                    for (int q : quals)
                        for (KernelVariant v : variants) {
                            const OurResult r = bench_ours(kConversions[ci], ch, f, q, v);
                            OurResult &kept = ours[{ci, ch, f, q, v}];
                            if (r.fps > kept.fps) kept = r;
                            std::printf("%u->%u ch%u %s q%d %s: %.2f Mfps, %.2f MACs/ns\n",
                                        kConversions[ci].in_rate, kConversions[ci].out_rate, ch,
                                        format_name(f), q, variant_names[int(v)], r.fps / 1e6,
                                        r.macs_per_ns);
                            std::fflush(stdout);
                        }
            for (PeerSetting &p : peers)
                for (unsigned ch : {1u, 2u})
                    for (Format f : {Format::int16, Format::float32}) {
                        std::function<unsigned()> run = p.make(kConversions[ci], ch, f);
                        double fps = 0;
                        if (run) fps = frames_per_second(run);
                        p.release();
                        double &kept = peer_fps[p.name][{ci, ch, f}];
                        kept = std::max(kept, fps);
                        std::printf("%s %u->%u ch%u %s: %.2f Mfps\n", p.name.c_str(),
                                    kConversions[ci].in_rate, kConversions[ci].out_rate, ch,
                                    format_name(f), fps / 1e6);
                        std::fflush(stdout);
                    }
        }
    }

    // The roofline again at the end: the best of both is what the machine
    // does when it is not disturbed.
    {
        const Roofline again = measure_roofline();
        roof.scalar = std::max(roof.scalar, again.scalar);
        roof.sse2 = std::max(roof.sse2, again.sse2);
        roof.avx2 = std::max(roof.avx2, again.avx2);
    }

    // ---- the report
    std::ostringstream md;
    const double roofline = roof.best();
    const KernelVariant best_variant = variants.back();
    std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    md << "# Benchmark results\n\n"
       << "Written by `bench/velmo_bench` on " << date << ". Machine: " << machine_description()
       << ". One core (the process is pinned), 1024-frame input blocks, the same signal for "
          "every converter, best of "
       << g_passes * g_rounds << " rounds of at least " << fmt(g_min_time, 2) << " s each, in "
       << g_passes
       << " passes over the whole matrix (a passing load elsewhere on the host spoils no "
          "figure).\n\n"
       << "Speeds are output frames per second (millions, Mfps; a stereo frame is two "
          "samples). MACs per output sample: `filt_len` for the direct table, 4 x `filt_len` "
          "for the interpolated one. Efficiency = achieved MACs/ns / roofline MACs/ns.\n\n"
       << "Roofline (tight 16-bit multiply-accumulate loops on rows in L1, the faster of two "
          "fresh operands per multiply-add and one row shared by four): scalar "
       << fmt(roof.scalar, 2) << ", SSE2 " << fmt(roof.sse2, 2) << ", AVX2 " << fmt(roof.avx2, 2)
       << " MACs/ns; efficiencies below are against " << fmt(roofline, 2) << ".\n\n";

    for (unsigned ci : convs) {
        const Conversion &c = kConversions[ci];
        md << "## " << c.in_rate << " -> " << c.out_rate << "\n\n";
        md << "| quality | taps, table | entry | channels |";
        for (KernelVariant v : variants) md << " " << variant_names[int(v)] << " Mfps (eff.) |";
        md << " " << variant_names[int(best_variant)] << " / scalar |\n";
        md << "|---|---|---|---|";
        for (size_t i = 0; i < variants.size(); ++i) md << "---|";
        md << "---|\n";
        for (int q : quals)
            for (Format f : {Format::int16, Format::float32})
                for (unsigned ch : {1u, 2u}) {
                    const OurResult &any = ours[{ci, ch, f, q, variants.front()}];
                    md << "| " << q << " | " << any.filt_len << ", "
                       << (any.direct ? "direct" : "interpolated") << " | " << format_name(f)
                       << " | " << (ch == 1 ? "mono" : "stereo") << " |";
                    for (KernelVariant v : variants) {
                        const OurResult &r = ours[{ci, ch, f, q, v}];
                        md << " " << fmt(r.fps / 1e6, 2) << " ("
                           << fmt(100.0 * r.macs_per_ns / roofline, 0) << "%) |";
                    }
                    const double scalar = ours[{ci, ch, f, q, KernelVariant::scalar}].fps;
                    const double ratio = ours[{ci, ch, f, q, best_variant}].fps / scalar;
                    md << " " << (scalar > 0 ? fmt(ratio, 1) + "x" : std::string("-")) << " |\n";
                }
        md << "\n";
        if (!peers.empty()) {
            md << "Peers, " << c.in_rate << " -> " << c.out_rate
               << " (Mfps; soxr one thread, no dither; libsamplerate and zita-resampler "
                  "work in float, their int16 rows include the conversions):\n\n"
               << "| peer | mono int16 | mono float | stereo int16 | stereo float |\n"
               << "|---|---|---|---|---|\n";
            for (const PeerSetting &p : peers) {
                md << "| " << p.name << " |";
                for (unsigned ch : {1u, 2u})
                    for (Format f : {Format::int16, Format::float32}) {
                        const double v = peer_fps[p.name][{ci, ch, f}];
                        md << " " << (v > 0 ? fmt(v / 1e6, 2) : std::string("n/a")) << " |";
                    }
                md << "\n";
            }
            md << "\n";
        }
    }

    // ---- targets, side by side
    const auto fps = [&](unsigned ci, unsigned ch, Format f, int q, KernelVariant v) {
        return ours[{ci, ch, f, q, v}].fps;
    };
    md << "## Targets\n\n| target | measured | met |\n|---|---|---|\n";
    const auto row = [&](const std::string &what, const std::string &measured, bool met) {
        md << "| " << what << " | " << measured << " | " << (met ? "yes" : "**no**") << " |\n";
    };
    if (velmo::kernel_variant_supported(KernelVariant::avx2)) {
        for (bool direct : {true, false}) {
            double worst_eff = 1e9, worst_speedup = 1e9;
            std::string worst_eff_at, worst_speedup_at;
            for (unsigned ci : convs)
                for (int q : quals) {
                    if (q < 4) continue;
                    const OurResult &r = ours[{ci, 1, Format::int16, q, KernelVariant::avx2}];
                    if (r.direct != direct) continue;
                    const double eff = r.macs_per_ns / roofline;
                    const double scalar = fps(ci, 1, Format::int16, q, KernelVariant::scalar);
                    const double sp = scalar > 0 ? r.fps / scalar : 1e9;
                    const std::string at = std::to_string(kConversions[ci].in_rate) + "->" +
                                           std::to_string(kConversions[ci].out_rate) + " q" +
                                           std::to_string(q);
                    if (eff < worst_eff) worst_eff = eff, worst_eff_at = at;
                    if (sp < worst_speedup) worst_speedup = sp, worst_speedup_at = at;
                }
            if (worst_eff > 1e8) continue;
            const double eff_target = direct ? 0.60 : 0.50, sp_target = direct ? 8.0 : 6.0;
            const std::string kind = direct ? "direct" : "interpolating";
            row("AVX2 " + kind + " kernel, quality >= 4, mono int16: >= " +
                    fmt(100 * eff_target, 0) + "% of the roofline",
                "lowest " + fmt(100 * worst_eff, 0) + "% (" + worst_eff_at + ")",
                worst_eff >= eff_target);
            row("AVX2 " + kind + " kernel, quality >= 4, mono int16: >= " + fmt(sp_target, 0) +
                    "x scalar",
                "lowest " + fmt(worst_speedup, 1) + "x (" + worst_speedup_at + ")",
                worst_speedup >= sp_target);
        }
    }
    const auto peer = [&](const std::string &name, unsigned ci, unsigned ch, Format f) {
        auto it = peer_fps.find(name);
        return it == peer_fps.end() ? 0.0 : it->second[{ci, ch, f}];
    };
    const KernelVariant bv = best_variant;
    if (peer_fps.count("soxr MQ")) {
        if (measured_conv(0) && measured_quality(4)) {
            const double a = fps(0, 1, Format::int16, 4, bv);
            const double b = peer("soxr MQ", 0, 1, Format::int16);
            row("44100->48000 mono int16, quality 4: faster than soxr MQ",
                fmt(a / 1e6, 1) + " vs " + fmt(b / 1e6, 1) + " Mfps (" + fmt(a / b, 2) + "x)",
                a > b);
        }
        if (measured_conv(2) && measured_quality(5)) {
            const double c = fps(2, 1, Format::int16, 5, bv);
            const double d = peer("soxr MQ", 2, 1, Format::int16);
            row("48000->16000 mono int16, quality 5: >= 1.2x soxr MQ",
                fmt(c / 1e6, 1) + " vs " + fmt(d / 1e6, 1) + " Mfps (" + fmt(c / d, 2) + "x)",
                c >= 1.2 * d);
        }
    }
    {
        // Every quality level faster than every libsamplerate and
        // zita-resampler setting of the same conversion (mono int16 and
        // float, same entry).
        double worst = 1e9;
        std::string at;
        bool any = false;
        for (const auto &[name, results] : peer_fps) {
            if (name.rfind("soxr", 0) == 0) continue;
            for (unsigned ci : convs)
                for (unsigned ch : {1u, 2u})
                    for (Format f : {Format::int16, Format::float32}) {
                        const auto it = results.find({ci, ch, f});
                        if (it == results.end() || it->second <= 0) continue;
                        const double p = it->second;
                        for (int q : quals) {
                            any = true;
                            const double r = fps(ci, ch, f, q, bv) / p;
                            if (r < worst) {
                                worst = r;
                                at = "q" + std::to_string(q) + " vs " + name + ", " +
                                     std::to_string(kConversions[ci].in_rate) + "->" +
                                     std::to_string(kConversions[ci].out_rate) + " " +
                                     (ch == 1 ? "mono " : "stereo ") + format_name(f);
                            }
                        }
                    }
        }
        if (any)
            row("every quality faster than every libsamplerate and zita-resampler setting",
                "slowest ratio " + fmt(worst, 2) + "x (" + at + ")", worst > 1.0);
    }
    {
        double worst_float = 1e9, worst_stereo = 1e9;
        std::string at_f, at_s;
        for (unsigned ci : convs)
            for (int q : quals) {
                const std::string at = std::to_string(kConversions[ci].in_rate) + "->" +
                                       std::to_string(kConversions[ci].out_rate) + " q" +
                                       std::to_string(q);
                for (unsigned ch : {1u, 2u}) {
                    const double r =
                        fps(ci, ch, Format::float32, q, bv) / fps(ci, ch, Format::int16, q, bv);
                    if (r < worst_float)
                        worst_float = r, at_f = at + (ch == 1 ? " mono" : " stereo");
                }
                for (Format f : {Format::int16, Format::float32}) {
                    // Time per stereo frame against twice the mono time.
                    const double r = 2.0 * fps(ci, 2, f, q, bv) / fps(ci, 1, f, q, bv);
                    if (r < worst_stereo) worst_stereo = r, at_s = at + " " + format_name(f);
                }
            }
        row("float entry within 15% of the int16 entry",
            "slowest float/int16 speed " + fmt(100 * worst_float, 0) + "% (" + at_f + ")",
            worst_float >= 0.85);
        row("stereo interleaved within 15% of twice the mono time",
            "slowest 2 x mono time / stereo time " + fmt(100 * worst_stereo, 0) + "% (" + at_s +
                ")",
            worst_stereo >= 1.0 / 1.15);
    }
    md << "\n";
    for (const std::string &n : notes) md << "- " << n << "\n";

    // The modeled ARM figures (bench/arm/model.py) share the file: they are
    // kept as they are, from their marker on.
    std::string kept;
    {
        std::ifstream previous(out_path);
        std::stringstream text;
        text << previous.rdbuf();
        const std::string all = text.str();
        const size_t arm = all.find("<!-- arm-model -->");
        if (arm != std::string::npos) kept = "\n" + all.substr(arm);
    }
    std::ofstream out(out_path);
    out << md.str() << kept;
    std::printf("wrote %s\n", out_path.c_str());
    return out ? 0 : 1;
}
