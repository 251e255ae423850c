"""velmo-resample on generated files: header, length, alignment and content."""

import os
import re
import unittest

import numpy as np
import soundfile as sf

from cli_support import (LIBRARY, Library, ToolTestCase, dominant_frequency, exact_length,
                         fit_sine, read_words, tone, write)


class LengthAndHeaderTest(ToolTestCase):
    """N frames at A Hz become round(N*B/A) frames at B Hz, whatever the
    ratio, the length (shorter than the filter, across block boundaries,
    half-way cases) and the quality."""

    CASES = [
        # in rate, frames, channels, arguments, (num, den) of the ratio, out rate
        (44100, 132300, 2, ["-r", "48000"], (147, 160), 48000),
        (48000, 1001, 1, ["-r", "44100"], (160, 147), 44100),
        (48000, 1001, 1, ["-r", "24000"], (2, 1), 24000),  # 500.5 rounds up
        (48000, 1003, 1, ["-r", "32k"], (3, 2), 32000),  # 668.67
        (8000, 1, 1, ["-r", "44.1k"], (80, 441), 44100),
        (22050, 50, 3, ["-q", "10", "-r", "96000"], (147, 640), 96000),
        (44100, 9000, 1, ["-r", "44100"], (1, 1), 44100),
        (96000, 20011, 2, ["-q", "0", "-r", "8000"], (12, 1), 8000),
        (11025, 1001, 1, ["-r", "2822400"], (1, 256), 2822400),
        (44100, 88200, 2, ["--ratio", "147/160"], (147, 160), 48000),
        (48000, 96000, 1, ["--ratio", "1001/1000", "-r", "48000"], (1001, 1000), 48000),
        (48000, 48000, 1, ["--ratio", "4000000001/4000000003", "-r", "48000"],
         (4000000001, 4000000003), 48000),
        # 48000 * 5/7 = 34285.71: the header's rate is rounded to the nearest.
        (48000, 4800, 1, ["--ratio", "7/5"], (7, 5), 34286),
        (44100, 1000, 1, ["--ratio", "3/1"], (3, 1), 14700),
    ]

    def test_lengths_rates_and_channels(self):
        for rate, frames, channels, args, (num, den), out_rate in self.CASES:
            with self.subTest(rate=rate, frames=frames, args=args):
                data = np.random.default_rng(frames).uniform(-0.4, 0.4, (frames, channels))
                write(self.path("in.wav"), data, rate)
                self.convert("--force", *args, "in.wav", "out.wav")
                info = sf.info(self.path("out.wav"))
                self.assertEqual(info.format, "WAV")
                self.assertEqual(info.subtype, "PCM_16")
                self.assertEqual(info.samplerate, out_rate)
                self.assertEqual(info.channels, channels)
                self.assertEqual(info.frames, exact_length(frames, num, den))

    def test_empty_input_gives_empty_output_or_a_refusal(self):
        # An empty result is a file the converter reads back, with no frames
        # (FLAC's, Vorbis's and MPEG's encoders write their headers with the
        # first frames: they are made to write them), or a refusal that says
        # why: an Opus stream without audio does not read back.
        write(self.path("in.wav"), np.zeros((0, 2)), 44100)
        for ext in ("wav", "flac", "ogg", "aiff", "caf", "au", "opus", "mp3"):
            with self.subTest(ext=ext):
                out = "out." + ext
                result = self.convert("-r", "48000", "in.wav", out, expect_ok=False)
                if ext == "opus":
                    self.assertEqual(result.returncode, 1)
                    self.assertRegex(result.stderr.decode(),
                                     r"^velmo-resample: the input holds no audio, and an empty "
                                     r"OGG file does not read back \([^)]*\); choose a "
                                     r"container that can be empty, such as WAV or FLAC\n$")
                    self.assertFalse([n for n in self.listing() if out in n])
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"0 frames at 44100 Hz -> 0 frames at 48000 Hz", result.stderr)
                back = self.convert("-f", "s16", "-r", "44100", out, "back.wav")
                self.assertIn(b"0 frames at 48000 Hz -> 0 frames", back.stderr)
                self.assertEqual(sf.info(self.path("back.wav")).frames, 0)
                os.remove(self.path("back.wav"))

    def test_truncated_file_converts_what_is_there(self):
        # A header that announces more samples than the file holds.
        data = tone(10000, 44100, 440)
        write(self.path("full.wav"), data, 44100)
        with open(self.path("full.wav"), "rb") as f:
            raw = f.read()
        with open(self.path("cut.wav"), "wb") as f:
            f.write(raw[: 44 + 2 * 6000])
        self.assertEqual(self.convert("-r", "48000", "cut.wav", "out.wav",
                                      expect_ok=False).returncode, 3)
        self.assertEqual(sf.info(self.path("out.wav")).frames, exact_length(6000, 147, 160))


