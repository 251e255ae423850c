/*
 * Turns the Python objects users pass into checked C++ numbers, and reports a bad one through
 * invalid() with its name and repr. Quality, channels, threads, ratio terms and rates all end in
 * whole_number, so they accept the same number types and differ in their ranges. ratio_args is the
 * top of the chain: it joins ratio_terms and rate_arg into one Ratio. No state is kept between
 * calls, but each check goes through the Python C API and so needs the GIL. The code after a
 * failed check counts on invalid() not returning.
 */
#include "args.h"

#include <cmath>
#include <string>

#include "errors.h"

namespace py = pybind11;

namespace velmodsp_py {
namespace {

std::string described(py::handle h) {
    return std::string(py::repr(h)) + " (" + type_name(h) + ")";
}

// A real number that is not an integer type: float, numpy floating,
// Fraction, Decimal; strings are not numbers here.
bool is_real(py::handle h) {
    // An int fills nb_float as well and passes here, so callers that treat integers apart also ask
    // PyIndex_Check.
    const PyNumberMethods *n = Py_TYPE(h.ptr())->tp_as_number;
    return n != nullptr && n->nb_float != nullptr && !PyUnicode_Check(h.ptr()) &&
           !PyBytes_Check(h.ptr());
}

// The value of `h` when it is a real number of integral value.
bool integral_value(py::handle h, long long &value) {
    const double v = PyFloat_AsDouble(h.ptr());
    // PyFloat_AsDouble returns -1.0 both for the number -1.0 and for a failure; the pending
    // exception tells them apart. It is cleared because the caller raises its own message.
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    // Doubles hold every integer up to 2^53, about 9.007e15, so below this limit the cast is
    // exact. 44100.0 gives 44100, while 44100.5, NaN and infinities return false and leave `value`
    // as it was.
    if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 9.0e15) return false;
    value = static_cast<long long>(v);
    return true;
}

[[noreturn]] void out_of_range(py::handle h, const char *what, uint64_t low, uint64_t high) {
    invalid(std::string(what) + " must be between " + std::to_string(low) + " and " +
            std::to_string(high) + ", got " + std::string(py::repr(h)));
}

// For a rate that is not a whole number of Hz: the exact ratio of the two,
// as `ratio=(num, den)` when it fits, else empty.
std::string exact_ratio(py::handle in_rate, py::handle out_rate) {
    try {
        py::object fraction = py::module_::import("fractions").attr("Fraction");
        // Going through str reads the decimal the user sees, not the binary fraction behind it:
        // 22050.5 to 44100 gives ratio=(44101, 88200).
        py::object r = fraction(py::str(in_rate)) / fraction(py::str(out_rate));
        const auto num = r.attr("numerator").cast<unsigned long long>();
        const auto den = r.attr("denominator").cast<unsigned long long>();
        if (num == 0 || num > UINT32_MAX || den > UINT32_MAX) return "";
        return "ratio=(" + std::to_string(num) + ", " + std::to_string(den) + ")";
    } catch (const py::error_already_set &) {
        // A zero output rate, an infinity or a NaN raises in Python and lands here; a negative
        // ratio fails the unsigned cast below. This text is just a hint inside another error, so
        // no failure may escape.
        return "";
    } catch (const py::cast_error &) {
        return "";
    }
}

uint32_t rate_arg(py::handle h, py::handle other, bool first) {
    const char *what = first ? "in_rate" : "out_rate";
    long long v = 0;
    // Catches just the fractional rates, to offer a ratio in the message; `other` serves that hint
    // alone. Whole floats, integers, bools and non-numbers go on to whole_number, which accepts or
    // refuses them.
    if (is_real(h) && !PyIndex_Check(h.ptr()) && !integral_value(h, v)) {
        const std::string exact = first ? exact_ratio(h, other) : exact_ratio(other, h);
        invalid(std::string(what) + " must be a whole number of Hz, got " + described(h) +
                "; give a conversion between rates that are not whole numbers as an exact "
                "ratio of input frames to output frames: " +
                (exact.empty() ? "ratio=(input frames, output frames)" : exact));
    }
    return static_cast<uint32_t>(whole_number(h, what, 1, UINT32_MAX));
}

} // namespace

uint64_t whole_number(py::handle h, const char *what, uint64_t low, uint64_t high) {
    long long v = 0;
    // True and False are integers to Python, but never a rate, a level or a
    // count: a flag passed in the wrong place.
    if (PyBool_Check(h.ptr()))
        invalid(std::string(what) + " must be a whole number, got " + described(h));
    // A float subclass that also has __index__ is sent to the integral_value branch, so its
    // fraction is not lost.
    if (PyIndex_Check(h.ptr()) && !PyFloat_Check(h.ptr())) {
        py::object value = py::reinterpret_steal<py::object>(PyNumber_Index(h.ptr()));
        if (!value) throw py::error_already_set();
        int overflow = 0;
        v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        // An integer too big for long long sets `overflow` without raising, and is reported as out
        // of range like other large values.
        if (overflow != 0) out_of_range(h, what, low, high);
    } else if (!is_real(h) || !integral_value(h, v)) {
        invalid(std::string(what) + " must be a whole number, got " + described(h));
    }
    // The sign is tested before the casts: -5 as uint64_t is a huge number that would pass the low
    // limit.
    if (v < 0 || static_cast<uint64_t>(v) < low || static_cast<uint64_t>(v) > high)
        out_of_range(h, what, low, high);
    return static_cast<uint64_t>(v);
}

int quality_arg(py::handle h) {
    return static_cast<int>(whole_number(h, "quality", 0, 10));
}

uint32_t channels_arg(py::handle h) {
    return static_cast<uint32_t>(whole_number(h, "channels", 1, UINT32_MAX));
}

