// The converters of converters.h: this library and every peer setting the
// benchmarks compare.
#include "converters.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_util.h"
#include "velmo_resampler.h"

#if VELMO_BENCH_HAVE_SOXR
#include <soxr.h>
#endif
#if VELMO_BENCH_HAVE_SAMPLERATE
#include <samplerate.h>
#endif
#if VELMO_BENCH_HAVE_ZITA
#include <zita-resampler/resampler.h>
#endif
#if VELMO_BENCH_HAVE_SWRESAMPLE
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#endif

namespace bench {

namespace {

// --- this library ------------------------------------------------------------

class VelmoConverter : public Converter {
  public:
    // Takes ownership of st, which must come from the same api table, because the destructor hands
    // it to that table's destroy.
    VelmoConverter(const VelmoApi &api, VelmoResamplerState *st, unsigned channels, Format format)
        : api_(api), st_(st), channels_(channels), format_(format) {}
    ~VelmoConverter() override { api_.destroy(st_); }
    // Full scale of the floats this library is fed: the same range as the 16-bit words.
    // signal_runner divides it by 32768, so here the signal's floats pass through with a factor of
    // 1.
    float float_scale() const override { return 32768.0f; }
    unsigned process(const void *in, unsigned in_frames, unsigned &used, void *out,
                     unsigned out_room) override {
        // The lengths go in as frames offered and room, and come back as frames used and written,
        // which is what `used` and the return value report.
        vlm_uint32_t in_len = in_frames, out_len = out_room;
        // Mono through the per-channel entries, which a mono caller uses.
        if (channels_ == 1) {
            if (format_ == Format::int16)
                api_.process_int(st_, 0, static_cast<const vlm_int16_t *>(in), &in_len,
                                 static_cast<vlm_int16_t *>(out), &out_len);
            else
                api_.process_float(st_, 0, static_cast<const float *>(in), &in_len,
                                   static_cast<float *>(out), &out_len);
        } else if (format_ == Format::int16) {
            api_.process_interleaved_int(st_, static_cast<const vlm_int16_t *>(in), &in_len,
                                         static_cast<vlm_int16_t *>(out), &out_len);
        } else {
            api_.process_interleaved_float(st_, static_cast<const float *>(in), &in_len,
                                           static_cast<float *>(out), &out_len);
        }
        used = in_len;
        return out_len;
    }

  private:
    // A reference, not a copy: the table must outlive the converter. Both tables in use are
    // function statics, so they do.
    const VelmoApi &api_;
    VelmoResamplerState *st_;
    unsigned channels_;
    Format format_;
};

// The 16-bit and float conversions a float-only peer's int16 caller does
// around it, so that its int16 figures include them.
void floats_from_words(const int16_t *in, float *out, size_t n) {
    // Maps words to [-1, 1): 16384 becomes 0.5 and -32768 becomes -1.0.
    for (size_t i = 0; i < n; ++i) out[i] = in[i] * (1.0f / 32768.0f);
}
void words_from_floats(const float *in, int16_t *out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float v = in[i] * 32768.0f;
        // Clamps before rounding, since a filter can overshoot full scale and positive full scale
        // has no word of its own: 1.0 scales to 32768.0 and must become 32767. Other values round
        // to the nearest word in the default rounding mode.
        out[i] = static_cast<int16_t>(v >= 32767.0f    ? 32767
                                      : v <= -32768.0f ? -32768
                                                       : std::lrint(v));
    }
}

// A float peer behind the int16 face: converts on the way in and out.
class FloatPeer : public Converter {
  public:
    FloatPeer(unsigned channels, Format format) : channels_(channels), format_(format) {}
    // Float callers go straight to process_floats on their own buffers; only the int16 path pays
    // for the two extra copies.
    unsigned process(const void *in, unsigned in_frames, unsigned &used, void *out,
                     unsigned out_room) override {
        if (format_ == Format::float32)
            return process_floats(static_cast<const float *>(in), in_frames, used,
                                  static_cast<float *>(out), out_room);
        // The buffers are members so that their storage is reused: once calls repeat the same
        // sizes, resize allocates nothing, and the warm-up blocks of frames_per_second absorb the
        // first allocation.
        in_f_.resize(size_t(in_frames) * channels_);
        out_f_.resize(size_t(out_room) * channels_);
        floats_from_words(static_cast<const int16_t *>(in), in_f_.data(), in_f_.size());
        // process_floats sets `used` itself. Only the `got` frames it produced are converted back;
        // the rest of out_f_ holds old samples.
        const unsigned got = process_floats(in_f_.data(), in_frames, used, out_f_.data(), out_room);
        words_from_floats(out_f_.data(), static_cast<int16_t *>(out), size_t(got) * channels_);
        return got;
    }

