/*
 * Puts one converting stream behind Python calls that several threads may make. Each call first
 * turns its Python arguments into plain values, then takes the object's mutex, and under that one
 * lock sizes the output, allocates it and converts into it. The setters plan the new filter before
 * they lock, so that a setting that cannot be built is refused with the stream untouched.
 * Estimated cost decides whether a piece of work runs with the GIL released.
 */
#include "resampler.h"

#include <cstring>
#include <vector>

#include "args.h"
#include "errors.h"

namespace py = pybind11;

namespace velmodsp_py {

// The filter is planned before the stream is made, because the plan gives the creation cost that
// decides on the GIL. No lock is needed: other threads cannot reach the object until it is built.
Resampler::Resampler(py::handle in_rate, py::handle out_rate, py::handle channels,
                     py::handle quality, py::handle dtype, py::handle ratio) {
    const Ratio r = ratio_args(in_rate, out_rate, ratio);
    const int q = quality_arg(quality);
    const uint32_t ch = channels_arg(channels);
    kind_ = dtype_arg(dtype);
    const velmo::FilterPlan filter = buildable_filter(
        velmo::Settings::from_ratio(velmo::Ratio(r.num, r.den)).channels(ch).quality(q),
        "cannot create the resampler");
    run_released_if(worth_releasing(creation_ns(filter)), [&] {
        stream_ = std::make_unique<Stream>(ch, r.num, r.den, r.in_rate, r.out_rate, q);
    });
}

Input Resampler::input_of(py::handle chunk) {
    // Read without the lock, since no method changes the channel count after construction.
    const size_t ch = stream_->channels();
    // None adds no samples, which lets a caller end the stream with last=True alone. The output is
    // then 1-D for one channel and 2-D for more.
    if (chunk.is_none()) {
        Input in;
        in.kind = kind_;
        in.channels = ch;
        in.two_d = ch > 1;
        return in;
    }
    // Arrays are ruled out first, so they reach chunk_input() whatever is_bytes_like() says of
    // them.
    if (!py::isinstance<py::array>(chunk) && is_bytes_like(chunk)) {
        if (kind_ != Kind::Int16)
            invalid(std::string("bytes are PCM16 input, for int16 streams; this stream is ") +
                    kind_name(kind_));
        return bytes_input(chunk, ch);
    }
    return chunk_input(chunk, kind_, ch);
}

void Resampler::convert(const Input &in, void *out, uint64_t room, bool last) {
    const size_t ch = stream_->channels();
    // The estimate counts samples, not frames: 480 stereo frames count as 960.
    const bool release =
        worth_releasing(conversion_ns(stream_->filter(), in.frames * ch, room * ch));
    run_released_if(release, [&] {
        with_type(kind_, [&](auto sample) {
            using T = decltype(sample);
            // The number of frames written is dropped, so `room` must be the stream's own answer
            // for the same frames and `last`; the callers return the whole output.
            stream_->process(frames_of<T>(in),
                             velmo::interleaved(static_cast<T *>(out), static_cast<size_t>(room),
                                                static_cast<uint32_t>(ch)),
                             last);
        });
    });
}

// The output array is made with the lock held: numpy's allocation runs no
// Python code that could come back to this object.
py::object Resampler::process(py::handle chunk, bool last) {
    // Read before locking: the mutex is not recursive, so Python code run by the chunk must not
    // come back to this object while it is held.
    const Input in = input_of(chunk);
    py::array out;
    {
        ObjectLock lock(mutex_);
        // Asked under the same lock as the conversion, as a chunk from another thread in between
        // would change the answer.
        const uint64_t room = stream_->room(in.frames, last);
        std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(room)};
        if (in.two_d) shape.push_back(static_cast<py::ssize_t>(in.channels));
        out = new_array(kind_, shape);
        convert(in, out.mutable_data(), room, last);
    }
    return returned(std::move(out), in.tensor);
}