double real_arg(py::handle h, const char *what, double low, double high, bool nan_ok) {
    if (PyBool_Check(h.ptr()) || !is_real(h))
        invalid(std::string(what) + " must be a number, got " + described(h));
    const double v = PyFloat_AsDouble(h.ptr());
    // Unlike integral_value, this lets Python's own exception through, such as the OverflowError
    // of 10**400.
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (v != v && nan_ok) return v;
    // Written as a negation so that NaN, which fails both comparisons, is refused when `nan_ok` is
    // false.
    if (!(v >= low && v <= high))
        invalid(std::string(what) + " must be from " +
                py::repr(py::float_(low)).cast<std::string>() + " to " +
                py::repr(py::float_(high)).cast<std::string>() + ", got " +
                std::string(py::repr(h)));
    return v;
}

bool flag_arg(py::handle h) {
    const int truth = PyObject_IsTrue(h.ptr());
    // Truth itself can raise, as for a numpy array of several elements; that exception goes to the
    // caller.
    if (truth < 0) throw py::error_already_set();
    return truth == 1;
}

bool byteorder_arg(py::handle h) {
    const bool little = PY_LITTLE_ENDIAN != 0;
    if (h.is_none()) return false;
    // Compared in place: this runs on every 20 ms call of a voice server.
    if (PyUnicode_Check(h.ptr())) {
        if (PyUnicode_CompareWithASCIIString(h.ptr(), "native") == 0) return false;
        // The result says whether to swap: on a little-endian machine "little" gives false and
        // "big" true, on a big-endian one the reverse.
        if (PyUnicode_CompareWithASCIIString(h.ptr(), "little") == 0) return !little;
        if (PyUnicode_CompareWithASCIIString(h.ptr(), "big") == 0) return little;
    }
    invalid("byteorder must be 'native', 'little' or 'big', got " + described(h));
}

size_t threads_arg(py::handle h) {
    if (h.is_none()) return 0;
    // The range starts at 1 because 0 already stands for None; an explicit 0 is an error.
    return static_cast<size_t>(whole_number(h, "threads", 1, 4096));
}

std::pair<uint32_t, uint32_t> ratio_terms(py::handle ratio) {
    py::object num, den;
    if (py::isinstance<py::tuple>(ratio) || py::isinstance<py::list>(ratio)) {
        py::sequence seq = py::reinterpret_borrow<py::sequence>(ratio);
        if (seq.size() != 2)
            invalid("ratio must be a pair (input frames, output frames), got " +
                    std::string(py::repr(ratio)));
        num = seq[0];
        den = seq[1];
    } else if (py::hasattr(ratio, "numerator") && py::hasattr(ratio, "denominator") &&
               !PyFloat_Check(ratio.ptr())) {
        // An int has these attributes too, so ratio=2 becomes (2, 1). Terms are not reduced: the
        // pair (4, 2) stays 4 and 2.
        num = ratio.attr("numerator");
        den = ratio.attr("denominator");
    } else {
        invalid("ratio must be a fractions.Fraction or a pair (input frames, output frames), got " +
                described(ratio));
    }
    return {static_cast<uint32_t>(whole_number(num, "the ratio's input frames", 1, UINT32_MAX)),
            static_cast<uint32_t>(whole_number(den, "the ratio's output frames", 1, UINT32_MAX))};
}

Ratio ratio_args(py::handle in_rate, py::handle out_rate, py::handle ratio) {
    Ratio r{};
    if (!ratio.is_none()) {
        std::tie(r.num, r.den) = ratio_terms(ratio);
        r.in_rate = in_rate.is_none() ? r.num : rate_arg(in_rate, out_rate, true);
        // When both rates are given they are compared by cross products, which fit 64 bits as each
        // factor is below 2^32. 48000 and 16000 agree with (3, 1) and also with (6, 2): 48000 * 2
        // == 16000 * 6.
        r.out_rate = out_rate.is_none() ? r.den : rate_arg(out_rate, in_rate, false);
        // Rates that say another conversion than the ratio: one of the two is
        // a mistake, and which cannot be told.
        if (!in_rate.is_none() && !out_rate.is_none() &&
            uint64_t{r.in_rate} * r.den != uint64_t{r.out_rate} * r.num)
            invalid("ratio=" + std::string(py::repr(ratio)) + " contradicts in_rate=" +
                    std::to_string(r.in_rate) + " and out_rate=" + std::to_string(r.out_rate) +
                    " (" + std::to_string(r.in_rate) + "/" + std::to_string(r.out_rate) +
                    " input frames per output frame): give the rates or the ratio");
        return r;
    }
    if (in_rate.is_none() || out_rate.is_none())
        invalid("give in_rate and out_rate, or an exact ratio");
    // The rates themselves serve as the terms, unreduced: 48000 to 16000 is num 48000, den 16000.
    r.in_rate = r.num = rate_arg(in_rate, out_rate, true);
    r.out_rate = r.den = rate_arg(out_rate, in_rate, false);
    return r;
}

int axis_arg(py::handle axis, int ndim) {
    if (axis.is_none()) return 0;
    if (!PyIndex_Check(axis.ptr()) || PyFloat_Check(axis.ptr()) || PyBool_Check(axis.ptr()))
        invalid("axis must be an integer, got " + described(axis));
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(axis.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long a = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // For two dimensions -2 to 1 are accepted, and -1 becomes 1 below.
    if (overflow != 0 || a < -ndim || a >= ndim)
        invalid("axis " + std::string(py::repr(axis)) + " is out of range for a " +
                std::to_string(ndim) + "-D array");
    return static_cast<int>(a < 0 ? a + ndim : a);
}

} // namespace velmodsp_py
