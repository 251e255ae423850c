"""A torch user's typed code over velmodsp, for `mypy --strict`
(test_typing.py, where torch is installed): a tensor in, a tensor out."""

import torch

import velmodsp


def batch_to_16k(x: torch.Tensor) -> torch.Tensor:
    return velmodsp.resample(x, 48000, 16000, axis=-1)


def stream(chunks: list[torch.Tensor]) -> list[torch.Tensor]:
    s = velmodsp.Resampler(48000, 16000, 2)
    return [s.process(c) for c in chunks]
