/*
 * Runs a resampling stream for Python: it checks the arguments, converts chunks under a lock for
 * each object, and gives up the GIL when the estimated work is worth it. Beside the stream runs a
 * journal of recent input words and settings changes, from which the stream can be rebuilt by
 * replay. Pickling saves that journal, and a forked child replays it when a thread of the parent
 * was inside a call. Stream, journal and counts therefore have to move together: convert_chunk()
 * and change() update the journal only after the stream has done its part. Methods call adopt()
 * before they take the lock.
 */
#include "resampler.h"

#include <cstring>
#include <new>
#include <vector>

#include "args.h"
#include "errors.h"

namespace py = pybind11;

namespace velmodsp_py {
namespace {

// The version of state(): a state of another version is refused rather
// than read wrongly.
constexpr int kStateVersion = 1;

// The field order is part of the pickled format: settings_of() reads the same five fields back by
// index. Change both together and raise kStateVersion.
py::tuple settings_tuple(const StreamSettings &s) {
    return py::make_tuple(s.num, s.den, s.in_rate, s.out_rate, s.quality);
}
// A field that does not convert throws cast_error, which the constructor from a state reports as
// "not a Resampler's state".
StreamSettings settings_of(py::handle h) {
    const auto t = py::reinterpret_borrow<py::tuple>(h);
    return StreamSettings{t[0].cast<uint32_t>(), t[1].cast<uint32_t>(), t[2].cast<uint32_t>(),
                          t[3].cast<uint32_t>(), t[4].cast<int>()};
}
// The whole part is a signed 64-bit number and the fraction an unsigned 32-bit one; point_of() has
// to read them back with the same types.
py::tuple point_tuple(GridPoint p) {
    return py::make_tuple(p.whole, p.frac);
}
GridPoint point_of(py::handle h) {
    const auto t = py::reinterpret_borrow<py::tuple>(h);
    return GridPoint{t[0].cast<int64_t>(), t[1].cast<uint32_t>()};
}

// The stream's settings with the ratio in lowest terms, as the library
// keeps it and the journal's grid counts it.
StreamSettings reduced(const Stream &s) {
    return s.settings();
}

} // namespace

// The arguments and the filter plan are checked before the stream is built, so bad settings are
// refused with no stream created. The plan then serves to estimate the building cost, which
// decides whether other Python threads may run meanwhile.
Resampler::Resampler(py::handle in_rate, py::handle out_rate, py::handle channels,
                     py::handle quality, py::handle dtype, py::handle ratio) {
    const Ratio r = ratio_args(in_rate, out_rate, ratio);
    const int q = quality_arg(quality);
    channels_ = channels_arg(channels);
    kind_ = dtype_arg(dtype);
    const velmo::FilterPlan filter = buildable_filter(
        velmo::Settings::from_ratio(velmo::Ratio(r.num, r.den)).channels(channels_).quality(q),
        "cannot create the resampler");
    run_released_if(worth_releasing(creation_ns(filter)), [&] {
        stream_ = std::make_unique<Stream>(channels_,
                                           StreamSettings{r.num, r.den, r.in_rate, r.out_rate, q});
    });
    // Takes the settings back from the stream, not from the arguments, so that the journal counts
    // in the reduced ratio: 44100 over 48000 becomes 147/160.
    journal_.restart(channels_, reduced(*stream_));
    // Gives process(None) a shape before any chunk has been seen: two-dimensional for several
    // channels, flat for one.
    form_.two_d = channels_ > 1;
}

// --- chunks -----------------------------------------------------------------

Input Resampler::input_of(py::handle chunk, py::handle axis, bool swapped) {
    // None brings no samples and is used to flush. Kind and channels are still filled in, so the
    // later steps need no special case for it.
    if (chunk.is_none()) {
        Input in;
        in.kind = kind_;
        in.channels = channels_;
        return in;
    }
    // Arrays are ruled out first, so an array is never read as raw PCM16 even though it also
    // offers a buffer.
    if (!py::isinstance<py::array>(chunk) && is_bytes_like(chunk)) {
        if (kind_ != Kind::Int16)
            invalid(std::string("bytes are PCM16 input, for int16 streams; this stream is ") +
                    kind_name(kind_));
        return bytes_input(chunk, channels_, swapped);
    }
    return chunk_input(chunk, kind_, channels_, axis);
}

// The output takes the layout of the input. A real chunk's form is remembered in form_, so a later
// None, which has no shape of its own, gives output like the chunks before it.
Resampler::Form Resampler::form_of(py::handle chunk, const Input &in, py::handle axis) {
    if (chunk.is_none()) {
        Form f = form_;
        if (!axis.is_none()) {
            // The axis counts for this call only, as form_ is not written. With 2 channels, axis 1
            // gives (channels, frames); in a mono stream whose chunks were flat it changes
            // nothing, since there is no second axis.
            f.time_last = axis_arg(axis, 2) == 1 && (f.two_d || channels_ > 1);
            f.two_d = f.two_d || f.time_last;
        }
        return f;
    }
    Form f{in.tensor, in.two_d, in.time_last};
    form_ = f;
    form_known_ = true;
    return f;
}

// A replayed stream counts from its own start, so offset_ brings its position back to the
// journal's grid: a position of 100 with an offset_ of 5000 is 5100. The fraction is not affected.
GridPoint Resampler::next_position() const {
    const velmo::Position p = stream_->position();
    return GridPoint{p.whole + offset_, p.frac};
}

// The caller holds both the object's lock and the GIL, and out has space for room * channels_
// samples of the stream's kind. Only the conversion itself may run without the GIL.
uint64_t Resampler::convert_chunk(const Input &in, void *out, const Form &form, uint64_t room,
                                  bool last) {
    // The cost is counted in samples, not frames: 480 frames of 2 channels are 960 input samples.
    const bool release =
        worth_releasing(conversion_ns(stream_->filter(), in.frames * channels_, room * channels_));
    Clips clips;
    uint64_t written = 0;
    run_released_if(release, [&] {
        with_type(kind_, [&](auto sample) {
            using T = decltype(sample);
            // With time last, a channel's samples lie side by side and the next channel starts
            // room samples later: for 2 channels and a room of 480, channel 1 begins at sample
            // 480. Otherwise the channels alternate within each frame.
            const velmo::Frames<T> to =
                form.time_last ? velmo::Frames<T>{static_cast<T *>(out), static_cast<size_t>(room),
                                                  1, static_cast<ptrdiff_t>(room)}
                               : velmo::interleaved(static_cast<T *>(out),
                                                    static_cast<size_t>(room), channels_);
            written = convert(*stream_, frames_of<T>(in), to, last, blocks_, clips, nullptr);
        });
    });
    // With the GIL held again: the journal and the counts change only so,
    // which keeps them whole across a fork (adopt()).
    const uint64_t first = journal_.end_frame();
    frames_in_ += in.frames;
    frames_out_ += written;
    clipped_ += clips.beyond + clips.output;
    // An ended stream starts a new journal at reset(), unless it keeps its
    // whole history (it has drifted).
    if ((!last || journal_.whole()) && in.frames > 0) {
        // The journal stores int16 words whatever the stream's sample type, and asks for them by
        // range. Clipping found here is thrown away, because convert() has already counted this
        // chunk.
        auto words = [&](size_t from, size_t count, int16_t *to) {
            Clips ignored;
            with_type(kind_, [&](auto sample) {
                using T = decltype(sample);
                gather_words(frames_of<T>(in), channels_, from, count, to, ignored);
            });
        };
        // Recorded after the conversion, so next_position() is the place of the first output still
        // to come, while first was read before the chunk was added.
        journal_.add_input(first, in.frames, words, next_position(), stream_->input_latency());
    }
    if (last) journal_.end();
    return written;
}

// The output array is made with the lock held: numpy's allocation runs no
// Python code that could come back to this object.
py::object Resampler::process(py::handle chunk, py::handle last_flag, py::handle axis) {
    adopt();
    const bool last = flag_arg(last_flag);
    const Input in = input_of(chunk, axis, false);
    py::array out;
    Form form;
    {
        // The room is computed and used under one lock. Another thread's chunk in between would
        // move the stream and make the array's length wrong.
        ObjectLock lock(mutex_);
        const uint64_t room = stream_->room(in.frames, last);
        form = form_of(chunk, in, axis);
        // The array is returned at this length and the count from convert_chunk() is not used to
        // trim it, so room() has to be exact.
        std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(room)};
        // For a room of 480 and 2 channels the shape becomes (480, 2), or (2, 480) with time last.
        if (form.two_d) {
            shape.insert(form.time_last ? shape.begin() : shape.end(),
                         static_cast<py::ssize_t>(channels_));
        }
        out = output_array(kind_, shape, room, channels_);
        convert_chunk(in, out.mutable_data(), form, room, last);
    }
    // The object's lock is already released here, so Python code run while the result is wrapped
    // can call this object again.
    return returned(std::move(out), form.tensor);
}

