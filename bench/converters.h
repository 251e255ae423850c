// The converters the benchmarks compare, behind one face: this library at a
// level and kernel variant, and the peers' settings (soxr, libswresample,
// libsamplerate, zita-resampler) a user could pick instead.  The speed
// benchmark times them and the matched benchmark also reads their quality,
// through the same objects, so that what is timed is exactly what was
// measured.
#ifndef VELMO_BENCH_CONVERTERS_H
#define VELMO_BENCH_CONVERTERS_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "resampler_state.h"

namespace bench {

struct Conversion {
    unsigned in_rate, out_rate;
};

// The sample type of an entry.  int16 is the 16-bit scale everywhere; float
// is each converter's own scale (this library's floats are on the 16-bit
// scale, the peers' on +-1.0: float_scale()).
enum class Format { int16, float32 };
inline const char *format_name(Format f) {
    return f == Format::int16 ? "int16" : "float";
}

// One configured converter: interleaved frames in, interleaved frames out.
class Converter {
  public:
    virtual ~Converter() = default;
    // Consumes up to `in_frames` frames from `in` (int16_t or float, as made)
    // and writes up to `out_room` frames to `out`; returns the frames written
    // and sets `used` to the frames consumed.  A converter that buffers
    // input reports all of it used.
    virtual unsigned process(const void *in, unsigned in_frames, unsigned &used, void *out,
                             unsigned out_room) = 0;
    // Full scale of the float entry.
    virtual float float_scale() const { return 1.0f; }
};

// A setting of one converter family.  make() is empty-handed (null) for a
// conversion, channel count or format the setting does not take.
struct ConverterSpec {
    std::string family; // "velmo", "soxr", "libswresample", ...
    std::string name;   // "q4", "soxr MQ", "libswresample filter_size 16", ...
    std::function<std::unique_ptr<Converter>(const Conversion &, unsigned channels, Format)> make;
};

// The functions of a build of this library that the benchmarks call: the
// build under test, or a baseline build linked in beside it.
struct VelmoApi {
    const char *build; // "" for the build under test, else the baseline's revision
    VelmoResamplerState *(*init)(vlm_uint32_t, vlm_uint32_t, vlm_uint32_t, int, int *);
    void (*destroy)(VelmoResamplerState *);
    int (*process_int)(VelmoResamplerState *, vlm_uint32_t, const vlm_int16_t *, vlm_uint32_t *,
                       vlm_int16_t *, vlm_uint32_t *);
    int (*process_float)(VelmoResamplerState *, vlm_uint32_t, const float *, vlm_uint32_t *,
                         float *, vlm_uint32_t *);
    int (*process_interleaved_int)(VelmoResamplerState *, const vlm_int16_t *, vlm_uint32_t *,
                                   vlm_int16_t *, vlm_uint32_t *);
    int (*process_interleaved_float)(VelmoResamplerState *, const float *, vlm_uint32_t *, float *,
                                     vlm_uint32_t *);
    bool (*force_variant)(VelmoResamplerState *, velmo::KernelVariant);
};
const VelmoApi &velmo_under_test();
// The baseline build linked in beside it (bench/build-baseline.sh), or null.
const VelmoApi *velmo_baseline();

// This library at `quality`, with the kernel variant forced (automatic: the
// library's own choice).
ConverterSpec velmo_spec(const VelmoApi &api, int quality, velmo::KernelVariant variant);

// A block runner for the speed benchmarks: each call feeds the next
// kBlock frames of the test signal (bench_util.h; its first `channels`
// channels, on the converter's scale) to `conv` and returns the frames
// written.  The runner keeps its buffers; `conv` must outlive it.
std::function<unsigned()> signal_runner(Converter &conv, const Conversion &c, unsigned channels,
                                        Format format);

// Every peer setting compiled in; `notes` gets a line per peer that is not.
std::vector<ConverterSpec> peer_specs(std::vector<std::string> &notes);

} // namespace bench

#endif // VELMO_BENCH_CONVERTERS_H
