"""Memory follows the data, not the channel count: a (2, 480000) float32
array (the channels-first mistake, taken as 480000 channels of 2 frames)
once took 15 GB.  It is converted a group of channels at a time within the
bound below, in a process of its own whose peak resident memory is read
from the kernel."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import velmodsp
from conftest import under_address_sanitizer

# Peak growth allowed over the input, in MiB: the output (3.7 MiB here), the
# library's filter history of one group of channels (8 MiB at most) and the
# stream's blocks, with room to spare.
BOUND_MIB = 48

SCRIPT = textwrap.dedent("""
    import resource, sys
    import numpy as np
    import velmodsp

    def status(key):
        with open("/proc/self/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith(key))

    # A runaway conversion fails here instead of taking the machine.
    data = status("VmData:") * 1024
    resource.setrlimit(resource.RLIMIT_DATA, (data + (1 << 30), data + (1 << 30)))
    x = np.empty((2, 480000), np.float32)
    x[0], x[1] = 0.25, -0.5
    velmodsp.resample(x[:, :8], 48000, 44100)
    # From here the peak is this conversion's (writing 5 resets it).
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = status("VmRSS:")
    y = velmodsp.resample(x, 48000, 44100)
    print(status("VmHWM:") - before, y.shape)
""")


@pytest.mark.skipif(under_address_sanitizer(),
                    reason="the sanitizer's shadow and quarantine are not the module's memory")
def test_many_channels_of_few_frames_stay_within_the_bound():
    result = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, result.stderr
    grown_kib, shape = result.stdout.split(maxsplit=1)
    assert shape.strip() == "(2, 480000)"
    assert int(grown_kib) < BOUND_MIB * 1024, f"peak grew by {int(grown_kib) // 1024} MiB"


def test_channels_in_groups_are_the_channels_alone():
    x = np.random.default_rng(4).uniform(-0.5, 0.5, (3, 480000)).astype(np.float32)
    y = velmodsp.resample(x, 48000, 44100)
    assert y.shape == (3, 480000)
    for c in (0, 1, 123456, 479999):
        np.testing.assert_array_equal(y[:, c], velmodsp.resample(x[:, c], 48000, 44100))