class ExactStreamTest(ToolTestCase):
    """The tool's output is, word for word, the library's stream for the
    whole input with the leading delay skipped and the tail drained, cut at
    the exact length: the block loop loses, repeats and reorders nothing."""

    def setUp(self):
        super().setUp()
        if not LIBRARY:
            self.skipTest("the tool's library does not load here (a cross build)")
        self.lib = Library()

    def test_16bit_input_through_the_16bit_entry(self):
        frames = 3 * 4096 + 123
        data = np.random.default_rng(5).integers(-20000, 20000, (frames, 2), dtype=np.int16)
        write(self.path("in.wav"), data, 44100)
        for quality, rate, num, den in [(8, 48000, 147, 160), (3, 16000, 441, 160)]:
            with self.subTest(quality=quality, rate=rate):
                self.convert("--force", "-q", quality, "-r", rate, "in.wav", "out.wav")
                expected = self.lib.stream(data, num, den, quality,
                                           exact_length(frames, num, den))
                np.testing.assert_array_equal(read_words(self.path("out.wav")), expected)

    def test_many_channels_in_smaller_blocks(self):
        # 40 channels are read in blocks of 1638 frames.
        frames = 5000
        data = np.random.default_rng(8).integers(-20000, 20000, (frames, 40), dtype=np.int16)
        write(self.path("in.wav"), data, 48000)
        self.convert("-q", "4", "-r", "44100", "in.wav", "out.wav")
        expected = self.lib.stream(data, 160, 147, 4, exact_length(frames, 160, 147))
        np.testing.assert_array_equal(read_words(self.path("out.wav")), expected)

    def test_no_trim_keeps_the_delay_in_the_same_stream(self):
        frames = 5000
        data = np.random.default_rng(6).integers(-9000, 9000, (frames, 1), dtype=np.int16)
        write(self.path("in.wav"), data, 24000)
        self.convert("--no-trim", "-r", "48000", "in.wav", "out.wav")
        delay = 2 * self.lib.input_latency(1, 2, 8)
        expected = self.lib.stream(data, 1, 2, 8, 2 * frames + delay, trim=False)
        np.testing.assert_array_equal(read_words(self.path("out.wav")), expected)

    def test_24bit_input_through_the_float_entry(self):
        frames = 2 * 4096 + 77
        values = np.random.default_rng(7).integers(-(1 << 23), 1 << 23, (frames, 3))
        write(self.path("in.wav"), (values << 8).astype(np.int32), 48000, subtype="PCM_24")
        self.convert("-r", "44100", "in.wav", "out.wav")
        self.assertEqual(sf.info(self.path("out.wav")).subtype, "PCM_24")
        # The tool rounds the input to the 16-bit scale, half-way to even.
        scaled = np.rint(values / 256.0).clip(-32768, 32767).astype(np.float32)
        expected = self.lib.stream(scaled, 160, 147, 8, exact_length(frames, 160, 147))
        got, _ = sf.read(self.path("out.wav"), dtype="int32", always_2d=True)
        self.assertTrue(np.all(got % (1 << 16) == 0), "24-bit output off the 16-bit grid")
        np.testing.assert_array_equal(got >> 16, expected.astype(np.int32))


