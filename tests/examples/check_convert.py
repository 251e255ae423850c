"""Runs the file converter example on a generated WAV file and checks the
result: the new rate, the same channels, round(N * B / A) frames, and the
tone still at about its level (so neither the leading delay nor the tail was
left in as silence).

Usage: check_convert.py CONVERT WORK_DIR
"""
import array
import math
import os
import subprocess
import sys
import wave

IN_RATE, OUT_RATE, FRAMES, CHANNELS = 44100, 48000, 30011, 2


def write_input(path):
    samples = array.array("h")
    for i in range(FRAMES):
        s = round(12000 * math.sin(2 * math.pi * 1000 * i / IN_RATE))
        samples.extend((s, -s))
    with wave.open(path, "wb") as w:
        w.setnchannels(CHANNELS)
        w.setsampwidth(2)
        w.setframerate(IN_RATE)
        w.writeframes(samples.tobytes())


def main():
    convert, work = sys.argv[1:3]
    os.makedirs(work, exist_ok=True)
    src, dst = os.path.join(work, "in.wav"), os.path.join(work, "out.wav")
    write_input(src)
    subprocess.run([convert, src, dst, str(OUT_RATE)], check=True)
    with wave.open(dst, "rb") as w:
        rate, channels, frames = w.getframerate(), w.getnchannels(), w.getnframes()
        samples = array.array("h", w.readframes(frames))
    want = round(FRAMES * OUT_RATE / IN_RATE)
    if (rate, channels, frames) != (OUT_RATE, CHANNELS, want):
        sys.exit(f"got {rate} Hz, {channels} channels, {frames} frames; "
                 f"want {OUT_RATE} Hz, {CHANNELS} channels, {want} frames")
    left = samples[0::2]
    # The first and last 2 ms: time-aligned, so the tone is there at once and
    # to the end.
    edge = OUT_RATE // 500
    for name, part in (("start", left[:edge]), ("end", left[-edge:])):
        peak = max(abs(s) for s in part)
        if not 10000 < peak < 13000:
            sys.exit(f"peak {peak} in the {name} of the output; want about 12000")
    # Rounding may differ by one between a signal and its negation.
    if any(abs(a + b) > 1 for a, b in zip(left, samples[1::2])):
        sys.exit("the right channel is not the left one inverted")
    print(f"{frames} frames at {rate} Hz")


if __name__ == "__main__":
    main()
