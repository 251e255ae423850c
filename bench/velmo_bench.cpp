// Speed of the converter per kernel variant, next to the resamplers a user
// could pick instead, on one core: output frames per second for 1024-frame
// input blocks of the same signal, and each kernel's multiply-accumulate rate
// as a share of the roofline (a tight 16-bit MAC loop on L1 data).  Writes a
// Markdown report (bench/RESULTS.md by default).
//
//   velmo_bench [--min-time SECONDS] [--passes N] [--out FILE] [--conv IN:OUT]...
//               [--quality Q]... [--peer PREFIX]... [--no-peers]
//               [--variant scalar|SSE2|AVX2|AVX-512]...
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
#include "bench_util.h"
#include "converters.h"
#include "roofline.h"

namespace {

using velmo::KernelVariant;

// Times this library over a matrix of conversions, channel counts, sample formats, quality levels
// and kernel variants, times the peers on the same signals, and writes a Markdown report. main
// reads the options into the globals and filters, pins the process to one core, measures the
// roofline and the clock, and then repeats the matrix, keeping the best figure of each entry. The
// report and its targets are computed from the two result maps afterwards, with no further timing.
// A speed of 0 stands for a setting that did not run, and lookups of absent entries give the same
// 0.
double g_min_time = 0.2; // seconds per measured round
int g_rounds = 2;        // rounds per measurement and pass
int g_passes = 3;        // passes over the whole matrix

using bench::Conversion;
using bench::fmt;
using bench::Format;
using bench::format_name;

double frames_per_second(const std::function<unsigned()> &block) {
    return bench::frames_per_second(block, g_min_time, g_rounds);
}

// The report refers to these by index: 0 and 1 are the two directions between 44100 and 48000, 3
// is 16000 to 48000, and tests such as ci > 3 leave out the last. Inserting or reordering entries
// would silently move the targets to other conversions.
const Conversion kConversions[] = {
    {44100, 48000}, {48000, 44100}, {48000, 16000}, {16000, 48000}, {48000, 8000}};
const int kQualities[] = {0, 1, 2, 3, 4, 5, 7, 8, 10};
// Channel counts measured for this library; the peers run mono and stereo.
const unsigned kChannelCounts[] = {1, 2, 6};

// --- roofline ----------------------------------------------------------------

// Per instruction set, the rate of every loop shape of roofline.h; a kernel
// is rated against the loop that reads its operands the way it does.
struct Roofline {
    double scalar = 0;
    double sse2[kRooflineShapes] = {}, avx2[kRooflineShapes] = {}, avx512[kRooflineShapes] = {};
    // Everything but the two wider sets falls through to the SSE2 rates; eff deals with the scalar
    // kernels before it comes here.
    const double *of(KernelVariant v) const {
        return v == KernelVariant::avx512 ? avx512 : v == KernelVariant::avx2 ? avx2 : sse2;
    }
    // Takes the maximum shape by shape, so the ceilings of one instruction set may come from
    // different measurements. A set the processor lacks stays at 0 throughout.
    void keep_best(const Roofline &o) {
        scalar = std::max(scalar, o.scalar);
        for (int i = 0; i < kRooflineShapes; ++i) {
            sse2[i] = std::max(sse2[i], o.sse2[i]);
            avx2[i] = std::max(avx2[i], o.avx2[i]);
            avx512[i] = std::max(avx512[i], o.avx512[i]);
        }
    }
};

Roofline measure_roofline() {
    Roofline r;
    // The scalar loop does one multiply-add per word, so a rep of kRooflineWords words is that
    // many multiply-adds.
    r.scalar = roofline_rate(mac_loop_scalar, kRooflineWords);
    const bool avx2 = velmo::kernel_variant_supported(KernelVariant::avx2);
    const bool avx512 = velmo::kernel_variant_supported(KernelVariant::avx512);
    for (int i = 0; i < kRooflineShapes; ++i) {
        const double macs = roofline_macs_per_rep(roofline_shapes[i], kRooflineWords);
        r.sse2[i] = roofline_rate(roofline_sse2[i], macs);
        // The loops of a wider set may only run where the processor has its instructions; the
        // rates left at 0 appear as n/a in the report.
        if (avx2) r.avx2[i] = roofline_rate(roofline_avx2[i], macs);
        if (avx512) r.avx512[i] = roofline_rate(roofline_avx512[i], macs);
    }
    return r;
}

// The shape of the loop of rows and windows nearest to (rows, windows) in
// loads per multiply-add, an exact match when there is one.
int roofline_shape(int rows, int windows) {
    // A step loads rows + windows vectors and does rows x windows multiply-adds: 1x1 costs 2 loads
    // each, 4x2 costs 6/8 = 0.75. Both arguments must be above 0.
    const double want = double(rows + windows) / (rows * windows);
    int best = 1;
    double best_gap = 1e9;
    // Starts past the register loop, whose 0 rows and 0 windows would divide by zero. A pair
    // without its own loop takes the nearest cost: 2x4 costs 0.75 and lands on 4x2. On a tie the
    // earlier shape stays.
    for (int i = 1; i < kRooflineShapes; ++i) {
        const RooflineShape &s = roofline_shapes[i];
        if (s.rows == rows && s.windows == windows) return i;
        const double gap = std::fabs(double(s.rows + s.windows) / (s.rows * s.windows) - want);
        if (gap < best_gap) best_gap = gap, best = i;
    }
    return best;
}

// The rows and windows that the installed kernel's inner loop pairs up
// (kernels/simd.h, kernels/joint_simd.h), as a roofline shape.
int kernel_shape(const VelmoResamplerState *st, unsigned channels) {
    // The interpolating kernel reads four rows per output position, and the joint form pairs them
    // with two windows, so the channel count matters only as one or several.
    if (velmo::installed_kernel_kind(st) == velmo::KernelKind::interpolate)
        return channels == 1 ? roofline_shape(4, 1) : roofline_shape(4, 2);
    const int wide = static_cast<int>(std::min(channels, 8u)); // windows per row, joint
    if (st->num_rate == 1 && st->den_rate > 1) {
        // A ratio of 1/L: a window against the rows of its position's phases.
        const int phases = static_cast<int>(std::min(st->den_rate, 4u));
        // With den_rate 3, a mono window meets 3 rows; from 4 phases on the count stays at 4.
        if (channels == 1) return roofline_shape(phases, 1);
        // Rows times windows is held to 8 sums: stereo with three phases gives 3x2, while four
        // channels leave room for only two rows and ask for 2x4.
        if (channels <= 4) return roofline_shape(std::min(phases, 8 / wide), wide);
        return roofline_shape(1, wide);
    }
    // With den_rate 1 the table has a single row, so that one row can serve several successive
    // windows: four for mono, eight for several channels.
    if (st->den_rate == 1) return channels == 1 ? roofline_shape(1, 4) : roofline_shape(1, 8);
    // What is left changes row from one output to the next, so a row is shared only among the
    // channels: 1x1 for mono, 1x2 for stereo, 1x6 for six channels.
    return channels == 1 ? roofline_shape(1, 1) : roofline_shape(1, wide);
}

// The core clock, from a chain of dependent adds (one per cycle): turns
// times into cycles, which the machine's other work changes less.
double core_ghz() {
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        unsigned long x = 0;
        const long n = 5000000;
        // The four adds work on the same register, so each waits for the one before and they
        // cannot overlap. A round is 20,000,000 adds; if it takes 5,000,000 ns, the clock reads 4
        // GHz. The best round counts, since interruptions can only lengthen one.
        for (long i = 0; i < n; ++i)
            __asm__ volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        best = std::max(best, 4.0 * n / ns);
    }
    return best;
}