class AlignmentTest(ToolTestCase):
    """Time alignment: an impulse lands where its time falls at the new
    rate, and a sine keeps its phase."""

    IMPULSES = [
        # in rate, out rate, quality, impulse position, subtype
        (44100, 48000, 8, 29400, "PCM_16"),
        (44100, 48000, 8, 88200 - 147, "PCM_16"),  # 160 frames before the end: the tail
        (48000, 44100, 8, 32000, "PCM_16"),
        (24000, 48000, 5, 12345, "PCM_16"),
        (48000, 8000, 10, 48000, "PCM_16"),
        (44100, 48000, 0, 14700, "PCM_16"),
        (44100, 48000, 8, 29400, "FLOAT"),
        (96000, 44100, 4, 32000, "PCM_24"),
    ]

    def test_impulse_lands_on_its_time(self):
        for rate, out_rate, quality, at, subtype in self.IMPULSES:
            with self.subTest(rate=rate, out_rate=out_rate, quality=quality, subtype=subtype):
                data = np.zeros(2 * rate)
                data[at] = 0.5
                write(self.path("in.wav"), data, rate, subtype=subtype)
                self.convert("--force", "-q", quality, "-r", out_rate, "in.wav", "out.wav")
                out = read_words(self.path("out.wav"))[:, 0].astype(int)
                expected_at = at * out_rate // rate
                self.assertEqual(at * out_rate % rate, 0)
                self.assertEqual(int(np.argmax(np.abs(out))), expected_at)
                # The response around it is symmetric: no sub-sample shift.
                around = 64
                left = out[expected_at - around : expected_at][::-1]
                right = out[expected_at + 1 : expected_at + around + 1]
                self.assertLessEqual(int(np.max(np.abs(left - right))), 1)

    SINES = [
        # in rate, out rate arguments, quality, out frames per in frame (den/num)
        (44100, ["-r", "48000"], 8, (147, 160)),
        (48000, ["-r", "44100"], 8, (160, 147)),
        (44100, ["-r", "96000"], 10, (147, 320)),
        (96000, ["-r", "22050"], 6, (640, 147)),
        (44100, ["-r", "48000"], 0, (147, 160)),
        (48000, ["--ratio", "4000000001/4000000003", "-r", "48000"], 8,
         (4000000001, 4000000003)),
    ]

    def test_sine_keeps_phase_and_frequency(self):
        freq, phase = 997.0, 0.3
        for rate, args, quality, (num, den) in self.SINES:
            with self.subTest(rate=rate, args=args, quality=quality):
                write(self.path("in.wav"), tone(2 * rate, rate, freq, 0.5, phase), rate)
                self.convert("--force", "-q", quality, *args, "in.wav", "out.wav")
                out, out_rate = sf.read(self.path("out.wav"))
                # Time base of the output: `den` output frames per `num` input frames.
                effective = rate * den / num
                edge = 1000
                middle = out[edge:-edge]
                start_phase = phase + 2 * np.pi * freq * edge / effective
                amplitude, got_phase = fit_sine(middle, effective, freq)
                shift = (got_phase - start_phase + np.pi) % (2 * np.pi) - np.pi
                # In output samples; one sample would be 0.13 rad here.
                delay = shift / (2 * np.pi * freq / effective)
                self.assertLess(abs(delay), 0.01)
                self.assertAlmostEqual(amplitude, 0.5, delta=0.01)
                ideal = tone(len(middle), effective, freq, amplitude, got_phase)
                residual = np.sqrt(np.mean((middle - ideal) ** 2)) / (0.5 / np.sqrt(2))
                self.assertLess(20 * np.log10(residual), -55 if quality else -45)
                self.assertAlmostEqual(dominant_frequency(middle, out_rate),
                                       freq * out_rate / effective, delta=0.5)

    def test_no_trim_keeps_the_leading_delay(self):
        # 24000 to 48000 Hz at quality 8: 160 taps, a delay of 80 input
        # frames, that is 160 output frames.
        data = np.zeros(24000)
        data[6000] = 0.5
        write(self.path("in.wav"), data, 24000)
        result = self.convert("--no-trim", "-r", "48000", "in.wav", "out.wav")
        out = read_words(self.path("out.wav"))[:, 0]
        self.assertEqual(len(out), 48000 + 160)
        self.assertEqual(int(np.argmax(np.abs(out))), 12000 + 160)
        self.assertTrue(np.all(out[:100] == 0))
        self.assertIn(b"filter delay of 160 frames kept", result.stderr)


