"""Bad input: one clear line, a non-zero exit code, and no output left behind."""

import io
import os
import resource
import shutil
import signal
import subprocess
import threading
import time
import unittest

import numpy as np
import soundfile as sf

from cli_support import TOOL, ToolTestCase, read_bytes, run_tool, tone, write

USAGE, FAILURE = 2, 1


class BadInputTest(ToolTestCase):

    def setUp(self):
        super().setUp()
        write(self.path("in.wav"), np.stack([tone(88200, 44100, 440)] * 2, 1), 44100)
        with open(self.path("notes.txt"), "w") as f:
            f.write("not audio at all\n" * 40)
        open(self.path("empty.wav"), "wb").close()
        with open(self.path("noise.wav"), "wb") as f:
            f.write(np.random.default_rng(1).bytes(4000))
        with open(self.path("existing.wav"), "wb") as f:
            f.write(b"keep me")
        os.mkdir(self.path("folder"))
        os.symlink("in.wav", self.path("link.wav"))
        os.symlink("missing.wav", self.path("dangling.wav"))
        os.symlink("existing.wav", self.path("to_existing.wav"))
        os.link(self.path("in.wav"), self.path("hard.wav"))

    def assert_fails(self, args, code, message, **kwargs):
        before = self.listing()
        result = run_tool(*args, cwd=self.dir, **kwargs)
        err = result.stderr.decode()
        self.assertEqual(result.returncode, code, err)
        self.assertRegex(err, r"^velmo-resample: [^\n]*\n$")  # exactly one line
        self.assertRegex(err, message)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(self.listing(), before, "files left behind")
        with open(self.path("existing.wav"), "rb") as f:
            self.assertEqual(f.read(), b"keep me")
        return err

    CASES = [
        # arguments, exit code, message
        (["-r", "48000", "missing.wav", "out.wav"], FAILURE,
         r"cannot open input 'missing.wav': No such file or directory"),
        (["-r", "48000", "folder", "out.wav"], FAILURE,
         r"cannot open input 'folder': Is a directory"),
        (["-r", "48000", "notes.txt", "out.wav"], FAILURE, r"cannot read 'notes.txt' as audio: "),
        (["-r", "48000", "empty.wav", "out.wav"], FAILURE, r"cannot read 'empty.wav' as audio: "),
        (["-r", "48000", "noise.wav", "out.wav"], FAILURE, r"cannot read 'noise.wav' as audio: "),
        (["--frobnicate", "-r", "48000", "in.wav", "out.wav"], USAGE,
         r"unknown option '--frobnicate' \(try --help\)"),
        (["-x", "in.wav", "out.wav"], USAGE, r"unknown option '-x'"),
        (["--force=yes", "-r", "48000", "in.wav", "out.wav"], USAGE,
         r"option --force takes no value"),
        (["-r", "0", "in.wav", "out.wav"], USAGE, r"invalid rate '0' for -r: expected a whole "
                                                  r"number of Hz from 1 to 10000000"),
        (["--rate", "99999999999", "in.wav", "out.wav"], USAGE,
         r"invalid rate '99999999999' for --rate"),
        (["--rate=20000000", "in.wav", "out.wav"], USAGE, r"invalid rate '20000000'"),
        (["-r", "fast", "in.wav", "out.wav"], USAGE, r"invalid rate 'fast'"),
        (["-r", "44.1", "in.wav", "out.wav"], USAGE, r"invalid rate '44.1'"),
        (["in.wav", "out.wav", "-r"], USAGE, r"option -r needs a value"),
        (["-q", "11", "-r", "48000", "in.wav", "out.wav"], USAGE,
         r"invalid quality '11': expected a level from 0 to 10"),
        (["-q", "-1", "-r", "48000", "in.wav", "out.wav"], USAGE, r"invalid quality '-1'"),
        (["--quality=best", "-r", "48000", "in.wav", "out.wav"], USAGE,
         r"invalid quality 'best'"),
        (["--ratio", "147", "in.wav", "out.wav"], USAGE, r"invalid ratio '147': expected NUM/DEN"),
        (["--ratio", "0/1", "in.wav", "out.wav"], USAGE, r"invalid ratio '0/1'"),
        (["--ratio", "1/0", "in.wav", "out.wav"], USAGE, r"invalid ratio '1/0'"),
        (["--ratio", "1/4294967296", "in.wav", "out.wav"], USAGE, r"invalid ratio"),
        (["--raw-in", "44100:2", "-r", "8000", "in.wav", "out.wav"], USAGE,
         r"invalid --raw-in '44100:2': expected RATE:CHANNELS:FORMAT"),
        (["--raw-in", "0:2:s16", "-r", "8000", "in.wav", "out.wav"], USAGE,
         r"invalid rate '0' in --raw-in"),
        (["--raw-in", "44100:0:s16", "-r", "8000", "in.wav", "out.wav"], USAGE,
         r"invalid channel count '0' in --raw-in"),
        (["--raw-in", "44100:2:s12", "-r", "8000", "in.wav", "out.wav"], USAGE,
         r"unknown sample format 's12'"),
        (["-f", "pcm", "-r", "8000", "in.wav", "out.wav"], USAGE, r"unknown sample format 'pcm'"),
        (["in.wav", "out.wav"], USAGE, r"no output rate: give -r HZ or --ratio NUM/DEN"),
        (["-r", "48000", "in.wav"], USAGE, r"missing file names: expected INPUT OUTPUT"),
        (["-r", "48000", "in.wav", "a.wav", "b.wav"], USAGE, r"too many file names"),
        (["-r", "100", "in.wav", "out.wav"], FAILURE,
         r"cannot convert 44100 Hz to 100 Hz: the rates may differ by at most 256 times"),
        (["--ratio", "1/300", "-r", "48000", "in.wav", "out.wav"], FAILURE,
         r"cannot convert by the ratio 1/300: at most 256 times up or down"),
        (["--ratio", "1/1000", "in.wav", "out.wav"], FAILURE,
         r"gives an output rate of 44100000 Hz; give the header's rate with -r"),
        (["-r", "48000", "in.wav", "nodir/out.wav"], FAILURE,
         r"cannot create the output in folder 'nodir/': No such file or directory"),
        (["-r", "48000", "in.wav", "folder"], FAILURE, r"output 'folder' is a folder"),
        (["-r", "48000", "in.wav", "in.wav"], FAILURE, r"input and output are the same file"),
        (["--force", "-r", "48000", "in.wav", "link.wav"], FAILURE,
         r"input and output are the same file"),
        (["--force", "-r", "48000", "hard.wav", "in.wav"], FAILURE,
         r"input and output are the same file"),
        (["-r", "48000", "in.wav", "existing.wav"], FAILURE,
         r"output 'existing.wav' exists; use --force to overwrite it"),
        # Links are followed, as cp follows them: to a file that exists, or
        # to nothing, which is refused before any work, --force or not.
        (["-r", "48000", "in.wav", "to_existing.wav"], FAILURE,
         r"output 'to_existing.wav' exists; use --force to overwrite it"),
        (["-r", "48000", "in.wav", "dangling.wav"], FAILURE,
         r"output 'dangling.wav' is a link to 'missing.wav', which does not exist; remove the "
         r"link or name another output"),
        (["--force", "-r", "48000", "in.wav", "dangling.wav"], FAILURE,
         r"output 'dangling.wav' is a link to 'missing.wav'"),
        # Devices are written only when asked for.
        (["-r", "48000", "in.wav", "/dev/full"], FAILURE,
         r"output '/dev/full' is a device, not a file; use --force to write to it"),
        (["-r", "48000", "in.wav", "/dev/null"], FAILURE, r"output '/dev/null' is a device"),
        (["-f", "float", "-r", "48000", "in.wav", "out.flac"], FAILURE,
         r"the FLAC container cannot hold float samples"),
        (["-f", "s8", "-r", "48000", "in.wav", "out.wav"], FAILURE,
         r"the WAV container cannot hold s8 samples"),
        # Headers that cannot store the rate: 16 bits of it (MPC 2000), a
        # time constant (VOC's 8-bit blocks, here for two channels).
        (["-r", "96000", "in.wav", "out.mpc"], FAILURE,
         r"the MPC container cannot store a rate of 96000 Hz \(its header would say 30464 Hz\); "
         r"choose -r 65535, the nearest rate it stores, or another container such as WAV$"),
        (["-f", "u8", "-r", "44100", "in.wav", "out.voc"], FAILURE,
         r"the VOC container with Unsigned 8 bit PCM samples cannot store a rate of 44100 Hz "
         r"\(its header would say 44107 Hz\); choose -r 44107, the nearest rate it stores, "
         r"-f s16, or another container such as WAV$"),
        (["-f", "u8", "-r", "48000", "in.wav", "out.voc"], FAILURE,
         r"its header would say 48012 Hz\); choose -r 47994, the nearest rate it stores"),
        (["--ratio", "1/2", "in.wav", "out.mpc"], FAILURE, r"cannot store a rate of 88200 Hz"),
    ]

    def test_bad_invocations(self):
        for args, code, message in self.CASES:
            with self.subTest(args=args):
                self.assert_fails(args, code, message)

    def test_not_audio_on_standard_input(self):
        with open(self.path("notes.txt"), "rb") as f:
            self.assert_fails(["-r", "48000", "-", "out.wav"], FAILURE,
                              r"cannot read standard input as audio: ", stdin=f)

    def test_force_overwrites_and_keeps_no_temporary_file(self):
        result = self.convert("--force", "-r", "48000", "in.wav", "existing.wav")
        self.assertEqual(result.returncode, 0)
        self.assertGreater(os.path.getsize(self.path("existing.wav")), 1000)
        self.assertFalse([n for n in self.listing() if "velmo" in n])

    def test_link_as_output_writes_its_target(self):
        # The target is replaced through its own folder's temporary file; the
        # link stays a link.
        os.mkdir(self.path("elsewhere"))
        with open(self.path("elsewhere/target.wav"), "wb") as f:
            f.write(b"old contents")
        os.symlink("elsewhere/target.wav", self.path("out.wav"))
        self.convert("--force", "-r", "48000", "in.wav", "out.wav")
        self.assertEqual(os.readlink(self.path("out.wav")), "elsewhere/target.wav")
        self.assertEqual(sf.info(self.path("elsewhere/target.wav")).samplerate, 48000)
        self.assertEqual(os.listdir(self.path("elsewhere")), ["target.wav"])
        self.assertFalse([n for n in self.listing() if "velmo" in n])

    def test_named_pipe_as_output_is_written_as_a_stream(self):
        os.mkfifo(self.path("out.fifo"))
        got = []
        reader = threading.Thread(target=lambda: got.append(read_bytes(self.path("out.fifo"))))
        reader.start()
        try:
            result = self.convert("-r", "48000", "in.wav", "out.fifo", timeout=120)
        finally:
            if reader.is_alive():
                os.close(os.open(self.path("out.fifo"), os.O_WRONLY | os.O_NONBLOCK))
            reader.join()
        self.assertIn(b"-> 96000 frames at 48000 Hz", result.stderr)
        self.assertEqual(sf.info(io.BytesIO(got[0])).frames, 96000)

    def test_permissions(self):
        kwargs = self.other_user()
        os.chmod(self.path("in.wav"), 0)
        self.assert_fails(["-r", "48000", "in.wav", "out.wav"], FAILURE,
                          r"cannot open input 'in.wav': Permission denied", **kwargs)
        os.chmod(self.path("in.wav"), 0o644)
        os.chmod(self.path("folder"), 0o555)
        self.assert_fails(["-r", "48000", "in.wav", "folder/out.wav"], FAILURE,
                          r"cannot create the output in folder 'folder/': Permission denied",
                          **kwargs)