py::bytes Resampler::process_bytes(py::handle chunk, py::handle last_flag, py::handle byteorder) {
    adopt();
    if (kind_ != Kind::Int16)
        invalid(
            std::string("process_bytes() gives PCM16 bytes, for int16 streams; this stream is ") +
            kind_name(kind_));
    const bool last = flag_arg(last_flag);
    // The byte order applies to a bytes chunk and to the output. An array chunk goes through
    // chunk_input(), which is not told of it, yet the output is still swapped.
    const bool swapped = byteorder_arg(byteorder);
    const Input in = input_of(chunk, py::none(), swapped);
    ObjectLock lock(mutex_);
    const uint64_t room = stream_->room(in.frames, last);
    // Two bytes a word, computed in 64 bits and checked against Python's size limit before the
    // cast: 480 frames of 2 channels are 1920 bytes.
    const uint64_t size = room * channels_ * 2;
    if (size > static_cast<uint64_t>(PY_SSIZE_T_MAX))
        throw Error(ErrorKind::Allocation,
                    "cannot allocate the output: " + std::to_string(room) + " frames of PCM16");
    // Creates the object with its contents unset, to be filled before anyone else sees it. Only a
    // MemoryError is turned into the package's allocation error; another Python error passes
    // through unchanged.
    PyObject *raw = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (raw == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
        PyErr_Clear();
        throw Error(ErrorKind::Allocation, "cannot allocate the output: " + std::to_string(room) +
                                               " frames of PCM16 (" + std::to_string(size) +
                                               " bytes)");
    }
    py::bytes bytes = py::reinterpret_steal<py::bytes>(raw);
    char *data = PyBytes_AS_STRING(raw);
    // Bytes are always interleaved, and form_ is left alone, so a later process(None) still
    // follows the last chunk given to process().
    const Form interleaved{false, channels_ > 1, false};
    const size_t words = static_cast<size_t>(room) * channels_;
    // A new bytes object's data is aligned for words on every platform
    // CPython runs on; the words are written straight into it.
    if (reinterpret_cast<uintptr_t>(data) % alignof(int16_t) == 0) {
        convert_chunk(in, data, interleaved, room, last);
        if (swapped) swap_bytes(reinterpret_cast<int16_t *>(data), words);
        return bytes;
    }
    std::vector<int16_t> out(words);
    convert_chunk(in, out.data(), interleaved, room, last);
    if (swapped) swap_bytes(out.data(), words);
    if (size > 0) std::memcpy(data, out.data(), static_cast<size_t>(size));
    return bytes;
}

