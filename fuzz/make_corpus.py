#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs into fuzz/corpus (or the directory given).

Each seed is a reseal mask byte followed by 64-byte reports (see FuzzOracle.h). The seeds carry
checksums computed here, with a mask of 0, so that they reach the handlers as they are; a few use
the mask or a broken checksum on purpose.
"""
import os
import struct
import sys

TEXT_CODE = 0xF00FE00A
MODELS = [0xF00FE00B, 0xF00FE00C, 0xF00FE00D, 0xF00FE00E,
          0xF00FE012, 0xF00FE013, 0xF00FE014, 0xF00FE015]
UNIQUE_ID = bytes([0x00, 0x1F, 0x00, 0x3A, 0x34, 0x31, 0x4B, 0x06, 0x20, 0x38, 0x35, 0x32])


def crc(data):
    """The controller's CRC unit: polynomial 0x04C11DB7, start 0xFFFFFFFF, little-endian words."""
    value = 0xFFFFFFFF
    for i in range(0, len(data) - len(data) % 4, 4):
        value ^= struct.unpack_from("<I", data, i)[0]
        for _ in range(32):
            value = ((value << 1) ^ 0x04C11DB7) if value & 0x80000000 else (value << 1)
            value &= 0xFFFFFFFF
    return value


def report(code, payload=b"", number=0x01, seal=True):
    assert len(payload) <= 55
    body = bytes([number]) + struct.pack(">I", code) + payload.ljust(55, b"\0")
    checksum = crc(body) if seal else 0
    return body + struct.pack(">I", checksum)


def text(message):
    return report(TEXT_CODE, message)


def announcement(code, status, unique_id=UNIQUE_ID):
    return report(code, bytes([status]) + unique_id)


def seeds():
    for code in MODELS:
        for status in (0xAA, 0x00, 0x55, 0xAB, 0xFF):
            yield "announce-%08x-status-%02x" % (code, status), 0, [announcement(code, status)]
    yield "announce-f00fe012-id-ff", 0, [announcement(0xF00FE012, 0xAA, b"\xff" * 12)]
    yield "text-0", 0, [text(b"")]
    yield "text-3", 0, [text(b"abc")]
    yield "text-55", 0, [text(bytes(0x41 + i % 26 for i in range(55)))]
    yield "text-stops-at-zero", 0, [text(b"left\0right")]
    yield "text-line-break", 0, [text(b"two\nlines")]
    yield "text-8bit", 0, [text(bytes(range(0x80, 0x80 + 55)))]
    # UTF-8 of every length, and each way a sequence can be broken off or out of range.
    yield "text-utf8", 0, [text("é € 𝄞 ✓".encode())]
    yield "text-utf8-broken", 0, [text(b"\xe2\x82A \xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80 \xe0\x9f")]
    yield "text-utf8-cut-at-end", 0, [text(b"x" * 53 + b"\xe2\x82")]
    yield "unknown-code", 0, [report(0xF00FE011, bytes([0xAA]) + UNIQUE_ID)]
    yield "host-command-code", 0, [report(0xF00FABBC)]
    yield "report-number-2", 0, [report(TEXT_CODE, b"number two", number=0x02)]
    bad = bytearray(text(b"bad checksum"))
    bad[63] ^= 0x01
    yield "bad-checksum", 0, [bytes(bad)]
    swapped = bytearray(text(b"little-endian checksum"))
    swapped[60:64] = swapped[60:64][::-1]
    yield "little-endian-checksum", 0, [bytes(swapped)]
    yield "resealed-by-mask", 0xFF, [report(0xF00FE014, bytes([0xAA]) + UNIQUE_ID, seal=False)]
    yield "session", 0, [announcement(0xF00FE013, 0xAA), text(b"ready"), text(b"t=25C"),
                         announcement(0xF00FE00B, 0x00), bytes(bad), text(b"")]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    os.makedirs(out, exist_ok=True)
    for name, mask, reports in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([mask]) + b"".join(reports))


if __name__ == "__main__":
    main()
