#!/usr/bin/env python3
"""Writes the two default cue sounds the utility plays: voice/focus.wav and voice/mouse.wav.

Only the standard library, so anyone can regenerate them; the outputs are committed and the build
never runs this. Usage: make-cues.py [OUTPUT_DIR]   (default: <repo>/voice)
"""
import math
import os
import struct
import sys
import wave

RATE = 44100
FULL_SCALE = 32767


def envelope(i, n, attack, decay_tau):
    """Raised-cosine attack (no click at onset), exponential decay, and a short raised-cosine
    release so the last sample lands on zero."""
    t = i / RATE
    a = 0.5 - 0.5 * math.cos(math.pi * min(1.0, t / attack))
    d = math.exp(-t / decay_tau)
    release = int(0.004 * RATE)
    r = 1.0 if i < n - release else 0.5 - 0.5 * math.cos(math.pi * (n - 1 - i) / release)
    return a * d * r


def focus_cue():
    """A soft, high blip: a sine gliding gently upward with a quiet octave for some sheen."""
    n = int(0.110 * RATE)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = 1480.0 + 180.0 * (1.0 - math.exp(-t / 0.02))
        phase += 2.0 * math.pi * f / RATE
        s = math.sin(phase) + 0.18 * math.sin(2.0 * phase)
        out.append(0.30 * s * envelope(i, n, 0.006, 0.035))
    return out


def mouse_cue():
    """A short tick: a damped mid-high resonance struck by a brief burst of filtered noise.
    The noise comes from a fixed linear congruential generator so every run gives the same file."""
    n = int(0.080 * RATE)
    out = []
    seed = 0x2545F491
    low = 0.0
    for i in range(n):
        t = i / RATE
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        white = seed / 0x3FFFFFFF - 1.0
        low += 0.35 * (white - low)  # one-pole low-pass takes the hiss off the burst
        burst = low * math.exp(-t / 0.0025)
        body = math.sin(2.0 * math.pi * 2350.0 * t) * math.exp(-t / 0.012)
        body += 0.4 * math.sin(2.0 * math.pi * 3900.0 * t) * math.exp(-t / 0.006)
        out.append(0.32 * (0.55 * burst + body) * envelope(i, n, 0.0008, 1.0))
    return out


def write_wav(path, samples):
    frames = b"".join(
        struct.pack("<h", max(-FULL_SCALE, min(FULL_SCALE, round(s * FULL_SCALE)))) for s in samples
    )
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "voice")
    os.makedirs(out_dir, exist_ok=True)
    write_wav(os.path.join(out_dir, "focus.wav"), focus_cue())
    write_wav(os.path.join(out_dir, "mouse.wav"), mouse_cue())


if __name__ == "__main__":
    main()