class WriteFailureTest(ToolTestCase):
    """A full disk or a file-size limit: the error is reported and neither
    the output nor a temporary file remains; an existing output survives."""

    def setUp(self):
        super().setUp()
        write(self.path("in.wav"), np.stack([tone(88200, 44100, 440)] * 2, 1), 44100)

    def test_file_size_limit(self):
        with open(self.path("old.wav"), "wb") as f:
            f.write(b"old contents")
        # 16 bytes: the header fails as the file is opened; 64 KiB: the
        # samples fail halfway.
        for size in (16, 65536):
            def limit():
                resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

            for args in (["in.wav", "out.wav"], ["--force", "in.wav", "old.wav"]):
                with self.subTest(size=size, args=args):
                    before = self.listing()
                    result = run_tool("-r", "48000", *args, cwd=self.dir, preexec_fn=limit)
                    self.assertEqual(result.returncode, FAILURE)
                    self.assertRegex(result.stderr.decode(),
                                     rf"^velmo-resample: cannot write '{args[-1]}': "
                                     r"File too large\n$")
                    self.assertEqual(self.listing(), before)
        with open(self.path("old.wav"), "rb") as f:
            self.assertEqual(f.read(), b"old contents")

    def test_full_device(self):
        result = run_tool("--force", "-r", "48000", "in.wav", "/dev/full", cwd=self.dir)
        self.assertEqual(result.returncode, FAILURE)
        self.assertRegex(result.stderr.decode(),
                         r"^velmo-resample: cannot write '/dev/full': No space left on device\n$")
        with open("/dev/full", "wb") as full:
            result = subprocess.run([TOOL, "-r", "48000", "in.wav", "-"], cwd=self.dir,
                                    stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, FAILURE)
        self.assertRegex(result.stderr.decode(),
                         r"^velmo-resample: cannot write standard output: No space left")

    def test_small_tmpfs(self):
        mount_point = self.path("small")
        os.mkdir(mount_point)
        unshare = shutil.which("unshare")
        if unshare is None:
            self.skipTest("no unshare")
        probe = subprocess.run([unshare, "-m", "sh", "-c",
                                'mount -t tmpfs -o size=64k tmpfs "$1"', "sh", mount_point],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + probe.stderr.decode().strip())
        # In a private mount namespace: convert onto a 64 KiB tmpfs, then list it.
        script = ('mount -t tmpfs -o size=64k tmpfs "$1" || exit 99\n'
                  '"$2" -r 48000 "$3" "$1/out.wav"; code=$?\n'
                  'echo "listing:$(ls -A "$1")"\n'
                  'exit $code\n')
        result = subprocess.run([unshare, "-m", "sh", "-c", script, "sh", mount_point, TOOL,
                                 self.path("in.wav")], capture_output=True)
        self.assertEqual(result.returncode, FAILURE, result.stderr)
        self.assertRegex(result.stderr.decode(), r"^velmo-resample: cannot write '[^']*out.wav': "
                                                 r"No space left on device\n$")
        self.assertEqual(result.stdout.decode(), "listing:\n")


