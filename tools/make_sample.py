#!/usr/bin/env python3
"""Writes a short stereo sample to convert: four seconds at 44100 Hz, 16-bit.

The left channel is a slow sweep from 100 Hz to 12 kHz, the right a chord of
three notes that fades in and out.  Only Python's standard library is used.

Usage: make_sample.py OUTPUT.wav [SECONDS]
"""

import math
import struct
import sys
import wave

RATE = 44100


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1])
    seconds = float(sys.argv[2]) if len(sys.argv) == 3 else 4.0
    frames = int(seconds * RATE)
    low, high = 100.0, 12000.0
    growth = math.log(high / low) / seconds
    chord = (440.0, 554.37, 659.26)
    samples = bytearray()
    for n in range(frames):
        t = n / RATE
        # Exponential sweep: the phase is the integral of low * e^(growth t).
        sweep = 0.4 * math.sin(2 * math.pi * low * (math.exp(growth * t) - 1) / growth)
        envelope = math.sin(math.pi * t / seconds)
        notes = 0.15 * envelope * sum(math.sin(2 * math.pi * f * t) for f in chord)
        samples += struct.pack("<hh", round(sweep * 32767), round(notes * 32767))
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(samples))


if __name__ == "__main__":
    main()