  protected:
    // Works on interleaved floats scaled to 1.0. An implementation must set `used` to the input
    // frames consumed and return the output frames written, both per channel.
    virtual unsigned process_floats(const float *in, unsigned in_frames, unsigned &used, float *out,
                                    unsigned out_room) = 0;
    unsigned channels_;

  private:
    Format format_;
    std::vector<float> in_f_, out_f_;
};

// --- peers ---------------------------------------------------------------------

#if VELMO_BENCH_HAVE_SOXR
class Soxr : public Converter {
  public:
    // Owns the handle from here on; the destructor deletes it.
    explicit Soxr(soxr_t s) : s_(s) {}
    ~Soxr() override { soxr_delete(s_); }
    unsigned process(const void *in, unsigned in_frames, unsigned &used, void *out,
                     unsigned out_room) override {
        size_t idone = 0, odone = 0;
        // soxr counts frames per channel and may take less than offered, so idone, not in_frames,
        // tells the caller where to go on.
        soxr_process(s_, in, in_frames, &idone, out, out_room, &odone);
        used = static_cast<unsigned>(idone);
        return static_cast<unsigned>(odone);
    }

  private:
    soxr_t s_;
};

// Adds one spec per quality recipe. No soxr state exists until a spec's factory is called, and a
// factory that fails returns null instead of a converter.
void add_soxr(std::vector<ConverterSpec> &specs) {
    struct Recipe {
        const char *name;
        unsigned long recipe;
    };
    for (const Recipe &r : {Recipe{"QQ", SOXR_QQ}, Recipe{"LQ", SOXR_LQ}, Recipe{"MQ", SOXR_MQ},
                            Recipe{"HQ", SOXR_HQ}, Recipe{"VHQ", SOXR_VHQ}}) {
        // Copied out because the factory runs after this loop has ended, when r no longer refers
        // to anything.
        const unsigned long recipe = r.recipe;
        // One thread and no dither: the conversion alone, as ours.
        specs.push_back(
            {"soxr", std::string("soxr ") + r.name,
             [recipe](const Conversion &c, unsigned ch, Format f) -> std::unique_ptr<Converter> {
                 // The _I types are interleaved, matching the layout of the signal buffers, and
                 // input and output share one type so that no format change is added to the
                 // conversion.
                 const soxr_datatype_t type = f == Format::int16 ? SOXR_INT16_I : SOXR_FLOAT32_I;
                 soxr_io_spec_t io = soxr_io_spec(type, type);
                 io.flags |= SOXR_NO_DITHER;
                 const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
                 const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
                 soxr_error_t e = nullptr;
                 soxr_t s = soxr_create(c.in_rate, c.out_rate, ch, &e, &io, &q, &rt);
                 if (e != nullptr || s == nullptr) return nullptr;
                 return std::make_unique<Soxr>(s);
             }});
    }
}
#endif

#if VELMO_BENCH_HAVE_SAMPLERATE
// Feeds libsamplerate's streaming interface, which handles floats only; FloatPeer supplies the
// int16 side. It owns the SRC_STATE.
class Samplerate : public FloatPeer {
  public:
    Samplerate(SRC_STATE *s, double ratio, unsigned ch, Format f)
        : FloatPeer(ch, f), s_(s), ratio_(ratio) {}
    ~Samplerate() override { src_delete(s_); }