py::bytes Resampler::process_bytes(py::handle chunk, bool last) {
    if (kind_ != Kind::Int16)
        invalid(
            std::string("process_bytes() gives PCM16 bytes, for int16 streams; this stream is ") +
            kind_name(kind_));
    const Input in = input_of(chunk);
    ObjectLock lock(mutex_);
    const uint64_t room = stream_->room(in.frames, last);
    // Two bytes a word: 441 stereo frames take 441 x 2 x 2 = 1764 bytes.
    const uint64_t size = room * in.channels * 2;
    if (size > static_cast<uint64_t>(PY_SSIZE_T_MAX))
        throw Error(ErrorKind::Overflow, "the output would be too long");
    // A null source leaves the contents uninitialised; the conversion fills them before the object
    // is returned.
    PyObject *raw = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (raw == nullptr) throw py::error_already_set();
    py::bytes bytes = py::reinterpret_steal<py::bytes>(raw);
    char *data = PyBytes_AS_STRING(raw);
    // A new bytes object's data is aligned for words on every platform
    // CPython runs on; the words are written straight into it.
    if (reinterpret_cast<uintptr_t>(data) % alignof(int16_t) == 0) {
        convert(in, data, room, last);
        return bytes;
    }
    std::vector<int16_t> words(static_cast<size_t>(room * in.channels));
    convert(in, words.data(), room, last);
    // With no output words.data() may be null, which memcpy does not accept even for zero bytes.
    if (size > 0) std::memcpy(data, words.data(), static_cast<size_t>(size));
    return bytes;
}

// `f` may run without the GIL, so it must not touch Python objects. `filter` serves only for the
// cost estimate; the stream plans its own.
template <typename F>
void Resampler::change(const velmo::FilterPlan &filter, F &&f) {
    ObjectLock lock(mutex_);
    run_released_if(worth_releasing(creation_ns(filter)), [&] { f(*stream_); });
}

void Resampler::set_rate(py::handle in_rate, py::handle out_rate) {
    set_ratio(py::none(), in_rate, out_rate);
}

void Resampler::set_ratio(py::handle ratio, py::handle in_rate, py::handle out_rate) {
    const Ratio r = ratio_args(in_rate, out_rate, ratio);
    // get() locks and unlocks by itself, so it has to be called before change() takes the mutex.
    // If another thread changes the quality in between, Stream::set_ratio() still checks the ratio
    // against the quality it finds.
    const velmo::FilterPlan filter =
        buildable_filter(velmo::Settings::from_ratio(velmo::Ratio(r.num, r.den))
                             .channels(stream_->channels())
                             .quality(get(&Stream::quality)),
                         "cannot change the rate");
    change(filter, [&](Stream &s) { s.set_ratio(r.num, r.den, r.in_rate, r.out_rate); });
}

void Resampler::set_quality(py::handle quality) {
    const int q = quality_arg(quality);
    const velmo::FilterPlan filter = buildable_filter(
        velmo::Settings::from_ratio(get(&Stream::ratio)).channels(stream_->channels()).quality(q),
        "cannot change the quality");
    change(filter, [&](Stream &s) { s.set_quality(q); });
}

void Resampler::reset() {
    ObjectLock lock(mutex_);
    stream_->reset();
}

// Asks for room with last=False, so the output that ending the stream would add is not counted.
// Throws once the stream has ended, as room() does.
double Resampler::estimate_ns(size_t frames) {
    ObjectLock lock(mutex_);
    const size_t ch = stream_->channels();
    return conversion_ns(stream_->filter(), frames * ch, stream_->room(frames, false) * ch);
}

py::object Resampler::ratio() {
    const velmo::Ratio r = get(&Stream::ratio);
    return py::module_::import("fractions").attr("Fraction")(r.num, r.den);
}

std::string Resampler::repr() {
    // One lock for the whole text keeps its figures from the same moment; get() would try to take
    // the mutex again.
    ObjectLock lock(mutex_);
    const Stream &s = *stream_;
    // The ratio is input over output: 48000 to 44100 Hz is 160/147, and 48000 x 147 equals 44100 x
    // 160, so no ratio is added. The products are 64-bit because two 32-bit factors can overflow
    // 32 bits.
    const velmo::Ratio r = s.ratio();
    std::string text = "<velmodsp.Resampler " + std::to_string(s.in_rate()) + " -> " +
                       std::to_string(s.out_rate()) + " Hz";
    // An exact ratio whose recorded rates are not the same conversion.
    if (uint64_t{s.in_rate()} * r.den != uint64_t{s.out_rate()} * r.num)
        text += " (ratio " + std::to_string(r.num) + "/" + std::to_string(r.den) + ")";
    text += ", " + std::to_string(s.channels()) + (s.channels() == 1 ? " channel" : " channels") +
            ", quality " + std::to_string(s.quality()) + ", " + kind_name(kind_) + ", " +
            std::to_string(s.frames_in()) + " frames in, " + std::to_string(s.frames_out()) +
            " out" + (s.finished() ? ", finished>" : ">");
    return text;
}

} // namespace velmodsp_py
