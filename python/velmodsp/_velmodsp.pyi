"""Type stub of the extension module velmodsp._velmodsp."""

from fractions import Fraction
from typing import Any, Optional, Protocol, Sequence, Tuple, TypeVar, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str
DEFAULT_QUALITY: int

class Error(Exception): ...
class InvalidArgumentError(Error, ValueError): ...
class AllocationError(Error, MemoryError): ...
class StreamOverflowError(Error, OverflowError): ...
class StreamError(Error, RuntimeError): ...

#: The sample types: what goes in comes out.
_Sample = TypeVar("_Sample", np.int16, np.int32, np.float32, np.float64)
#: A rate in Hz: a whole number, given as an integer or a float of integral value.
Rate = Union[int, float, np.integer[Any], np.floating[Any]]
#: An exact ratio, input frames per output frame.
RatioLike = Union[Fraction, int, Tuple[int, int]]
Samples = npt.NDArray[Union[np.int16, np.int32, np.float32, np.float64]]
Chunk = Union[Samples, bytes, bytearray, memoryview, None]

class _Tensor(Protocol):
    """What velmodsp reads of a torch tensor: torch is optional, so its
    type is matched by shape, and a tensor comes back as its own type."""

    requires_grad: bool
    def numpy(self) -> Any: ...

_T = TypeVar("_T", bound=_Tensor)

@overload
def resample(
    x: npt.NDArray[_Sample],
    in_rate: Optional[Rate] = None,
    out_rate: Optional[Rate] = None,
    *,
    quality: int = 4,
    ratio: Optional[RatioLike] = None,
    axis: int = 0,
) -> npt.NDArray[_Sample]: ...
@overload
def resample(
    x: _T,
    in_rate: Optional[Rate] = None,
    out_rate: Optional[Rate] = None,
    *,
    quality: int = 4,
    ratio: Optional[RatioLike] = None,
    axis: int = 0,
) -> _T: ...
@overload
def resample(
    x: Union[Sequence[float], Sequence[Sequence[float]]],
    in_rate: Optional[Rate] = None,
    out_rate: Optional[Rate] = None,
    *,
    quality: int = 4,
    ratio: Optional[RatioLike] = None,
    axis: int = 0,
) -> npt.NDArray[np.float64]: ...

class Resampler:
    def __init__(
        self,
        in_rate: Optional[Rate] = None,
        out_rate: Optional[Rate] = None,
        channels: int = 1,
        *,
        quality: int = 4,
        dtype: npt.DTypeLike = "float32",
        ratio: Optional[RatioLike] = None,
    ) -> None: ...
    @overload
    def process(self, chunk: _T, last: bool = False) -> _T: ...
    @overload
    def process(self, chunk: Chunk = None, last: bool = False) -> Samples: ...
    def process_bytes(self, chunk: Chunk = None, last: bool = False) -> bytes: ...
    def set_rate(self, in_rate: Rate, out_rate: Rate) -> None: ...
    def set_ratio(
        self, ratio: RatioLike, in_rate: Optional[Rate] = None, out_rate: Optional[Rate] = None
    ) -> None: ...
    def reset(self) -> None: ...
    def _estimate_ns(self, frames: int) -> float: ...
    quality: int
    @property
    def ratio(self) -> Fraction: ...
    @property
    def in_rate(self) -> int: ...
    @property
    def out_rate(self) -> int: ...
    @property
    def channels(self) -> int: ...
    @property
    def dtype(self) -> np.dtype[Any]: ...
    @property
    def input_latency(self) -> int: ...
    @property
    def output_latency(self) -> int: ...
    @property
    def frames_in(self) -> int: ...
    @property
    def frames_out(self) -> int: ...
    @property
    def clipped(self) -> int: ...
    @property
    def finished(self) -> bool: ...

def _time_library(
    x: npt.NDArray[Union[np.int16, np.float32]],
    ratio: RatioLike,
    quality: int,
    chunk_frames: int = 0,
) -> float: ...
def _set_release_ns(ns: float) -> float: ...