  protected:
    unsigned process_floats(const float *in, unsigned in_frames, unsigned &used, float *out,
                            unsigned out_room) override {
        // Zeroing the struct leaves end_of_input at 0, so the library treats each block as part of
        // a continuing stream and keeps its filter history between calls.
        SRC_DATA d{};
        d.data_in = in;
        d.data_out = out;
        d.input_frames = in_frames;
        d.output_frames = out_room;
        // The ratio is output over input, 48000 / 44100 = 1.088 for example, and is passed again
        // with every call.
        d.src_ratio = ratio_;
        src_process(s_, &d);
        used = static_cast<unsigned>(d.input_frames_used);
        return static_cast<unsigned>(d.output_frames_gen);
    }

  private:
    SRC_STATE *s_;
    double ratio_;
};

void add_samplerate(std::vector<ConverterSpec> &specs) {
    struct Type {
        const char *name;
        int type;
    };
    for (const Type &t :
         {Type{"sinc best", SRC_SINC_BEST_QUALITY}, Type{"sinc medium", SRC_SINC_MEDIUM_QUALITY},
          Type{"sinc fastest", SRC_SINC_FASTEST}}) {
        const int type = t.type;
        specs.push_back(
            {"libsamplerate", std::string("libsamplerate ") + t.name,
             [type](const Conversion &c, unsigned ch, Format f) -> std::unique_ptr<Converter> {
                 int e = 0;
                 SRC_STATE *s = src_new(type, static_cast<int>(ch), &e);
                 if (s == nullptr) return nullptr;
                 return std::make_unique<Samplerate>(s, double(c.out_rate) / c.in_rate, ch, f);
             }});
    }
}
#endif

#if VELMO_BENCH_HAVE_ZITA
// Drives zita's Resampler, which has no arguments or results for its buffers: they are set as
// public fields before process() and read back after it.
class Zita : public FloatPeer {
  public:
    Zita(std::unique_ptr<Resampler> z, unsigned ch, Format f)
        : FloatPeer(ch, f), z_(std::move(z)) {}

  protected:
    unsigned process_floats(const float *in, unsigned in_frames, unsigned &used, float *out,
                            unsigned out_room) override {
        // The field is a pointer to non-const, hence the cast.
        z_->inp_data = const_cast<float *>(in);
        z_->inp_count = in_frames;
        z_->out_data = out;
        z_->out_count = out_room;
        z_->process();
        // process() counts both fields down to what remains, so the differences are the frames
        // used and written: with 1024 offered and 24 left, 1000 were used.
        used = in_frames - z_->inp_count;
        return out_room - z_->out_count;
    }

  private:
    std::unique_ptr<Resampler> z_;
};

void add_zita(std::vector<ConverterSpec> &specs) {
    for (unsigned hlen : {16u, 32u, 48u, 64u, 96u})
        specs.push_back(
            {"zita-resampler", "zita-resampler hlen " + std::to_string(hlen),
             [hlen](const Conversion &c, unsigned ch, Format f) -> std::unique_ptr<Converter> {
                 auto z = std::make_unique<Resampler>();
                 // A nonzero result means that zita refuses this rate pair or filter length; the
                 // unique_ptr then frees the object and the caller gets null.
                 if (z->setup(c.in_rate, c.out_rate, ch, hlen) != 0) return nullptr;
                 return std::make_unique<Zita>(std::move(z), ch, f);
             }});
}
#endif

#if VELMO_BENCH_HAVE_SWRESAMPLE
// Wraps an SwrContext that is already initialised, and owns it. It handles both formats itself, so
// it does not go through FloatPeer.
class Swresample : public Converter {
  public:
    explicit Swresample(SwrContext *s) : s_(s) {}
    ~Swresample() override { swr_free(&s_); }
    unsigned process(const void *in, unsigned in_frames, unsigned &used, void *out,
                     unsigned out_room) override {
        // swr_convert takes arrays of plane pointers. Interleaved formats have a single plane, so
        // the address of one pointer serves as the array.
        const uint8_t *i = static_cast<const uint8_t *>(in);
        uint8_t *o = static_cast<uint8_t *>(out);
        const int got =
            swr_convert(s_, &o, static_cast<int>(out_room), &i, static_cast<int>(in_frames));
        used = in_frames; // it buffers what it cannot convert yet
        // A negative result is an error code and is reported as no output, so that it cannot turn
        // into a huge unsigned frame count.
        return got > 0 ? static_cast<unsigned>(got) : 0;
    }

