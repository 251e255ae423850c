// Tone measurements of the matched benchmark (tone_quality.h).
#include "tone_quality.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace bench {

namespace {

// Judges a converter by running one sine at a time through it and reading the spectrum of what
// comes out. measure_quality picks the tones and hands each to read_tone, which takes a fresh
// converter, gets the settled output from converted_tone and measures it through a Kaiser window
// and an FFT. Tones sit exactly on FFT bins, so the tone and its leakage stay within a known range
// of bins and the rest counts as spurious. The readings are kept in rising frequency, which the
// search for the band edge relies on. A converter that is missing or stops short leaves the result
// not valid.
constexpr unsigned kFftSize = 16384;
constexpr unsigned kSettle = 8192;      // output samples skipped: every filter here has settled
constexpr unsigned kExclusionBins = 12; // around the tone and DC: the window's main lobe
constexpr double kKaiserBeta = 20.0;
constexpr double kToneDbfs = -1.0;
constexpr int kLogTones = 200, kLinearTones = 200;
constexpr int kBisections = 7;
constexpr double kPi = 3.14159265358979323846;

// Sums the power series of the modified Bessel function I0, building each term from the one
// before, until a term no longer changes the sum in double precision. For x = 0 the first term is
// 0 and the result is 1.
double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

const std::vector<double> &kaiser_window() {
    static const std::vector<double> w = [] {
        std::vector<double> v(kFftSize);
        const double denom = bessel_i0(kKaiserBeta);
        for (unsigned n = 0; n < kFftSize; ++n) {
            // r runs from -1 to 1 across the window; the clamp below keeps rounding at the two
            // ends from giving sqrt a negative argument.
            const double r = 2.0 * n / (kFftSize - 1) - 1.0;
            v[n] = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / denom;
        }
        return v;
    }();
    return w;
}

// In-place radix-2 FFT.
void fft(std::vector<std::complex<double>> &a) {
    const size_t n = a.size();
    // Bit-reversal order: j counts up from the top bit while i counts from the bottom, so for n =
    // 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped
    // back. The length must be a power of two.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * kPi / double(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// The steady output of a tone at bin `bin` of the analysis, on the 16-bit
// scale, or empty when the converter stops short.
std::vector<double> converted_tone(Converter &conv, const Conversion &c, Format format,
                                   unsigned bin, double amplitude) {
    const double freq = double(bin) * c.out_rate / kFftSize;
    const unsigned want = kSettle + kFftSize;
    // Enough input for the wanted output, plus kSettle more for the converter's delay: 44100 to
    // 48000 needs 24576 outputs, so 22579 + 8192 = 30771 inputs.
    const unsigned in_len = static_cast<unsigned>(double(want) * c.in_rate / c.out_rate) + kSettle;
    std::vector<int16_t> words(in_len);
    for (unsigned n = 0; n < in_len; ++n)
        words[n] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * freq * n / c.in_rate)));
    const float scale = conv.float_scale() / 32768.0f;
    std::vector<float> floats(in_len);
    // The float input is made from the rounded words, so both entries convert the same samples.
    for (unsigned n = 0; n < in_len; ++n) floats[n] = words[n] * scale;
    std::vector<int16_t> out16(want + 4096);
    std::vector<float> outf(want + 4096);
    unsigned produced = 0;
    for (unsigned pos = 0; pos < in_len && produced < want;) {
        const unsigned block = std::min(1024u, in_len - pos);
        unsigned used = 0;
        const unsigned room = static_cast<unsigned>(out16.size()) - produced;
        produced +=
            format == Format::int16
                ? conv.process(words.data() + pos, block, used, out16.data() + produced, room)
                : conv.process(floats.data() + pos, block, used, outf.data() + produced, room);
        if (used == 0 && room == 0) break;
        pos += used;
    }
    if (produced < want) return {};
    std::vector<double> y(kFftSize);
    // Dividing by scale puts float output back on the 16-bit scale, so one amplitude serves both
    // formats.
    for (unsigned n = 0; n < kFftSize; ++n)
        y[n] = format == Format::int16 ? out16[kSettle + n] : outf[kSettle + n] / scale;
    return y;
}

struct ToneReading {
    double freq = 0;
    double gain_db = 0;     // the tone's gain, if it lies below the output Nyquist frequency
    double spurious_db = 0; // the strongest other component, relative to the tone
    bool ok = false;
};

