#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes resources/sounds/beep.wav, the start sound: a short 880 Hz sine, 16-bit mono.

Run once when the sound should change; the WAV itself is kept in the repository so that a
build needs no generator.
"""
import math
import pathlib
import struct
import wave

RATE = 44100
SECONDS = 0.25
FREQUENCY = 880.0
AMPLITUDE = 0.5
# Short ramps at both ends keep the speaker from clicking.
FADE_SECONDS = 0.01


def samples():
    count = int(RATE * SECONDS)
    fade = int(RATE * FADE_SECONDS)
    for i in range(count):
        gain = min(1.0, i / fade, (count - 1 - i) / fade)
        value = AMPLITUDE * gain * math.sin(2.0 * math.pi * FREQUENCY * i / RATE)
        yield int(round(value * 32767))


def main():
    target = pathlib.Path(__file__).resolve().parent.parent / "resources" / "sounds" / "beep.wav"
    frames = b"".join(struct.pack("<h", s) for s in samples())
    with wave.open(str(target), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


if __name__ == "__main__":
    main()
