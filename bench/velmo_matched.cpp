// Speed at matched quality.  Measures every converter setting's 0.1 dB
// pass-band edge and worst spurious component (tone_quality.h), then times
// them all in one binary on one core, and pairs them up by quality: each
// peer setting against the cheapest level of this library that is at least
// as good on both figures, and each level against the fastest peer setting
// at least as good.  A comparison of speeds between settings of unequal
// quality says nothing about either, so the tables make none.
//
//   velmo_matched [--passes N] [--min-time SECONDS] [--conv IN:OUT]... [--peer PREFIX]...
//                 [--out FILE] [--pages]
//
// The timing is pass by pass over every (setting, conversion, channels,
// entry), in an order shuffled anew each pass, best of the passes: a burst
// of load elsewhere spoils one pass, not one setting.  The register-only
// multiply-add rate of the same core is measured with each pass, as the
// ceiling the multiply-adds of a level cannot beat.  --pages also writes the
// tables into docs/speed.md, README.md and docs/quality.md (between their
// markers), so that every page shows the figures of this one run.
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench_util.h"
#include "converters.h"
#include "kernels/kernels.h"
#include "roofline.h"
#include "tone_quality.h"

namespace {

using bench::Conversion;
using bench::fmt;
using bench::Format;
using velmo::KernelVariant;

// The order matters: other code picks the 44.1 and 48 kHz pair by position, as indices 0 and 1 in
// targets(), as ci < 2 when main builds the baseline entries and as ci > 1 to skip rows in
// baseline_table(). New conversions belong after those two.
const Conversion kConversions[] = {{44100, 48000}, {48000, 44100}, {48000, 16000}, {16000, 48000}};
// Levels run from 0 to kLevels - 1, so q0 to q10. The loops over levels look each one up with
// level_entry() or a similar search.
constexpr int kLevels = 11;
// Mono has to come first: the table headings name the mono columns before the stereo ones, and the
// rows are filled by looping over this array.
const unsigned kChannels[] = {1, 2};
// The quality and speed tables print int16 before float in fixed headings, so this order has to
// agree with them.
const Format kFormats[] = {Format::int16, Format::float32};

// Rates that are whole kilohertz print without a decimal and the others with one, so {44100,
// 48000} becomes "44.1→48".
std::string conv_name(const Conversion &c) {
    const auto khz = [](unsigned r) {
        return r % 1000 == 0 ? std::to_string(r / 1000) : fmt(r / 1000.0, 1);
    };
    return khz(c.in_rate) + "→" + khz(c.out_rate);
}
const char *channels_name(unsigned ch) {
    return ch == 1 ? "mono" : "stereo";
}

// One setting of the run.
struct Entry {
    // Factory and identity of the setting: make(conversion, channels, format) builds the
    // converter, name labels the rows and is what --peer prefixes are tested against, and family
    // lets some tables single out libswresample.
    bench::ConverterSpec spec;
    int level = -1;              // this library's level; -1 for a peer
    std::string build;           // ours: "" (as the library picks), "AVX2", "main AVX2", ...
    bool matched_peer = false;   // a peer that the tables pair up (not a baseline build)
    std::vector<unsigned> convs; // indices into kConversions it is timed at
    // A level as the library picks its kernels has an empty build and shows its plain name; a
    // forced or baseline build is told apart by the suffix.
    std::string label() const { return build.empty() ? spec.name : spec.name + " " + build; }
};

// Names one timed item. The entry is an index into Run::entries, so entries must not be inserted
// in the middle, removed or reordered once timing has begun, or the stored speeds would belong to
// other settings.
struct SpeedKey {
    size_t entry;
    unsigned conv, ch;
    Format format;
    bool operator<(const SpeedKey &o) const {
        // Every field takes part in the comparison. Leaving one out would make two different items
        // equal as map keys, and one would overwrite the other's speed.
        return std::tie(entry, conv, ch, format) < std::tie(o.entry, o.conv, o.ch, o.format);
    }
};

// There is no channel count here because quality is measured on a mono converter and the figures
// stand for stereo as well.
struct QualityKey {
    size_t entry;
    unsigned conv;
    Format format;
    bool operator<(const QualityKey &o) const {
        return std::tie(entry, conv, format) < std::tie(o.entry, o.conv, o.format);
    }
};

// Multiply-adds per output sample of a level at a conversion: filt_len for
// a direct table, four rows of it for the interpolated one.
double macs_per_sample(int level, const Conversion &c) {
    // Opens a one-channel resampler just to see which kernel gets installed and how long its
    // filter is. With a filt_len of 64, a direct table costs 64 multiply-adds and the interpolated
    // one 256. The figure is per channel, so the caller multiplies it by the channel count. A
    // state that cannot be created gives 0.
    int err = 0;
    VelmoResamplerState *st = velmo_resampler_init(1, c.in_rate, c.out_rate, level, &err);
    if (st == nullptr) return 0;
    const bool direct = velmo::installed_kernel_kind(st) == velmo::KernelKind::direct;
    const double macs = direct ? st->filt_len : 4.0 * st->filt_len;
    velmo_resampler_destroy(st);
    return macs;
}

std::string quality_text(const bench::Quality &q) {
    if (!q.valid) return "n/a";
    return fmt(q.edge, 3) + ", " + fmt(q.spurious_db, 0) + " dB";
}

// Everything one run knows. main fills in the options, conversions and entries first, then
// measure_qualities() and measure_speeds() fill the two maps, and the report functions read it all
// through a const reference. Quality figures and speeds are tied to entries by index.
struct Run {
    std::vector<Entry> entries;
    std::vector<unsigned> convs;
    std::map<QualityKey, bench::Quality> quality;
    std::map<SpeedKey, double> fps;
    double reg_avx512 = 0, reg_avx2 = 0; // register-only MACs/ns
    std::string load_before, load_after, date, host;
    int core = 0, passes = 0;
    double min_time = 0;

