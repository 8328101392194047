#!/usr/bin/env python3
"""Writes the wave files of the language's test files: mono 32-bit float WAV at
44.1 kHz, the same bytes on every run. Run it in this folder after changing it."""

import math
import struct
from pathlib import Path

RATE = 44100


def write(name, samples):
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    fact = struct.pack("<I", len(samples))
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt \
        + b"fact" + struct.pack("<I", len(fact)) + fact \
        + b"data" + struct.pack("<I", len(data)) + data
    (Path(__file__).parent / name).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


ramp = [i / 512.0 for i in range(512)]
write("ramp512.wav", ramp)

changed = list(ramp)
changed[0] = 1.0
changed[1] = ramp[1] * 2.0
write("ramp512_first_set.wav", changed)

sine = [0.5 * math.sin(2.0 * math.pi * i / 64.0) for i in range(512)]
write("sine512.wav", sine)

# Doubling a float is exact: twice the stored sample.
write("sine512_doubled.wav", [2.0 * struct.unpack("<f", struct.pack("<f", x))[0] for x in sine])