// --- settings -----------------------------------------------------------------

template <typename F>
void Resampler::change(const velmo::FilterPlan &filter, Journal::Kind kind, double ppm, F &&f) {
    // Position and latency are read before f changes the stream, settings and grid after it,
    // because a replay needs both sides of the change. If f throws, nothing is added to the
    // journal.
    ObjectLock lock(mutex_);
    Journal::Change c;
    c.at = journal_.end_frame();
    c.kind = kind;
    c.ppm = ppm;
    c.applies = next_position();
    c.half_before = stream_->input_latency();
    const bool ended = stream_->finished();
    run_released_if(worth_releasing(creation_ns(filter)), [&] { f(*stream_); });
    // An ended stream's change is for the one after reset(), which starts a
    // new journal (unless it keeps the whole history).
    if (ended && !journal_.whole() && kind != Journal::Kind::Drift) return;
    c.after = reduced(*stream_);
    c.grid = next_position();
    journal_.add_change(c);
}

void Resampler::set_rate(py::handle in_rate, py::handle out_rate) {
    set_ratio(py::none(), in_rate, out_rate);
}

void Resampler::set_ratio(py::handle ratio, py::handle in_rate, py::handle out_rate) {
    adopt();
    const Ratio r = ratio_args(in_rate, out_rate, ratio);
    // A new ratio keeps the current quality. The filter is checked before change() touches the
    // stream, so a refused rate leaves the stream as it was.
    const int q = get(&Stream::quality);
    const velmo::FilterPlan filter = buildable_filter(
        velmo::Settings::from_ratio(velmo::Ratio(r.num, r.den)).channels(channels_).quality(q),
        "cannot change the rate");
    change(filter, Journal::Kind::Ratio, 0, [&](Stream &s) {
        s.set_ratio(StreamSettings{r.num, r.den, r.in_rate, r.out_rate, q});
    });
}