// --- this library --------------------------------------------------------------

struct OurResult {
    double fps = 0; // output frames per second
    double macs_per_ns = 0;
    unsigned filt_len = 0;
    bool direct = false;
    int shape = 0; // roofline_shapes index of its inner loop
};

// Uses two objects: st is opened only to read the filter length, table kind and loop shape of the
// setting, while the timing goes through the same Converter interface as the peers. Both must be
// given the same quality and variant, or the speed would be paired with another filter's
// multiply-adds.
OurResult bench_ours(const Conversion &conv, unsigned channels, Format format, int quality,
                     KernelVariant variant) {
    OurResult result;
    int err = 0;
    VelmoResamplerState *st =
        velmo_resampler_init(channels, conv.in_rate, conv.out_rate, quality, &err);
    // A setting that cannot be opened, or a variant it does not accept, returns the zeroed result,
    // which main never keeps over a measured one.
    if (st == nullptr || !velmo::force_kernel_variant(st, variant)) {
        velmo_resampler_destroy(st);
        return result;
    }
    // Read after the variant has been forced, because the installed kernel decides both the table
    // kind and the shape.
    result.filt_len = st->filt_len;
    result.direct = velmo::installed_kernel_kind(st) == velmo::KernelKind::direct;
    result.shape = kernel_shape(st, channels);
    const std::unique_ptr<bench::Converter> converter =
        bench::velmo_spec(bench::velmo_under_test(), quality, variant).make(conv, channels, format);
    if (converter)
        result.fps = frames_per_second(bench::signal_runner(*converter, conv, channels, format));
    // The interpolated table runs the input against four rows per output word, the direct one
    // against a single row: 64 taps are 256 multiply-adds or 64.
    const double macs_per_word = result.direct ? st->filt_len : 4.0 * st->filt_len;
    // Frames times channels gives words, and 1e9 turns seconds into nanoseconds: 10 million stereo
    // frames per second with 64 direct taps are 10e6 x 2 x 64 / 1e9 = 1.28 MACs/ns.
    result.macs_per_ns = result.fps * channels * macs_per_word / 1e9;
    velmo_resampler_destroy(st);
    return result;
}

