"""velmo-resample streams: memory stays small however long the input is."""

import os
import subprocess
import threading
import unittest

import numpy as np
import soundfile as sf

from cli_support import TOOL, ToolTestCase, exact_length

# Peak resident memory allowed, in KiB: the program with its libraries takes
# about 5 MiB; the inputs below are hundreds of times larger.  Under
# AddressSanitizer the same program starts at about 18 MiB (its runtime,
# shadow memory and instrumented code), a fixed cost the limit adds.
PEAK_RSS_LIMIT_KIB = (16 + (16 if os.environ.get("VELMO_SANITIZED") else 0)) * 1024


# The converter run under peak_rss, which writes the peak the kernel kept
# for wait4() to a file.
PEAK_RSS = os.environ.get("VELMO_PEAK_RSS", "peak_rss")


def run_measured(args, cwd, feed=None):
    """Runs the tool, optionally writing `feed()`'s chunks to its standard
    input, and returns (exit code, peak RSS in KiB, standard error).

    The peak is the kernel's for the whole run, however short it was: no
    sampling on a clock, which a fast machine would outrun."""
    report = os.path.join(cwd, "peak_rss.txt")
    proc = subprocess.Popen([PEAK_RSS, report, TOOL, *args], cwd=cwd,
                            stdin=subprocess.PIPE if feed else None,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    errors = []
    reader = threading.Thread(target=lambda: errors.append(proc.stderr.read()))
    reader.start()
    try:
        if feed:
            try:
                for chunk in feed():
                    proc.stdin.write(chunk)
            finally:
                proc.stdin.close()
    finally:
        code = proc.wait()
        reader.join()
        proc.stderr.close()
    with open(report) as f:
        peak = int(f.read())
    return code, peak, errors[0].decode()


class BoundedMemoryTest(ToolTestCase):

    def test_two_gigabyte_stream(self):
        # 2 GiB of stereo 16-bit noise at 48 kHz (about 3 hours) through a pipe.
        block = np.random.default_rng(3).integers(-8000, 8000, 1 << 19,
                                                  dtype=np.int16).astype("<i2").tobytes()
        chunks = (2 << 30) // len(block)

        def feed():
            for _ in range(chunks):
                yield block

        frames = chunks * len(block) // 4
        code, peak, err = run_measured(["--raw-in", "48000:2:s16", "-q", "0", "-r", "8000",
                                        "-", "-"], self.dir, feed=feed)
        self.assertEqual(code, 0, err)
        self.assertIn(f"{frames} frames at 48000 Hz -> {exact_length(frames, 6, 1)} frames", err)
        self.assertLess(peak, PEAK_RSS_LIMIT_KIB, f"peak RSS {peak} KiB")

    def test_long_file(self):
        # A WAV file of 40 minutes of stereo at 48 kHz (460 MB), written in blocks.
        path = self.path("long.wav")
        frames = 48000 * 60 * 40
        rng = np.random.default_rng(4)
        with sf.SoundFile(path, "w", 48000, 2, "PCM_16") as f:
            block = rng.integers(-8000, 8000, (1 << 18, 2), dtype=np.int16)
            for start in range(0, frames, len(block)):
                f.write(block[: min(len(block), frames - start)])
        self.assertGreater(os.path.getsize(path), 400e6)
        code, peak, err = run_measured(["-q", "0", "-r", "8000", "long.wav", "out.wav"],
                                       self.dir)
        self.assertEqual(code, 0, err)
        self.assertEqual(sf.info(self.path("out.wav")).frames, frames // 6)
        self.assertLess(peak, PEAK_RSS_LIMIT_KIB, f"peak RSS {peak} KiB")


if __name__ == "__main__":
    unittest.main()
