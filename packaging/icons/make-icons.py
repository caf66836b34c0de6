#!/usr/bin/env python3
"""Draws the RAVAVU application icon and writes every file the packages ship:

  icons/hicolor/NxN/apps/ravavu.png   N = 16 22 24 32 48 64 128 256   (Linux desktop, window icon)
  windows/ravavu.ico                  16 24 32 48 64 px at 8 and 32 bits, 256 px as PNG
  icons/web/ravavu-N.png              N = 192 512   (the page's web app manifest, beside 32 and 256)

The program builds the PNGs of 16 to 256 pixels in as its own icon (ui/qt/ravavu.qrc).

The motif is a controller chip: a dark rounded body with pins on four sides and one green LED
glowing in its middle. Everything is drawn with signed distance functions and analytic
anti-aliasing in the standard library alone, so the output depends on nothing but this file.
The outputs are committed; the build never runs this.

Usage: make-icons.py [OUTPUT_ROOT]   (default: the packaging folder this script lives in)
"""
import math
import os
import struct
import sys
import zlib

HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
ICO_BMP_SIZES = (16, 24, 32, 48, 64)
ICO_PNG_SIZE = 256
WEB_SIZES = (192, 512)  # the sizes a browser asks of an installable page


def hex_rgb(h):
    return tuple(int(h[i : i + 2], 16) / 255.0 for i in (1, 3, 5))


OUTLINE = hex_rgb("#11181d")
BODY_TOP = hex_rgb("#46565f")
BODY_BOTTOM = hex_rgb("#1d272d")
PIN_NEAR = hex_rgb("#d6dce1")
PIN_FAR = hex_rgb("#9aa4ac")
MARK = hex_rgb("#65757e")
GLOW = hex_rgb("#3cf29a")
LED_CORE = hex_rgb("#f2fff7")
LED_MID = hex_rgb("#46f59e")
LED_EDGE = hex_rgb("#0f9d57")
BEZEL = hex_rgb("#0b1114")


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def coverage(d):
    """Fraction of a pixel covered by a shape whose signed distance at the pixel centre is d."""
    return clamp01(0.5 - d)


