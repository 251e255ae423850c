// Resampler: a stream converted chunk by chunk, shared safely by threads.
#ifndef VELMODSP_PY_RESAMPLER_H
#define VELMODSP_PY_RESAMPLER_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>

#include "arrays.h"
#include "gil.h"
#include "stream.h"

namespace velmodsp_py {

class Resampler {
  public:
    Resampler(pybind11::handle in_rate, pybind11::handle out_rate, pybind11::handle channels,
              pybind11::handle quality, pybind11::handle dtype, pybind11::handle ratio);

    pybind11::object process(pybind11::handle chunk, bool last);
    pybind11::bytes process_bytes(pybind11::handle chunk, bool last);
    void set_rate(pybind11::handle in_rate, pybind11::handle out_rate);
    void set_ratio(pybind11::handle ratio, pybind11::handle in_rate, pybind11::handle out_rate);
    void set_quality(pybind11::handle quality);
    void reset();

    // A value of the stream's, read under its lock.
    template <typename R>
    R get(R (Stream::*getter)() const) {
        ObjectLock lock(mutex_);
        return ((*stream_).*getter)();
    }
    // The work process() of `frames` frames is estimated at, in ns (gil.h).
    double estimate_ns(size_t frames);
    pybind11::object ratio();
    pybind11::dtype dtype() const { return dtype_of(kind_); }
    std::string repr();

  private:
    Input input_of(pybind11::handle chunk);
    // Converts `in` into `room` frames at `out` (the lock held).
    void convert(const Input &in, void *out, uint64_t room, bool last);
    // Changes the filter through `change`, with the GIL released when
    // building `filter` is worth it.
    template <typename F>
    void change(const velmo::FilterPlan &filter, F &&change);

    std::unique_ptr<Stream> stream_;
    Kind kind_ = Kind::Float32;
    std::mutex mutex_;
};

} // namespace velmodsp_py

#endif // VELMODSP_PY_RESAMPLER_H
