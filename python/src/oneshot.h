// resample(): the one-shot conversion of a whole array.
#ifndef VELMODSP_PY_ONESHOT_H
#define VELMODSP_PY_ONESHOT_H

#include <pybind11/pybind11.h>

namespace velmodsp_py {

pybind11::object resample(pybind11::handle x, pybind11::handle in_rate, pybind11::handle out_rate,
                          pybind11::handle quality, pybind11::handle ratio, pybind11::handle axis);

} // namespace velmodsp_py

#endif // VELMODSP_PY_ONESHOT_H
