"""Type stub of the extension module velmodsp._velmodsp."""

from fractions import Fraction
from typing import Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
DEFAULT_QUALITY: int

class Error(Exception): ...
class InvalidArgumentError(Error, ValueError): ...
class AllocationError(Error, MemoryError): ...
class StreamOverflowError(Error, OverflowError): ...
class StreamError(Error, RuntimeError): ...

#: An exact ratio, input frames per output frame.
RatioLike = Union[Fraction, int, Tuple[int, int]]
Samples = npt.NDArray[Union[np.int16, np.int32, np.float32, np.float64]]
Chunk = Union[Samples, bytes, bytearray, memoryview, None]

def resample(
    x: npt.ArrayLike,
    in_rate: Optional[int] = None,
    out_rate: Optional[int] = None,
    *,
    quality: int = 4,
    ratio: Optional[RatioLike] = None,
) -> Samples: ...

class Resampler:
    def __init__(
        self,
        in_rate: Optional[int] = None,
        out_rate: Optional[int] = None,
        channels: int = 1,
        *,
        quality: int = 4,
        dtype: npt.DTypeLike = "float32",
        ratio: Optional[RatioLike] = None,
    ) -> None: ...
    def process(self, chunk: Chunk = None, last: bool = False) -> Samples: ...
    def process_bytes(self, chunk: Chunk = None, last: bool = False) -> bytes: ...
    def set_rate(self, in_rate: int, out_rate: int) -> None: ...
    def set_ratio(
        self, ratio: RatioLike, in_rate: Optional[int] = None, out_rate: Optional[int] = None
    ) -> None: ...
    def reset(self) -> None: ...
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
    def dtype(self) -> np.dtype: ...
    @property
    def input_latency(self) -> int: ...
    @property
    def output_latency(self) -> int: ...
    @property
    def frames_in(self) -> int: ...
    @property
    def frames_out(self) -> int: ...
    @property
    def finished(self) -> bool: ...

def _time_library(
    x: npt.NDArray[Union[np.int16, np.float32]],
    ratio: RatioLike,
    quality: int,
    chunk_frames: int = 0,
) -> float: ...