void Resampler::set_quality(py::handle quality) {
    adopt();
    const int q = quality_arg(quality);
    const velmo::FilterPlan filter = buildable_filter(
        velmo::Settings::from_ratio(get(&Stream::ratio)).channels(channels_).quality(q),
        "cannot change the quality");
    change(filter, Journal::Kind::Quality, 0, [&](Stream &s) { s.set_quality(q); });
}

void Resampler::adjust_ppm(py::handle ppm) {
    adopt();
    // Python's bool is a kind of int, so without this check True would pass as a drift of 1 ppm.
    if (PyBool_Check(ppm.ptr()) || !PyNumber_Check(ppm.ptr()) || PyUnicode_Check(ppm.ptr()))
        invalid("the drift must be a number of ppm, got " + std::string(py::repr(ppm)));
    const double value = PyFloat_AsDouble(ppm.ptr());
    // PyFloat_AsDouble() returns -1.0 on failure, but -1 ppm is also a valid drift; only a pending
    // Python error tells them apart.
    if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // A drift's ratio is one of a few near the nominal one, whose filters the
    // library keeps: the current filter's cost bounds it.
    const velmo::FilterPlan filter = get(&Stream::filter);
    change(filter, Journal::Kind::Drift, value, [&](Stream &s) { s.adjust_ppm(value); });
}

void Resampler::reset() {
    adopt();
    ObjectLock lock(mutex_);
    // The stream goes first, because the journal takes its base settings from the stream as it is
    // after the reset. form_ is kept, so the remembered layout outlives a reset.
    stream_->reset();
    journal_.reset(reduced(*stream_));
    offset_ = 0;
    frames_in_ = frames_out_ = clipped_ = 0;
}

// --- state --------------------------------------------------------------------

py::tuple Resampler::state() {
    adopt();
    ObjectLock lock(mutex_);
    const Form &f = form_;
    // The constructor from a state reads these by index: 3 is the settings, 4 the finished flag, 5
    // to 7 the counts and 8 the form. Another order needs another kStateVersion.
    py::tuple head = py::make_tuple(kStateVersion, kind_name(kind_), channels_,
                                    settings_tuple(reduced(*stream_)), stream_->finished(),
                                    frames_in_, frames_out_, clipped_,
                                    py::make_tuple(form_known_, f.tensor, f.two_d, f.time_last));
    // A finished stream has no more output to give, so its settings and counts are enough and None
    // stands in the journal's place.
    if (stream_->finished()) return py::make_tuple(head, py::none());
    if (!journal_.kept())
        throw Error(ErrorKind::Stream,
                    "cannot pickle or copy this stream: its settings changed every few frames "
                    "for longer than the " +
                        std::to_string(Journal::kMaxWords) +
                        " words of input it keeps to rebuild one; reset() starts a new one");
    py::list changes;
    for (const Journal::Change &c : journal_.changes())
        changes.append(py::make_tuple(c.at, static_cast<int>(c.kind), settings_tuple(c.after),
                                      point_tuple(c.applies), c.half_before, point_tuple(c.grid),
                                      c.ppm));
    py::bytes words(reinterpret_cast<const char *>(journal_.words()),
                    journal_.word_count() * sizeof(int16_t));
    return py::make_tuple(head, py::make_tuple(settings_tuple(journal_.base()), journal_.start(),
                                               journal_.zeros(), point_tuple(journal_.grid()),
                                               words, changes, journal_.whole()));
}

