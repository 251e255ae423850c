// The clock-drift benchmark: what a controller that changes the ratio every
// period costs and does to the sound, at every level, beside the peers'
// variable-ratio modes.  Not a test; bench/run-drift-bench.sh runs it once
// built against this tree's library and once against the main branch's (the
// same public calls), pinned to one core, and writes both side by side.
//
//   drift_bench --tsv                        the figures, one per line
//   drift_bench --baseline FILE [--results RESULTS.md] [--doc drift.md]
//                                            the tables, with FILE's figures
//                                            (the other library) beside
//
// Every conversion is 48000 -> 48000 Hz stereo in 256-frame periods.
//  - period: converting one period at a drift ratio (65522/65521).
//  - reuse: a change between two ratios used before (65522/65521 and
//    65520/65521, either side of 1:1), on a running stream.
//  - up-sampling: a change to a new up-sampling ratio ((65521 - k)/65521),
//    whose table is the level's.
//  - cold: a change to a down-sampling ratio never used ((65521 + k)/65521),
//    whose table must be built.
//  - steps: 10,000 random drifts within +-1000 ppm (0 one time in eight)
//    through velmo::Stream::adjust_ppm, a period of a 997 Hz tone at
//    -6 dBFS each: the cost of each step, and the sine-predictor residual
//    against its steady level (the same stream held at -1000, -500, 0, +500
//    and +1000 ppm, 2000 periods each).
//  - long: 10^6 random drift steps (mono, level 0, 0 to 64 frames a step):
//    no failure, and the position exact against a clock stepped in
//    integers, as tests/drift_test.cpp checks on fewer.
//  - peers: a period with a new random drift each (+-1000 ppm walk), float.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "velmodsp.hpp"

#if VELMO_BENCH_HAVE_SOXR
#include <soxr.h>
#endif
#if VELMO_BENCH_HAVE_SAMPLERATE
#include <samplerate.h>
#endif
#if VELMO_BENCH_HAVE_ZITA
#include <zita-resampler/vresampler.h>
#endif
#if VELMO_BENCH_HAVE_SWRESAMPLE
extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kChannels = 2, kPeriod = 256, kGrid = 65521;
constexpr double kPi = 3.14159265358979323846;

double us_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// splitmix64, as the tests use.
struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() >> 11) * 0x1p-53; }
};

// Mean and largest of a series of timings.
struct Stat {
    double sum = 0, max = 0;
    uint64_t n = 0;
    void add(double v) {
        sum += v;
        max = std::max(max, v);
        ++n;
    }
    double mean() const { return n ? sum / n : 0; }
};

// The figures, by name ("q4 reuse mean"), as written with --tsv.
using Figures = std::map<std::string, double>;

std::string key(int q, const char *what) {
    return "q" + std::to_string(q) + " " + what;
}

// A period of the tone, stereo, from frame `first` (997 cycles a second).
const std::vector<int16_t> &tone_second() {
    static const std::vector<int16_t> v = [] {
        std::vector<int16_t> t(48000);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<int16_t>(std::lround(16384 * std::sin(2 * kPi * 997 * i / 48000.0)));
        return t;
    }();
    return v;
}
void tone(uint64_t first, std::vector<int16_t> &block) {
    const std::vector<int16_t> &t = tone_second();
    for (size_t f = 0; f < block.size() / kChannels; ++f)
        for (uint32_t c = 0; c < kChannels; ++c)
            block[f * kChannels + c] = t[(first + f) % t.size()];
}

// ---------------------------------------------------------------------------
// Changes through the library's own calls.

struct Raw {
    VelmoResamplerState *st;
    std::vector<int16_t> in, out;
    explicit Raw(int q)
        : st(velmo_resampler_init_frac(kChannels, kGrid + 1, kGrid, 0, 0, q, nullptr)),
          in(kChannels * kPeriod), out(kChannels * 2 * kPeriod) {
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
    }
    ~Raw() { velmo_resampler_destroy(st); }
    void period() {
        uint32_t in_len = kPeriod, out_len = 2 * kPeriod;
        velmo_resampler_process_interleaved_int(st, in.data(), &in_len, out.data(), &out_len);
    }
    // One change, timed.
    double change(uint32_t num) {
        const auto t0 = Clock::now();
        velmo_resampler_set_rate_frac(st, num, kGrid, 0, 0);
        return us_since(t0);
    }
};

