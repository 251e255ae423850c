"""Type stub of the extension module velmodsp._velmodsp."""

from fractions import Fraction
from typing import (
    Any,
    Generic,
    List,
    Literal,
    Optional,
    Protocol,
    Tuple,
    Type,
    TypeVar,
    Union,
    overload,
)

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

class _Tensor(Protocol):
    """What velmodsp reads of a torch tensor: torch is optional, so its
    type is matched by shape, and a tensor comes back as its own type."""

    requires_grad: bool
    def numpy(self) -> Any: ...

_T = TypeVar("_T", bound=_Tensor)

def _resample(
    x: Any,
    in_rate: Optional[Rate],
    out_rate: Optional[Rate],
    quality: int,
    ratio: Optional[RatioLike],
    axis: Optional[int],
    threads: Optional[int],
) -> Tuple[Any, int, int, int]: ...

#: What a stream takes as a chunk besides a tensor.
Chunk = Union[npt.NDArray[Any], bytes, bytearray, memoryview, None]

class Resampler(Generic[_Sample]):
    """A stream of samples of one dtype: Resampler[np.int16] for dtype
    int16, Resampler[np.float32] by default.  A None chunk is typed as an
    array; at run time its output follows the chunks before it (a tensor
    after tensors)."""

    @overload
    def __init__(
        self: "Resampler[np.float32]",
        in_rate: Optional[Rate] = None,
        out_rate: Optional[Rate] = None,
        channels: int = 1,
        *,
        quality: int = 4,
        dtype: Union[Literal["float32"], Type[np.float32], "np.dtype[np.float32]"] = "float32",
        ratio: Optional[RatioLike] = None,
    ) -> None: ...
    @overload
    def __init__(
        self: "Resampler[np.int16]",
        in_rate: Optional[Rate] = None,
        out_rate: Optional[Rate] = None,
        channels: int = 1,
        *,
        quality: int = 4,
        dtype: Union[Literal["int16"], Type[np.int16], "np.dtype[np.int16]"],
        ratio: Optional[RatioLike] = None,
    ) -> None: ...
    @overload
    def __init__(
        self: "Resampler[np.int32]",
        in_rate: Optional[Rate] = None,
        out_rate: Optional[Rate] = None,
        channels: int = 1,
        *,
        quality: int = 4,
        dtype: Union[Literal["int32"], Type[np.int32], "np.dtype[np.int32]"],
        ratio: Optional[RatioLike] = None,
    ) -> None: ...
    @overload
    def __init__(
        self: "Resampler[np.float64]",
        in_rate: Optional[Rate] = None,
        out_rate: Optional[Rate] = None,
        channels: int = 1,
        *,
        quality: int = 4,
        dtype: Union[Literal["float64"], Type[np.float64], "np.dtype[np.float64]"],
        ratio: Optional[RatioLike] = None,
    ) -> None: ...
    @overload
    def process(self, chunk: _T, last: bool = False, axis: Optional[int] = None) -> _T: ...
    @overload
    def process(
        self, chunk: Chunk = None, last: bool = False, axis: Optional[int] = None
    ) -> npt.NDArray[_Sample]: ...
    def process_bytes(
        self,
        chunk: Union[bytes, bytearray, memoryview, npt.NDArray[np.int16], None] = None,
        last: bool = False,
        *,
        byteorder: Literal["native", "little", "big"] = "native",
    ) -> bytes: ...
    def set_rate(self, in_rate: Rate, out_rate: Rate) -> None: ...
    def set_ratio(
        self, ratio: RatioLike, in_rate: Optional[Rate] = None, out_rate: Optional[Rate] = None
    ) -> None: ...
    def adjust_ppm(self, ppm: float) -> None: ...
    @property
    def drift_ppm(self) -> float: ...
    @property
    def nominal_ratio(self) -> Fraction: ...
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
    def dtype(self) -> "np.dtype[_Sample]": ...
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

class DriftController:
    def __init__(
        self,
        target_fill: float,
        period_frames: float = 256,
        *,
        response: float = 500,
        damping: float = 1,
        smoothing: float = 16,
        limit_ppm: float = 5000,
    ) -> None: ...
    def update(self, fill: float) -> float: ...
    def reset(self) -> None: ...
    @property
    def ppm(self) -> float: ...
    @property
    def target_fill(self) -> float: ...
    @property
    def smoothed_fill(self) -> float: ...

def _time_library(
    x: npt.NDArray[Union[np.int16, np.float32]],
    ratio: RatioLike,
    quality: int,
    chunk_frames: int = 0,
) -> float: ...
def _set_release_ns(ns: float) -> float: ...
def _limits() -> List[Tuple[int, int, int, int]]: ...
