"""A repeatable 10-second stereo source: the same bytes on every machine and every run.

A slowly detuned chord with a vibrato and a little noise from a fixed linear
congruential generator, different in the two channels, written as 16-bit PCM WAV (the
one format every program here reads the same way). Pure integer and double arithmetic
of Python's own, no random module, no clock.
"""

import math
import struct
import wave

SECONDS = 10
RATE = 44100


def _noise(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state / 0x7FFFFFFF * 2.0 - 1.0


def write_source(path, seconds=SECONDS, rate=RATE):
    frames = int(seconds * rate)
    partials = [(110.0, 0.30), (164.81, 0.22), (220.5, 0.18), (329.2, 0.12), (441.3, 0.08)]
    noise = (_noise(12345), _noise(67890))
    out = bytearray()
    for n in range(frames):
        t = n / rate
        vibrato = 1.0 + 0.004 * math.sin(2.0 * math.pi * 5.0 * t)
        swell = 0.6 + 0.4 * math.sin(2.0 * math.pi * 0.25 * t)
        for channel in (0, 1):
            detune = 1.0 + 0.002 * channel
            v = sum(a * math.sin(2.0 * math.pi * f * detune * vibrato * t) for f, a in partials)
            v = v * swell + 0.05 * next(noise[channel])
            out += struct.pack("<h", max(-32767, min(32767, int(round(v * 32767.0 * 0.9)))))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(out))
    return frames