Resampler::Resampler(const py::tuple &state) {
    // A wrong type or a missing item anywhere in the state surfaces as one plain message. Python
    // errors other than IndexError and TypeError are passed on as they are.
    try {
        const auto head = state[0].cast<py::tuple>();
        if (head[0].cast<int>() != kStateVersion)
            invalid("a Resampler pickled by another version of velmodsp (state version " +
                    std::to_string(head[0].cast<int>()) + ")");
        kind_ = dtype_arg(head[1]);
        channels_ = head[2].cast<uint32_t>();
        const StreamSettings now = settings_of(head[3]);
        const bool finished = head[4].cast<bool>();
        const auto form = head[8].cast<py::tuple>();
        form_known_ = form[0].cast<bool>();
        form_ = Form{form[1].cast<bool>(), form[2].cast<bool>(), form[3].cast<bool>()};
        if (finished) {
            // A finished stream is made anew and ended at once, with an empty journal; reset() can
            // then start it again.
            stream_ = std::make_unique<Stream>(channels_, now);
            stream_->end();
            journal_.restart(channels_, now);
        } else {
            const auto j = state[1].cast<py::tuple>();
            std::vector<Journal::Change> changes;
            for (py::handle h : j[5].cast<py::list>()) {
                const auto t = py::reinterpret_borrow<py::tuple>(h);
                Journal::Change c;
                c.at = t[0].cast<uint64_t>();
                const int kind = t[1].cast<int>();
                // The number is checked before the cast, so the journal never holds a kind outside
                // its enum.
                if (kind < 0 || kind > static_cast<int>(Journal::Kind::End))
                    invalid("a damaged Resampler state");
                c.kind = static_cast<Journal::Kind>(kind);
                c.ppm = t[6].cast<double>();
                c.after = settings_of(t[2]);
                c.applies = point_of(t[3]);
                c.half_before = t[4].cast<uint32_t>();
                c.grid = point_of(t[5]);
                changes.push_back(c);
            }
            const std::string words = j[4].cast<std::string>();
            // The words have to make whole frames: with 2 channels a frame is 4 bytes, so 10 bytes
            // are refused.
            if (words.size() % (2 * size_t{channels_}) != 0) invalid("a damaged Resampler state");
            std::vector<int16_t> w(words.size() / 2);
            // An empty vector's data() may be null, which memcpy() must not be given even for zero
            // bytes.
            if (!words.empty()) std::memcpy(w.data(), words.data(), words.size());
            journal_.assign(channels_, settings_of(j[0]), j[1].cast<uint64_t>(), point_of(j[3]),
                            w.data(), w.size(), std::move(changes), j[6].cast<bool>());
            const double work = conversion_ns(
                buildable_filter(velmo::Settings::from_ratio(velmo::Ratio(now.num, now.den))
                                     .channels(channels_)
                                     .quality(now.quality),
                                 "cannot bring the stream back"),
                (journal_.zeros() + w.size() / channels_) * channels_,
                journal_.zeros() + w.size() / channels_);
            // The journal has to be assigned before this. replay() also takes offset_, which
            // next_position() adds to the rebuilt stream's own position.
            run_released_if(worth_releasing(work), [&] { stream_ = journal_.replay(offset_); });
        }
        // The replay does not pass through convert_chunk(), so the counts come from the saved
        // head.
        frames_in_ = head[5].cast<uint64_t>();
        frames_out_ = head[6].cast<uint64_t>();
        clipped_ = head[7].cast<uint64_t>();
    } catch (const py::cast_error &) {
        invalid("not a Resampler's state");
    } catch (const py::error_already_set &e) {
        if (!e.matches(PyExc_IndexError) && !e.matches(PyExc_TypeError)) throw;
        invalid("not a Resampler's state");
    }
}

