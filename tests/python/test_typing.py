"""The package's types as a user's checker sees them: a typed script passes
`mypy --strict` (Debian's python3-mypy), and help() shows the real
parameter names."""

import inspect
import os
import subprocess
import sys
from pathlib import Path

import pytest

import velmodsp

HERE = Path(__file__).resolve().parent


def mypy(script):
    """mypy --strict's exit code and report on `script`, with the package
    found where the tests import it."""
    pytest.importorskip("mypy")
    package_root = Path(velmodsp.__file__).resolve().parent.parent
    env = dict(os.environ, MYPYPATH=str(package_root))
    run = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
         "--cache-dir", os.devnull, str(script)],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return run.returncode, run.stdout


def test_a_typed_numpy_script_passes_mypy_strict():
    code, report = mypy(HERE / "typed_user.py")
    assert code == 0, report


def test_the_types_follow_the_samples(tmp_path):
    # float32 in is float32 out: claiming int16 back is an error.
    script = tmp_path / "wrong.py"
    script.write_text(
        "import numpy as np\n"
        "from numpy.typing import NDArray\n"
        "import velmodsp\n"
        "def f(x: NDArray[np.float32]) -> NDArray[np.int16]:\n"
        "    return velmodsp.resample(x, 48000, 16000)\n")
    code, report = mypy(script)
    assert code == 1 and "incompatible type" in report, report


def test_a_typed_torch_script_passes_mypy_strict():
    pytest.importorskip("torch")
    code, report = mypy(HERE / "typed_torch_user.py")
    assert code == 0, report


@pytest.mark.parametrize("call,names", [
    (velmodsp.resample, ["x", "in_rate", "out_rate", "quality", "ratio", "axis", "threads",
                         "clip"]),
    (velmodsp.Resampler, ["in_rate", "out_rate", "channels", "quality", "dtype", "ratio"]),
    (velmodsp.Resampler.process, ["self", "chunk", "last", "axis"]),
    (velmodsp.Resampler.process_bytes, ["self", "chunk", "last", "byteorder"]),
    (velmodsp.Resampler.set_rate, ["self", "in_rate", "out_rate"]),
])
def test_help_shows_the_real_parameters(call, names):
    assert list(inspect.signature(call).parameters) == names
    assert "handle" not in str(inspect.signature(call))
