#!/usr/bin/env python3
"""The Windows icon holds 16-64 px at 8 and 32 bits plus 256 px, each a faithful rendering of the
same design as the Linux icons.

Usage: check_ico.py ICO HICOLOR_DIR"""
import os
import sys

from imagefmt import FormatError, decode_png, read_ico

EXPECTED = sorted([(s, b) for s in (16, 24, 32, 48, 64) for b in (8, 32)] + [(256, 32)])


def main():
    ico_path, hicolor = sys.argv[1], sys.argv[2]
    failures = []
    try:
        images = read_ico(open(ico_path, "rb").read())
    except FormatError as e:
        print("FAIL: %s does not parse: %s" % (ico_path, e))
        return 1

    found = sorted((im.width, im.bits) for im in images)
    if found != EXPECTED:
        failures.append("images (size, bits) are %s, expected %s" % (found, EXPECTED))

    for im in images:
        label = "%d px %d-bit %s" % (im.width, im.bits, im.kind)
        png = os.path.join(hicolor, "%dx%d" % (im.width, im.width), "apps", "ravavu.png")
        w, _, ref = decode_png(open(png, "rb").read())
        if w != im.width:
            failures.append("%s: reference %s is %d px" % (label, png, w))
            continue
        opaque = [p[3] >= 128 for p in im.pixels]
        if all(opaque) or not any(opaque):
            failures.append("%s: no transparency or nothing drawn" % label)
        if im.bits == 32:
            diff = sum(1 for a, b in zip(im.pixels, ref) if a != b)
            if diff:
                failures.append("%s: %d pixels differ from %s" % (label, diff, png))
        else:
            # Palettised: the shape must match exactly, the colours closely.
            shape = sum(1 for a, b in zip(im.pixels, ref) if (a[3] >= 128) != (b[3] >= 128))
            if shape:
                failures.append("%s: %d pixels differ in transparency from %s" % (label, shape, png))
            errors = [max(abs(a[k] - b[k]) for k in range(3)) for a, b in zip(im.pixels, ref) if b[3] >= 128]
            mean = sum(errors) / max(1, len(errors))
            if mean > 6 or max(errors, default=0) > 48:
                failures.append("%s: colours off by %.1f on average, %d at worst" % (label, mean, max(errors)))

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("ok: %s holds %s" % (ico_path, ", ".join("%dpx/%dbit" % e for e in EXPECTED)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