ToneReading read_tone(const std::function<std::unique_ptr<Converter>()> &make, const Conversion &c,
                      Format format, unsigned bin) {
    ToneReading r;
    r.freq = double(bin) * c.out_rate / kFftSize;
    // About 29205 at -1 dBFS, which leaves a 16-bit output some room before it clips.
    const double amplitude = 32768.0 * std::pow(10.0, kToneDbfs / 20.0);
    std::unique_ptr<Converter> conv = make();
    if (!conv) return r;
    const std::vector<double> y = converted_tone(*conv, c, format, bin, amplitude);
    if (y.empty()) return r;
    const std::vector<double> &w = kaiser_window();
    double wsum = 0;
    std::vector<std::complex<double>> a(kFftSize);
    for (unsigned n = 0; n < kFftSize; ++n) {
        a[n] = y[n] * w[n];
        wsum += w[n];
    }
    fft(a);
    // A component's amplitude: twice its bin over the window's sum.
    const auto level = [&](unsigned k) { return 2.0 * std::abs(a[k]) / wsum / amplitude; };
    // A tone at or above the output Nyquist frequency should vanish, so no bins are excluded for
    // it and whatever remains counts as spurious.
    const bool passes = r.freq < c.out_rate / 2.0;
    r.gain_db = passes ? 20 * std::log10(level(bin)) : -1e9;
    double worst = 0;
    for (unsigned k = kExclusionBins + 1; k <= kFftSize / 2; ++k) {
        // Written as a sum because bin - kExclusionBins could wrap in unsigned arithmetic. Bin 100
        // leaves out bins 88 to 112.
        if (passes && (k + kExclusionBins >= bin && k <= bin + kExclusionBins)) continue;
        worst = std::max(worst, level(k));
    }
    r.spurious_db = worst > 0 ? 20 * std::log10(worst) : -300;
    r.ok = true;
    return r;
}

} // namespace

Quality measure_quality(const std::function<std::unique_ptr<Converter>()> &make,
                        const Conversion &c, Format format) {
    const double in_nyquist = c.in_rate / 2.0;
    const double band = std::min(c.in_rate, c.out_rate) / 2.0;
    const double bin_hz = double(c.out_rate) / kFftSize;
    // Tone bins below the input Nyquist frequency, past the excluded ones at DC.
    std::vector<unsigned> bins;
    const auto add = [&](double f) {
        const unsigned b = static_cast<unsigned>(std::lround(f / bin_hz));
        // Above bin 24 the tone's excluded range begins at 13 or later, clear of the bins 0 to 12
        // left out around DC.
        if (b > 2 * kExclusionBins && b * bin_hz < 0.999 * in_nyquist) bins.push_back(b);
    };
    for (int i = 0; i < kLogTones; ++i)
        add(20.0 * std::pow(0.999 * in_nyquist / 20.0, double(i) / (kLogTones - 1)));
    for (int i = 1; i <= kLinearTones; ++i) add(0.999 * in_nyquist * i / kLinearTones);
    std::sort(bins.begin(), bins.end());
    bins.erase(std::unique(bins.begin(), bins.end()), bins.end());

    Quality q;
    std::vector<ToneReading> readings;
    for (unsigned b : bins) {
        const ToneReading r = read_tone(make, c, format, b);
        if (!r.ok) return q;
        readings.push_back(r);
        // The first reading is taken as it is: spurious_db starts at 0, which a negative figure
        // would never exceed.
        if (r.spurious_db > q.spurious_db || readings.size() == 1)
            q.spurious_db = r.spurious_db, q.spurious_tone = r.freq;
    }
    // The first tone in the band whose gain is 0.1 dB down, and the crossing
    // bisected between it and the tone before.
    q.edge = 1.0;
    for (size_t i = 0; i < readings.size(); ++i) {
        if (readings[i].freq >= band) break;
        if (readings[i].gain_db >= -0.1) continue;
        unsigned lo = i == 0 ? 2 * kExclusionBins : bins[i - 1], hi = bins[i];
        // lo stays at or before the crossing and hi on a tone that is down; seven halvings bring a
        // gap of up to 128 bins to one.
        for (int k = 0; k < kBisections && hi - lo > 1; ++k) {
            const unsigned mid = (lo + hi) / 2;
            const ToneReading r = read_tone(make, c, format, mid);
            (r.ok && r.gain_db < -0.1 ? hi : lo) = mid;
        }
        q.edge = lo * bin_hz / band;
        break;
    }
    q.valid = true;
    return q;
}

} // namespace bench
