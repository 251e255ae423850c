"""velmo-resample in pipelines, and what it tells the user."""

import io
import os
import pty
import re
import subprocess
import threading
import time
import unittest

import numpy as np
import soundfile as sf

from cli_support import (TOOL, ToolTestCase, exact_length, read_bytes, read_words, run_tool,
                         tone, write)


TRUNCATED = 3


class PipeTest(ToolTestCase):
    """"-" reads standard input and writes standard output; the result is
    the same as with files."""

    def setUp(self):
        super().setUp()
        self.data = np.stack([tone(20000, 44100, 440), tone(20000, 44100, 660, 0.3)], 1)
        write(self.path("in.wav"), self.data, 44100)
        self.convert("-r", "48000", "in.wav", "file.wav")
        self.expected = read_words(self.path("file.wav"))

    def pipe(self, *args, data):
        result = self.convert(*args, input_bytes=data)
        return result.stdout

    def test_wav_through_a_pipe(self):
        wav = read_bytes(self.path("in.wav"))
        out = self.pipe("-r", "48000", "-", "-", data=wav)
        info = sf.info(io.BytesIO(out))
        self.assertEqual((info.format, info.samplerate, info.channels), ("WAV", 48000, 2))
        # The streamed header announces the exact length.
        self.assertEqual(info.frames, exact_length(20000, 147, 160))
        np.testing.assert_array_equal(read_words(out), self.expected)

    def test_wav_stream_of_unknown_length(self):
        # A stream writer that does not know the length puts the largest
        # sizes in the header; the tool reads to the end and says the same.
        wav = bytearray(read_bytes(self.path("in.wav")))
        wav[4:8] = b"\xff\xff\xff\xff"
        data = wav.find(b"data")
        wav[data + 4 : data + 8] = b"\xff\xff\xff\xff"
        result = self.convert("-r", "8000", "-", "-", input_bytes=bytes(wav))
        self.assertEqual(result.stdout[4:8], b"\xff\xff\xff\xff")
        self.assertEqual(len(result.stdout), 44 + 4 * exact_length(20000, 441, 80))
        self.assertNotIn(b"warning", result.stderr)
        self.assertIn(b"20000 frames at 44100 Hz", result.stderr)

    def test_float_and_odd_sized_wav_through_a_pipe(self):
        # 20000 frames become 21769: an odd number of bytes of u8 and s24 data.
        frames = 20000
        self.assertEqual(exact_length(frames, 147, 160), 21769)
        for subtype, fmt in [("FLOAT", "float"), ("PCM_U8", "u8"), ("PCM_24", "s24")]:
            with self.subTest(subtype=subtype):
                write(self.path("odd.wav"), tone(frames, 44100, 440), 44100)
                out = self.pipe("-f", fmt, "-r", "48000", "-", "-",
                                data=read_bytes(self.path("odd.wav")))
                self.convert("--force", "-f", fmt, "-r", "48000", "odd.wav", "odd_out.wav")
                info = sf.info(io.BytesIO(out))
                self.assertEqual((info.subtype, info.frames),
                                 (subtype, exact_length(frames, 147, 160)))
                # RIFF pads the data to an even size.
                self.assertEqual(len(out) % 2, 0)
                np.testing.assert_array_equal(read_words(out), read_words(self.path("odd_out.wav")))

    def test_wav_cut_short_on_a_pipe_is_truncated(self):
        # head -c 100000 in.wav | velmo-resample -r 48000 - - > out.wav
        write(self.path("long.wav"), np.stack([tone(48000, 44100, 440)] * 2, 1), 44100)
        cut = read_bytes(self.path("long.wav"))[:100000]
        for args, code in [([], TRUNCATED), (["--accept-truncated"], 0)]:
            result = run_tool(*args, "-r", "48000", "-", "-", cwd=self.dir, input_bytes=cut)
            self.assertEqual(result.returncode, code, result.stderr)
            self.assertIn(b"standard input ends after 24989 frames; its header promises 48000",
                          result.stderr)
            self.assertEqual(len(read_words(result.stdout)), exact_length(24989, 147, 160))

    def test_file_cut_while_it_is_converted_is_truncated(self):
        # The converter writes to a pipe that the test reads only later: it
        # waits there, a few blocks into its input, while the input is cut
        # to half its length.
        frames = 48000 * 30
        write(self.path("long.wav"), np.stack([tone(frames, 48000, 440)] * 2, 1), 48000)
        proc = subprocess.Popen([TOOL, "--type", "raw", "-r", "96000", "long.wav", "-"],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        self.assertEqual(len(proc.stdout.read(4)), 4)  # it has begun
        os.truncate(self.path("long.wav"), 44 + 4 * (frames // 2))
        out = proc.stdout.read()
        err = proc.stderr.read()
        self.assertEqual(proc.wait(), TRUNCATED, err)
        self.assertIn(f"'long.wav' ends after {frames // 2} frames; its header promises "
                      f"{frames}".encode(), err)
        self.assertEqual(len(out) + 4, 4 * frames)

    def test_raw_through_a_pipe(self):
        raw = self.expected_raw_input()
        out = self.pipe("--raw-in", "44100:2:s16", "-r", "48000", "-", "-", data=raw)
        words = np.frombuffer(out, dtype="<i2").reshape(-1, 2)
        np.testing.assert_array_equal(words, self.expected)

    def test_raw_stream_into_a_wav_file(self):
        self.convert("--raw-in", "44100:2:s16", "-r", "48000", "-", "out.wav",
                     input_bytes=self.expected_raw_input())
        info = sf.info(self.path("out.wav"))
        self.assertEqual((info.format, info.subtype), ("WAV", "PCM_16"))
        np.testing.assert_array_equal(read_words(self.path("out.wav")), self.expected)

    def test_raw_file_input(self):
        with open(self.path("in.raw"), "wb") as f:
            f.write(self.expected_raw_input())
        self.convert("--raw-in", "44100:2:s16", "-r", "48000", "in.raw", "out.wav")
        np.testing.assert_array_equal(read_words(self.path("out.wav")), self.expected)

    def test_standard_output_redirected_to_a_file(self):
        with open(self.path("redirected.wav"), "wb") as out:
            result = subprocess.run([TOOL, "-r", "48000", "in.wav", "-"], cwd=self.dir,
                                    stdout=out, stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr)
        np.testing.assert_array_equal(read_words(self.path("redirected.wav")), self.expected)

    def test_in_a_pipeline_of_two(self):
        first = subprocess.Popen([TOOL, "--quiet", "-r", "96000", "in.wav", "-"],
                                 cwd=self.dir, stdout=subprocess.PIPE)
        second = subprocess.run([TOOL, "--quiet", "-r", "48000", "-", "-"], cwd=self.dir,
                                stdin=first.stdout, stdout=subprocess.PIPE)
        first.stdout.close()
        self.assertEqual(first.wait(), 0)
        self.assertEqual(second.returncode, 0)
        info = sf.info(io.BytesIO(second.stdout))
        self.assertEqual((info.samplerate, info.frames),
                         (48000, exact_length(exact_length(20000, 147, 320), 2, 1)))

    def expected_raw_input(self):
        return read_words(self.path("in.wav")).astype("<i2").tobytes()


def with_data_size(wav, size):
    """The bytes of a WAV file whose data chunk claims `size` bytes."""
    wav = bytearray(wav)
    data = wav.find(b"data")
    wav[data + 4:data + 8] = size.to_bytes(4, "little")
    return bytes(wav)


def feed_fifo(path, data):
    """Writes `data` into the named pipe `path` from a thread, as a producer
    would; returns a function that waits for the thread, first releasing it
    if no reader ever opened the pipe."""
    thread = threading.Thread(target=lambda: open(path, "wb").write(data))
    thread.start()

    def join():
        if thread.is_alive():
            try:
                os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
            except OSError:
                pass
        thread.join()
    return join


class StreamBoundsTest(ToolTestCase):
    """A stream is converted no further than its bytes go, and a format that
    libsndfile reads from files only is refused on a pipe, in words that
    say so."""

    def run_streamed(self, way, data, *args, output="out.wav"):
        """Runs the tool with `args` on `data` through standard input
        ("pipe") or a named pipe ("fifo")."""
        if way == "pipe":
            return run_tool(*args, "-", output, cwd=self.dir, input_bytes=data, timeout=120)
        fifo = self.path("in.fifo")
        os.mkfifo(fifo)
        join = feed_fifo(fifo, data)
        try:
            return run_tool(*args, "in.fifo", output, cwd=self.dir, timeout=120)
        finally:
            join()
            os.remove(fifo)

    def test_header_promising_gigabytes_gives_what_the_bytes_hold(self):
        # Two kilobytes whose data chunk claims almost 4 GiB: libsndfile's
        # ADPCM and G.721 decoders would invent frames up to that length on
        # a stream.  Each way in gives what the same bytes give as a file.
        for subtype, channels, rate in [("MS_ADPCM", 2, 44100), ("G721_32", 1, 8000)]:
            write(self.path("small.wav"), np.zeros((2000, channels)), rate, subtype=subtype)
            data = with_data_size(read_bytes(self.path("small.wav")), 0xFFFF03FC)
            with open(self.path("hostile.wav"), "wb") as f:
                f.write(data)
            as_file = self.convert("--force", "--accept-truncated", "-r", "48000", "hostile.wav",
                                   "file.wav")
            promise = re.search(rb"ends after (\d+) frames; its header promises (\d+)",
                                as_file.stderr)
            self.assertIsNotNone(promise, as_file.stderr)
            self.assertGreater(int(promise.group(2)), 1 << 31)
            for way in ("pipe", "fifo"):
                with self.subTest(subtype=subtype, way=way):
                    result = self.run_streamed(way, data, "--force", "-r", "48000")
                    self.assertEqual(result.returncode, TRUNCATED, result.stderr)
                    self.assertIn(promise.group(0), result.stderr)
                    self.assertEqual(read_bytes(self.path("out.wav")),
                                     read_bytes(self.path("file.wav")))

    def test_formats_read_from_files_only_are_refused_on_a_pipe(self):
        # FLAC does not open on a pipe, CAF opens and gives nothing, RF64
        # gives its samples out of step, libsndfile's SDS reader never
        # returns at the end of a pipe; an ADPCM header beyond the first MiB
        # cannot be read again to bound its data.  Each converts as a file.
        big_junk = b"junk" + ((1 << 20) + 100).to_bytes(4, "little") + bytes((1 << 20) + 100)
        cases = [
            ("FLAC", "PCM_16", None, "FLAC"),
            ("CAF", "PCM_16", None, r"CAF format needs a file, not a pipe \(0 of its 2000 "
                                    r"frames came through\)"),
            ("RF64", "PCM_24", None, "RF64"),
            ("SDS", "PCM_16", None, "SDS"),
            ("WAV", "MS_ADPCM", big_junk, "its header does not end within its first 1 MiB, "
                                          "which Microsoft ADPCM data from a pipe needs"),
        ]
        for container, subtype, junk, message in cases:
            with self.subTest(container=container, subtype=subtype):
                name = self.path("in." + container.lower())
                write(name, tone(2000, 8000, 440), 8000, subtype=subtype, fmt=container)
                data = read_bytes(name)
                if junk:
                    data = data[:12] + junk + data[12:]
                    with open(name, "wb") as f:
                        f.write(data)
                self.convert("--force", "-r", "16000", name, "file.wav")
                result = self.run_streamed("pipe", data, "-r", "16000")
                self.assertEqual(result.returncode, 1, result.stderr)
                err = result.stderr.decode()
                self.assertRegex(err, r"^velmo-resample: cannot read standard input: [^\n]*\n$")
                if " " not in message:
                    message = f"the {message} format needs a file, not a pipe; convert it from a file"
                self.assertRegex(err, message)
                self.assertFalse(os.path.exists(self.path("out.wav")))


# The progress bar waits a tenth of a second before it first shows.  These
# tests never rely on the conversion taking that long: the input comes
# through a pipe in pieces, and until the bar has shown each piece follows a
# pause of the test's own, so the tool really is waiting on its input.
PAUSE = 0.25


def run_on_terminal(args, cwd, pieces=(), until=None):
    """Runs the tool with standard error on a pseudo-terminal, writing the
    `pieces` of bytes to its standard input one after the other, with a
    pause after each while `until` (a pattern) has not yet shown on the
    terminal; returns the exit code and everything it printed there."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([TOOL, *args], cwd=cwd,
                            stdin=subprocess.PIPE if pieces else subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    shown = []
    seen = threading.Event()

    def feed():
        for piece in pieces:
            proc.stdin.write(piece)
            proc.stdin.flush()
            if not seen.is_set():
                time.sleep(PAUSE)
        proc.stdin.close()

    feeder = threading.Thread(target=feed)
    if pieces:
        feeder.start()
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal closes with the tool
            break
        if not chunk:
            break
        shown.append(chunk)
        if until is not None and re.search(until, b"".join(shown)):
            seen.set()
    os.close(master)
    if pieces:
        feeder.join()
    return proc.wait(), b"".join(shown)


def pieces_of(data, count):
    """`data` cut into `count` pieces of about the same size."""
    size = -(-len(data) // count)
    return [data[i:i + size] for i in range(0, len(data), size)]


BAR = rb"\r *\d+% \[#*\.*\] +[\d.]+x real time, \d+:\d\d left"
TIME_DONE = rb"\r\d+:\d\d of audio, [\d.]+x real time"


class ReportTest(ToolTestCase):
    """Progress bar on a terminal only, and one summary line at the end."""

    def setUp(self):
        super().setUp()
        write(self.path("long.wav"), tone(44100 * 20, 44100, 440), 44100)
        write(self.path("short.wav"), tone(44100, 44100, 440), 44100)

    def test_progress_bar_on_a_terminal(self):
        # A WAV stream whose header gives the length: percent and time left.
        wav = read_bytes(self.path("long.wav"))
        code, text = run_on_terminal(["-q", "10", "-r", "96000", "-", "out.wav"], self.dir,
                                     pieces_of(wav, 40), until=BAR)
        self.assertEqual(code, 0, text)
        self.assertRegex(text, BAR)
        # The bar is cleared before the summary, which stands alone on its line.
        self.assertRegex(text, rb"\r\x1b\[Kvelmo-resample: 882000 frames at 44100 Hz -> "
                               rb"1920000 frames at 96000 Hz, 1 channel, quality 10, "
                               rb"[\d.]+ s, [\d.]+x real time\r\n$")

    def test_quiet_prints_nothing(self):
        wav = read_bytes(self.path("long.wav"))
        code, text = run_on_terminal(["--quiet", "-q", "10", "-r", "96000", "-", "out.wav"],
                                     self.dir, pieces_of(wav, 4))
        self.assertEqual((code, text), (0, b""))

    def test_summary_only_when_not_on_a_terminal(self):
        result = self.convert("-q", "10", "-r", "96000", "short.wav", "out.wav")
        self.assertEqual(result.stdout, b"")
        lines = result.stderr.split(b"\n")
        self.assertEqual(len(lines), 2, result.stderr)  # one line and its newline
        self.assertNotIn(b"\r", result.stderr)
        self.assertRegex(lines[0], rb"^velmo-resample: 44100 frames at 44100 Hz -> 96000 "
                                   rb"frames at 96000 Hz, 1 channel, quality 10, [\d.]+ s, "
                                   rb"[\d.]+x real time$")

    def test_input_shorter_than_its_header_is_truncated(self):
        # The header promises 88200 frames, the file holds 44094: converted
        # as far as it goes and kept, one warning line, and the status of a
        # truncated input, which --accept-truncated makes a success.
        write(self.path("full.wav"), tone(88200, 44100, 440), 44100)
        with open(self.path("cut.wav"), "wb") as f:
            f.write(read_bytes(self.path("full.wav"))[:44 + 2 * 44094])
        for args, code in [([], TRUNCATED), (["--quiet"], TRUNCATED),
                           (["--accept-truncated"], 0)]:
            with self.subTest(args=args):
                result = run_tool(*args, "--force", "-r", "48000", "cut.wav", "out.wav",
                                  cwd=self.dir)
                self.assertEqual(result.returncode, code, result.stderr)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(lines[0], "velmo-resample: warning: 'cut.wav' ends after 44094 "
                                           "frames; its header promises 88200")
                self.assertEqual(len(lines), 1 if "--quiet" in args else 2, result.stderr)
                self.assertEqual(sf.info(self.path("out.wav")).frames,
                                 exact_length(44094, 44100, 48000))

    def test_ogg_file_of_unknown_length_promises_nothing(self):
        # An Ogg file cut short has no length libsndfile can find: converted
        # as far as it goes, with no header promise to warn about.
        noise = np.random.default_rng(6).uniform(-0.3, 0.3, (88200, 2))
        write(self.path("whole.ogg"), noise, 44100, subtype="VORBIS", fmt="OGG")
        whole = read_bytes(self.path("whole.ogg"))
        with open(self.path("cut.ogg"), "wb") as f:
            f.write(whole[:len(whole) // 2])
        result = self.convert("-r", "48000", "cut.ogg", "out.wav")
        self.assertNotIn(b"warning", result.stderr)
        self.assertGreater(sf.info(self.path("out.wav")).frames, 0)

    def test_stream_of_unknown_length_shows_time_done(self):
        raw = read_words(self.path("long.wav")).astype("<i2").tobytes()
        code, text = run_on_terminal(["--raw-in", "44100:1:s16", "-q", "10", "-r", "96000",
                                      "-", "out.wav"], self.dir, pieces_of(raw, 40),
                                     until=TIME_DONE)
        self.assertEqual(code, 0, text)
        self.assertRegex(text, TIME_DONE)


class InformationTest(unittest.TestCase):

    def test_help_lists_options_and_every_quality_level(self):
        result = subprocess.run([TOOL, "--help"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0)
        for option in ["-r, --rate", "--ratio NUM/DEN", "-q, --quality 0..10", "-f, --format",
                       "--raw-in RATE:CHANNELS:FMT", "--no-trim", "--force", "--quiet",
                       "--version", "--help"]:
            self.assertIn(option, result.stdout)
        # Each level's line is the quality report's summary of it.
        summaries = os.path.join(os.path.dirname(__file__), "..", "..", "docs",
                                 "quality-levels.txt")
        with open(summaries) as f:
            text = f.read().splitlines()
        lines = [line.split(": ", 1) for line in text if line[:1].isdigit()]
        self.assertEqual([int(level) for level, _ in lines], list(range(11)))
        for level, summary in lines:
            self.assertIn(f"{int(level):>4}  {summary}\n", result.stdout)
        # Below them, the benchmark run their speeds are from.
        speeds = [line for line in text if line.startswith("Speeds: ")]
        self.assertEqual(len(speeds), 1)
        self.assertIn(speeds[0] + "\n", result.stdout)
        self.assertIn("default 8", result.stdout)
        self.assertEqual(result.stderr, "")

    def test_version(self):
        result = subprocess.run([TOOL, "--version"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^velmo-resample (\d+\.\d+\.\d+) \(libvelmodsp "
                                        r"(\d+\.\d+\.\d+), libsndfile-[\d.]+\)\n$")


if __name__ == "__main__":
    unittest.main()