class InterruptTest(ToolTestCase):
    """Interrupted while writing, the tool removes its temporary file; killed
    outright, it cannot, and the next run writing the same name does."""

    BLOCK = np.random.default_rng(2).integers(-3000, 3000, 48000 * 2,
                                              dtype=np.int16).astype("<i2").tobytes()

    def start_writing(self, name):
        """The tool writing `name` from a pipe, waiting on its input once its
        temporary file is there; returns the process and that file's name."""
        before = set(self.listing())
        proc = subprocess.Popen([TOOL, "--quiet", "--raw-in", "48000:2:s16", "-r", "44100", "-",
                                 name], cwd=self.dir, stdin=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(proc.stdin.close)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        proc.stdin.write(self.BLOCK)
        proc.stdin.flush()
        while True:
            temps = [n for n in set(self.listing()) - before if n.startswith(f".{name}.velmo-")]
            if temps:
                return proc, temps[0]
            self.assertIsNone(proc.poll(), "the tool ended with no temporary file")
            time.sleep(0.01)

    def test_signals_remove_the_temporary_file(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                proc, _ = self.start_writing("out.wav")
                proc.send_signal(sig)
                proc.wait()
                self.assertEqual(proc.returncode, -sig)
                self.assertEqual(self.listing(), [])

    def test_next_run_removes_what_a_killed_one_left(self):
        write(self.path("in.wav"), tone(4410, 44100, 440), 44100)
        # Beside what the killed run leaves: a run still writing the same
        # name, and names that are not exactly a temporary of out.wav, or not
        # a regular file.
        _, live = self.start_writing("out.wav")
        killed, left = self.start_writing("out.wav")
        killed.kill()
        killed.wait()
        self.assertIn(left, self.listing())
        kept = [".out.wav.velmo-abc12", ".out.wav.velmo-abc1234", ".out.wav.velmo-ab_123",
                ".out.wav.velmo-abc123.bak", ".other.wav.velmo-abc123", "out.wav.velmo-abc123",
                ".out.wav.velmo-dir123", ".out.wav.velmo-lnk123", "target.wav"]
        for name in kept[:6]:
            open(self.path(name), "wb").close()
        os.mkdir(self.path(".out.wav.velmo-dir123"))
        open(self.path("target.wav"), "wb").close()
        os.symlink("target.wav", self.path(".out.wav.velmo-lnk123"))

        result = self.convert("-r", "48000", "in.wav", "out.wav")
        self.assertRegex(result.stderr.decode(),
                         r"^velmo-resample: [^\n]*, 1 stale temporary file removed\n$")
        self.assertEqual(self.listing(), sorted(kept + [live, "in.wav", "out.wav"]))


if __name__ == "__main__":
    unittest.main()