// Has to come before ObjectLock: in a forked child the lock may belong to a thread that does not
// exist there, and waiting for it would never end. The work is done once for each fork, when the
// generation differs.
void Resampler::adopt() {
    const uint64_t now = fork_generation();
    if (generation_ != now) {
        generation_ = now;
        // Getting the lock shows that no thread was inside a call at the fork, so the stream is
        // whole and is kept as it is.
        if (mutex_.try_lock()) {
            mutex_.unlock();
        } else {
            // The lock's owner is a thread of the parent, which the child
            // does not have: a new lock, and the stream as the journal left it.
            new (&mutex_) std::mutex();
            rebuild();
        }
    }
    // broken_ stays set. Even reset() comes through here first and throws, so only a new object
    // helps.
    if (broken_)
        throw Error(ErrorKind::Stream,
                    "this stream was inside a call in another thread when the process forked, "
                    "and changed its settings too often to be rebuilt: make a new Resampler");
}

// The journal changes only with the GIL held, so the replay gives the stream as it stood before
// the interrupted call. That call's chunk is in neither the journal nor the counts.
void Resampler::rebuild() {
    if (stream_->finished()) return;
    if (!journal_.kept()) {
        broken_ = true;
        return;
    }
    stream_ = journal_.replay(offset_);
}

// --- reading ------------------------------------------------------------------

uint64_t Resampler::frames_in() {
    adopt();
    ObjectLock lock(mutex_);
    return frames_in_;
}
uint64_t Resampler::frames_out() {
    adopt();
    ObjectLock lock(mutex_);
    return frames_out_;
}
uint64_t Resampler::clipped() {
    adopt();
    ObjectLock lock(mutex_);
    return clipped_;
}

// Estimates a chunk that is not the last, from the stream's present position; nothing is converted
// and the stream does not move.
double Resampler::estimate_ns(size_t frames) {
    ObjectLock lock(mutex_);
    return conversion_ns(stream_->filter(), frames * channels_,
                         stream_->room(frames, false) * channels_);
}

// The fraction is input rate over output rate: 44100 to 48000 Hz gives 147/160.
py::object Resampler::ratio() {
    const velmo::Ratio r = get(&Stream::ratio);
    return py::module_::import("fractions").attr("Fraction")(r.num, r.den);
}

py::object Resampler::nominal_ratio() {
    const velmo::Ratio r = get(&Stream::nominal_ratio);
    return py::module_::import("fractions").attr("Fraction")(r.num, r.den);
}

std::string Resampler::repr() {
    adopt();
    ObjectLock lock(mutex_);
    const Stream &s = *stream_;
    const velmo::Ratio r = s.ratio();
    std::string text = "<velmodsp.Resampler " + std::to_string(s.in_rate()) + " -> " +
                       std::to_string(s.out_rate()) + " Hz";
    // An exact ratio whose recorded rates are not the same conversion.
    if (uint64_t{s.in_rate()} * r.den != uint64_t{s.out_rate()} * r.num)
        text += " (ratio " + std::to_string(r.num) + "/" + std::to_string(r.den) + ")";
    text += ", " + std::to_string(channels_) + (channels_ == 1 ? " channel" : " channels") +
            ", quality " + std::to_string(s.quality()) + ", " + kind_name(kind_) + ", " +
            std::to_string(frames_in_) + " frames in, " + std::to_string(frames_out_) + " out" +
            (s.finished() ? ", finished>" : ">");
    return text;
}

} // namespace velmodsp_py