void measure_changes(int q, Figures &fig) {
    Raw r(q);
    for (int i = 0; i < 20; ++i) r.period();
    const auto t0 = Clock::now();
    for (int i = 0; i < 2000; ++i) r.period();
    fig[key(q, "period")] = us_since(t0) / 2000;

    Stat reuse, up, cold;
    // Both ratios once, so that each change below finds its filter.
    r.change(kGrid - 1);
    r.period();
    r.change(kGrid + 1);
    r.period();
    for (int i = 0; i < 2000; ++i) {
        reuse.add(r.change(i % 2 ? kGrid + 1 : kGrid - 1));
        r.period();
    }
    for (uint32_t k = 2; k < 502; ++k) {
        up.add(r.change(kGrid - k));
        r.period();
    }
    for (uint32_t k = 2; k < 302; ++k) {
        cold.add(r.change(kGrid + k));
        r.period();
    }
    fig[key(q, "reuse mean")] = reuse.mean();
    fig[key(q, "reuse max")] = reuse.max;
    fig[key(q, "up mean")] = up.mean();
    fig[key(q, "up max")] = up.max;
    fig[key(q, "cold mean")] = cold.mean();
    fig[key(q, "cold max")] = cold.max;
}

// ---------------------------------------------------------------------------
// Random drift steps through the stream layer.

velmo::Stream make_stream(int q, uint32_t channels) {
    auto made = velmo::Stream::create(
        velmo::Settings::from_rates(48000, 48000).channels(channels).quality(q));
    return std::move(made).value();
}

// The largest residual of channel 0 of a stereo stream's output, from output
// frame `from` on, for the tone at `ppm`; `worst` keeps the largest.
struct Residual {
    double worst = 0;
    uint64_t frame = 0;
    int16_t y1 = 0, y2 = 0;
    void add(const int16_t *out, uint64_t frames, double ppm, uint64_t from) {
        const double two_cos = 2 * std::cos(2 * kPi * 997 / 48000 * (1 + ppm * 1e-6));
        for (uint64_t f = 0; f < frames; ++f, ++frame) {
            const int16_t y = out[f * kChannels];
            if (frame >= from + 2) worst = std::max(worst, std::fabs(y + y2 - two_cos * y1));
            y2 = y1;
            y1 = y;
        }
    }
};

// Converts `periods` periods of the tone; `ppm(p)` gives the drift of period
// p.  Returns the residual; `cost` gets the time of each adjust_ppm().
template <class Drift>
double run_tone(int q, int periods, Drift ppm, Stat *cost, bool *failed) {
    velmo::Stream s = make_stream(q, kChannels);
    std::vector<int16_t> in(kChannels * kPeriod), out;
    Residual res;
    uint64_t fed = 0;
    for (int p = 0; p < periods; ++p) {
        const double drift = ppm(p);
        const auto t0 = Clock::now();
        const velmo::Code code = s.adjust_ppm(drift);
        if (cost) cost->add(us_since(t0));
        tone(fed, in);
        fed += kPeriod;
        out.resize(kChannels * s.output_room(kPeriod));
        const velmo::Streamed r = s.process(in, out);
        if (code != velmo::Code::success || !r.ok()) *failed = true;
        res.add(out.data(), r.written, drift, 1024);
    }
    return res.worst;
}

void measure_steps(int q, Figures &fig) {
    bool failed = false;
    // The steady level over as many periods as the random run, across its
    // range: the largest residual grows with the length of a run, and
    // varies with the drift (how the position passes the filter's phases).
    double steady = 0;
    for (double d : {-1000.0, -500.0, 0.0, 500.0, 1000.0})
        steady = std::max(steady, run_tone(
                                      q, 2000, [d](int) { return d; }, nullptr, &failed));
    Rng rng{static_cast<uint64_t>(q) + 7};
    Stat cost;
    const double worst = run_tone(
        q, 10000, [&rng](int) { return rng.next() % 8 == 0 ? 0.0 : rng.uniform(-1000, 1000); },
        &cost, &failed);
    fig[key(q, "steps mean")] = cost.mean();
    fig[key(q, "steps max")] = cost.max;
    fig[key(q, "steady")] = steady;
    fig[key(q, "residual")] = worst;
    fig[key(q, "steps failed")] = failed;
}

