// resample(): the one-shot conversion of a whole array.
#ifndef VELMODSP_PY_ONESHOT_H
#define VELMODSP_PY_ONESHOT_H

#include <pybind11/pybind11.h>

namespace velmodsp_py {

// The converted array and what was clipped on the way: (result, input
// samples beyond +-1.0, NaN input samples, output words at full
// scale); the package's resample() reports the counts (__init__.py).
pybind11::tuple resample(pybind11::handle x, pybind11::handle in_rate, pybind11::handle out_rate,
                         pybind11::handle quality, pybind11::handle ratio, pybind11::handle axis,
                         pybind11::handle threads);

} // namespace velmodsp_py

#endif // VELMODSP_PY_ONESHOT_H