    // An item without a recorded speed reads as 0, which ratio_text() turns into "n/a". This also
    // holds for e == entries.size(), the value the searches return when they find nothing, so
    // callers may pass that straight in.
    double speed(size_t e, unsigned ci, unsigned ch, Format f) const {
        const auto it = fps.find({e, ci, ch, f});
        return it == fps.end() ? 0.0 : it->second;
    }
    const bench::Quality &quality_of(size_t e, unsigned ci, Format f) const {
        // A static object, so that a reference can be returned for a pair that was not measured.
        // The other results refer into the quality map, which is not changed once the report
        // begins.
        static const bench::Quality none;
        // A level's words are the same from both entries (its float entry
        // converts the same words): its int16 figures serve for both.
        const Format measured = entries[e].level >= 0 ? Format::int16 : f;
        const auto it = quality.find({e, ci, measured});
        return it == quality.end() ? none : it->second;
    }
    // The levels as the library picks their kernels.
    size_t level_entry(int level) const {
        // Forced-kernel and baseline entries carry the same level number, which is why an empty
        // build is required too. The result is entries.size() when the level has no such entry.
        for (size_t e = 0; e < entries.size(); ++e)
            if (entries[e].level == level && entries[e].build.empty()) return e;
        return entries.size();
    }
    // The cheapest level at least as good as entry p at (ci, ch, f), or
    // entries.size() when none is.
    size_t cheapest_level(size_t p, unsigned ci, unsigned ch, Format f) const {
        // Cheapest means the highest measured speed among the levels that qualify, not the lowest
        // level number. If q3 and q4 both qualify at 300 and 320 Mfps, q4 wins; on equal speeds
        // the lower level stays, since the comparison is strict. The channel count affects the
        // speeds but not which levels qualify.
        size_t best = entries.size();
        for (int q = 0; q < kLevels; ++q) {
            const size_t e = level_entry(q);
            if (e == entries.size() ||
                !quality_of(e, ci, f).at_least_as_good_as(quality_of(p, ci, f)))
                continue;
            if (best == entries.size() || speed(e, ci, ch, f) > speed(best, ci, ch, f)) best = e;
        }
        return best;
    }
    // The fastest matched peer at least as good as level entry l.
    size_t fastest_peer(size_t l, unsigned ci, unsigned ch, Format f) const {
        // Mirror image of cheapest_level(), with the roles swapped: here the level sets the bar
        // and the peers have to clear it. matched_peer keeps the levels and the baseline builds
        // out of the candidates.
        size_t best = entries.size();
        for (size_t e = 0; e < entries.size(); ++e) {
            if (!entries[e].matched_peer ||
                !quality_of(e, ci, f).at_least_as_good_as(quality_of(l, ci, f)))
                continue;
            if (best == entries.size() || speed(e, ci, ch, f) > speed(best, ci, ch, f)) best = e;
        }
        return best;
    }
};

std::string ratio_text(double a, double b) {
    // Both speeds must be above zero, so an item that was not timed shows "n/a" and there is no
    // division by zero.
    return a > 0 && b > 0 ? fmt(a / b, 2) + "×" : "n/a";
}

// --- measuring -------------------------------------------------------------------

void measure_qualities(Run &run) {
    for (size_t e = 0; e < run.entries.size(); ++e) {
        const Entry &en = run.entries[e];
        // Forced AVX2 and baseline entries are skipped: the tables and targets that use them
        // compare speeds alone. The quality table in main repeats this condition, so the two have
        // to change together.
        if (!(en.matched_peer || (en.level >= 0 && en.build.empty()))) continue;
        for (unsigned ci : en.convs)
            for (Format f : kFormats) {
                // Goes hand in hand with Run::quality_of(), which sends every lookup for a level
                // to its int16 figures. Float figures stored here for a level would not be read.
                if (en.level >= 0 && f == Format::float32) continue;
                const Conversion c = kConversions[ci];
                // Hands over a way to build converters rather than one converter, using the same
                // spec that is timed later. It captures by reference, so it must not outlive this
                // loop step.
                const auto make = [&]() { return en.spec.make(c, 1, f); };
                const bench::Quality q = bench::measure_quality(make, c, f);
                run.quality[{e, ci, f}] = q;
                std::printf("quality %s %s %s: edge %.4f, spurious %.1f dB (tone %.0f Hz)\n",
                            en.label().c_str(), conv_name(c).c_str(), bench::format_name(f), q.edge,
                            q.spurious_db, q.spurious_tone);
                // Measuring takes long, so each line is pushed out at once and progress shows even
                // when the output goes to a pipe or a file.
                std::fflush(stdout);
            }
    }
}

double register_rate(KernelVariant v) {
    // A rate of 0 marks an instruction set this machine lacks; its loop would otherwise stop the
    // program with an illegal instruction.
    if (!velmo::kernel_variant_supported(v)) return 0;
    const roofline_loop *loops = v == KernelVariant::avx512 ? roofline_avx512 : roofline_avx2;
    // The loop and the shape are both taken at index 0. They have to describe the same loop,
    // because the shape supplies the multiply-add count that the rate is worked out from.
    return roofline_rate(loops[0], roofline_macs_per_rep(roofline_shapes[0], kRooflineWords));
}

void measure_speeds(Run &run) {
    // One item per entry, conversion, channel count and format. An entry timed at all four
    // conversions gives 4 * 2 * 2 = 16 items, while a baseline entry gives at most 8, since it is
    // kept to the first two conversions.
    std::vector<SpeedKey> items;
    for (size_t e = 0; e < run.entries.size(); ++e)
        for (unsigned ci : run.entries[e].convs)
            for (unsigned ch : kChannels)
                for (Format f : kFormats) items.push_back({e, ci, ch, f});
    for (int pass = 0; pass < run.passes; ++pass) {
        // The ceiling is the best of all its samples, just as the speeds are: one before each pass
        // and one more after the last, so five passes give six samples. Taking the maximum matters
        // because a sample slowed by other load would set the ceiling too low.
        run.reg_avx512 = std::max(run.reg_avx512, register_rate(KernelVariant::avx512));
        run.reg_avx2 = std::max(run.reg_avx2, register_rate(KernelVariant::avx2));
        // Seeding with the pass number gives each pass its own order while a repeated run with the
        // same items goes through the same sequence. Each shuffle starts from the order the
        // previous pass left.
        std::mt19937 rng(static_cast<unsigned>(pass) + 1);
        std::shuffle(items.begin(), items.end(), rng);
        std::printf("pass %d of %d: %zu settings\n", pass + 1, run.passes, items.size());
        std::fflush(stdout);
        for (const SpeedKey &k : items) {
            const Conversion c = kConversions[k.conv];
            // The converter is built afresh for each item in each pass and freed at the end of the
            // loop step, so no state carries over from one timing to the next.
            const std::unique_ptr<bench::Converter> conv =
                run.entries[k.entry].spec.make(c, k.ch, k.format);
            // A setting that cannot be built for this item gets no speed at all, and the tables
            // then show 0.0 or "n/a" for it.
            if (!conv) continue;
            const double fps = bench::frames_per_second(
                bench::signal_runner(*conv, c, k.ch, k.format), run.min_time, 1);
            // On the first pass the map creates the element with the value 0, so the maximum below
            // simply stores the first measurement. Timings of 90, 110 and 105 leave 110.
            double &kept = run.fps[k];
            kept = std::max(kept, fps);
        }
    }
    run.reg_avx512 = std::max(run.reg_avx512, register_rate(KernelVariant::avx512));
    run.reg_avx2 = std::max(run.reg_avx2, register_rate(KernelVariant::avx2));
}

// --- report ------------------------------------------------------------------------

std::string run_line(const Run &run) {
    std::ostringstream s;
    // Shared by the results file and the speed page, so both describe the run in the same words.
    // The closing blank line is needed for the paragraph or table that follows to start on its own
    // in Markdown.
    s << "One run of `bench/velmo_matched` on " << run.date << ": " << run.host << "; core "
      << run.core << " alone (pinned), host load " << run.load_before << " before and "
      << run.load_after << " after (1, 5, 15 min). Unit: million output frames per second "
      << "(Mfps; a stereo frame is two samples), 1024-frame input blocks, best of " << run.passes
      << " passes of at least " << fmt(run.min_time, 2)
      << " s per setting, the order shuffled anew each pass. Register-only multiply-add rate "
         "of the same core, same run: "
      << fmt(run.reg_avx512, 0) << " MACs/ns (AVX-512), " << fmt(run.reg_avx2, 0)
      << " MACs/ns (AVX2).\n\n";
    return s.str();
}

std::string method_text() {
    return "Quality of each setting, read through the very object that is timed: 200 "
           "log-spaced and 200 linear tones at -1 dBFS up to the input Nyquist frequency, each "
           "on a bin of a 16384-point FFT of the settled output (Kaiser window, beta 20); "
           "*edge* is where a tone's gain first falls 0.1 dB (bisected between the tones "
           "around it), as a fraction of the lower Nyquist frequency; *spurious* is the "
           "strongest component of any tone's output other than the tone, relative to it. A "
           "setting is *at least as good* as another when its edge is at least as high and its "
           "spurious level at least as low. Our levels' float entry converts the same words as "
           "their int16 entry, so one set of figures serves both; the peers are measured in "
           "each entry (libswresample's int16 entry computes in 16 bits).\n\n";
}

// Why no level is at least as good as `pq` at conversion ci: the figure
// that no level reaches.
std::string unmatched_reason(const Run &run, unsigned ci, const bench::Quality &pq) {
    // The two flags are gathered separately over all levels and may come from different ones. Take
    // a peer with edge 0.95 and spurious -70 dB: a level at 0.96 and -65 dB sets the first,
    // another at 0.90 and -75 dB the second, and the answer is that no level has both figures.
    // Lower dB is better, hence the <=.
    bool edge = false, spurious = false;
    for (int q = 0; q < kLevels; ++q) {
        const size_t l = run.level_entry(q);
        if (l == run.entries.size()) continue;
        const bench::Quality &lq = run.quality_of(l, ci, Format::int16);
        edge |= lq.edge >= pq.edge;
        spurious |= lq.spurious_db <= pq.spurious_db;
    }
    // The spurious level is tested first, so when neither figure is reached by any level this is
    // the reason given.
    if (!spurious) return "no level's spurious level is that low (the Q15 floor)";
    if (!edge) return "no level's pass band reaches that edge";
    return "no level has both figures";
}

// Each peer setting against the cheapest level at least as good.
std::string matched_table(const Run &run, bool compact) {
    // The compact form is for the README: it drops the float rows of peers other than
    // libswresample and the rows that no level matches. The full form keeps both.
    std::ostringstream md;
    md << "| conversion | peer setting, entry | its edge, spurious | matched by | that level's "
          "edge, spurious | mono: peer, ours Mfps | mono ratio | stereo: peer, ours Mfps | "
          "stereo ratio |\n|---|---|---|---|---|---|---|---|---|\n";
    for (unsigned ci : run.convs)
        for (size_t p = 0; p < run.entries.size(); ++p) {
            const Entry &peer = run.entries[p];
            if (!peer.matched_peer) continue;
            for (Format f : kFormats) {
                if (compact && f == Format::float32 && peer.spec.family != "libswresample")
                    continue;
                const bench::Quality &pq = run.quality_of(p, ci, f);
                if (!pq.valid) continue;
                // The mono choice decides which level the row names and whose quality it shows.
                // The stereo choice is made separately further down.
                const size_t l = run.cheapest_level(p, ci, 1, f);
                if (compact && l == run.entries.size()) continue;
                md << "| " << conv_name(kConversions[ci]) << " | " << peer.spec.name << ", "
                   << bench::format_name(f) << " | " << quality_text(pq) << " | ";
                if (l == run.entries.size()) {
                    // The text fills the fourth cell and the five empty ones complete the nine
                    // columns of the heading.
                    md << "none: " << unmatched_reason(run, ci, pq) << " | | | | | |\n";
                    continue;
                }
                md << run.entries[l].spec.name << " | " << quality_text(run.quality_of(l, ci, f))
                   << " |";
                for (unsigned ch : kChannels) {
                    // Which levels qualify does not depend on the channel count, so one exists
                    // here whenever the mono search found one. Speeds do depend on it, so stereo
                    // may favour a different level, whose name is then added in brackets.
                    const size_t lc = run.cheapest_level(p, ci, ch, f);
                    // a is ours and b the peer's, yet the peer is printed first, as the heading
                    // says. With a peer at 120 Mfps and ours at 150 the cells read "120.0, 150.0"
                    // and "1.25×", so a ratio above 1 means the level is faster.
                    const double a = run.speed(lc, ci, ch, f), b = run.speed(p, ci, ch, f);
                    md << " " << fmt(b / 1e6, 1) << ", " << fmt(a / 1e6, 1)
                       << (lc != l ? " (" + run.entries[lc].spec.name + ")" : "") << " | "
                       << ratio_text(a, b) << " |";
                }
                md << "\n";
            }
        }
    return md.str();
}

// Each level against the fastest peer setting at least as good.
std::string reverse_table(const Run &run, Format f) {
    std::ostringstream md;
    md << "| conversion | level | edge, spurious | mono: fastest peer at least as good | peer, "
          "ours Mfps | ratio | stereo: fastest peer | peer, ours Mfps | ratio |\n"
          "|---|---|---|---|---|---|---|---|---|\n";
    for (unsigned ci : run.convs)
        for (int q = 0; q < kLevels; ++q) {
            const size_t l = run.level_entry(q);
            if (l == run.entries.size()) continue;
            md << "| " << conv_name(kConversions[ci]) << " | q" << q << " | "
               << quality_text(run.quality_of(l, ci, f)) << " |";
            for (unsigned ch : kChannels) {
                const size_t p = run.fastest_peer(l, ci, ch, f);
                if (p == run.entries.size()) {
                    // Fills the three cells a channel count takes up in this table, so the stereo
                    // cells stay under their own headings.
                    md << " none at least as good | | |";
                    continue;
                }
                const double a = run.speed(l, ci, ch, f), b = run.speed(p, ci, ch, f);
                md << " " << run.entries[p].spec.name << " | " << fmt(b / 1e6, 1) << ", "
                   << fmt(a / 1e6, 1) << " | " << ratio_text(a, b) << " |";
            }
            md << "\n";
        }
    return md.str();
}

// One line of the targets table. targets() sets the verdict and target_table() turns it into
// words, so a further value of met has to be handled in both.
struct Target {
    std::string what, measured;
    int met; // 1 met, 0 missed, -1 ruled out by the arithmetic (bound shown)
};

std::string target_table(const std::vector<Target> &targets) {
    std::ostringstream md;
    md << "| target | measured | met |\n|---|---|---|\n";
    for (const Target &t : targets)
        md << "| " << t.what << " | " << t.measured << " | "
           << (t.met > 0    ? "yes"
               : t.met == 0 ? "**no**"
                            : "ruled out (bound)")
           << " |\n";
    return md.str();
}

std::vector<Target> targets(const Run &run) {
    std::vector<Target> out;
    // The value that level_entry() and the peer search return for "not found"; the searches below
    // start from it as well.
    const size_t none = run.entries.size();
    // 1. libswresample at 44.1 <-> 48 kHz, int16, its faster entry.
    for (unsigned ci : {0u, 1u}) {
        // The indices here are fixed rather than taken from run.convs, so a conversion left out
        // with --conv has to be skipped explicitly.
        if (std::find(run.convs.begin(), run.convs.end(), ci) == run.convs.end()) continue;
        const Conversion c = kConversions[ci];
        for (size_t p = 0; p < run.entries.size(); ++p) {
            if (run.entries[p].spec.family != "libswresample" || !run.entries[p].matched_peer)
                continue;
            for (unsigned ch : kChannels) {
                // Its faster entry, and the level matching that entry's quality.
                const Format pf =
                    run.speed(p, ci, ch, Format::int16) >= run.speed(p, ci, ch, Format::float32)
                        ? Format::int16
                        : Format::float32;
                // For the peer, the quality has to be that of the entry just chosen, because its
                // int16 and float entries are measured separately and can differ.
                const bench::Quality &pq = run.quality_of(p, ci, pf);
                size_t l = none;
                // Takes the lowest level that is good enough and stops there, unlike
                // cheapest_level(), which compares speeds. The level named in a target can
                // therefore differ from the one in the matched table.
                for (int q = 0; q < kLevels && l == none; ++q) {
                    const size_t e = run.level_entry(q);
                    if (e != none && run.quality_of(e, ci, Format::int16).at_least_as_good_as(pq))
                        l = e;
                }
                if (l == none) continue;
                const int level = run.entries[l].level;
                const double ours = run.speed(l, ci, ch, Format::int16);
                const double peer = run.speed(p, ci, ch, pf);
                // macs_per_sample() counts one channel, and a frame holds one sample per channel,
                // so stereo doubles the count.
                const double macs = macs_per_sample(level, c) * ch;
                // Multiply-adds divided by multiply-adds per nanosecond give the least time a
                // frame can take. For 128 per frame at 64 per ns that is 2 ns. A peer at 1000 Mfps
                // needs 1 ns for its whole frame, so the bound printed below is 1 / 2 = 0.50x;
                // ours at 400 Mfps takes 2.5 ns and reaches 2 / 2.5 = 80% of the ceiling.
                const double floor_ns = macs / run.reg_avx512;
                const double peer_ns = 1e9 / peer, ours_ns = 1e9 / ours;
                Target t;
                t.what = conv_name(c) + " " + channels_name(ch) + " int16: q" +
                         std::to_string(level) + " >= 1.0x " + run.entries[p].spec.name + " (" +
                         bench::format_name(pf) + ", its faster entry)";
                t.measured = fmt(ours / 1e6, 1) + " vs " + fmt(peer / 1e6, 1) + " Mfps, " +
                             ratio_text(ours, peer) + "; " + fmt(macs, 0) +
                             " MACs per frame take " + fmt(floor_ns, 2) +
                             " ns at the register-only rate, the peer's whole "
                             "frame " +
                             fmt(peer_ns, 2) + " ns, ours " + fmt(ours_ns, 2) + " ns";
                if (floor_ns >= peer_ns) {
                    // A measured win counts as met even when the bound speaks against it; a loss
                    // is reported as ruled out rather than missed.
                    t.met = ours >= peer ? 1 : -1;
                    t.measured += "; the multiply-adds alone allow at most " +
                                  fmt(peer_ns / floor_ns, 2) + "x, and ours reach " +
                                  fmt(100 * floor_ns / ours_ns, 0) + "% of that ceiling";
                } else {
                    t.met = ours >= peer ? 1 : 0;
                }
                out.push_back(t);
            }
        }
    }
    // 2. q0-q8 ahead of the fastest peer at least as good.
    for (Format f : kFormats)
        for (unsigned ch : kChannels) {
            // Starts far above any real ratio, so that the first pair replaces it and at gets a
            // name. The target is judged on the weakest pair, not on an average: ratios of 1.4,
            // 1.1 and 0.98 make it a miss.
            double worst = 1e9;
            std::string at;
            int pairs = 0;
            for (unsigned ci : run.convs)
                for (int q = 0; q <= 8; ++q) {
                    const size_t l = run.level_entry(q);
                    if (l == none) continue;
                    const size_t p = run.fastest_peer(l, ci, ch, f);
                    // A level that no peer equals in quality has nothing to be compared with, so
                    // it does not count as a pair, neither won nor lost.
                    if (p == none) continue;
                    ++pairs;
                    const double r = run.speed(l, ci, ch, f) / run.speed(p, ci, ch, f);
                    if (r < worst)
                        worst = r, at = conv_name(kConversions[ci]) + " q" + std::to_string(q) +
                                        " vs " + run.entries[p].spec.name;
                }
            // Without a single pair there is no target line, rather than one showing the starting
            // value.
            if (pairs == 0) continue;
            out.push_back(
                {std::string("q0-q8 ahead of the fastest peer at least as good, ") +
                     channels_name(ch) + " " + bench::format_name(f) + ", every conversion",
                 "lowest " + fmt(worst, 2) + "x (" + at + "), " + std::to_string(pairs) + " pairs",
                 worst > 1.0 ? 1 : 0});
        }
    // 3. The AVX2 kernels against the baseline build's, q4 at 44.1 <-> 48 kHz.
    size_t avx2 = none, base = none;
    for (size_t e = 0; e < run.entries.size(); ++e) {
        if (run.entries[e].level != 4) continue;
        if (run.entries[e].build == "AVX2") avx2 = e;
        const std::string &b = run.entries[e].build;
        // Finds the baseline's forced build by its name, which main forms as the baseline's build
        // text plus " AVX2". The five characters tested include the space, and the same five are
        // cut off below to show the build text alone. Changing the suffix in main means changing
        // it here, in that cut and in baseline_table().
        if (b.size() > 5 && b != "AVX2" && b.compare(b.size() - 5, 5, " AVX2") == 0) base = e;
    }
    // Both forced entries exist only on a machine with AVX-512 and with a baseline linked in, so
    // elsewhere this group of targets is left out.
    if (avx2 != none && base != none)
        for (unsigned ci : {0u, 1u})
            for (unsigned ch : kChannels) {
                const double a = run.speed(avx2, ci, ch, Format::int16);
                const double b = run.speed(base, ci, ch, Format::int16);
                // The conversions are fixed here too, and one that was not asked for has no
                // speeds; this test drops it.
                if (a <= 0 || b <= 0) continue;
                out.push_back(
                    {"AVX2 forced, q4 " + conv_name(kConversions[ci]) + " " + channels_name(ch) +
                         " int16: >= 1.3x the build of " +
                         run.entries[base].build.substr(0, run.entries[base].build.size() - 5) +
                         ", AVX2 forced too",
                     fmt(a / 1e6, 1) + " vs " + fmt(b / 1e6, 1) + " Mfps, " + ratio_text(a, b),
                     a >= 1.3 * b ? 1 : 0});
            }
    return out;
}

// This build against the baseline build, level by level, where one is
// linked in: what the changes since bought, in the same run.
std::string baseline_table(const Run &run) {
    std::ostringstream md;
    // Looks an entry up by level and exact build text. A miss gives entries.size(), which
    // Run::speed() reads as 0, so the cell ends in "n/a".
    const auto find = [&](int q, const std::string &build) {
        for (size_t e = 0; e < run.entries.size(); ++e)
            if (run.entries[e].level == q && run.entries[e].build == build) return e;
        return run.entries.size();
    };
    // The baseline's name is recovered from the entries: a build text that is neither empty nor
    // "AVX2" nor contains " AVX2". It stays empty without a baseline, and the empty result tells
    // main to leave out the section with its heading.
    std::string base;
    for (const Entry &e : run.entries)
        if (e.level >= 0 && !e.build.empty() && e.build != "AVX2" &&
            e.build.find(" AVX2") == std::string::npos)
            base = e.build;
    if (base.empty()) return "";
    md << "This build against the build of " << base
       << ", int16, the kernels the library picks and the AVX2 ones forced (Mfps, this / "
          "that):\n\n| conversion | level | mono | stereo | mono AVX2 | stereo AVX2 |\n"
          "|---|---|---|---|---|---|\n";
    for (unsigned ci : run.convs) {
        // Baseline entries are timed at the first two conversions alone, so rows for the others
        // would have nothing on their side.
        if (ci > 1) continue;
        for (int q = 0; q < kLevels; ++q) {
            md << "| " << conv_name(kConversions[ci]) << " | q" << q << " |";
            // Each step pairs a build of this library with its counterpart: first the kernels each
            // one picks for itself, then the AVX2 ones forced in both. The order has to follow the
            // four columns of the heading.
            for (const auto &[ours, theirs] :
                 {std::pair<std::string, std::string>{"", base}, {"AVX2", base + " AVX2"}})
                for (unsigned ch : kChannels) {
                    const double a = run.speed(find(q, ours), ci, ch, Format::int16);
                    const double b = run.speed(find(q, theirs), ci, ch, Format::int16);
                    md << " " << fmt(a / 1e6, 1) << " / " << fmt(b / 1e6, 1) << " = "
                       << ratio_text(a, b) << " |";
                }
            md << "\n";
        }
    }
    return md.str() + "\n";
}

// The peers no level matches anywhere, with the figures that keep them out.
std::string unmatched_text(const Run &run) {
    std::ostringstream md;
    // Starting at 0 works because spurious levels are measured relative to the tone and are
    // negative when weaker than it; the minimum is then the cleanest level seen.
    double best_spur = 0;
    for (unsigned ci : run.convs)
        for (int q = 0; q < kLevels; ++q) {
            const size_t l = run.level_entry(q);
            if (l != run.entries.size())
                best_spur = std::min(best_spur, run.quality_of(l, ci, Format::int16).spurious_db);
        }
    md << "The coefficients are Q15 words: their rounding leaves spurious components near "
       << fmt(best_spur, 0)
       << " dB at the best level of this run (about -78 dB is the floor the word size sets), "
          "so no level is at least as good as a setting whose worst spurious component lies "
          "deeper, whatever its speed. In the matched benchmark's run these settings have no "
          "level at least as good at any conversion measured:\n\n"
          "| peer setting | its worst spurious component (int16 entry), per conversion |\n"
          "|---|---|\n";
    for (size_t p = 0; p < run.entries.size(); ++p) {
        if (!run.entries[p].matched_peer) continue;
        bool matched = false;
        std::string figures;
        for (unsigned ci : run.convs)
            for (Format f : kFormats) {
                // One match at any conversion and in either format keeps the peer off this list.
                // Asking for mono is enough, since the channel count does not change which levels
                // qualify.
                if (run.cheapest_level(p, ci, 1, f) != run.entries.size()) matched = true;
                if (f == Format::int16)
                    figures += (figures.empty() ? "" : ", ") + conv_name(kConversions[ci]) + " " +
                               fmt(run.quality_of(p, ci, f).spurious_db, 0) + " dB";
            }
        if (!matched) md << "| " << run.entries[p].spec.name << " | " << figures << " |\n";
    }
    md << "\nNo level is compared with these settings as their equal: they appear on the speed "
          "pages only where a level is set against the fastest peer setting at least as good "
          "as it, the peer's being the better quality.\n";
    return md.str();
}

} // namespace

