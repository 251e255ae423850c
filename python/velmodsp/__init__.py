"""Exact sample-rate conversion of numpy arrays.

resample() converts a whole array, Resampler a stream chunk by chunk; both
give the C library's words bit for bit.
"""

import types as _types
import warnings as _warnings

from . import _velmodsp
from ._velmodsp import (
    DEFAULT_QUALITY,
    AllocationError,
    DriftController,
    Error,
    InvalidArgumentError,
    Resampler,
    StreamError,
    StreamOverflowError,
    __version__,
)


class ClippingWarning(UserWarning):
    """resample() limited samples to full scale, or read NaN as 0.

    ``input`` counts input samples beyond full scale +-1.0 (limited to it),
    ``nan`` NaN input samples (read as 0), ``output`` output samples at full
    scale (where the filter's sum may have been limited)."""

    def __init__(self, message, input=0, nan=0, output=0):
        super().__init__(message)
        self.input, self.nan, self.output = input, nan, output


class ClippingError(Error, ValueError):
    """resample(..., clip="raise") found samples to limit; the counts are as
    in ClippingWarning."""

    def __init__(self, message, input=0, nan=0, output=0):
        super().__init__(message)
        self.input, self.nan, self.output = input, nan, output


_CLIP = ("warn", "raise", "ignore")


def _clipping_text(beyond, nan, output):
    parts = []
    if beyond:
        parts.append(f"{beyond} input sample{'s' if beyond != 1 else ''} beyond full scale "
                     "+-1.0 limited to it")
    if output:
        parts.append(f"{output} output sample{'s' if output != 1 else ''} at full scale "
                     "(the filter's overshoot limited)")
    if nan:
        parts.append(f"{nan} NaN input sample{'s' if nan != 1 else ''} read as 0")
    return ("resample() clipped: " + ", ".join(parts) +
            "; scale the input into +-1.0 (for example x / abs(x).max()) to keep its peaks, "
            "or pass clip='ignore'")


def resample(x, in_rate=None, out_rate=None, *, quality=DEFAULT_QUALITY, ratio=None, axis=None,
             threads=None, clip="warn"):
    """Converts ``x`` from ``in_rate`` to ``out_rate`` Hz and returns a new array.

    ``x`` is a numpy array (or anything numpy.asarray takes, or a CPU torch
    tensor that does not require grad) of int16, int32, float32 or float64,
    with any strides.  ``axis`` is its time axis: 0, the default, for frames
    first (1-D frames or 2-D (frames, channels)); any other for other layouts,
    such as axis=-1 for the (..., time) of torchaudio and librosa, batch
    dimensions included: every index but the time axis's is a channel.  The
    result has the shape of ``x`` but for the time axis, its dtype, and its
    type: a torch tensor for a tensor (sharing the result's memory, no copy),
    a numpy array otherwise.  A 2-D array read frames first by default, with
    more than 64 channels and more channels than frames, gets a UserWarning:
    it is most likely (channels, frames), for axis=-1 or x.T.

    The time axis has exactly round(N * out_rate / in_rate) frames for N input
    frames (half-way rounds up), time-aligned with the input: the filter's
    delay is dropped at the start and its tail drained at the end.  Equal rates
    (a ratio of 1) return a copy of ``x``: nothing to convert, so nothing is
    filtered or rounded, but floats beyond +-1.0 are limited to it and NaN
    read as 0, and reported, as at any other rate.

    Samples: int16 goes to the library as it is.  float32 and float64 are at
    full scale +-1.0: multiplied by 32768 and rounded to the nearest 16-bit
    word (half-way to even); values beyond full scale are limited to it (+inf
    gives 32767/32768, -inf gives -1.0) and NaN counts as 0.  float64 is first
    rounded to float32.  int32 is scaled to 16 bits with the same rounding
    (x / 65536).  The output goes back as word / 32768 for floats and
    word * 65536 for int32.  These are the rules of velmo-resample, whose
    output this equals word for word at the same quality (velmo-resample's
    default is 8, this function's 4).

    ``clip`` says what happens when samples were limited: float input beyond
    full scale +-1.0, NaN input, or output at full scale (the filter's
    overshoot of a signal near full scale: words of 32767 or -32768).  "warn" (the default) issues a ClippingWarning
    with the counts, "raise" raises ClippingError instead of returning, and
    "ignore" says nothing.  A gain of more than 1 before a conversion is the
    usual cause: the output is flat-topped at full scale.

    Rates are whole numbers of Hz from 1 to 2**32 - 1: integers (numpy's too)
    or floats of integral value (44100.0).  A conversion between rates that
    are not whole (22050.5 Hz) is an exact ratio: ``ratio=(44101, 32000)`` or
    ``ratio=fractions.Fraction(44101, 32000)``, input frames per output frames
    (then in_rate and out_rate are optional and only recorded; given both,
    they must be the same conversion).  ``quality`` is 0..10; help(velmodsp)
    says what the levels trade and which ratios each builds.

    Threads: the channels (every row of a batch) are shared out among
    ``threads`` threads; None (the default) uses one per CPU this process may
    run on, as long as each gets about a millisecond of work, so short calls
    stay on one thread.  The GIL is released while converting when the work
    pays for handing it over (from about 30 us of work, a few tens of
    milliseconds of audio), so threads converting arrays also run in
    parallel.  Between blocks of about 20 ms of work the call looks for
    signals, so Ctrl-C raises KeyboardInterrupt within one.

    Raises InvalidArgumentError (a ValueError) for bad arguments, including a
    ratio the level cannot build, and AllocationError (a MemoryError) when
    memory runs short, naming the size it could not allocate.
    """
    if clip not in _CLIP:
        raise InvalidArgumentError(f"clip must be 'warn', 'raise' or 'ignore', got {clip!r}")
    y, beyond, nan, output = _velmodsp._resample(x, in_rate, out_rate, quality, ratio, axis,
                                                 threads)
    if (beyond or nan or output) and clip != "ignore":
        text = _clipping_text(beyond, nan, output)
        if clip == "raise":
            raise ClippingError(text, beyond, nan, output)
        _warnings.warn(ClippingWarning(text, beyond, nan, output), stacklevel=2)
    return y


def _limits_text():
    rows = ["| level | taps | largest input term num of a ratio num/den just above 1 "
            "| largest whole factor num/1 |", "|---|---|---|---|"]
    rows += [f"| {level} | {taps} | {term} | {factor} |"
             for level, taps, term, factor in _velmodsp._limits()]
    return "\n".join(rows)


__doc__ = _velmodsp.__doc__ + "\n" + _limits_text() + "\n"

# Resampler[np.int16] in annotations, as the stub types it.
Resampler.__class_getitem__ = classmethod(_types.GenericAlias)

__all__ = [
    "DEFAULT_QUALITY",
    "AllocationError",
    "ClippingError",
    "ClippingWarning",
    "DriftController",
    "Error",
    "InvalidArgumentError",
    "Resampler",
    "StreamError",
    "StreamOverflowError",
    "__version__",
    "resample",
]