def sd_round_rect(px, py, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) * 0.5, (y0 + y1) * 0.5
    qx = abs(px - cx) - ((x1 - x0) * 0.5 - r)
    qy = abs(py - cy) - ((y1 - y0) * 0.5 - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


class Geometry:
    """Sizes in pixels for one icon size. Small icons snap the body and pins to whole pixels so
    they stay crisp instead of smearing into grey."""

    def __init__(self, s):
        snap = (lambda v: float(round(v))) if s <= 64 else (lambda v: v)
        self.s = s
        self.body0 = snap(max(2.0, 0.15 * s))
        self.body1 = s - self.body0
        self.radius = max(1.5, 0.09 * s)
        self.outline = max(1.0, s / 64.0)
        self.pin_outer = snap(0.035 * s) if s >= 32 else 0.0
        self.pin_count = 3 if s < 48 else 4
        side = self.body1 - self.body0
        span = 0.64 * side
        pitch = span / (self.pin_count - 0.4)
        width = 0.6 * pitch
        start = self.body0 + (side - span) * 0.5
        self.pins = []
        for i in range(self.pin_count):
            a = start + i * pitch
            self.pins.append((snap(a), snap(a + width)))
        self.led_r = (0.19 if s <= 24 else 0.16) * s
        # Small icons get a tighter, fainter halo or the whole body turns green.
        self.glow_r = (0.30 if s <= 24 else 0.36) * s
        self.glow = 0.30 if s <= 24 else 0.55
        self.center = s * 0.5
        self.details = s >= 32


def pin_boxes(g):
    """Rectangles (x0, y0, x1, y1, axis, outward sign) for the pins on all four sides."""
    boxes = []
    tuck = g.outline + 1.0  # pins start under the body so no seam shows
    for a, b in g.pins:
        boxes.append((g.pin_outer, a, g.body0 + tuck, b, 0, -1))  # left
        boxes.append((g.body1 - tuck, a, g.s - g.pin_outer, b, 0, 1))  # right
        boxes.append((a, g.pin_outer, b, g.body0 + tuck, 1, -1))  # top
        boxes.append((a, g.body1 - tuck, b, g.s - g.pin_outer, 1, 1))  # bottom
    return boxes


def render(s):
    """Returns s*s straight-alpha RGBA floats, row by row from the top."""
    g = Geometry(s)
    pins = pin_boxes(g)
    pin_r = 0.0 if s <= 24 else max(0.5, 0.012 * s)
    inner0, inner1 = g.body0 + g.outline, g.body1 - g.outline
    inner_r = max(0.5, g.radius - g.outline)
    mark_c = g.body0 + 0.13 * s
    mark_r = 0.03 * s
    pixels = []
    for y in range(s):
        py = y + 0.5
        for x in range(s):
            px = x + 0.5
            # Premultiplied accumulator, composited back to front.
            acc = [0.0, 0.0, 0.0, 0.0]

            def over(rgb, a):
                if a <= 0.0:
                    return
                k = 1.0 - a
                acc[0] = rgb[0] * a + acc[0] * k
                acc[1] = rgb[1] * a + acc[1] * k
                acc[2] = rgb[2] * a + acc[2] * k
                acc[3] = a + acc[3] * k

            for x0, y0, x1, y1, axis, sign in pins:
                c = coverage(sd_round_rect(px, py, x0, y0, x1, y1, pin_r))
                if c > 0.0:
                    # Lighter where the pin meets the body, darker towards its tip.
                    along = (px - x0) / (x1 - x0) if axis == 0 else (py - y0) / (y1 - y0)
                    t = along if sign > 0 else 1.0 - along
                    over(mix(PIN_NEAR, PIN_FAR, clamp01(t)), c)

            over(OUTLINE, coverage(sd_round_rect(px, py, g.body0, g.body0, g.body1, g.body1, g.radius)))
            body = coverage(sd_round_rect(px, py, inner0, inner0, inner1, inner1, inner_r))
            if body > 0.0:
                t = clamp01((py - inner0) / (inner1 - inner0))
                over(mix(BODY_TOP, BODY_BOTTOM, t), body)
                r = math.hypot(px - g.center, py - g.center)
                if r < g.glow_r:
                    fall = 1.0 - clamp01((r - g.led_r) / (g.glow_r - g.led_r))
                    over(GLOW, body * g.glow * fall * fall)
                if g.details:
                    over(MARK, body * coverage(math.hypot(px - mark_c, py - mark_c) - mark_r))

            r = math.hypot(px - g.center, py - g.center)
            if g.details:
                over(BEZEL, 0.7 * coverage(r - (g.led_r + max(1.0, 0.025 * s))))
            led = coverage(r - g.led_r)
            if led > 0.0:
                t = r / g.led_r
                rgb = mix(LED_CORE, LED_MID, clamp01(t / 0.55)) if t < 0.55 else mix(
                    LED_MID, LED_EDGE, clamp01((t - 0.55) / 0.45)
                )
                over(rgb, led)
                if g.details:
                    # A small specular spot up and to the left sells the dome.
                    hx = g.center - 0.38 * g.led_r
                    hy = g.center - 0.42 * g.led_r
                    d = math.hypot((px - hx) / 1.3, py - hy) - 0.22 * g.led_r
                    over((1.0, 1.0, 1.0), 0.75 * led * coverage(d))

            a = acc[3]
            if a > 0.0:
                pixels.append((acc[0] / a, acc[1] / a, acc[2] / a, a))
            else:
                pixels.append((0.0, 0.0, 0.0, 0.0))
    return pixels


def to_rgba8(pixels):
    return [tuple(int(round(clamp01(c) * 255.0)) for c in p) for p in pixels]


def png_bytes(size, rgba8):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(size):
        raw.append(0)  # filter: none
        for p in rgba8[y * size : (y + 1) * size]:
            raw.extend(p)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", ihdr)
        + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        + chunk(b"IEND", b"")
    )


