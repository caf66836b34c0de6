#!/usr/bin/env python3
"""The committed icons and sounds are what their generators produce today, so changing a
generator without regenerating (or hand-editing an output) is caught.

Images are compared by decoded pixels and sounds by samples, each allowing a difference of 1
for floating-point rounding on another machine; the compressed bytes may differ between zlib
versions and are not compared.
Usage: check_generated.py PACKAGING_DIR VOICE_DIR"""
import os
import subprocess
import sys
import tempfile
import wave

from imagefmt import decode_png, read_ico


def close(a, b):
    return len(a) == len(b) and all(abs(x - y) <= 1 for x, y in zip(a, b))


def flat(pixels):
    return [c for p in pixels for c in p]


def samples(path):
    with wave.open(path, "rb") as w:
        return w.getparams()[:3], list(memoryview(w.readframes(w.getnframes())).cast("h"))


def main():
    packaging, voice = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(packaging, "icons", "make-icons.py"), tmp], check=True)
        subprocess.run([sys.executable, os.path.join(packaging, "sounds", "make-cues.py"), os.path.join(tmp, "voice")],
                       check=True)

        icons = [os.path.join("icons", "hicolor", "%dx%d" % (size, size), "apps", "ravavu.png")
                 for size in (16, 22, 24, 32, 48, 64, 128, 256)]
        icons += [os.path.join("icons", "web", "ravavu-%d.png" % size) for size in (192, 512)]
        for rel in icons:
            fresh = decode_png(open(os.path.join(tmp, rel), "rb").read())
            kept = decode_png(open(os.path.join(packaging, rel), "rb").read())
            if fresh[:2] != kept[:2] or not close(flat(fresh[2]), flat(kept[2])):
                failures.append("%s differs from what make-icons.py draws" % rel)

        rel = os.path.join("windows", "ravavu.ico")
        fresh = read_ico(open(os.path.join(tmp, rel), "rb").read())
        kept = read_ico(open(os.path.join(packaging, rel), "rb").read())
        if [(i.width, i.bits, i.kind) for i in fresh] != [(i.width, i.bits, i.kind) for i in kept]:
            failures.append("%s has other entries than make-icons.py writes" % rel)
        elif not all(close(flat(a.pixels), flat(b.pixels)) for a, b in zip(fresh, kept)):
            failures.append("%s differs from what make-icons.py draws" % rel)

        for name in ("focus.wav", "mouse.wav"):
            fresh = samples(os.path.join(tmp, "voice", name))
            kept = samples(os.path.join(voice, name))
            if fresh[0] != kept[0] or not close(fresh[1], kept[1]):
                failures.append("voice/%s differs from what make-cues.py writes" % name)

    for f in failures:
        print("FAIL: %s; run the generator and commit its output" % f)
    if not failures:
        print("ok: committed icons and sounds match their generators")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