// 10^6 random drift steps, mono, position checked against exact integers.
void measure_long(Figures &fig) {
    velmo::Stream s = make_stream(0, 1);
    const uint64_t unit =
        uint64_t{s.nominal_ratio().den} * velmo::detail::drift_grid(s.nominal_ratio());
    uint64_t ticks = 0, fed = 0, bad = 0;
    Rng rng{1000000};
    std::vector<int16_t> in(64, 0), out;
    const auto t0 = Clock::now();
    for (int step = 0; step < 1000000; ++step) {
        const double ppm = rng.next() % 8 == 0 ? 0.0 : rng.uniform(-1000, 1000);
        if (s.adjust_ppm(ppm) != velmo::Code::success) ++bad;
        const uint32_t frames = static_cast<uint32_t>(rng.next() % 65);
        out.resize(s.output_room(frames));
        const velmo::Streamed r = s.process(in.data(), frames, out.data(), out.size());
        if (!r.ok() || r.consumed != frames) ++bad;
        fed += frames;
        const velmo::Ratio ratio = s.ratio();
        ticks += r.written * uint64_t{ratio.num} * (unit / ratio.den);
        const velmo::Position p = s.position();
        const uint64_t at =
            static_cast<uint64_t>(p.whole) * unit + uint64_t{p.frac} * (unit / p.den);
        // Exact, and every frame due made: position + half the filter >= fed.
        if (at != ticks || at + uint64_t{s.input_latency()} * unit < fed * unit) ++bad;
    }
    fig["long seconds"] = us_since(t0) / 1e6;
    fig["long bad"] = static_cast<double>(bad);
    fig["long frames in"] = static_cast<double>(fed);
    fig["long frames out"] = static_cast<double>(s.frames_out());
}

// ---------------------------------------------------------------------------
// Peers: a period with a new drift each, float, stereo.

struct Peer {
    std::string name;
    std::function<void(double ppm, const float *in, float *out)> period;
    std::function<void()> release;
};

std::vector<Peer> peers([[maybe_unused]] std::vector<std::string> &notes) {
    std::vector<Peer> list;
#if VELMO_BENCH_HAVE_SAMPLERATE
    for (auto [name, type] :
         {std::pair<const char *, int>{"libsamplerate sinc fastest", SRC_SINC_FASTEST},
          {"libsamplerate sinc medium", SRC_SINC_MEDIUM_QUALITY},
          {"libsamplerate sinc best", SRC_SINC_BEST_QUALITY}}) {
        int e = 0;
        SRC_STATE *s = src_new(type, kChannels, &e);
        list.push_back({name,
                        [s](double ppm, const float *in, float *out) {
                            SRC_DATA d{};
                            d.data_in = in;
                            d.data_out = out;
                            d.input_frames = kPeriod;
                            d.output_frames = 2 * kPeriod;
                            d.src_ratio = 1 / (1 + ppm * 1e-6);
                            src_process(s, &d);
                        },
                        [s] { src_delete(s); }});
    }
#else
    notes.push_back("libsamplerate: not installed (libsamplerate0-dev), skipped");
#endif
#if VELMO_BENCH_HAVE_SOXR
    for (auto [name, recipe] : {std::pair<const char *, unsigned long>{"soxr MQ variable", SOXR_MQ},
                                {"soxr HQ variable", SOXR_HQ}}) {
        soxr_error_t e = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t qs = soxr_quality_spec(recipe, SOXR_VR);
        const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        // A variable ratio needs its largest io ratio at creation: 2.
        soxr_t s = soxr_create(2, 1, kChannels, &e, &io, &qs, &rt);
        if (s == nullptr) continue;
        soxr_set_io_ratio(s, 1, 0);
        list.push_back({name,
                        [s](double ppm, const float *in, float *out) {
                            soxr_set_io_ratio(s, 1 + ppm * 1e-6, kPeriod);
                            size_t idone = 0, odone = 0;
                            soxr_process(s, in, kPeriod, &idone, out, 2 * kPeriod, &odone);
                        },
                        [s] { soxr_delete(s); }});
    }
#else
    notes.push_back("soxr: not installed (libsoxr-dev), skipped");
#endif
#if VELMO_BENCH_HAVE_ZITA
    for (unsigned hlen : {32u, 48u, 96u}) {
        auto z = std::make_shared<VResampler>();
        z->setup(1.0, kChannels, hlen);
        list.push_back({"zita VResampler hlen " + std::to_string(hlen),
                        [z](double ppm, const float *in, float *out) {
                            z->set_rratio(1 / (1 + ppm * 1e-6));
                            z->inp_data = const_cast<float *>(in);
                            z->inp_count = kPeriod;
                            z->out_data = out;
                            z->out_count = 2 * kPeriod;
                            z->process();
                        },
                        [] {}});
    }
#else
    notes.push_back("zita-resampler: not installed (libzita-resampler-dev), skipped");
#endif
#if VELMO_BENCH_HAVE_SWRESAMPLE
    {
        SwrContext *s = nullptr;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, kChannels);
        if (swr_alloc_set_opts2(&s, &layout, AV_SAMPLE_FMT_FLT, 48000, &layout, AV_SAMPLE_FMT_FLT,
                                48000, 0, nullptr) >= 0 &&
            swr_init(s) >= 0) {
            list.push_back({"libswresample compensation",
                            [s](double ppm, const float *in, float *out) {
                                // Frames to add over a second, as whole frames.
                                swr_set_compensation(
                                    s, static_cast<int>(std::lround(-48 * ppm / 1000)), 48000);
                                const uint8_t *i = reinterpret_cast<const uint8_t *>(in);
                                uint8_t *o = reinterpret_cast<uint8_t *>(out);
                                swr_convert(s, &o, 2 * kPeriod, &i, kPeriod);
                            },
                            [s]() mutable { swr_free(&s); }});
        }
    }
