"""Readers for the image formats the packages ship (PNG, ICO with BMP or PNG entries), standard
library only. They are strict: anything malformed raises FormatError rather than guessing."""
import struct
import zlib


class FormatError(Exception):
    pass


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    """Returns (width, height, pixels) for an 8-bit RGBA or RGB non-interlaced PNG; pixels is a
    list of (r, g, b, a) rows-first. Chunk CRCs are verified."""
    if not data.startswith(PNG_SIGNATURE):
        raise FormatError("not a PNG")
    pos, idat, header, ended = 8, b"", None, False
    while pos < len(data):
        if pos + 8 > len(data):
            raise FormatError("truncated chunk header")
        length, tag = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        crc = data[pos + 8 + length : pos + 12 + length]
        if len(body) != length or len(crc) != 4:
            raise FormatError("truncated %r chunk" % tag)
        if struct.unpack(">I", crc)[0] != zlib.crc32(tag + body) & 0xFFFFFFFF:
            raise FormatError("bad CRC in %r chunk" % tag)
        if tag == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif tag == b"IDAT":
            idat += body
        elif tag == b"IEND":
            ended = True
            break
        pos += 12 + length
    if header is None or not ended:
        raise FormatError("missing IHDR or IEND")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise FormatError("unsupported PNG: depth %d colour type %d interlace %d" % (depth, colour, interlace))
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        raise FormatError("image data has %d bytes, expected %d" % (len(raw), height * (stride + 1)))
    pixels, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = prev[i]
            corner = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + _paeth(left, up, corner)) & 0xFF
            elif kind != 0:
                raise FormatError("unknown filter %d" % kind)
        for x in range(width):
            px = line[x * bpp : (x + 1) * bpp]
            pixels.append(tuple(px) if bpp == 4 else tuple(px) + (255,))
        prev = line
    return width, height, pixels


class IcoImage:
    def __init__(self, width, height, bits, kind, pixels):
        self.width, self.height, self.bits, self.kind, self.pixels = width, height, bits, kind, pixels


def _decode_bmp(blob, entry_size):
    if len(blob) < 40:
        raise FormatError("BMP header truncated")
    (hsize, width, height2, planes, bits, compression, _, _, _, used, _) = struct.unpack("<IiiHHIIiiII", blob[:40])
    if hsize != 40 or planes != 1 or compression != 0:
        raise FormatError("unexpected BITMAPINFOHEADER (size %d, planes %d, compression %d)" % (hsize, planes, compression))
    if height2 != 2 * width:
        raise FormatError("BMP height %d is not twice the width %d (image plus mask)" % (height2, width))
    if width != entry_size:
        raise FormatError("BMP is %d px wide, directory says %d" % (width, entry_size))
    size = width
    pos = 40
    palette = []
    if bits <= 8:
        count = used or (1 << bits)
        for i in range(count):
            b, g, r, _ = blob[pos + 4 * i : pos + 4 * i + 4]
            palette.append((r, g, b))
        pos += 4 * count
    elif bits != 32:
        raise FormatError("unsupported bit depth %d" % bits)
    xor_stride = ((size * bits + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    need = pos + size * (xor_stride + and_stride)
    if len(blob) != need:
        raise FormatError("%d-bit %d px entry has %d bytes, expected %d" % (bits, size, len(blob), need))
    xor = blob[pos : pos + size * xor_stride]
    mask = blob[pos + size * xor_stride :]
    pixels = [None] * (size * size)
    for row in range(size):
        y = size - 1 - row  # bottom-up
        for x in range(size):
            transparent = mask[row * and_stride + (x >> 3)] & (0x80 >> (x & 7))
            if bits == 32:
                b, g, r, a = xor[row * xor_stride + 4 * x : row * xor_stride + 4 * x + 4]
            else:
                index = xor[row * xor_stride + x]
                if index >= len(palette):
                    raise FormatError("palette index %d out of range" % index)
                r, g, b = palette[index]
                a = 0 if transparent else 255
            pixels[y * size + x] = (r, g, b, a)
    return IcoImage(size, size, bits, "bmp", pixels)


def read_ico(data):
    """Parses a whole .ico; returns a list of IcoImage in directory order."""
    if len(data) < 6:
        raise FormatError("file too short")
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind != 1 or count == 0:
        raise FormatError("not an icon directory (reserved %d, type %d, count %d)" % (reserved, kind, count))
    if len(data) < 6 + 16 * count:
        raise FormatError("directory truncated")
    images, spans = [], []
    for i in range(count):
        w, h, colours, res, planes, bits, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i : 22 + 16 * i])
        w, h = w or 256, h or 256
        if offset + length > len(data) or offset < 6 + 16 * count:
            raise FormatError("entry %d points outside the file" % i)
        spans.append((offset, offset + length))
        blob = data[offset : offset + length]
        if blob.startswith(PNG_SIGNATURE):
            pw, ph, pixels = decode_png(blob)
            if (pw, ph) != (w, h):
                raise FormatError("PNG entry %d is %dx%d, directory says %dx%d" % (i, pw, ph, w, h))
            image = IcoImage(pw, ph, 32, "png", pixels)
        else:
            image = _decode_bmp(blob, w)
        if w != h:
            raise FormatError("entry %d is not square" % i)
        if bits != image.bits:
            raise FormatError("entry %d: directory says %d bits, image has %d" % (i, bits, image.bits))
        images.append(image)
    spans.sort()
    for (a0, a1), (b0, _) in zip(spans, spans[1:]):
        if b0 < a1:
            raise FormatError("image data overlaps")
    return images