// --- report --------------------------------------------------------------------

const char *channels_name(unsigned ch) {
    // Names just the counts in kChannelCounts; a count added there needs its own name here, or it
    // would be labelled 6ch.
    return ch == 1 ? "mono" : ch == 2 ? "stereo" : "6ch";
}

// Identifies one measured setting of this library. The comparison has to cover every field: two
// settings that differ only in a field left out would share one map entry and overwrite each
// other.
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
        // An option counts only when its value follows. One at the end of the line without a value
        // matches no branch and reaches the usage message, so argv is not read past its end.
        if (std::strcmp(argv[i], "--min-time") == 0 && i + 1 < argc) {
            g_min_time = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_path = argv[++i];
        } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            // At least one pass, since the report needs measurements; text that atoi cannot read
            // gives 0 and so becomes 1.
            g_passes = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--conv") == 0 && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%u:%u", &a, &b) == 2) {
            // The pair was parsed from argv[i + 1] before this step, so a malformed one goes to
            // the usage message instead of being consumed here.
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
    // An empty filter stands for the full set; from here on convs and quals list exactly what is
    // measured, and the loops need no special case.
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
    // Done before the first timing, so that the roofline, the clock and the kernels are all
    // measured on the same core and can be divided by one another.
    sched_setaffinity(0, sizeof set, &set);

    // Indexed by the integer value of KernelVariant, so the order must follow that enum. The names
    // this program does not measure hold their places to keep AVX-512 at its index.
    const char *variant_names[] = {"auto", "scalar", "SSE2", "AVX2", "NEON", "SIMD128", "AVX-512"};
    std::vector<KernelVariant> variants;
    // Runs from the narrowest set to the widest, and variants keeps that order: the report takes
    // the last entry as the best variant.
    for (KernelVariant v :
         {KernelVariant::scalar, KernelVariant::sse2, KernelVariant::avx2, KernelVariant::avx512}) {
        bool wanted = variant_filter.empty();
        // The names given with --variant are compared without regard to case, so avx2 selects
        // AVX2.
        for (const std::string &name : variant_filter)
            if (strcasecmp(name.c_str(), variant_names[int(v)]) == 0) wanted = true;
        if (wanted && velmo::kernel_variant_supported(v)) variants.push_back(v);
    }
    if (variants.empty()) {
        std::fprintf(stderr, "no such variant here\n");
        return 2;
    }

    Roofline roof = measure_roofline();
    std::printf("roofline MACs/ns: scalar %.2f, SSE2 registers %.2f, AVX2 registers %.2f, "
                "AVX-512 registers %.2f\n",
                roof.scalar, roof.sse2[0], roof.avx2[0], roof.avx512[0]);
    double ghz = core_ghz();

    std::map<Key, OurResult> ours;
    std::vector<std::string> notes;
    // peer_specs may also add to notes, which are printed as a list at the end of the report.
    std::vector<bench::ConverterSpec> peers = bench::peer_specs(notes);
    // The predicate says which peers to drop. A search with rfind from position 0 matches only at
    // the start of the name, so a prefix such as soxr keeps every setting whose name begins with
    // it.
    peers.erase(std::remove_if(peers.begin(), peers.end(),
                               [&](const bench::ConverterSpec &p) {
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
        // The first pass uses the roofline and clock taken above. With three passes and the
        // closing measurement the ceilings are taken four times, spread over the run like the
        // kernels they bound.
        if (pass > 0) {
            roof.keep_best(measure_roofline());
            ghz = std::max(ghz, core_ghz());
        }
        std::printf("pass %d of %d\n", pass + 1, g_passes);
        for (unsigned ci : convs) {
            for (unsigned ch : kChannelCounts)
                for (Format f : {Format::int16, Format::float32})
                    for (int q : quals)
                        for (KernelVariant v : variants) {
                            const OurResult r = bench_ours(kConversions[ci], ch, f, q, v);
                            // Creates a zeroed entry the first time, so even a setting that fails
                            // in every pass can be looked up. The whole result is replaced, not
                            // just its speed, which keeps the rate, filter length and shape from
                            // the same run.
                            OurResult &kept = ours[{ci, ch, f, q, v}];
                            if (r.fps > kept.fps) kept = r;
                            std::printf("%u->%u ch%u %s q%d %s: %.2f Mfps, %.2f MACs/ns\n",
                                        kConversions[ci].in_rate, kConversions[ci].out_rate, ch,
                                        format_name(f), q, variant_names[int(v)], r.fps / 1e6,
                                        r.macs_per_ns);
                            // Flushed line by line so that progress shows at once when the output
                            // goes to a pipe or a file.
                            std::fflush(stdout);
                        }
            for (const bench::ConverterSpec &p : peers)
                for (unsigned ch : {1u, 2u})
                    for (Format f : {Format::int16, Format::float32}) {
                        const std::unique_ptr<bench::Converter> conv =
                            p.make(kConversions[ci], ch, f);
                        // Stays 0 when the peer does not offer this setting. The entry is stored
                        // all the same, so the peer's name is present in peer_fps and its cells
                        // read n/a.
                        double fps = 0;
                        if (conv)
                            fps = frames_per_second(
                                bench::signal_runner(*conv, kConversions[ci], ch, f));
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
    roof.keep_best(measure_roofline());
    ghz = std::max(ghz, core_ghz());

    // ---- the report
    std::ostringstream md;
    // The widest of the variants measured, which need not be the widest the processor has when
    // --variant narrows the run.
    const KernelVariant best_variant = variants.back();
    // The AVX2 targets need measurements as well as support: a run filtered to other variants
    // would otherwise judge them on zeros.
    const bool have_avx2 =
        velmo::kernel_variant_supported(KernelVariant::avx2) &&
        std::find(variants.begin(), variants.end(), KernelVariant::avx2) != variants.end();
    // A kernel's rate over the loop of its own shape (scalar: the scalar
    // loop), and over the register-only loop of its instruction set.
    const auto eff = [&](const OurResult &r, KernelVariant v) {
        // Compares like with like: 12 MACs/ns against a loop of 16 is 0.75. A ceiling of 0 gives 0
        // instead of a division by zero.
        if (v == KernelVariant::scalar) return roof.scalar > 0 ? r.macs_per_ns / roof.scalar : 0;
        const double c = roof.of(v)[r.shape];
        return c > 0 ? r.macs_per_ns / c : 0.0;
    };
    // The same numerator over the register loop at index 0, so what a kernel spends on loads
    // counts against it here, while eff allows for the loads of its shape.
    const auto of_registers = [&](const OurResult &r, KernelVariant v) {
        const double c = roof.of(v)[0];
        return c > 0 ? r.macs_per_ns / c : 0.0;
    };
    const auto shape_name = [](int shape) {
        const RooflineShape &s = roofline_shapes[shape];
        return std::to_string(s.rows) + "x" + std::to_string(s.windows);
    };
    std::time_t now = std::time(nullptr);
    char date[32];
    // gmtime makes this the date in UTC, whatever the time zone of the machine.
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    md << "# Benchmark results\n\n"
       << "Written by `bench/velmo_bench` on " << date
       << ". Machine: " << bench::machine_description() << "; core clock " << fmt(ghz, 2)
       << " GHz (a chain of dependent adds). One core (the process is pinned), 1024-frame input "
          "blocks, the same signal for every converter, best of "
       << g_passes * g_rounds << " rounds of at least " << fmt(g_min_time, 2) << " s each, in "
       << g_passes
       << " passes over the whole matrix (a passing load elsewhere on the host spoils no "
          "figure).\n\n"
       << "The peers' columns and the targets that name a peer are not at matched quality: "
          "they time settings whose pass band and spurious level differ from the level "
          "beside them. `bench/velmo_matched` compares each peer setting with the level at "
          "least as good (its section of this file).\n\n"
       << "Speeds are output frames per second (millions, Mfps; a stereo frame is two "
          "samples, a 6ch frame six). MACs per output sample: `filt_len` for the direct table, 4 x "
          "`filt_len` for the interpolated one.\n\n"
       << "Roofline: 16-bit multiply-accumulate loops with independent sums on rows in L1, one "
          "per way the kernels pair their rows and windows (`bench/roofline.h`: R rows x G "
          "windows, each loaded once per step for all the multiply-adds it meets), best of "
          "every measurement in the run, MACs/ns:\n\n"
       << "| loop | rows x windows | loads per multiply-add | SSE2 | AVX2 | AVX-512 "
          "|\n|---|---|---|---|---|---|\n";
    // Row 0 is the register loop. With 0 rows and 0 windows its loads per multiply-add would be
    // 0/0, so its two cells are written out by hand.
    for (int i = 0; i < kRooflineShapes; ++i) {
        const RooflineShape &sh = roofline_shapes[i];
        md << "| " << sh.name << " | " << (i == 0 ? std::string("-") : shape_name(i)) << " | "
           << (i == 0 ? std::string("0")
                      : fmt(double(sh.rows + sh.windows) / (sh.rows * sh.windows), 2))
           << " | " << fmt(roof.sse2[i], 1) << " | "
           << (roof.avx2[i] > 0 ? fmt(roof.avx2[i], 1) : std::string("n/a")) << " | "
           << (roof.avx512[i] > 0 ? fmt(roof.avx512[i], 1) : std::string("n/a")) << " |\n";
    }
    md << "| scalar, one multiply and one add per word, two sums | 1x1 | 2.00 | "
       << fmt(roof.scalar, 2) << " (scalar) | | |\n\n"
       << "Eff. = a kernel's MACs/ns over the rate of the loop of its own shape, same "
          "instruction set (the loop column; the scalar kernels against the scalar loop); "
          "\"of registers\" = the "
       << variant_names[int(best_variant)] << " kernel's MACs/ns over the register-only loop.\n\n";

    for (unsigned ci : convs) {
        const Conversion &c = kConversions[ci];
        md << "## " << c.in_rate << " -> " << c.out_rate << "\n\n";
        md << "| quality | taps, table | entry | channels | loop |";
        for (KernelVariant v : variants) md << " " << variant_names[int(v)] << " Mfps (eff.) |";
        md << " " << variant_names[int(best_variant)] << " / scalar | of registers |\n";
        md << "|---|---|---|---|---|";
        // One separator per variant column; it must match the header loop above, or the Markdown
        // table breaks when --variant changes the number of columns.
        for (size_t i = 0; i < variants.size(); ++i) md << "---|";
        md << "---|---|\n";
        for (int q : quals)
            for (Format f : {Format::int16, Format::float32})
                for (unsigned ch : kChannelCounts) {
                    // Supplies the taps, table and loop columns for the whole row, although the
                    // other variants may run another loop. The reference outlives the lookups
                    // below even when they insert entries, because a std::map does not move its
                    // elements.
                    const OurResult &any = ours[{ci, ch, f, q, best_variant}];
                    md << "| " << q << " | " << any.filt_len << ", "
                       << (any.direct ? "direct" : "interpolated") << " | " << format_name(f)
                       << " | " << channels_name(ch) << " | " << shape_name(any.shape) << " |";
                    for (KernelVariant v : variants) {
                        const OurResult &r = ours[{ci, ch, f, q, v}];
                        md << " " << fmt(r.fps / 1e6, 2) << " (" << fmt(100.0 * eff(r, v), 0)
                           << "%) |";
                    }
                    // When the scalar kernel was not measured, this lookup gives 0 and the ratio
                    // is replaced by a dash.
                    const double scalar = ours[{ci, ch, f, q, KernelVariant::scalar}].fps;
                    const double ratio = any.fps / scalar;
                    md << " " << (scalar > 0 ? fmt(ratio, 1) + "x" : std::string("-")) << " | "
                       << fmt(100.0 * of_registers(any, best_variant), 0) << "% |\n";
                }
        md << "\n";
        if (!peers.empty()) {
            md << "Peers, " << c.in_rate << " -> " << c.out_rate
               << " (Mfps; soxr one thread, no dither; libsamplerate and zita-resampler "
                  "work in float, their int16 rows include the conversions; libswresample "
                  "at its defaults, int16 in int16):\n\n"
               << "| peer | mono int16 | mono float | stereo int16 | stereo float |\n"
               << "|---|---|---|---|---|\n";
            for (const bench::ConverterSpec &p : peers) {
                md << "| " << p.name << " |";
                // Channels outside and formats inside, to match the four column headings: mono
                // int16, mono float, stereo int16, stereo float.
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

    // ---- interleaved frames against mono samples
    const auto ours_fps = [&](unsigned ci, unsigned ch, Format f, int q) {
        return ours[{ci, ch, f, q, best_variant}].fps;
    };
    // Looks the name up with find, because operator[] would add a missing peer, and the later
    // tests with count would then take it as measured.
    const auto peer = [&](const std::string &name, unsigned ci, unsigned ch, Format f) {
        auto it = peer_fps.find(name);
        return it == peer_fps.end() ? 0.0 : it->second[{ci, ch, f}];
    };
    const auto soxr_mq = [&](unsigned ci, unsigned ch, Format f) {
        return peer("soxr MQ", ci, ch, f);
    };
    // Gives 0 when there is nothing to divide by, which the multichannel table turns into n/a for
    // the peer columns.
    const auto ratio_of = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    md << "## Multichannel\n\n"
       << "Interleaved frames per second against mono samples per second, "
       << variant_names[int(best_variant)]
       << " (1.00 would be a frame at the cost of a mono sample). Last columns: our stereo "
          "against soxr MQ stereo, and our mono against soxr MQ mono, same entry type.\n\n"
       << "| conversion | quality | int16 stereo/mono | int16 6ch/mono | float stereo/mono | "
          "float 6ch/mono | stereo / soxr MQ stereo (int16, float) | mono / soxr MQ mono "
          "(int16, float) |\n|---|---|---|---|---|---|---|---|\n";
    for (unsigned ci : convs)
        for (int q : quals) {
            if (q < 4) continue;
            md << "| " << kConversions[ci].in_rate << " -> " << kConversions[ci].out_rate << " | "
               << q << " |";
            // Formats outside and channels inside here, the reverse of the peers' table, because
            // the headings put stereo and 6ch side by side under each entry type.
            for (Format f : {Format::int16, Format::float32})
                for (unsigned ch : {2u, 6u})
                    md << " " << fmt(ratio_of(ours_fps(ci, ch, f, q), ours_fps(ci, 1, f, q)), 2)
                       << " |";
            // Stereo first, then mono, as in the last two headings. Both formats share one cell,
            // so int16 ends in a comma and float closes the cell.
            for (unsigned ch : {2u, 1u}) {
                md << " ";
                for (Format f : {Format::int16, Format::float32}) {
                    const double r = ratio_of(ours_fps(ci, ch, f, q), soxr_mq(ci, ch, f));
                    md << (r > 0 ? fmt(r, 2) : std::string("n/a"))
                       << (f == Format::int16 ? ", " : " |");
                }
            }
            md << "\n";
        }
    md << "\n";

    // ---- per output word, at the most common conversion
    const auto measured_conv_q = [&](unsigned ci, int q) {
        return measured_conv(ci) && measured_quality(q);
    };
    // Index 0 is 44100 to 48000. The section needs that conversion at quality 4 and at least one
    // of the two peers, and a narrowed run leaves it out.
    if (measured_conv_q(0, 4) &&
        (peer_fps.count("libswresample default") || peer_fps.count("soxr MQ"))) {
        const OurResult &r = ours[{0, 1, Format::int16, 4, best_variant}];
        // In mono a frame is one word, so the inverse of the frame rate is the time per word: 500
        // million frames per second are 2 ns.
        const double ns = 1e9 / r.fps;
        // The factor 4 assumes the interpolated table for this setting, unlike bench_ours, which
        // looks at the installed kernel.
        const double macs = 4.0 * r.filt_len;
        // The time these multiply-adds would take with no loads at all: 256 of them at 100 MACs/ns
        // give 2.56 ns.
        const double floor_ns = macs / roof.of(best_variant)[0];
        md << "## Per output word, 44100 -> 48000 mono int16\n\n"
           << "Time and cycles (at the clock above) per output word, and the multiply-adds "
              "behind it; the floor is those multiply-adds at the register-only rate.\n\n"
           << "| converter | ns per word | cycles per word | MACs per word | ns at the "
              "register-only rate |\n|---|---|---|---|---|\n"
           << "| ours q4, " << variant_names[int(best_variant)] << " | " << fmt(ns, 2) << " | "
           << fmt(ns * ghz, 1) << " | " << fmt(macs, 0) << " | " << fmt(floor_ns, 2) << " |\n";
        for (const char *name : {"libswresample default", "soxr MQ"}) {
            const double p = peer(name, 0, 1, Format::int16);
            if (p <= 0) continue;
            // Nanoseconds times GHz are cycles: 2 ns at 4 GHz are 8 cycles.
            md << "| " << name << " | " << fmt(1e9 / p, 2) << " | " << fmt(1e9 / p * ghz, 1)
               << " | " << (std::string(name).rfind("libswresample", 0) == 0 ? "32" : "-")
               << " | |\n";
        }
        md << "\n";
    }

    // ---- targets, side by side
    const auto fps = [&](unsigned ci, unsigned ch, Format f, int q, KernelVariant v) {
        return ours[{ci, ch, f, q, v}].fps;
    };
    const auto conv_name = [](unsigned ci) {
        return std::to_string(kConversions[ci].in_rate) + "->" +
               std::to_string(kConversions[ci].out_rate);
    };
    md << "## Targets\n\n| target | measured | met |\n|---|---|---|\n";
    const auto row = [&](const std::string &what, const std::string &measured, bool met) {
        md << "| " << what << " | " << measured << " | " << (met ? "yes" : "**no**") << " |\n";
    };
    // The lowest of `value` over the mono int16 rows of the conversions and
    // levels given, with where it was.
    struct Lowest {
        // Starts far above any real ratio, and any() tests against a smaller bound, so an
        // untouched value means that nothing was measured. A ratio of 0 from a failed setting does
        // count, and becomes the lowest.
        double value = 1e9;
        std::string at;
        bool any() const { return value < 1e8; }
    };
    const auto lowest = [&](std::initializer_list<unsigned> cis, int qlo, int qhi,
                            const std::function<double(unsigned, int)> &value) {
        Lowest l;
        for (unsigned ci : cis)
            for (int q : quals) {
                // Conversions and levels outside the run are passed over. When none is left the
                // result has no value, and the caller leaves the target out instead of failing it.
                if (!measured_conv(ci) || q < qlo || q > qhi) continue;
                const double v = value(ci, q);
                if (v < l.value) l.value = v, l.at = conv_name(ci) + " q" + std::to_string(q);
            }
        return l;
    };
    if (have_avx2) {
        const auto regs = [&](unsigned ci, int q) {
            return of_registers(ours[{ci, 1, Format::int16, q, KernelVariant::avx2}],
                                KernelVariant::avx2);
        };
        // Two tiers with their own bounds: levels 4 to 10 must reach 0.60 of the register rate,
        // levels 1 to 3 only 0.45. Level 0 has no target.
        for (const auto &[lo, hi, target] : {std::tuple<int, int, double>{4, 10, 0.60},
                                             std::tuple<int, int, double>{1, 3, 0.45}}) {
            const Lowest l = lowest({0, 1}, lo, hi, regs);
            if (l.any())
                row("AVX2 interpolated table, mono int16, 44100->48000 and 48000->44100, q" +
                        std::to_string(lo) + "-" + std::to_string(hi) +
                        ": >= " + fmt(100 * target, 0) + "% of the register-only ceiling",
                    "lowest " + fmt(100 * l.value, 0) + "% (" + l.at + ")", l.value >= target);
        }
        // Divides by the two-load loop that the target names, not by the loop in r.shape. The
        // percentage can therefore differ from the eff. column for the same kernel.
        const Lowest d = lowest({3}, 4, 5, [&](unsigned ci, int q) {
            const OurResult &r = ours[{ci, 1, Format::int16, q, KernelVariant::avx2}];
            return r.macs_per_ns / roof.avx2[roofline_shape(1, 1)];
        });
        if (d.any())
            row("AVX2 16000->48000 direct, mono int16, q4 and q5: >= 70% of the two-load ceiling",
                "lowest " + fmt(100 * d.value, 0) + "% (" + d.at + ")", d.value >= 0.70);
    }
    {
        Lowest two, six;
        for (unsigned ci : convs)
            for (int q : quals) {
                // Leaves out 48000 to 8000, the fifth conversion, and the levels below 4, as the
                // row titles say.
                if (ci > 3 || q < 4) continue;
                for (Format f : {Format::int16, Format::float32}) {
                    const std::string at =
                        conv_name(ci) + " q" + std::to_string(q) + " " + format_name(f);
                    const double mono = ours_fps(ci, 1, f, q);
                    // A stereo frame holds two samples, so equal cost per sample would give 0.5
                    // here and 1/6 for six channels. The targets of 0.65 and 0.25 ask the joint
                    // kernels to do better than that.
                    const double r2 = ratio_of(ours_fps(ci, 2, f, q), mono);
                    const double r6 = ratio_of(ours_fps(ci, 6, f, q), mono);
                    if (r2 < two.value) two.value = r2, two.at = at;
                    if (r6 < six.value) six.value = r6, six.at = at;
                }
            }
        // Both minima are updated in the same loop, so one test answers for the two rows.
        if (two.any()) {
            row("stereo >= 0.65 of the mono rate (q4-10, the first four conversions)",
                "lowest " + fmt(two.value, 2) + " (" + two.at + ")", two.value >= 0.65);
            row("6 channels >= 0.25 of the mono rate (q4-10, the first four conversions)",
                "lowest " + fmt(six.value, 2) + " (" + six.at + ")", six.value >= 0.25);
        }
    }
    if (peer_fps.count("soxr MQ")) {
        if (measured_conv_q(0, 4))
            for (unsigned ch : {1u, 2u}) {
                const double a = fps(0, ch, Format::int16, 4, best_variant);
                const double b = soxr_mq(0, ch, Format::int16);
                // The verdict multiplies the peer's speed instead of dividing by it; the quotient
                // is only for the text of the row.
                row(std::string("44100->48000 ") + channels_name(ch) +
                        " int16, q4: >= 1.5x soxr MQ",
                    fmt(a / 1e6, 1) + " vs " + fmt(b / 1e6, 1) + " Mfps (" + fmt(a / b, 2) + "x)",
                    a >= 1.5 * b);
            }
        if (measured_quality(7)) {
            Lowest l;
            for (unsigned ci : {0u, 1u, 2u, 3u})
                for (unsigned ch : {1u, 2u}) {
                    if (!measured_conv(ci)) continue;
                    const double r = ratio_of(fps(ci, ch, Format::int16, 7, best_variant),
                                              soxr_mq(ci, ch, Format::int16));
                    // Notes the conversion and channel count along with the value, so the row can
                    // say where the lowest ratio was found.
                    if (r < l.value) l.value = r, l.at = conv_name(ci) + " " + channels_name(ch);
                }
            if (l.any())
                row("q7 >= 1.0x soxr MQ, mono and stereo int16, the first four conversions",
                    "lowest " + fmt(l.value, 2) + "x (" + l.at + ")", l.value >= 1.0);
        }
        Lowest behind;
        std::string where;
        for (unsigned ci : convs)
            for (int q : quals) {
                if (ci > 3 || q < 4) continue;
                for (Format f : {Format::int16, Format::float32}) {
                    const double mono = ours_fps(ci, 1, f, q), mq1 = soxr_mq(ci, 1, f),
                                 mq2 = soxr_mq(ci, 2, f);
                    // Only settings where mono beats a measured peer are held to this, and a
                    // stereo tie counts as behind. With mono at 50 against 40 Mfps and stereo at
                    // 30 against 30, the setting is listed.
                    if (mq1 > 0 && mono > mq1 && ours_fps(ci, 2, f, q) <= mq2)
                        where += (where.empty() ? "" : ", ") + conv_name(ci) + " q" +
                                 std::to_string(q) + " " + format_name(f);
                }
            }
        // An empty list means the target is met, including when mono was nowhere ahead and there
        // was nothing to check.
        row("stereo ahead of soxr MQ stereo wherever mono is ahead of soxr MQ mono",
            where.empty() ? "everywhere" : "behind at " + where, where.empty());
    }
    if (peer_fps.count("libswresample default") && measured_conv_q(0, 4)) {
        const double a = fps(0, 1, Format::int16, 4, best_variant);
        const double b = peer("libswresample default", 0, 1, Format::int16);
        row("44100->48000 mono int16, q4: ahead of libswresample at its defaults",
            fmt(a / 1e6, 1) + " vs " + fmt(b / 1e6, 1) + " Mfps (" + fmt(a / b, 2) + "x)", a > b);
    }
    {
        // Every quality level faster than every libsamplerate and
        // zita-resampler setting of the same conversion.
        double worst = 1e9;
        std::string at;
        bool any = false;
        for (const auto &[name, results] : peer_fps) {
            // Selects by exclusion: any peer whose name begins with neither prefix is judged here.
            // A new family of peers would enter this row although its title names only two.
            if (name.rfind("soxr", 0) == 0 || name.rfind("libswresample", 0) == 0) continue;
            for (unsigned ci : convs)
                for (unsigned ch : {1u, 2u})
                    for (Format f : {Format::int16, Format::float32}) {
                        // Settings the peer did not run are passed over, so they neither divide by
                        // zero nor decide the slowest ratio.
                        const auto it = results.find({ci, ch, f});
                        if (it == results.end() || it->second <= 0) continue;
                        for (int q : quals) {
                            any = true;
                            // The levels share the peer's one speed, so the minimum is mostly set
                            // by this library's slowest level against the fastest peer setting.
                            const double r = fps(ci, ch, f, q, best_variant) / it->second;
                            if (r < worst) {
                                worst = r;
                                at = "q" + std::to_string(q) + " vs " + name + ", " +
                                     conv_name(ci) + " " + channels_name(ch) + " " + format_name(f);
                            }
                        }
                    }
        }
        if (any)
            row("every quality faster than every libsamplerate and zita-resampler setting",
                "slowest ratio " + fmt(worst, 2) + "x (" + at + ")", worst > 1.0);
    }
    {
        double worst_float = 1e9;
        std::string at_f;
        for (unsigned ci : convs)
            for (int q : quals)
                for (unsigned ch : {1u, 2u}) {
                    // Float speed over int16 speed at the same setting: 8.5 against 10 Mfps is
                    // 0.85, the lowest that still meets the target.
                    const double r = fps(ci, ch, Format::float32, q, best_variant) /
                                     fps(ci, ch, Format::int16, q, best_variant);
                    if (r < worst_float)
                        worst_float = r, at_f = conv_name(ci) + " q" + std::to_string(q) +
                                                (ch == 1 ? " mono" : " stereo");
                }
        row("float entry within 15% of the int16 entry",
            "slowest float/int16 speed " + fmt(100 * worst_float, 0) + "% (" + at_f + ")",
            worst_float >= 0.85);
    }
    md << "\n";
    for (const std::string &n : notes) md << "- " << n << "\n";

    // The present file is read first and the new text goes in as the section named velmo_bench,
    // because velmo_matched keeps its own section in the same report.
    const bool written = bench::write_file(
        out_path, bench::with_section(bench::read_file(out_path), "velmo_bench", md.str()));
    std::printf("wrote %s\n", out_path.c_str());
    // A report that could not be written makes the exit status 1, apart from the 2 used for bad
    // options. A missed target does not change the status; it shows only in the table.
    return written ? 0 : 1;
}