#else
    notes.push_back("libswresample: not installed (libswresample-dev), skipped");
#endif
    return list;
}

// Mean time of a period with a new drift each, for `run(ppm, in, out)`.
double per_period(const std::function<void(double, const float *, float *)> &run) {
    std::vector<float> in(kChannels * kPeriod), out(kChannels * 2 * kPeriod);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(0.13f * i);
    Rng rng{99};
    double ppm = 0;
    auto step = [&] {
        ppm = std::clamp(ppm + rng.uniform(-20, 20), -1000.0, 1000.0);
        run(ppm, in.data(), out.data());
    };
    for (int i = 0; i < 200; ++i) step();
    const auto t0 = Clock::now();
    for (int i = 0; i < 4000; ++i) step();
    return us_since(t0) / 4000;
}

void measure_peers(Figures &fig, std::vector<std::string> &notes) {
    for (int q : {4, 8, 10}) {
        velmo::Stream s = make_stream(q, kChannels);
        std::vector<float> block;
        fig[key(q, "walk float")] = per_period([&](double ppm, const float *in, float *out) {
            (void)s.adjust_ppm(ppm);
            (void)s.process(in, kPeriod, out, s.output_room(kPeriod));
        });
    }
    for (Peer &p : peers(notes)) {
        fig["peer " + p.name] = per_period(p.period);
        p.release();
    }
}

// ---------------------------------------------------------------------------
// Output.

Figures read_tsv(const char *path) {
    Figures fig;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) fig[line.substr(0, tab)] = std::stod(line.substr(tab + 1));
    }
    return fig;
}

