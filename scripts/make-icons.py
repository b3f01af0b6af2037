#!/usr/bin/env python3
"""Draws the application icons (a ball on a dark rounded square) as PNG files in icons/."""
import math
import struct
import sys
import zlib
from pathlib import Path


def chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pixel(x: float, y: float, size: int) -> tuple:
    radius = size * 0.18
    # Rounded square background.
    dx = max(abs(x - size / 2) - (size / 2 - radius), 0)
    dy = max(abs(y - size / 2) - (size / 2 - radius), 0)
    if math.hypot(dx, dy) > radius:
        return (0, 0, 0, 0)
    # The ball, lit from the top left.
    cx, cy, r = size * 0.5, size * 0.52, size * 0.3
    d = math.hypot(x - cx, y - cy)
    if d <= r:
        light = max(0.0, 1 - math.hypot(x - (cx - r * 0.35), y - (cy - r * 0.35)) / (r * 1.6))
        grey = int(120 + 135 * light)
        return (grey, grey, min(255, grey + 10), 255)
    return (24, 28, 48, 255)


def png(size: int) -> bytes:
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel(x + 0.5, y + 0.5, size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


def main() -> int:
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "icons")
    out.mkdir(parents=True, exist_ok=True)
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        (out / name).write_bytes(png(size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