  private:
    SwrContext *s_;
};

void add_swresample(std::vector<ConverterSpec> &specs) {
    // Its defaults: a 32-tap Kaiser filter (beta 9, cutoff 0.97) with one row
    // per phase of an exact ratio such as 147/160, int16 samples in int16
    // arithmetic and floats in float; filter_size sets the taps.
    for (int taps : {0, 16, 64, 128})
        specs.push_back(
            {"libswresample",
             taps == 0 ? std::string("libswresample default")
                       : "libswresample filter_size " + std::to_string(taps),
             [taps](const Conversion &c, unsigned ch, Format f) -> std::unique_ptr<Converter> {
                 // The default layout for the channel count, such as stereo for 2, is used on both
                 // sides, so no channels are mixed.
                 AVChannelLayout layout;
                 av_channel_layout_default(&layout, static_cast<int>(ch));
                 const AVSampleFormat fmt =
                     f == Format::int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
                 SwrContext *s = nullptr;
                 // The output side comes first in this call, then the input side, hence out_rate
                 // before in_rate.
                 if (swr_alloc_set_opts2(&s, &layout, fmt, static_cast<int>(c.out_rate), &layout,
                                         fmt, static_cast<int>(c.in_rate), 0, nullptr) < 0)
                     return nullptr;
                 // filter_size has to be set before swr_init, which builds the filter from the
                 // options. A value of 0 leaves the library's default untouched.
                 if ((taps != 0 && av_opt_set_int(s, "filter_size", taps, 0) < 0) ||
                     swr_init(s) < 0) {
                     // No Swresample owns the context yet, so it is freed here.
                     swr_free(&s);
                     return nullptr;
                 }
                 return std::make_unique<Swresample>(s);
             }});
}
#endif

bool force_under_test(VelmoResamplerState *st, velmo::KernelVariant v) {
    return velmo::force_kernel_variant(st, v);
}

} // namespace

const VelmoApi &velmo_under_test() {
    // The same field order as the baseline's table, so velmo_spec and VelmoConverter run either
    // build through identical code.
    static const VelmoApi api = {"",
                                 velmo_resampler_init,
                                 velmo_resampler_destroy,
                                 velmo_resampler_process_int,
                                 velmo_resampler_process_float,
                                 velmo_resampler_process_interleaved_int,
                                 velmo_resampler_process_interleaved_float,
                                 force_under_test};
    return api;
}