std::string fmt(double v, int decimals = 2) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string report(const Figures &ours, const Figures &base, const std::vector<std::string> &notes,
                   const std::string &host) {
    std::ostringstream o;
    auto get = [](const Figures &f, const std::string &k) {
        const auto it = f.find(k);
        return it == f.end() ? std::nan("") : it->second;
    };
    o << "## Clock drift\n\n"
      << "Written by `bench/run-drift-bench.sh` (`bench/drift_bench.cpp`): " << host << ". "
      << "48000 -> 48000 Hz stereo int16 in 256-frame periods (5333 us each at 48 kHz), "
      << "through the 16-bit interleaved entry; `main` is the main branch's library built "
      << "beside this one and run in the same session with the same program. "
      << "us per call, mean / max.\n\n";
    o << "Ratio changes through `velmo_resampler_set_rate_frac` on a running stream: "
      << "*reuse* between two ratios used before (65522/65521 and 65520/65521, either side "
      << "of 1:1; target <= 2 us), *up* to a new up-sampling ratio (its table is the "
      << "level's), *cold* to a down-sampling ratio never used (its table is built; target "
      << "at level 10: half of main's or less):\n\n"
      << "| level | period | reuse | reuse, main | up | up, main | cold | cold, main | cold / "
         "main |\n|---|---|---|---|---|---|---|---|---|\n";
    for (int q = 0; q <= 10; ++q) {
        auto mm = [&](const Figures &f, const char *w) {
            return fmt(get(f, key(q, (std::string(w) + " mean").c_str()))) + " / " +
                   fmt(get(f, key(q, (std::string(w) + " max").c_str())), 1);
        };
        o << "| " << q << " | " << fmt(get(ours, key(q, "period"))) << " | " << mm(ours, "reuse")
          << " | " << mm(base, "reuse") << " | " << mm(ours, "up") << " | " << mm(base, "up")
          << " | " << mm(ours, "cold") << " | " << mm(base, "cold") << " | "
          << fmt(get(ours, key(q, "cold mean")) / get(base, key(q, "cold mean"))) << " |\n";
    }
    o << "\n10,000 random drifts within +-1000 ppm (0 one time in eight) through "
      << "`velmo::Stream::adjust_ppm`, one per period of a 997 Hz tone at -6 dBFS: the "
      << "cost of each drift step (this library, and the same header over main's), and "
      << "the largest sine-predictor residual |y[n+1] + y[n-1] - 2 cos(w) y[n]| in LSB "
      << "against its steady level (the stream held at -1000, -500, 0, +500 and +1000 ppm, "
      << "2000 periods each, as many in all as the random run: the largest residual grows "
      << "with the length of a run; target: within 2x):\n\n"
      << "| level | step | step, main | steady | residual | residual / steady | all "
         "succeeded |\n|---|---|---|---|---|---|---|\n";
    for (int q = 0; q <= 10; ++q) {
        const double steady = get(ours, key(q, "steady")), worst = get(ours, key(q, "residual"));
        o << "| " << q << " | " << fmt(get(ours, key(q, "steps mean"))) << " / "
          << fmt(get(ours, key(q, "steps max")), 1) << " | " << fmt(get(base, key(q, "steps mean")))
          << " / " << fmt(get(base, key(q, "steps max")), 1) << " | " << fmt(steady, 1) << " | "
          << fmt(worst, 1) << " | " << fmt(worst / steady) << " | "
          << (get(ours, key(q, "steps failed")) == 0 ? "yes" : "NO") << " |\n";
    }
    o << "\n10^6 random drift steps (mono, level 0, 0 to 64 frames each): "
      << fmt(get(ours, "long bad"), 0) << " failed steps or positions off the exact clock; "
      << fmt(get(ours, "long frames in"), 0) << " frames in, "
      << fmt(get(ours, "long frames out"), 0) << " out; " << fmt(get(ours, "long seconds"), 1)
      << " s.\n\n";
    o << "A period with a new drift each (a +-1000 ppm random walk), float, stereo: ours "
      << "(`adjust_ppm` and `process`) beside the peers' variable-ratio modes at their own "
      << "quality settings (their pass bands and alias levels beside ours are in "
      << "[docs/quality.md](../docs/quality.md); ours stop near -78 dB of alias, a Q15 floor):\n\n"
      << "| converter | us per period | main |\n|---|---|---|\n";
    for (int q : {4, 8, 10})
        o << "| velmodsp level " << q << " | " << fmt(get(ours, key(q, "walk float"))) << " | "
          << fmt(get(base, key(q, "walk float"))) << " |\n";
    for (const auto &[k, v] : ours)
        if (k.rfind("peer ", 0) == 0) o << "| " << k.substr(5) << " | " << fmt(v) << " | |\n";
    for (const std::string &n : notes) o << "\n" << n << "\n";
    return o.str();
}

// Replaces the text between the markers of `path` (or appends it).
void write_section(const char *path, const std::string &begin, const std::string &end,
                   const std::string &text) {
    std::ifstream in(path);
    std::stringstream buf;
    buf << in.rdbuf();
    std::string s = buf.str();
    const std::string block = begin + "\n" + text + end + "\n";
    const size_t a = s.find(begin), b = s.find(end);
    if (a != std::string::npos && b != std::string::npos && b > a)
        s.replace(a, b + end.size() + 1 - a, block);
    else
        s += (s.empty() || s.back() == '\n' ? "\n" : "\n\n") + block;
    std::ofstream(path) << s;
}

} // namespace

int main(int argc, char **argv) {
    const char *baseline = nullptr, *results = nullptr, *doc = nullptr, *host = "";
    bool tsv = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tsv")
            tsv = true;
        else if (a == "--baseline" && i + 1 < argc)
            baseline = argv[++i];
        else if (a == "--results" && i + 1 < argc)
            results = argv[++i];
        else if (a == "--doc" && i + 1 < argc)
            doc = argv[++i];
        else if (a == "--host" && i + 1 < argc)
            host = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s --tsv | --baseline FILE [--results FILE] [--doc FILE] "
                         "[--host TEXT]\n",
                         argv[0]);
            return 2;
        }
    }
    Figures fig;
    std::vector<std::string> notes;
    for (int q = 0; q <= 10; ++q) {
        measure_changes(q, fig);
        measure_steps(q, fig);
        std::fprintf(stderr, "level %d done\n", q);
    }
    measure_peers(fig, notes);
    if (tsv) {
        for (const auto &[k, v] : fig) std::printf("%s\t%.6g\n", k.c_str(), v);
        return 0;
    }
    measure_long(fig);
    const std::string text = report(fig, baseline ? read_tsv(baseline) : Figures{}, notes, host);
    std::fputs(text.c_str(), stdout);
    if (results)
        write_section(results, "<!-- drift_bench: begin -->", "<!-- drift_bench: end -->", text);
    if (doc) write_section(doc, "<!-- drift_bench: begin -->", "<!-- drift_bench: end -->", text);
    return 0;
}