class ContentTest(ToolTestCase):

    def test_silence_stays_silence(self):
        for subtype in ["PCM_16", "PCM_24", "FLOAT"]:
            with self.subTest(subtype=subtype):
                write(self.path("in.wav"), np.zeros((30000, 2)), 44100, subtype=subtype)
                self.convert("--force", "-r", "48000", "in.wav", "out.wav")
                out, _ = sf.read(self.path("out.wav"), always_2d=True)
                self.assertEqual(out.shape, (exact_length(30000, 147, 160), 2))
                self.assertFalse(np.any(out))

    def test_channels_stay_separate(self):
        # Each channel of the output is what that channel gives on its own.
        frames = 44100
        channels = [tone(frames, 44100, 1000), tone(frames, 44100, 3000, 0.25), np.zeros(frames)]
        write(self.path("in.wav"), np.stack(channels, 1), 44100)
        self.convert("-r", "48000", "in.wav", "out.wav")
        out = read_words(self.path("out.wav"))
        for c, signal in enumerate(channels):
            write(self.path("one.wav"), signal, 44100)
            self.convert("--force", "-r", "48000", "one.wav", "one_out.wav")
            np.testing.assert_array_equal(out[:, c], read_words(self.path("one_out.wav"))[:, 0])
        self.assertFalse(np.any(out[:, 2]))
        self.assertAlmostEqual(dominant_frequency(out[:, 0], 48000), 1000, delta=0.5)
        self.assertAlmostEqual(dominant_frequency(out[:, 1], 48000), 3000, delta=0.5)

    def test_each_of_six_channels_keeps_its_own_impulse(self):
        data = np.zeros((48000, 6))
        for c in range(6):
            data[(c + 1) * 6000, c] = 0.5
        write(self.path("in.wav"), data, 48000)
        self.convert("-r", "16000", "in.wav", "out.wav")
        out = read_words(self.path("out.wav"))
        for c in range(6):
            self.assertEqual(int(np.argmax(np.abs(out[:, c]))), (c + 1) * 2000)

    def test_clipped_samples_are_counted(self):
        cases = [
            # input file, subtype, expect clipping
            (tone(20000, 44100, 500, 1.5), "FLOAT", True),  # beyond full scale
            (np.sign(tone(20000, 44100, 500, 1.0)) * 0.99997, "PCM_16", True),  # overshoot
            (tone(20000, 44100, 500, 0.5), "PCM_16", False),
            (tone(20000, 44100, 500, 0.5), "FLOAT", False),
        ]
        for data, subtype, clips in cases:
            with self.subTest(subtype=subtype, clips=clips):
                write(self.path("in.wav"), data, 44100, subtype=subtype)
                result = self.convert("--force", "-r", "48000", "in.wav", "out.wav")
                found = re.search(rb"(\d+) samples? clipped", result.stderr)
                if clips:
                    self.assertIsNotNone(found, result.stderr)
                    out, _ = sf.read(self.path("out.wav"))
                    self.assertLessEqual(np.max(out), 32767 / 32768)
                    self.assertGreater(int(found.group(1)), 0)
                else:
                    self.assertIsNone(found, result.stderr)

    def test_float_input_beyond_full_scale_counts_every_limited_sample(self):
        data = np.zeros(10000, dtype=np.float32)
        data[1000:1010] = 2.0
        data[5000:5003] = -3.0
        write(self.path("in.wav"), data, 48000, subtype="FLOAT")
        result = self.convert("-r", "48000", "in.wav", "out.wav")
        found = re.search(rb"(\d+) samples? clipped", result.stderr)
        # 13 limited on the way in, and the plateau at full scale on the way out.
        self.assertGreaterEqual(int(found.group(1)), 13)