// Returns a closure that converts one block per call and yields its output frames, the form
// frames_per_second expects. Input is prepared here, outside the timed part. `channels` may not
// exceed kSignalChannels, or the copy below would read into the next frame and, at the end, past
// the signal.
std::function<unsigned()> signal_runner(Converter &conv, const Conversion &c, unsigned channels,
                                        Format format) {
    struct Buffers {
        std::vector<int16_t> in16, out16;
        std::vector<float> inf, outf;
        unsigned out_room = 0, pos = 0;
    };
    // Shared because std::function copies its target: copies of the runner use the same buffers
    // and the same position.
    auto b = std::make_shared<Buffers>();
    const Signal &sig = signal_data();
    // The signal's floats are in word scale, so a converter with a float scale of 1.0 gets them
    // times 1/32768.
    const float scale = conv.float_scale() / 32768.0f;
    // Expected output plus 64 frames of slack, as a call may give somewhat more than the average:
    // 1024 frames at 44100 -> 48000 Hz give 1114 + 64 = 1178.
    b->out_room = kBlock * c.out_rate / c.in_rate + 64;
    b->out16.resize(size_t(b->out_room) * channels);
    b->outf.resize(size_t(b->out_room) * channels);
    // The first channels, interleaved (mono contiguous: reading it at a
    // stride would cost a gather).
    b->in16.resize(size_t(kSignalFrames) * channels);
    b->inf.resize(size_t(kSignalFrames) * channels);
    for (unsigned i = 0; i < kSignalFrames; ++i)
        for (unsigned ch = 0; ch < channels; ++ch) {
            // k steps over all the signal's channels, d over the chosen ones: frame 2, channel 1
            // in stereo copies from 6 * 2 + 1 = 13 to 2 * 2 + 1 = 5.
            const size_t k = size_t(kSignalChannels) * i + ch, d = size_t(i) * channels + ch;
            b->in16[d] = sig.words[k];
            b->inf[d] = sig.floats[k] * scale;
        }
    // Only a pointer is captured, so the converter must outlive the runner.
    Converter *cv = &conv;
    return [b, cv, channels, format]() -> unsigned {
        // Starts over when a whole block no longer fits. The position need not be a multiple of
        // kBlock, so a few frames at the end may go unread.
        if (b->pos + kBlock > kSignalFrames) b->pos = 0;
        const size_t at = size_t(b->pos) * channels;
        unsigned used = 0;
        const unsigned got =
            format == Format::int16
                ? cv->process(b->in16.data() + at, kBlock, used, b->out16.data(), b->out_room)
                : cv->process(b->inf.data() + at, kBlock, used, b->outf.data(), b->out_room);
        // Moves by what was consumed, so input that a converter left is offered again in the next
        // block, as a streaming caller would do.
        b->pos += used;
        return got;
    };
}

// The factory captures api by reference, so the table must live as long as the spec. Quality and
// variant are copied.
ConverterSpec velmo_spec(const VelmoApi &api, int quality, velmo::KernelVariant variant) {
    return {"velmo", "q" + std::to_string(quality),
            [&api, quality, variant](const Conversion &c, unsigned ch,
                                     Format f) -> std::unique_ptr<Converter> {
                int err = 0;
                VelmoResamplerState *st = api.init(ch, c.in_rate, c.out_rate, quality, &err);
                if (st == nullptr) return nullptr;
                // A variant that cannot be forced gives null rather than a converter running other
                // kernels under this label. The state has no owner yet, so it is destroyed here.
                if (!api.force_variant(st, variant)) {
                    api.destroy(st);
                    return nullptr;
                }
                return std::make_unique<VelmoConverter>(api, st, ch, f);
            }};
}

// Lists the peers compiled in, in a fixed order, and appends one line to `notes` for each library
// left out, so a report can say why its rows are absent.
std::vector<ConverterSpec> peer_specs(std::vector<std::string> &notes) {
    std::vector<ConverterSpec> specs;
#if VELMO_BENCH_HAVE_SOXR
    add_soxr(specs);
#else
    notes.push_back("soxr: not installed (libsoxr-dev), skipped");
#endif
#if VELMO_BENCH_HAVE_SWRESAMPLE
    add_swresample(specs);
#else
    notes.push_back("libswresample: not installed (libswresample-dev), skipped");
#endif
#if VELMO_BENCH_HAVE_SAMPLERATE
    add_samplerate(specs);
#else
    notes.push_back("libsamplerate: not installed (libsamplerate0-dev), skipped");
#endif
#if VELMO_BENCH_HAVE_ZITA
    add_zita(specs);
#else
    notes.push_back("zita-resampler: not installed (libzita-resampler-dev), skipped");
#endif
    (void)notes;
    return specs;
}

} // namespace bench
