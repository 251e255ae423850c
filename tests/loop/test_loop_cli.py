"""velmo-loop as a user runs it, on the simulated devices (sim_pcm.c).

VELMO_LOOP is the program (under the emulator in a cross build) and HOME
holds the devices' configuration.  The devices' time is virtual, so a
minute of the loop takes a fraction of a second, and what the program
reports is the same on every machine; the stop signal comes from the
devices themselves at a chosen time (STOP=T:TERM), as a user's would.
"""

import os
import pty
import re
import select
import subprocess
import unittest

LOOP = os.environ.get("VELMO_LOOP", "velmo-loop")
USAGE, FAILURE = 2, 1
SECOND = re.compile(r"^velmo-loop: (\d+) s: drift ([-+]\d+\.\d) ppm, fill (\d+) \((\d+)\.\.(\d+)\) "
                    r"of (\d+) frames, underruns (\d+), overruns (\d+)$")
SUMMARY = re.compile(r"^velmo-loop: stopped after (\d+) s: drift ([-+]\d+\.\d) ppm, "
                     r"underruns (\d+), overruns (\d+)$")


def device(kind, **fields):
    args = ",".join(f'{k}="{v}"' if isinstance(v, str) else f"{k}={v}"
                    for k, v in fields.items())
    return f"sim_{kind}:{args}" if args else f"sim_{kind}"


