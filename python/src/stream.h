// The module's stream: velmo::Stream, which keeps the whole-stream rules
// (the delay skipped, the tail drained to the exact end, output words at full
// scale counted), fed interleaved 16-bit words, with its codes raised as the
// module's errors.  Plain C++ with no Python in it; the module holds the GIL
// and the lock.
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

// The settings a stream is made with or changed to.
struct StreamSettings {
    uint32_t num = 1, den = 1; // the ratio, input frames per output frame
    uint32_t in_rate = 1, out_rate = 1;
    int quality = 4;
};

class Stream {
  public:
    Stream(uint32_t channels, const StreamSettings &settings);

    // The frames process_words() of `frames` input frames writes; with
    // `last`, the tail too.  Raises StreamError on an ended stream.
    uint64_t room(uint64_t frames, bool last) const;

    // Converts `frames` interleaved frames of `in` into `out`, which has
    // room for room(frames, false) frames; returns the frames written.
    uint64_t process_words(const int16_t *in, size_t frames, int16_t *out, uint64_t room);
    // Drains the tail into `out` (room(0, true) frames) and ends the stream.
    uint64_t finish_words(int16_t *out, uint64_t room);
    // Ends the stream without output: for an ended stream brought back.
    void end();

    // Changes that ask for a filter the library cannot build are refused
    // before they are made (InvalidArgument, saying why), so that the stream
    // goes on as it was; only a real shortage of memory leaves it silent.
    void set_ratio(const StreamSettings &settings);
    void set_quality(int quality);
    // Runs the stream `ppm` parts per million off its nominal ratio
    // (velmo::Stream::adjust_ppm); raises InvalidArgument for a drift it
    // does not take, saying why.
    void adjust_ppm(double ppm);
    double drift_ppm() const { return stream_.drift_ppm(); }
    velmo::Ratio nominal_ratio() const { return stream_.nominal_ratio(); }

    // The filter in force, as the library builds it.
    const velmo::FilterPlan &filter() const { return filter_; }
    // A new stream with the current settings.
    void reset();

    StreamSettings settings() const;
    uint32_t channels() const { return stream_.channels(); }
    velmo::Ratio ratio() const { return stream_.ratio(); }
    uint32_t in_rate() const { return stream_.rates().in; }
    uint32_t out_rate() const { return stream_.rates().out; }
    int quality() const { return stream_.quality(); }
    uint32_t input_latency() const { return stream_.input_latency(); }
    uint64_t output_latency() const { return stream_.output_latency(); }
    uint64_t frames_in() const { return stream_.frames_in(); }
    uint64_t frames_out() const { return stream_.frames_out(); }
    // Output words at full scale so far (the input reaches the stream as
    // words, whose clipping the module counts itself).
    uint64_t clipped_output() const { return stream_.clipped(); }
    velmo::Position position() const { return stream_.position(); }
    bool finished() const { return stream_.ended(); }

  private:
    void check(const velmo::Streamed &s, const char *context);

    velmo::Stream stream_;
    velmo::FilterPlan filter_;
};

} // namespace velmodsp_py

#endif // VELMODSP_PY_STREAM_H