int main(int argc, char **argv) {
    Run run;
    run.passes = 5;
    run.min_time = 0.05;
    std::string out_path = VELMO_BENCH_RESULTS;
    std::vector<std::string> peer_prefixes;
    bool pages = false;
    for (int i = 1; i < argc; ++i) {
        unsigned a = 0, b = 0;
        // Each option that takes a value checks that one follows, so a value missing at the end of
        // the line falls through to the usage message and exit status 2.
        if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            // Text that is not a number reads as 0 and is raised to 1, so there is at least one
            // timing pass.
            run.passes = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--min-time") == 0 && i + 1 < argc) {
            run.min_time = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_path = argv[++i];
        } else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc) {
            peer_prefixes.push_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--pages") == 0) {
            pages = true;
        } else if (std::strcmp(argv[i], "--conv") == 0 && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%u:%u", &a, &b) == 2) {
            // The pair was parsed from the next argument without moving on, so it is stepped over
            // only now that it is known to be well formed.
            ++i;
            for (unsigned ci = 0; ci < std::size(kConversions); ++ci)
                if (kConversions[ci].in_rate == a && kConversions[ci].out_rate == b)
                    run.convs.push_back(ci);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--passes N] [--min-time SECONDS] [--conv IN:OUT]... "
                         "[--peer PREFIX]... [--out FILE] [--pages]\n",
                         argv[0]);
            return 2;
        }
    }
    if (run.convs.empty())
        for (unsigned ci = 0; ci < std::size(kConversions); ++ci) run.convs.push_back(ci);
    // Pins the calling thread to whichever core it is running on at this point, before anything is
    // measured. The speeds and the register-only ceiling then belong to the same core, which their
    // comparison in targets() depends on.
    run.core = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(run.core, &set);
    sched_setaffinity(0, sizeof set, &set);
    run.load_before = bench::host_load();
    run.host = bench::machine_description();
    const std::time_t now = std::time(nullptr);
    // The formatted text takes 20 characters and its terminator, well within the 32. gmtime is
    // what makes the "UTC" in the format true.
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    run.date = date;

    // The entries: every level as the library picks its kernels, the AVX2
    // kernels forced where the library would pick AVX-512 (as on a host
    // without it), a baseline build's where one is linked in, and the peers.
    const bool avx512 = velmo::kernel_variant_supported(KernelVariant::avx512);
    for (int q = 0; q < kLevels; ++q) {
        const bench::VelmoApi &api = bench::velmo_under_test();
        run.entries.push_back(
            {bench::velmo_spec(api, q, KernelVariant::automatic), q, "", false, run.convs});
        if (avx512)
            run.entries.push_back(
                {bench::velmo_spec(api, q, KernelVariant::avx2), q, "AVX2", false, run.convs});
    }
    // The baseline build at 44.1 <-> 48 kHz: its AVX2 kernels and its own choice.
    std::vector<unsigned> near;
    for (unsigned ci : run.convs)
        if (ci < 2) near.push_back(ci);
    // When --conv leaves out both 44.1 and 48 kHz conversions, near is empty and no baseline
    // entries are made, as they would have nothing to be timed at.
    if (const bench::VelmoApi *base = bench::velmo_baseline(); base != nullptr && !near.empty())
        for (int q = 0; q < kLevels; ++q) {
            const std::string rev = base->build;
            run.entries.push_back(
                {bench::velmo_spec(*base, q, KernelVariant::automatic), q, rev, false, near});
            if (avx512)
                run.entries.push_back({bench::velmo_spec(*base, q, KernelVariant::avx2), q,
                                       rev + " AVX2", false, near});
        }
    std::vector<std::string> notes;
    for (bench::ConverterSpec &p : bench::peer_specs(notes)) {
        bool wanted = peer_prefixes.empty();
        // rfind with position 0 can match only at the start of the name, which makes it a prefix
        // test. Several --peer options widen the choice, since one match is enough.
        for (const std::string &pre : peer_prefixes) wanted |= p.name.rfind(pre, 0) == 0;
        if (wanted) run.entries.push_back({p, -1, "", true, run.convs});
    }

    // Both calls need the complete list of entries, because their results are stored by entry
    // index. The second host load is read right after the timing, before the report is put
    // together.
    measure_qualities(run);
    measure_speeds(run);
    run.load_after = bench::host_load();

    std::ostringstream md;
    md << "## Speed at matched quality\n\n" << run_line(run) << method_text();
    md << "### Each peer setting against the cheapest level at least as good\n\n"
       << matched_table(run, false) << "\n";
    for (Format f : kFormats)
        md << "### Each level against the fastest peer setting at least as good, "
           << bench::format_name(f) << "\n\n"
           << reverse_table(run, f) << "\n";
    md << "### Targets\n\n" << target_table(targets(run)) << "\n";
    if (const std::string b = baseline_table(run); !b.empty())
        md << "### This build against the baseline\n\n" << b;
    md << "### Quality of the settings\n\n| setting | ";
    for (unsigned ci : run.convs) md << conv_name(kConversions[ci]) << " int16 | float | ";
    md << "\n|---|";
    // Two columns per conversion, one for each format; this count has to grow with kFormats.
    for (size_t i = 0; i < run.convs.size(); ++i) md << "---|---|";
    md << "\n";
    for (size_t e = 0; e < run.entries.size(); ++e) {
        const Entry &en = run.entries[e];
        if (!(en.matched_peer || (en.level >= 0 && en.build.empty()))) continue;
        md << "| " << en.label() << " |";
        for (unsigned ci : run.convs)
            for (Format f : kFormats) md << " " << quality_text(run.quality_of(e, ci, f)) << " |";
        md << "\n";
    }
    md << "\n### Every setting's speed\n\n| setting |";
    for (unsigned ci : run.convs)
        for (unsigned ch : kChannels)
            md << " " << conv_name(kConversions[ci]) << " " << channels_name(ch)
               << " int16, float |";
    md << "\n|---|";
    // The 2 stands for mono and stereo, which share a table row per conversion; each cell holds
    // the int16 and the float speed.
    for (size_t i = 0; i < run.convs.size() * 2; ++i) md << "---|";
    md << "\n";
    for (size_t e = 0; e < run.entries.size(); ++e) {
        md << "| " << run.entries[e].label() << " |";
        for (unsigned ci : run.convs)
            for (unsigned ch : kChannels)
                md << " " << fmt(run.speed(e, ci, ch, Format::int16) / 1e6, 1) << ", "
                   << fmt(run.speed(e, ci, ch, Format::float32) / 1e6, 1) << " |";
        md << "\n";
    }
    md << "\n";
    for (const std::string &n : notes) md << "- " << n << "\n";

    // The existing file is read first and just the named section is exchanged, so the rest of its
    // text is kept. A failed write does not stop the run: it ends up in ok and in the exit status.
    bool ok = bench::write_file(
        out_path, bench::with_section(bench::read_file(out_path), "velmo_matched", md.str()));
    std::printf("wrote %s\n", out_path.c_str());
    if (pages) {
        const std::string root = VELMO_SOURCE_DIR;
        const std::string head = run_line(run);
        std::ostringstream speed;
        speed << head
              << "Each peer setting, with the cheapest of our levels at least as good on "
                 "both quality figures ([how they are measured](quality.md#matched-quality)); "
                 "ratio = ours / the peer's speed:\n\n"
              << matched_table(run, false)
              << "\nEach level against the fastest peer setting at "
                 "least as good, int16:\n\n"
              << reverse_table(run, Format::int16) << "\nTargets of this run:\n\n"
              << target_table(targets(run)) << "\n"
              << baseline_table(run);
        std::ostringstream readme;
        // The machine description is cut at its first comma to keep the README short; without a
        // comma find returns npos and the whole text is used.
        readme << "Mono and stereo int16 (libswresample also float), " << run.date
               << ", one core of the benchmark host (" << run.host.substr(0, run.host.find(','))
               << ", load " << run.load_before
               << "); each peer setting beside the cheapest "
                  "level at least as good on pass band and spurious level:\n\n"
               << matched_table(run, true) << "\n";
        const auto page = [&](const std::string &file, const std::string &name,
                              const std::string &text) {
            const std::string path = root + "/" + file;
            // Combining with &= keeps an earlier failure on record while the remaining pages are
            // still written.
            ok &= bench::write_file(path,
                                    bench::with_section(bench::read_file(path), name, text, true));
            std::printf("wrote %s\n", path.c_str());
        };
        page("docs/speed.md", "velmo_matched", speed.str());
        page("README.md", "velmo_matched", readme.str());
        page("docs/quality.md", "velmo_matched", unmatched_text(run));
    }
    return ok ? 0 : 1;
}
