"""The batch form, velmo-resample -o OUTDIR INPUT...: a tree of mixed files
converted on several workers, bad files reported while the others go on,
existing outputs skipped, and an interrupted job that leaves only whole files.

The tests run as root on the CI machine, where a file of mode 000 is still
readable.  The mixed tree's entries that cannot be read are therefore a
dangling symbolic link and a named pipe, both named like audio files; a file
of mode 000 is tried apart, with the tool run as "nobody".
"""

import os
import pty
import re
import signal
import subprocess
import time
import unittest

import numpy as np
import soundfile as sf

from cli_support import (TOOL, HeldInput, ToolTestCase, exact_length, read_bytes, run_tool,
                         tone, write)

USAGE, FAILURE, TRUNCATED = 2, 1, 3

# Relative path, rate, channels, subtype: nested folders, three containers,
# both sample paths (16-bit words and floats).
GOOD_FILES = [
    ("top.wav", 44100, 2, "PCM_16"),
    ("songs/one.flac", 44100, 2, "PCM_24"),
    ("songs/two.wav", 48000, 1, "FLOAT"),
    ("songs/live/three.aiff", 22050, 2, "PCM_16"),
    ("songs/live/deeper/four.flac", 32000, 1, "PCM_16"),
]
BAD_FILES = {
    "songs/corrupt.wav": r"cannot read '[^']*songs/corrupt\.wav' as audio: ",
    "songs/live/gone.flac": r"cannot open input '[^']*songs/live/gone\.flac': "
                            r"No such file or directory",
    "pipe.wav": r"'[^']*pipe\.wav' is not a regular file",
}


# The job's progress line, with the time left once some work is done.
PROGRESS = r"\r[0-4]/4 files, [0-9:]+ of audio, [0-9.]+x real time, [0-9:]+ left"


def summary_re(converted, skipped, failed, more="", audio=r"[0-9:]+", clipped=None,
               truncated=0):
    """The summary line; its clipped count is any, or `clipped` (0: none),
    and `more` follows it."""
    clipping = r"(, [0-9]+ samples? clipped)?" if clipped is None else (
        rf", {clipped} samples? clipped" if clipped else "")
    cut = f"{truncated} truncated, " if truncated else ""
    return (rf"velmo-resample: {converted} converted, {cut}{skipped} skipped, {failed} failed; "
            rf"{audio} of audio in [0-9.]+ s, [0-9.]+x real time{clipping}{more}\n$")


def comparable_bytes(path):
    """A file's bytes, but for the clock time libsndfile stamps into the PEAK
    chunk of float WAV and AIFF files (after its size and version)."""
    data = read_bytes(path)
    peak = data.find(b"PEAK")
    return data if peak < 0 else data[:peak + 12] + bytes(4) + data[peak + 16:]


def tree(root):
    """Every file below `root`, as relative paths, hidden ones included."""
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(found)


