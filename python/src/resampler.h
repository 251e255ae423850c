// Resampler: a stream converted chunk by chunk, shared safely by threads,
// carried whole by pickle and copy, and usable in a child after fork().
#ifndef VELMODSP_PY_RESAMPLER_H
#define VELMODSP_PY_RESAMPLER_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>

#include "arrays.h"
#include "convert.h"
#include "gil.h"
#include "journal.h"
#include "stream.h"

namespace velmodsp_py {

class Resampler {
  public:
    Resampler(pybind11::handle in_rate, pybind11::handle out_rate, pybind11::handle channels,
              pybind11::handle quality, pybind11::handle dtype, pybind11::handle ratio);
    // A stream brought back from state() (pickle, copy).
    explicit Resampler(const pybind11::tuple &state);
    // The settings and the whole state, as plain Python values.
    pybind11::tuple state();

    pybind11::object process(pybind11::handle chunk, pybind11::handle last, pybind11::handle axis);
    pybind11::bytes process_bytes(pybind11::handle chunk, pybind11::handle last,
                                  pybind11::handle byteorder);
    void set_rate(pybind11::handle in_rate, pybind11::handle out_rate);
    void set_ratio(pybind11::handle ratio, pybind11::handle in_rate, pybind11::handle out_rate);
    void set_quality(pybind11::handle quality);
    void adjust_ppm(pybind11::handle ppm);
    void reset();

    // A value of the stream's, read under its lock.
    template <typename R>
    R get(R (Stream::*getter)() const) {
        adopt();
        ObjectLock lock(mutex_);
        return ((*stream_).*getter)();
    }
    uint64_t frames_in();
    uint64_t frames_out();
    uint64_t clipped();
    // The work process() of `frames` frames is estimated at, in ns (gil.h).
    double estimate_ns(size_t frames);
    pybind11::object ratio();
    pybind11::object nominal_ratio();
    pybind11::dtype dtype() const { return dtype_of(kind_); }
    std::string repr();

  private:
    // The layout and type of the output: as the chunks before, for a call
    // without one (None, the tail).
    struct Form {
        bool tensor = false;
        bool two_d = false;
        bool time_last = false; // (channels, frames)
    };

    Input input_of(pybind11::handle chunk, pybind11::handle axis, bool swapped);
    Form form_of(pybind11::handle chunk, const Input &in, pybind11::handle axis);
    // Converts `in` into `room` frames at `out`, in the layout `form` says,
    // and counts and records it (the lock held).
    uint64_t convert_chunk(const Input &in, void *out, const Form &form, uint64_t room, bool last);
    // Changes the filter through `change`, with the GIL released when
    // building `filter` is worth it, and records the change.
    template <typename F>
    void change(const velmo::FilterPlan &filter, Journal::Kind kind, double ppm, F &&change);
    GridPoint next_position() const;
    // In a child process, an object whose lock a thread of the parent held
    // at the fork: its stream may be half way through a call, so it is
    // brought back from the journal, which changes only with the GIL held.
    void adopt();
    void rebuild();

    std::unique_ptr<Stream> stream_;
    Kind kind_ = Kind::Float32;
    uint32_t channels_ = 1;
    Journal journal_;
    // The stream's first input frame is frame offset_ of this stream's input
    // (a stream brought back from a journal starts where the journal does).
    int64_t offset_ = 0;
    uint64_t frames_in_ = 0, frames_out_ = 0, clipped_ = 0;
    Form form_;
    bool form_known_ = false;
    WordBlocks blocks_;
    std::mutex mutex_;
    uint64_t generation_ = fork_generation();
    bool broken_ = false; // caught by fork() and beyond what the journal keeps
};

} // namespace velmodsp_py

#endif // VELMODSP_PY_RESAMPLER_H
