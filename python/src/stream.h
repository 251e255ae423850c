// A resampler stream over the library's 16-bit interleaved entry, with the
// rules of velmo-resample: the filter's leading delay dropped, the tail
// drained to exactly round(N * den / num) frames, settings changed on the
// running stream.  Plain C++ with no Python in it; the module converts the
// samples and holds the lock.
#ifndef VELMODSP_PY_STREAM_H
#define VELMODSP_PY_STREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The error for a library result code, with the library's own text.
[[noreturn]] void throw_library_error(int code, const std::string &context);

// frames_in * den / num rounded to the nearest frame, half-way up, in 64 bits.
uint64_t exact_output_frames(uint64_t frames_in, uint32_t num, uint32_t den);

// Where a stream's output words go.  room() offers space for up to `frames`
// interleaved frames (fewer when the sink is nearly full) and says how many
// in `granted`; commit() takes the frames the library wrote there.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual int16_t *room(size_t frames, size_t &granted) = 0;
    virtual void commit(size_t frames) = 0;
};

// A growing buffer of words, left uninitialised until written.
class WordBuffer : public Sink {
  public:
    explicit WordBuffer(size_t channels, size_t reserve_frames = 0);
    int16_t *room(size_t frames, size_t &granted) override;
    void commit(size_t frames) override { size_ += frames * channels_; }
    const int16_t *data() const { return data_.get(); }
    size_t size() const { return size_; }

  private:
    size_t channels_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    std::unique_ptr<int16_t[]> data_;
};

class Stream {
  public:
    Stream(uint32_t channels, uint32_t ratio_num, uint32_t ratio_den, uint32_t in_rate,
           uint32_t out_rate, int quality);
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Feeds `frames` interleaved frames and gives every output frame that is
    // ready to `out`.  All the input is consumed.
    void feed(const int16_t *in, uint64_t frames, Sink &out);
    // Drains the tail: zeros until the stream has its exact length.  After
    // it, feed() and finish() refuse until reset().
    void finish(Sink &out);
    // The output frames the stream will have when it ends after
    // `more_frames` further input frames.
    uint64_t final_output_frames(uint64_t more_frames) const;

    void set_ratio(uint32_t num, uint32_t den, uint32_t in_rate, uint32_t out_rate);
    void set_quality(int quality);
    // A new stream with the current settings.
    void reset();

    uint32_t channels() const { return channels_; }
    uint32_t ratio_num() const { return num_; }
    uint32_t ratio_den() const { return den_; }
    uint32_t in_rate() const;
    uint32_t out_rate() const;
    int quality() const;
    uint32_t input_latency() const;
    uint64_t output_latency() const;
    uint64_t frames_in() const { return frames_in_; }
    uint64_t frames_out() const { return frames_out_; }
    bool finished() const { return finished_; }

  private:
    void check_open() const;
    // One library call's worth of input or zeros; returns the frames consumed.
    uint32_t process(const int16_t *in, uint32_t frames, uint64_t out_cap, Sink &out);
    void read_ratio();

    VelmoResamplerState *st() const { return resampler_.native_handle(); }

    velmo::Resampler resampler_;
    uint32_t channels_;
    uint32_t num_ = 1;
    uint32_t den_ = 1;
    uint64_t frames_in_ = 0;
    uint64_t frames_out_ = 0;
    // Input since the last ratio change, and the output owed for the input
    // before it (whole frames and a fraction), for the final length.
    uint64_t segment_in_ = 0;
    uint64_t owed_whole_ = 0;
    double owed_fraction_ = 0.0;
    bool finished_ = false;
};

} // namespace velmodsp_py

#endif // VELMODSP_PY_STREAM_H
