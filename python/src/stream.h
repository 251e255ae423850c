// The module's stream: velmo::Stream, which keeps the whole-stream rules
// (the delay skipped, the tail drained to the exact end, samples rounded to
// words, clipping counted), with its codes raised as the module's errors.
// Plain C++ with no Python in it; the module holds the GIL and the lock.
#ifndef VELMODSP_PY_STREAM_H
#define VELMODSP_PY_STREAM_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "velmodsp.hpp"

namespace velmodsp_py {

// What went wrong, for the module to raise as the matching Python class.
enum class ErrorKind { InvalidArgument, Allocation, Overflow, Stream, Internal };

class Error : public std::runtime_error {
  public:
    Error(ErrorKind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

  private:
    ErrorKind kind_;
};

// The error for a code, with its text after `context`.
[[noreturn]] void throw_code(velmo::Code code, const std::string &context);

// The filter `settings` asks for; raises InvalidArgument, after `context`,
// saying what cannot be built and which limit stops it.
velmo::FilterPlan buildable_filter(const velmo::Settings &settings, const std::string &context);

// velmo::Stream's process() and finish() for each sample type, out of line
// (process.cpp).
#define VELMODSP_PY_CALLS(T)                                                                       \
    velmo::Streamed process_frames(velmo::Stream &s, velmo::Frames<const T> in,                    \
                                   velmo::Frames<T> out);                                          \
    velmo::Streamed finish_frames(velmo::Stream &s, velmo::Frames<T> out);
VELMODSP_PY_CALLS(int16_t)
VELMODSP_PY_CALLS(int32_t)
VELMODSP_PY_CALLS(float)
VELMODSP_PY_CALLS(double)
#undef VELMODSP_PY_CALLS

class Stream {
  public:
    Stream(uint32_t channels, uint32_t ratio_num, uint32_t ratio_den, uint32_t in_rate,
           uint32_t out_rate, int quality);

    // The frames process() of `frames` input frames writes; with `last`,
    // the tail too.
    uint64_t room(uint64_t frames, bool last) const;

    // Converts every frame of `in` into `out`, which has room(in.frames,
    // last) frames of the same sample type; with `last` the stream ends, and
    // takes no more input until reset().  Returns the frames written.
    template <typename T>
    uint64_t process(velmo::Frames<const T> in, velmo::Frames<T> out, bool last) {
        const velmo::Streamed s = process_frames(stream_, in, out);
        check(s, "resampling failed");
        if (!last) return s.written;
        out.data += static_cast<std::ptrdiff_t>(s.written) * out.frame_stride;
        out.frames -= static_cast<size_t>(s.written);
        const velmo::Streamed tail = finish_frames(stream_, out);
        check(tail, "resampling failed");
        return s.written + tail.written;
    }

    // Changes that ask for a filter the library cannot build are refused
    // before they are made (InvalidArgument, saying why), so that the stream
    // goes on as it was; only a real shortage of memory leaves it silent.
    void set_ratio(uint32_t num, uint32_t den, uint32_t in_rate, uint32_t out_rate);
    void set_quality(int quality);

    // The filter in force, as the library builds it.
    const velmo::FilterPlan &filter() const { return filter_; }
    // A new stream with the current settings.
    void reset();

    uint32_t channels() const { return stream_.channels(); }
    velmo::Ratio ratio() const { return stream_.ratio(); }
    uint32_t in_rate() const { return stream_.rates().in; }
    uint32_t out_rate() const { return stream_.rates().out; }
    int quality() const { return stream_.quality(); }
    uint32_t input_latency() const { return stream_.input_latency(); }
    uint64_t output_latency() const { return stream_.output_latency(); }
    uint64_t frames_in() const { return stream_.frames_in(); }
    uint64_t frames_out() const { return stream_.frames_out(); }
    uint64_t clipped() const { return stream_.clipped(); }
    bool finished() const { return stream_.ended(); }

  private:
    void check(const velmo::Streamed &s, const char *context);

    velmo::Stream stream_;
    velmo::FilterPlan filter_;
};

} // namespace velmodsp_py

#endif // VELMODSP_PY_STREAM_H