def median_cut(colors, limit):
    """Up to `limit` representative colours for a list of (r, g, b) tuples."""
    unique = sorted(set(colors))
    if len(unique) <= limit:
        return unique
    boxes = [colors]
    while len(boxes) < limit:
        best, best_range, best_axis = -1, 0, 0
        for i, box in enumerate(boxes):
            for axis in range(3):
                vals = [c[axis] for c in box]
                rng = max(vals) - min(vals)
                if rng > best_range:
                    best, best_range, best_axis = i, rng, axis
        if best < 0:
            break
        box = sorted(boxes.pop(best), key=lambda c: (c[best_axis], c))
        half = len(box) // 2
        boxes.extend([box[:half], box[half:]])
    return [tuple(round(sum(c[k] for c in box) / len(box)) for k in range(3)) for box in boxes]


def mask_rows(size, rgba8):
    """1-bit AND mask, bottom row first, rows padded to 32 bits; a set bit is transparent."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if rgba8[y * size + x][3] < 128:
                row[x >> 3] |= 0x80 >> (x & 7)
        out.extend(row)
    return bytes(out)


def bmp_entry(size, rgba8, bits):
    if bits == 32:
        xor = bytearray()
        for y in reversed(range(size)):
            for r, g, b, a in rgba8[y * size : (y + 1) * size]:
                xor.extend((b, g, r, a))
        palette = b""
        colors_used = 0
    else:
        # Index 0 stays black for the transparent pixels; opaque ones share the other 255.
        opaque = [p[:3] for p in rgba8 if p[3] >= 128]
        pal = [(0, 0, 0)] + median_cut(opaque, 255)
        pal += [(0, 0, 0)] * (256 - len(pal))
        nearest = {}

        def index_of(c):
            if c not in nearest:
                nearest[c] = min(
                    range(1, 256),
                    key=lambda i: (pal[i][0] - c[0]) ** 2 + (pal[i][1] - c[1]) ** 2 + (pal[i][2] - c[2]) ** 2,
                )
            return nearest[c]

        stride = (size + 3) & ~3
        xor = bytearray()
        for y in reversed(range(size)):
            row = bytearray(stride)
            for x in range(size):
                p = rgba8[y * size + x]
                row[x] = index_of(p[:3]) if p[3] >= 128 else 0
            xor.extend(row)
        palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in pal)
        colors_used = 256
    mask = mask_rows(size, rgba8)
    header = struct.pack(
        "<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(xor) + len(mask), 0, 0, colors_used, 0
    )
    return header + palette + bytes(xor) + mask


def ico_bytes(images):
    """images: list of (size, bits, payload)."""
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    blobs = b""
    for size, bits, payload in images:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, bits, len(payload), offset)
        offset += len(payload)
        blobs += payload
    return directory + blobs


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(here)
    rendered = {s: to_rgba8(render(s)) for s in HICOLOR_SIZES}

    for s in HICOLOR_SIZES:
        folder = os.path.join(root, "icons", "hicolor", "%dx%d" % (s, s), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "ravavu.png"), "wb") as f:
            f.write(png_bytes(s, rendered[s]))

    folder = os.path.join(root, "icons", "web")
    os.makedirs(folder, exist_ok=True)
    for s in WEB_SIZES:
        with open(os.path.join(folder, "ravavu-%d.png" % s), "wb") as f:
            f.write(png_bytes(s, to_rgba8(render(s))))

    images = []
    for s in ICO_BMP_SIZES:
        images.append((s, 8, bmp_entry(s, rendered[s], 8)))
        images.append((s, 32, bmp_entry(s, rendered[s], 32)))
    images.append((ICO_PNG_SIZE, 32, png_bytes(ICO_PNG_SIZE, rendered[ICO_PNG_SIZE])))
    os.makedirs(os.path.join(root, "windows"), exist_ok=True)
    with open(os.path.join(root, "windows", "ravavu.ico"), "wb") as f:
        f.write(ico_bytes(images))


if __name__ == "__main__":
    main()
