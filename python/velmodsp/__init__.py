"""Exact sample-rate conversion of numpy arrays.

resample() converts a whole array, Resampler a stream chunk by chunk; both
give the C library's words bit for bit.  See help(velmodsp._velmodsp) for
the quality levels.
"""

from ._velmodsp import (
    DEFAULT_QUALITY,
    AllocationError,
    Error,
    InvalidArgumentError,
    Resampler,
    StreamError,
    StreamOverflowError,
    __doc__ as _module_doc,
    __version__,
    resample,
)

__doc__ = _module_doc

__all__ = [
    "DEFAULT_QUALITY",
    "AllocationError",
    "Error",
    "InvalidArgumentError",
    "Resampler",
    "StreamError",
    "StreamOverflowError",
    "__version__",
    "resample",
]