def run(*args, timeout=300):
    return subprocess.run([LOOP, *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout)


def seconds(stderr):
    """The report's lines per second, as tuples of numbers."""
    found = []
    for line in stderr.splitlines():
        m = SECOND.match(line)
        if m:
            n, drift, fill, low, high, target, under, over = m.groups()
            found.append((int(n), float(drift), int(fill), int(low), int(high), int(target),
                          int(under), int(over)))
    return found


class UsageTest(unittest.TestCase):
    def test_bad_command_lines(self):
        cases = [
            ([], r"no capture device"),
            (["-C", "a"], r"no playback device"),
            (["-P", "b"], r"no capture device"),
            (["-C", "a", "-P", "b", "-q", "11"], r"invalid quality '11'"),
            (["-C", "a", "-P", "b", "-c", "0"], r"invalid channel count '0'"),
            (["-C", "a", "-P", "b", "-c", "33"], r"invalid channel count '33'"),
            (["-C", "a", "-P", "b", "-r", "999"], r"invalid rate '999'"),
            (["-C", "a", "-P", "b", "-r", "48000:x"], r"invalid rate 'x'"),
            (["-C", "a", "-P", "b", "-r", "44.1k"], r"invalid rate '44.1k'"),
            (["-C", "a", "-P", "b", "--latency", "0"], r"invalid latency '0'"),
            (["-C", "a", "-P", "b", "--latency", "fast"], r"invalid latency 'fast'"),
            (["-C", "a", "-P", "b", "--period", "8"], r"invalid period '8'"),
            (["-C", "a", "-P", "b", "--period"], r"option --period needs a value"),
            (["-C", "a", "-P", "b", "-v=1"], r"option -v takes no value"),
            (["-C", "a", "-P", "b", "--verbose=1"], r"option --verbose takes no value"),
            (["-C", "a", "-P", "b", "--loud"], r"unknown option '--loud'"),
            (["-C", "a", "-P", "b", "extra"], r"unexpected argument 'extra'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, USAGE, r.stderr)
                self.assertEqual(r.stdout, "")
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertRegex(lines[0], r"^velmo-loop: " + message)

    def test_help_and_version(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("Usage: velmo-loop -C CAPTURE_PCM -P PLAYBACK_PCM", r.stdout)
        r = run("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, r"^velmo-loop \d+\.\d+\.\d+ \(libvelmodsp, alsa-lib \d")

    def test_latency_below_three_periods(self):
        r = run("-C", device("capture"), "-P", device("playback"), "--latency", "10")
        self.assertEqual(r.returncode, USAGE, r.stderr)
        self.assertRegex(r.stderr, r"latency 10\.0 ms is below 16\.7 ms, three periods of these "
                         r"devices and the filter's delay")


class RunTest(unittest.TestCase):
    def test_reports_every_second_and_stops_on_sigterm(self):
        r = run("-v", "-C", device("capture", DRIFT="0:150", JITTER=0.3, STOP="25:TERM"),
                "-P", device("playback", JITTER=0.3))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stderr.splitlines()
        self.assertRegex(lines[0], r"^velmo-loop: 'sim_capture:.*' \(capture 48000 Hz, periods of "
                         r"256, buffer \d+\) -> 'sim_playback:.*' \(playback 48000 Hz, periods of "
                         r"256, buffer \d+\), 2 channels, quality 4, target 1024 frames \(21\.3 ms\)$")
        per_second = seconds(r.stderr)
        # Every second in order up to the signal, and perhaps a few after it.
        self.assertGreaterEqual(len(per_second), 24)
        self.assertEqual([s[0] for s in per_second], list(range(1, len(per_second) + 1)))
        for n, drift, fill, low, high, target, under, over in per_second[19:]:
            self.assertAlmostEqual(drift, 150, delta=2)
            self.assertLessEqual(abs(fill - target), 8)
            self.assertEqual((under, over), (0, 0))
        m = SUMMARY.match(lines[-1])
        self.assertIsNotNone(m, lines[-1])
        self.assertEqual(int(m.group(1)), len(per_second))
        self.assertAlmostEqual(float(m.group(2)), 150, delta=2)

    def test_sigint_stops_it_too(self):
        r = run("-C", device("capture", STOP="5:INT"), "-P", device("playback"))
        self.assertEqual(r.returncode, 0, r.stderr)
        # Not a terminal and no -v: the summary only.
        lines = r.stderr.splitlines()
        self.assertEqual(len(lines), 1, r.stderr)
        self.assertRegex(lines[0], SUMMARY)

    def test_each_device_at_its_own_rate(self):
        # The playback device has 44.1 kHz only: asked for 48 kHz, it runs
        # at its own rate, and the loop converts to it.
        r = run("-v", "-r", "48000", "-c", "1", "-q", "8",
                "-C", device("capture", DRIFT="0:-80", STOP="20:TERM"),
                "-P", device("playback", RATE=44100, DRIFT="0:40"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stderr.splitlines()[0], r"\(capture 48000 Hz, .*\(playback 44100 Hz, "
                         r".*\), 1 channels, quality 8, target 1024 frames")
        last = seconds(r.stderr)[-1]
        # The capture clock slow by 80 ppm against a playback clock fast by
        # 40: the capture side runs 120 ppm slow.
        self.assertAlmostEqual(last[1], -120, delta=3)

    def test_xruns_are_recovered_and_counted(self):
        # The program is held up for 200 ms at 10 s: the capture buffer
        # overflows and the playback buffer runs dry, once each.
        r = run("-v", "-C", device("capture", DRIFT="0:60", STALL="10:200", STOP="25:TERM"),
                "-P", device("playback"))
        self.assertEqual(r.returncode, 0, r.stderr)
        per_second = seconds(r.stderr)
        self.assertEqual(per_second[5][6:], (0, 0))
        self.assertEqual(per_second[-1][6:], (1, 1))
        # Back at the target at once, and on it to the end.
        for n, drift, fill, low, high, target, under, over in per_second[12:]:
            self.assertLessEqual(abs(fill - target), 8, per_second)
            self.assertAlmostEqual(drift, 60, delta=5)
        self.assertRegex(r.stderr.splitlines()[-1], r"underruns 1, overruns 1$")

    def test_a_device_that_fails_ends_it(self):
        r = run("-C", "velmo_no_such_device", "-P", device("playback"))
        self.assertEqual(r.returncode, FAILURE)
        self.assertRegex(r.stderr, r"(?m)^velmo-loop: capture device 'velmo_no_such_device': "
                         r"cannot open: ")
        # The devices fail for good after their horizon.
        r = run("-C", device("capture", HORIZON=5), "-P", device("playback"))
        self.assertEqual(r.returncode, FAILURE, r.stderr)
        self.assertRegex(r.stderr.splitlines()[-1], r"^velmo-loop: (capture|playback) device "
                         r"'sim_\w+:HORIZON=5': \w+: ")

    def test_on_a_terminal_one_line_is_rewritten(self):
        controller, terminal = pty.openpty()
        try:
            p = subprocess.Popen([LOOP, "-C", device("capture", STOP="20:TERM"),
                                  "-P", device("playback")], stderr=terminal,
                                 stdout=subprocess.DEVNULL)
            os.close(terminal)
            seen = b""
            while True:
                ready, _, _ = select.select([controller], [], [], 300)
                if not ready:
                    break
                try:
                    chunk = os.read(controller, 65536)
                except OSError:  # the program closed the terminal
                    break
                if not chunk:
                    break
                seen += chunk
            self.assertEqual(p.wait(timeout=300), 0)
        finally:
            os.close(controller)
        text = seen.decode()
        self.assertRegex(text, r"\rvelmo-loop: 1 s: drift ")
        self.assertRegex(text, r"\rvelmo-loop: 1\d s: drift .*\x1b\[K")
        self.assertRegex(text, r"\x1b\[K\r?\nvelmo-loop: stopped after \d+ s: ")


if __name__ == "__main__":
    unittest.main()