class FormatTest(ToolTestCase):
    """Containers and sample formats of the output."""

    def test_sample_formats_hold_the_same_words(self):
        write(self.path("in.wav"), tone(20000, 44100, 700, 0.7), 44100)
        self.convert("-r", "48000", "in.wav", "s16.wav")
        reference = read_words(self.path("s16.wav"))[:, 0].astype(np.int64)
        for fmt, subtype, scale, dtype in [
            ("s24", "PCM_24", 1 << 16, "int32"),
            ("s32", "PCM_32", 1 << 16, "int32"),
            ("float", "FLOAT", 1 / 32768, "float32"),
            ("double", "DOUBLE", 1 / 32768, "float64"),
            ("s16", "PCM_16", 1, "int16"),
        ]:
            with self.subTest(fmt=fmt):
                self.convert("--force", "-f", fmt, "-r", "48000", "in.wav", "out.wav")
                self.assertEqual(sf.info(self.path("out.wav")).subtype, subtype)
                got, _ = sf.read(self.path("out.wav"), dtype=dtype)
                np.testing.assert_array_equal(got, (reference * scale).astype(dtype))
        self.convert("--force", "-f", "u8", "-r", "48000", "in.wav", "out.wav")
        self.assertEqual(sf.info(self.path("out.wav")).subtype, "PCM_U8")
        got = read_words(self.path("out.wav"))[:, 0].astype(np.int64)
        np.testing.assert_array_equal(got, (reference >> 8) << 8)

    def test_container_follows_the_input_or_the_extension(self):
        data = tone(12000, 44100, 440)
        write(self.path("in.aiff"), data, 44100, subtype="PCM_24")
        write(self.path("in.wav"), data, 44100)
        write(self.path("in.mp3"), data, 44100, subtype="MPEG_LAYER_III", fmt="MP3")
        cases = [
            ("in.aiff", "out.dat", "AIFF", "PCM_24"),
            ("in.aiff", "out.wav", "WAV", "PCM_24"),
            ("in.wav", "out.flac", "FLAC", "PCM_16"),
            ("in.wav", "out.au", "AU", "PCM_16"),
            ("in.wav", "out.ogg", "OGG", "VORBIS"),
            ("in.mp3", "out.mp3", "MP3", "MPEG_LAYER_III"),
            ("in.mp3", "from_mp3.wav", "WAV", "PCM_24"),
        ]
        for src, dst, container, subtype in cases:
            with self.subTest(src=src, dst=dst):
                self.convert("-r", "48000", src, dst)
                info = sf.info(self.path(dst))
                self.assertEqual((info.format, info.subtype), (container, subtype))
                self.assertEqual(info.samplerate, 48000)
                out, _ = sf.read(self.path(dst))
                self.assertAlmostEqual(dominant_frequency(out, 48000), 440, delta=0.5)
        # Lossless containers carry the same words.
        np.testing.assert_array_equal(read_words(self.path("out.flac")),
                                      read_words(self.path("out.au")))
        self.assertEqual(sf.info(self.path("out.flac")).frames, exact_length(12000, 147, 160))

    def test_raw_output_is_little_endian_words(self):
        write(self.path("in.wav"), tone(5000, 44100, 440), 44100)
        self.convert("-r", "48000", "in.wav", "out.wav")
        self.convert("-r", "48000", "in.wav", "out.raw")
        with open(self.path("out.raw"), "rb") as f:
            raw = np.frombuffer(f.read(), dtype="<i2")
        np.testing.assert_array_equal(raw, read_words(self.path("out.wav"))[:, 0])

    def test_8bit_input(self):
        write(self.path("in.wav"), tone(8000, 8000, 300, 0.5), 8000, subtype="PCM_U8")
        self.convert("-r", "16000", "in.wav", "out.wav")
        info = sf.info(self.path("out.wav"))
        self.assertEqual((info.subtype, info.frames), ("PCM_U8", 16000))
        out, _ = sf.read(self.path("out.wav"))
        self.assertAlmostEqual(dominant_frequency(out, 16000), 300, delta=0.5)

    def test_ratio_and_rate_pair_give_the_same_file(self):
        write(self.path("in.wav"), tone(30000, 44100, 1234), 44100)
        self.convert("-r", "48000", "in.wav", "a.wav")
        self.convert("--ratio", "147/160", "in.wav", "b.wav")
        self.convert("--ratio", "294/320", "-r", "48000", "in.wav", "c.wav")
        a = read_words(self.path("a.wav"))
        np.testing.assert_array_equal(a, read_words(self.path("b.wav")))
        np.testing.assert_array_equal(a, read_words(self.path("c.wav")))
        self.assertEqual(sf.info(self.path("b.wav")).samplerate, 48000)


if __name__ == "__main__":
    unittest.main()
