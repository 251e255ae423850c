"""The files the corpus module writes, one file at a time: the mode the umask
gives, and an empty result that reads back or a failure that says why, as
velmo-resample writes them."""

import os
import stat
import subprocess

import numpy as np
import pytest
import soundfile as sf

from conftest import TOOL
from velmodsp.corpus import convert_file


@pytest.fixture
def umask():
    """Sets the process's umask for a test, and puts the old one back."""
    saved = os.umask(0o022)
    yield os.umask
    os.umask(saved)


def test_output_mode_is_the_umasks(tmp_path, umask):
    sf.write(tmp_path / "in.wav", np.zeros((4410, 2)), 44100)
    for mask, mode in [(0o022, 0o644), (0o027, 0o640), (0o002, 0o664)]:
        umask(mask)
        out = tmp_path / f"out-{mask:03o}.wav"
        assert convert_file(str(tmp_path / "in.wav"), str(out), 48000).status == "converted"
        assert stat.S_IMODE(os.stat(out).st_mode) == mode


def reads_by_descriptor(path):
    with open(path, "rb") as f, sf.SoundFile(os.dup(f.fileno())) as audio:
        return audio.samplerate, audio.channels


@pytest.mark.parametrize("ext", ["wav", "flac", "ogg", "opus"])
def test_empty_input_gives_an_empty_file_or_a_reason(tmp_path, ext):
    sf.write(tmp_path / "in.wav", np.zeros((0, 2)), 44100)
    out = tmp_path / f"out.{ext}"
    result = convert_file(str(tmp_path / "in.wav"), str(out), 48000)
    if ext == "opus":
        assert result.status == "failed"
        assert result.reason.startswith("the input holds no audio, and an empty OGG file does "
                                        "not read back (")
        assert os.listdir(tmp_path) == ["in.wav"]
        return
    assert result.status == "converted" and result.frames_out == 0
    assert reads_by_descriptor(out) == (48000, 2)
    if TOOL and ext != "ogg":  # an Ogg stream has a serial number of its own
        # The converter's empty file of the same format, byte for byte.
        ref = tmp_path / f"ref.{ext}"
        subprocess.run([TOOL, "-r", "48000", str(tmp_path / "in.wav"), str(ref)], check=True,
                       capture_output=True, timeout=120)
        assert out.read_bytes() == ref.read_bytes()
