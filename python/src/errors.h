// The module's exception classes, and the C++ errors raised as them.
#ifndef VELMODSP_PY_ERRORS_H
#define VELMODSP_PY_ERRORS_H

#include <pybind11/pybind11.h>

#include <string>

#include "stream.h"

namespace velmodsp_py {

// Creates velmodsp.Error and its subclasses in `m` and translates Error to
// them.
void register_exceptions(pybind11::module_ &m);

[[noreturn]] void invalid(const std::string &message);

// The name of an object's type, for messages.
std::string type_name(pybind11::handle h);

} // namespace velmodsp_py

#endif // VELMODSP_PY_ERRORS_H
