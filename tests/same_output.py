#!/usr/bin/python3
"""The same bytes on every target, through the faces.

A fixed set of files converted by velmo-resample ("files") and a fixed set of
streams played and recorded through the ALSA plugin with aplay and arecord
("streams"); the SHA-256 of every output must be the one in
tests/same_output.sha256, which a native build wrote.  The cross builds run
the same cases with the target's programs under emulation, so a pass there
is the same bytes as on x86-64.  The inputs come from a fixed generator in
integer arithmetic, so that they are the same on every host.

Usage: same_output.py files|streams WORK_DIR
  files:   VELMO_RESAMPLE is the converter (a command, one word)
  streams: aplay and arecord on PATH; HOME and ALSA_PLUGIN_DIR select the
           tests' ALSA configuration (tests/alsa/asoundrc.in, with its
           capture source) and module
With VELMO_SAME_OUTPUT_WRITE=1 the run's digests replace that set's lines of
the file instead: after an intended change of the output, from a native
build, and the diff reviewed.
"""

import hashlib
import os
import subprocess
import sys
import wave

DIGESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "same_output.sha256")


def noise(frames, channels, seed, bits=16):
    """Interleaved words of `bits` bits, every frequency in them, at a third
    of full scale (a 32-bit linear congruential generator)."""
    s = (0x9E3779B9 * (seed + 1)) & 0xFFFFFFFF
    half = 1 << (bits - 1)
    out = []
    for _ in range(frames * channels):
        s = (s * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(((s >> (32 - bits)) - half) // 3)
    return out


def pack(words, width):
    """Little-endian words of `width` bytes (unsigned for 8 bits, as WAV has
    them)."""
    if width == 1:
        return bytes((w + 128) & 0xFF for w in words)
    return b"".join(w.to_bytes(width, "little", signed=True) for w in words)


def write_wav(path, rate, channels, width, words):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(pack(words, width))


# Files: name, (rate, channels, bytes per sample, frames, seed), options, output.
# 16-bit input goes through the 16-bit entry, 8- and 24-bit input through the
# float entry; outputs in the lossless containers and several sample formats;
# ratios up and down, direct and interpolated tables, many channels in short
# blocks, the delay kept, an exact ratio.
FILES = [
    ("stereo-44k1-48k-q4", (44100, 2, 2, 3 * 4096 + 123, 1), ["-q", "4", "-r", "48000"], "out.wav"),
    ("stereo-48k-44k1-flac", (48000, 2, 2, 20000, 2), ["-r", "44100"], "out.flac"),
    ("three-96k-44k1-q10-s24", (96000, 3, 3, 15000, 3), ["-q", "10", "-r", "44100"], "out.wav"),
    # Float in CAF: a float WAV or AIFF file gets libsndfile's PEAK chunk,
    # which holds the time it was written.
    ("mono-8k-48k-q0-float-caf", (8000, 1, 2, 4000, 4), ["-q", "0", "-f", "float", "-r", "48k"],
     "out.caf"),
    ("six-48k-16k-q5-raw", (48000, 6, 2, 9000, 5), ["-q", "5", "-r", "16000"], "out.raw"),
    ("forty-48k-44k1-q4", (48000, 40, 2, 5000, 6), ["-q", "4", "-r", "44100"], "out.wav"),
    ("mono-24k-48k-no-trim", (24000, 1, 2, 5000, 7), ["--no-trim", "-r", "48000"], "out.wav"),
    ("stereo-ratio-1001-1000", (48000, 2, 2, 10000, 8), ["--ratio", "1001/1000", "-r", "48000"],
     "out.wav"),
    ("u8-22k05-44k1-s24-aiff", (22050, 1, 1, 6000, 9), ["-f", "s24", "-r", "44100"], "out.aiff"),
    ("stereo-44k1-96k-q7-s32-au", (44100, 2, 2, 8000, 10), ["-q", "7", "-f", "s32", "-r", "96k"],
     "out.au"),
]

# Streams: name, client rate, device rate, channels, converter, client period
# (None: aplay's own), capture.  Periods in proportion to the rates and not,
# every level's shape (q0, q4, q10), mono to six channels, up and down.
STREAMS = [
    ("play-44k1-48k-stereo-1024", 44100, 48000, 2, "velmo", 1024, False),
    ("play-44k1-48k-stereo-aplay", 44100, 48000, 2, "velmo", None, False),
    ("play-44k1-48k-stereo-q10-5292", 44100, 48000, 2, "velmo_q10", 5292, False),
    ("play-48k-44k1-six-q0-1024", 48000, 44100, 6, "velmo_q0", 1024, False),
    ("play-16k-48k-mono-q7-160", 16000, 48000, 1, "velmo_q7", 160, False),
    ("record-48k-44k1-stereo-882", 44100, 48000, 2, "velmo", 882, True),
]


def run(cmd, cwd):
    result = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=600)
    if result.returncode != 0:
        raise RuntimeError("%s: exit %d\n%s" % (" ".join(cmd), result.returncode,
                                                result.stdout.decode(errors="replace")))


def convert_files(work):
    tool = os.environ["VELMO_RESAMPLE"]
    for name, (rate, channels, width, frames, seed), options, output in FILES:
        folder = os.path.join(work, name)
        os.makedirs(folder, exist_ok=True)
        write_wav(os.path.join(folder, "in.wav"), rate, channels, width,
                  noise(frames, channels, seed, 8 * width))
        out = os.path.join(folder, output)
        if os.path.exists(out):
            os.remove(out)
        run([tool, "--quiet", *options, "in.wav", output], folder)
        yield name, out


def play_streams(work):
    os.makedirs(work, exist_ok=True)
    for name, client, device, channels, converter, period, capture in STREAMS:
        out = os.path.join(work, name + ".raw")
        if os.path.exists(out):
            os.remove(out)
        fmt = ["-t", "raw", "-f", "S16_LE", "-r", str(client), "-c", str(channels)]
        if period is not None:
            fmt += ["--period-size=%d" % period, "--buffer-size=%d" % (4 * period)]
        if capture:
            # A second from the tests' capture source (tests/alsa/source_pcm.c),
            # whose words are a function of their place in the stream.
            device_name = "velmo_capture:CONVERTER=%s,RATE=%d" % (converter, device)
            run(["arecord", "-q", "-D", device_name, *fmt, "-s", str(client), out], work)
        else:
            source = os.path.join(work, name + ".in.raw")
            with open(source, "wb") as f:
                f.write(pack(noise(client, channels, len(name)), 2))
            device_name = "velmo_play:FILE=%s,CONVERTER=%s,RATE=%d" % (out, converter, device)
            run(["aplay", "-q", "-D", device_name, *fmt, source], work)
        yield name, out


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_digests():
    digests = {}
    with open(DIGESTS) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                digest, name = line.split()
                digests[name] = digest
    return digests


def write_digests(kind, got):
    """Replaces the lines of `kind` with `got`, keeping the other set's and
    the comments."""
    with open(DIGESTS) as f:
        lines = f.read().splitlines()
    head = [line for line in lines if line.startswith("#")]
    body = {}
    for line in lines:
        if line.strip() and not line.startswith("#"):
            digest, name = line.split()
            if not name.startswith(kind + "/"):
                body[name] = digest
    body.update(got)
    with open(DIGESTS, "w") as f:
        f.write("\n".join(head + ["%s  %s" % (body[k], k) for k in sorted(body)]) + "\n")


def main():
    kind, work = sys.argv[1], sys.argv[2]
    outputs = {"files": convert_files, "streams": play_streams}[kind](work)
    got = {"%s/%s" % (kind, name): sha256(path) for name, path in outputs}
    if os.environ.get("VELMO_SAME_OUTPUT_WRITE") == "1":
        write_digests(kind, got)
        print("same_output %s: %d digests written to %s" % (kind, len(got), DIGESTS))
        return 0
    want = read_digests()
    failed = [name for name in got if want.get(name) != got[name]]
    for name in failed:
        print("%s: %s, expected %s" % (name, got[name], want.get(name, "no digest")))
    missing = [name for name in want if name.startswith(kind + "/") and name not in got]
    for name in missing:
        print("%s: no such case any more" % name)
    print("same_output %s: %d passed, %d failed" % (kind, len(got) - len(failed),
                                                   len(failed) + len(missing)))
    return 1 if failed or missing else 0


if __name__ == "__main__":
    sys.exit(main())
