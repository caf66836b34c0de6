#!/usr/bin/env python3
"""The cue sounds are short, small, 16-bit mono 44.1 kHz PCM, audible, unclipped, and start and
end near silence (no click on top of the cue).

Usage: check_sounds.py VOICE_DIR"""
import math
import os
import struct
import sys
import wave

# name: (shortest, longest) in seconds
CUES = {"focus.wav": (0.080, 0.150), "mouse.wav": (0.060, 0.150)}
MAX_BYTES = 20 * 1024
EDGE = 400  # of 32767: the first and last samples must be close to zero


def problems_of(path, shortest, longest):
    out = []
    size = os.path.getsize(path)
    if size >= MAX_BYTES:
        out.append("%d bytes, keep it under %d" % (size, MAX_BYTES))
    try:
        w = wave.open(path, "rb")
    except (wave.Error, EOFError) as e:
        return out + ["not a PCM WAV file: %s" % e]
    with w:
        fmt = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype())
        if fmt != (1, 2, 44100, "NONE"):
            return out + ["format (channels, bytes per sample, rate, compression) is %s, expected (1, 2, 44100, 'NONE')" % (fmt,)]
        n = w.getnframes()
        samples = struct.unpack("<%dh" % n, w.readframes(n))
    seconds = n / 44100.0
    if not shortest <= seconds <= longest:
        out.append("lasts %.0f ms, expected %.0f-%.0f ms" % (seconds * 1000, shortest * 1000, longest * 1000))
    if not samples:
        return out + ["no samples"]
    peak = max(abs(s) for s in samples)
    rms = math.sqrt(sum(s * s for s in samples) / len(samples))
    if peak >= 32767:
        out.append("clips (peak at full scale)")
    if rms < 0.01 * 32767:
        out.append("nearly silent (RMS %.0f)" % rms)
    if abs(samples[0]) > EDGE or abs(samples[-1]) > EDGE:
        out.append("starts at %d and ends at %d: clicks" % (samples[0], samples[-1]))
    return out


def main():
    folder = sys.argv[1]
    failures = []
    for name, (shortest, longest) in sorted(CUES.items()):
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            failures.append("%s is missing" % path)
            continue
        failures += ["%s: %s" % (name, p) for p in problems_of(path, shortest, longest)]
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s are short 16-bit mono 44.1 kHz cues" % ", ".join(sorted(CUES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