class BatchTest(ToolTestCase):

    def make_tree(self, root="in", bad=True):
        for i, (rel, rate, channels, subtype) in enumerate(GOOD_FILES):
            path = self.path(os.path.join(root, rel))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            data = np.stack([tone(rate // 2, rate, 300 + 100 * i + 50 * c)
                             for c in range(channels)], 1)
            write(path, data, rate, subtype=subtype)
        with open(self.path(os.path.join(root, "songs/notes.txt")), "w") as f:
            f.write("not audio, and not converted\n")
        if bad:
            with open(self.path(os.path.join(root, "songs/corrupt.wav")), "wb") as f:
                f.write(b"RIFF\x24\x00\x00\x00WAVEfmt " + bytes(range(200)))
            os.symlink("missing.flac", self.path(os.path.join(root, "songs/live/gone.flac")))
            os.mkfifo(self.path(os.path.join(root, "pipe.wav")))

    def batch(self, *args, code=0):
        result = run_tool("-r", "16k", *args, cwd=self.dir)
        err = result.stderr.decode()
        self.assertEqual(result.returncode, code, err)
        return err

    def test_tree_is_mirrored_and_bad_files_are_reported(self):
        self.make_tree()
        err = self.batch("-R", "-j", "3", "-o", "out", "in", code=FAILURE)
        self.assertEqual(tree(self.path("out")), sorted(rel for rel, *_ in GOOD_FILES))
        lines = err.splitlines(keepends=True)
        self.assertRegex(lines[-1], summary_re(len(GOOD_FILES), 0, len(BAD_FILES)))
        self.assertEqual(len(lines), len(BAD_FILES) + 1, err)
        for rel, message in BAD_FILES.items():
            with self.subTest(bad=rel):
                self.assertEqual(len([ln for ln in lines if re.search(message, ln)]), 1, err)

        # Each output holds the bytes the single-file form writes.
        for rel, *_ in GOOD_FILES:
            with self.subTest(file=rel):
                single = self.path("single" + os.path.splitext(rel)[1])
                self.convert("--quiet", "-r", "16k", os.path.join("in", rel), single)
                self.assertEqual(comparable_bytes(self.path(os.path.join("out", rel))),
                                 comparable_bytes(single))
                os.remove(single)

    def test_file_without_read_permission(self):
        self.make_tree(bad=False)
        kwargs = self.other_user()
        os.chmod(self.path("in/songs/one.flac"), 0)
        result = run_tool("-r", "16k", "-R", "-o", "out", "in", cwd=self.dir, **kwargs)
        err = result.stderr.decode()
        self.assertEqual(result.returncode, FAILURE, err)
        self.assertRegex(err, r"^velmo-resample: cannot open input 'in/songs/one\.flac': "
                              r"Permission denied\n" + summary_re(len(GOOD_FILES) - 1, 0, 1))
        self.assertNotIn("songs/one.flac", tree(self.path("out")))

    def test_folders_files_and_type(self):
        self.make_tree(bad=False)
        # Without -R a folder gives its own files only; a file operand is named
        # by its base name; --type changes the container and the extension.
        self.batch("--quiet", "--type", "flac", "-o", "out", "in/songs", "in/songs/live/three.aiff")
        self.assertEqual(tree(self.path("out")), ["one.flac", "three.flac", "two.flac"])
        single = self.path("three.flac")
        self.convert("--quiet", "-r", "16k", "in/songs/live/three.aiff", single)
        self.assertEqual(read_bytes(self.path("out/three.flac")), read_bytes(single))

    def test_skip_and_resume(self):
        self.make_tree(bad=False)
        names = sorted(rel for rel, *_ in GOOD_FILES)
        self.batch("-R", "-o", "out", "in")
        first = {rel: os.stat(self.path(os.path.join("out", rel))) for rel in names}
        expected = read_bytes(self.path("out/songs/one.flac"))
        os.remove(self.path("out/songs/one.flac"))
        # What runs killed while writing one.flac and two.wav would leave:
        # only the file being written again has its stale temporary removed.
        stale = [".one.flac.velmo-Ab12Cd", ".two.wav.velmo-Ef34Gh"]
        for name in stale:
            open(self.path(os.path.join("out/songs", name)), "wb").close()

        err = self.batch("-R", "-o", "out", "in")
        self.assertRegex(err, "^" + summary_re(1, len(names) - 1, 0,
                                               ", 1 stale temporary file removed"))
        self.assertEqual(sorted(n for n in os.listdir(self.path("out/songs")) if n[0] == "."),
                         stale[1:])
        os.remove(self.path(os.path.join("out/songs", stale[1])))
        self.assertEqual(read_bytes(self.path("out/songs/one.flac")), expected)
        for rel in names:
            if rel != "songs/one.flac":
                self.assertEqual(os.stat(self.path(os.path.join("out", rel))).st_ino,
                                 first[rel].st_ino, rel + " was rewritten")

        err = self.batch("--force", "-R", "-o", "out", "in")
        self.assertRegex(err, "^" + summary_re(len(names), 0, 0))
        self.assertEqual(tree(self.path("out")), names)

    def test_output_folder_inside_the_input_tree(self):
        self.make_tree(bad=False)
        for _ in range(2):  # the second run must not take the outputs for inputs
            self.batch("--quiet", "-R", "-o", "in/out", "in")
        self.assertEqual(tree(self.path("in/out")), sorted(rel for rel, *_ in GOOD_FILES))

    def test_command_line_errors_write_nothing(self):
        self.make_tree(bad=False)
        os.makedirs(self.path("empty/inside"))
        os.makedirs(self.path("other/songs"))
        write(self.path("other/songs/one.flac"), np.zeros((100, 1)), 8000)
        write(self.path("in/songs/one.wav"), np.zeros((100, 1)), 8000)
        cases = [
            # arguments, exit code, message
            (["-R", "-o", "out", "in", "other"], USAGE,
             r"'in/songs/one\.flac' and 'other/songs/one\.flac' would both be written to "
             r"'out/songs/one\.flac'"),
            (["--type", "flac", "-o", "out", "in/songs"], USAGE,
             r"'in/songs/one\.flac' and 'in/songs/one\.wav' would both be written to "
             r"'out/one\.flac'"),
            (["-o", "out"], USAGE, r"no input files: expected -o OUTDIR INPUT"),
            (["-o", "out", "-"], USAGE, r"standard input cannot be one of the inputs"),
            (["-R", "in", "out.wav"], USAGE, r"-R walks folders given with -o OUTDIR"),
            (["-j", "2", "in/top.wav", "out.wav"], USAGE, r"-j applies to several files"),
            (["-j", "0", "-o", "out", "in"], USAGE, r"invalid job count '0'"),
            (["--type", "mp4", "-o", "out", "in"], USAGE, r"unknown container 'mp4' for --type"),
            (["-o", "in/top.wav", "in"], USAGE, r"output 'in/top\.wav' is not a folder"),
            (["-R", "-o", "out", "empty"], FAILURE, r"no audio file to convert in 'empty'$"),
            (["-o", "in", "in"], FAILURE, r"no audio file to convert in 'in' \(the output "
                                          r"folder itself is never searched\)"),
        ]
        before = tree(self.dir)
        for args, code, message in cases:
            with self.subTest(args=args):
                err = self.batch(*args, code=code)
                self.assertRegex(err, rf"^velmo-resample: [^\n]*{message}[^\n]*\n\Z")
                self.assertEqual(tree(self.dir), before)

    def test_files_failing_at_once_are_each_reported(self):
        # Eight workers, most of them failing to open their files at the same
        # moment: every failure has its line, and the summary follows.
        os.makedirs(self.path("many"))
        for i in range(24):
            with open(self.path(f"many/bad{i:02}.wav"), "wb") as f:
                f.write(b"RIFF\x24\x00\x00\x00WAVEfmt " + bytes(range(200)))
        for i in range(8):
            write(self.path(f"many/good{i}.wav"), tone(4410, 44100, 440), 44100)
        err = self.batch("-j", "8", "-o", "out", "many", code=FAILURE)
        failed = [line for line in err.splitlines() if re.search(r"many/bad\d\d\.wav", line)]
        self.assertEqual(len(failed), 24, err)
        self.assertRegex(err, summary_re(8, 0, 24))

    def test_summary_counts_clipping_and_converted_audio_only(self):
        # Two seconds beyond full scale, converted; a minute of FLAC cut in
        # half, which fails half-way once its first half has been counted.
        os.makedirs(self.path("in"))
        write(self.path("in/loud.wav"), tone(88200, 44100, 500, 1.5), 44100, subtype="FLOAT")
        write(self.path("whole.flac"), np.random.default_rng(2).uniform(-0.3, 0.3, 44100 * 60),
              44100)
        whole = read_bytes(self.path("whole.flac"))
        with open(self.path("in/cut.flac"), "wb") as f:
            f.write(whole[:len(whole) // 2])
        single = self.convert("-r", "16k", "in/loud.wav", "loud.wav").stderr.decode()
        clipped = int(re.search(r"(\d+) samples clipped", single).group(1))
        err = self.batch("-j", "1", "-o", "out", "in", code=FAILURE)
        lines = err.splitlines(keepends=True)
        self.assertRegex(lines[0], r"^velmo-resample: cannot read 'in/cut\.flac': ")
        self.assertRegex(lines[1], "^" + summary_re(1, 0, 1, audio="0:02", clipped=clipped))
        self.assertEqual(len(lines), 2, err)

    def test_truncated_input_is_counted_apart(self):
        self.make_tree(bad=False)
        # A WAV header promising 88200 frames over 44094 of them: converted
        # as far as it goes, kept, and counted as truncated.
        write(self.path("full.wav"), tone(88200, 44100, 440), 44100)
        with open(self.path("in/short.wav"), "wb") as f:
            f.write(read_bytes(self.path("full.wav"))[:44 + 2 * 44094])
        for args, code in [([], TRUNCATED), (["--accept-truncated"], 0)]:
            with self.subTest(args=args):
                err = self.batch(*args, "--force", "-o", "out", "in", code=code)
                lines = err.splitlines(keepends=True)
                self.assertEqual(lines[0], "velmo-resample: warning: 'in/short.wav' ends after "
                                           "44094 frames; its header promises 88200\n")
                self.assertRegex(lines[1], "^" + summary_re(1, 0, 0, truncated=1))
                self.assertEqual(len(lines), 2, err)
                self.assertEqual(sf.info(self.path("out/short.wav")).frames,
                                 exact_length(44094, 44100, 16000))
        # A failure outranks a truncation.
        with open(self.path("in/corrupt.wav"), "wb") as f:
            f.write(b"RIFF\x24\x00\x00\x00WAVEfmt " + bytes(range(200)))
        err = self.batch("--force", "-o", "out", "in", code=FAILURE)
        self.assertRegex(err, summary_re(1, 0, 1, truncated=1))

    def test_progress_on_a_terminal(self):
        # The last file is still being written when its turn comes: it is
        # released once the job waits on it and the line has shown, which
        # the line keeps doing while the job waits.
        self.make_long_files(4, seconds=5)
        held = HeldInput(self, self.path("long/take03.wav"))
        controller, terminal = pty.openpty()
        try:
            proc = subprocess.Popen([TOOL, "-r", "96k", "-q", "10", "-j", "2", "-o", "out",
                                     "long"], cwd=self.dir, stderr=terminal)
            os.close(terminal)
            shown = b""
            while True:
                try:
                    chunk = os.read(controller, 4096)
                except OSError:  # the tool closed the terminal
                    break
                if not chunk:
                    break
                shown += chunk
                if held.waited and re.search(PROGRESS.encode(), shown):
                    held.release()
            self.assertEqual(proc.wait(), 0)
        finally:
            os.close(controller)
        text = shown.decode()
        self.assertTrue(held.waited, "the job never waited on its last input")
        self.assertRegex(text, PROGRESS)
        # The line is cleared before the summary, which is the last line.
        self.assertRegex(text, r"\r\x1b\[Kvelmo-resample: 4 converted, 0 skipped, 0 failed; "
                               r"0:20 of audio in [^\n]*\r?\n$")

    def make_long_files(self, count, seconds):
        os.makedirs(self.path("long"))
        rng = np.random.default_rng(5)
        for i in range(count):
            data = rng.uniform(-0.5, 0.5, (44100 * seconds, 2))
            write(self.path(f"long/take{i:02}.wav"), data, 44100)

    def test_interrupt_keeps_finished_files_only(self):
        # One worker over twelve files, the sixth still being written: the
        # job is interrupted while it waits on that one, which is released
        # only once the tool has taken the signal.
        self.make_long_files(12, seconds=2)
        held = HeldInput(self, self.path("long/take05.wav"))
        out = self.path("out")
        proc = subprocess.Popen([TOOL, "-r", "96k", "-q", "10", "-j", "1", "-o", "out", "long"],
                                cwd=self.dir, stderr=subprocess.PIPE)
        while not held.waited:
            self.assertIsNone(proc.poll(), "the job ended before it reached the held file")
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        while signal_pending(proc.pid, signal.SIGINT):
            time.sleep(0.01)
        held.release()
        _, err = proc.communicate()
        self.assertEqual(proc.returncode, -signal.SIGINT, err.decode())
        self.assertRegex(err.decode(), r"velmo-resample: interrupted: [0-9]+ converted")
        kept = tree(out)
        self.assertFalse([n for n in kept if n.startswith(".")], "temporary files left")
        self.assertTrue(5 <= len(kept) < 12, kept)

        # The finished files are whole: a second run skips them and their
        # bytes are what a fresh conversion writes.
        err = self.batch("-r", "96k", "-q", "10", "-o", "out", "long")
        self.assertRegex(err, summary_re(12 - len(kept), len(kept), 0))
        self.batch("--quiet", "-r", "96k", "-q", "10", "-o", "fresh", *
                   [os.path.join("long", n) for n in kept])
        for name in kept:
            self.assertEqual(read_bytes(os.path.join(out, name)),
                             read_bytes(self.path(os.path.join("fresh", name))), name)


def signal_pending(pid, sig):
    """Whether `sig` was sent to process `pid` and none of its threads has
    taken it yet."""
    with open(f"/proc/{pid}/status") as f:
        mask = next(int(line.split()[1], 16) for line in f if line.startswith("ShdPnd:"))
    return bool(mask >> (sig - 1) & 1)


if __name__ == "__main__":
    unittest.main()
