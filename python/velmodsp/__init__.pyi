"""Type stub of the package velmodsp: the extension's names, and the
resample() that reports clipping around it."""

from typing import Literal, Optional, Sequence, Union, overload

import numpy as np
import numpy.typing as npt

from ._velmodsp import (
    DEFAULT_QUALITY as DEFAULT_QUALITY,
    AllocationError as AllocationError,
    DriftController as DriftController,
    Error as Error,
    InvalidArgumentError as InvalidArgumentError,
    Rate,
    RatioLike,
    Resampler as Resampler,
    StreamError as StreamError,
    StreamOverflowError as StreamOverflowError,
    _Sample,
    _T,
    __version__ as __version__,
)

class ClippingWarning(UserWarning):
    input: int
    nan: int
    output: int
    def __init__(self, message: str, input: int = 0, nan: int = 0, output: int = 0) -> None: ...

class ClippingError(Error, ValueError):
    input: int
    nan: int
    output: int
    def __init__(self, message: str, input: int = 0, nan: int = 0, output: int = 0) -> None: ...

Clip = Literal["warn", "raise", "ignore"]

@overload
def resample(
    x: npt.NDArray[_Sample],
    in_rate: Optional[Rate] = None,
    out_rate: Optional[Rate] = None,
    *,
    quality: int = 4,
    ratio: Optional[RatioLike] = None,
    axis: Optional[int] = None,
    threads: Optional[int] = None,
    clip: Clip = "warn",
) -> npt.NDArray[_Sample]: ...
@overload
def resample(
    x: _T,
    in_rate: Optional[Rate] = None,
    out_rate: Optional[Rate] = None,
    *,
    quality: int = 4,
    ratio: Optional[RatioLike] = None,
    axis: Optional[int] = None,
    threads: Optional[int] = None,
    clip: Clip = "warn",
) -> _T: ...
@overload
def resample(
    x: Union[Sequence[float], Sequence[Sequence[float]]],
    in_rate: Optional[Rate] = None,
    out_rate: Optional[Rate] = None,
    *,
    quality: int = 4,
    ratio: Optional[RatioLike] = None,
    axis: Optional[int] = None,
    threads: Optional[int] = None,
    clip: Clip = "warn",
) -> npt.NDArray[np.float64]: ...
