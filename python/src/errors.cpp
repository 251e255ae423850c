/*
 * Gives C++ errors their Python classes. register_exceptions, called while the module is being set
 * up, fills a shared table of classes and installs a translator; from then on an Error thrown
 * inside a bound call reaches Python as the class its kind selects, with its message unchanged.
 * Each subclass derives from both the module's base and a builtin, so a handler for either catches
 * it.
 */
#include "errors.h"

#include "docstrings.h"

namespace py = pybind11;

namespace velmodsp_py {
namespace {

struct ExceptionClasses {
    PyObject *base = nullptr;
    PyObject *invalid = nullptr;
    PyObject *allocation = nullptr;
    PyObject *overflow = nullptr;
    PyObject *stream = nullptr;
};
ExceptionClasses g_exc;

PyObject *class_for(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::InvalidArgument:
        return g_exc.invalid;
    case ErrorKind::Allocation:
        return g_exc.allocation;
    case ErrorKind::Overflow:
        return g_exc.overflow;
    case ErrorKind::Stream:
        return g_exc.stream;
    case ErrorKind::Internal:
        break;
    }
    return g_exc.base;
}

PyObject *new_exception(py::module_ &m, const char *name, PyObject *bases, const char *doc) {
    const std::string qualified = std::string("velmodsp.") + name;
    PyObject *cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (cls == nullptr) throw py::error_already_set();
    // add_object takes a reference of its own, so the one from creation stays with the table and
    // the class outlives the module attribute.
    m.add_object(name, py::handle(cls));
    return cls;
}

} // namespace

void register_exceptions(py::module_ &m) {
    // The base must exist first, as derived() puts it into each tuple of bases.
    g_exc.base = new_exception(m, "Error", PyExc_Exception, doc::Error);
    auto derived = [&](const char *name, PyObject *builtin, const char *text) {
        py::tuple bases = py::make_tuple(py::handle(g_exc.base), py::handle(builtin));
        return new_exception(m, name, bases.ptr(), text);
    };
    g_exc.invalid = derived("InvalidArgumentError", PyExc_ValueError, doc::InvalidArgumentError);
    g_exc.allocation = derived("AllocationError", PyExc_MemoryError, doc::AllocationError);
    g_exc.overflow = derived("StreamOverflowError", PyExc_OverflowError, doc::StreamOverflowError);
    g_exc.stream = derived("StreamError", PyExc_RuntimeError, doc::StreamError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // An exception other than Error leaves this lambda again and passes on to the
            // remaining translators.
            if (p) std::rethrow_exception(p);
        } catch (const Error &e) {
            PyErr_SetString(class_for(e.kind()), e.what());
        }
    });
}

void invalid(const std::string &message) {
    throw Error(ErrorKind::InvalidArgument, message);
}

std::string type_name(py::handle h) {
    return py::str(py::type::handle_of(h).attr("__name__"));
}

} // namespace velmodsp_py
