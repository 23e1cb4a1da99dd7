#!/usr/bin/env python3
"""Makes the banner artwork of the effect controls (effect/resources/banner_artwork.ppm).

The picture is the effect's own caustic pattern with the name "Nerilune"
written over it in a small built-in bitmap font. The pattern comes from a
PNG rendered by the effect itself:

    nerilune render --size 480x120 -o banner.png
    python3 effect/resources/make_banner_art.py --png banner.png

The committed artwork was made from this frame (deep water cells, pale
lines, a pattern small enough to show many cells in the strip):

    nerilune render --size 480x120 -o banner.png --set "Pattern Size=70" \
        --set "Cell Color=#0B3A55" --set "Line Color=#B8F0FF" \
        --set "Line Width=7" --set "Random Seed=3"

Without --png the script draws a caustic-like stand-in procedurally, so the
artwork can be made before a renderer exists. Only the standard library is
used (the PNG is decoded with zlib), so the script runs anywhere Python does.
"""

import argparse
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 480, 120

# ---- PNG reading ----------------------------------------------------------


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """Returns (width, height, rows) with rows of (r, g, b) tuples in 0..255.

    Handles what a renderer writes: 8 or 16 bits, grey, RGB, grey+alpha or
    RGBA, not interlaced. Alpha is composited over black.
    """
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if channels is None or depth not in (8, 16) or interlace:
        sys.exit(f"{path}: unsupported PNG (colour type {colour}, depth {depth})")
    bpp = channels * depth // 8
    stride = width * bpp
    raw = zlib.decompress(idat)
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 255
        prev = line
        pixels = []
        for x in range(width):
            px = line[x * bpp:(x + 1) * bpp]
            if depth == 16:
                vals = [px[2 * k] for k in range(channels)]  # high byte
            else:
                vals = list(px)
            if channels <= 2:
                rgb = [vals[0]] * 3
            else:
                rgb = vals[:3]
            alpha = vals[-1] if channels in (2, 4) else 255
            pixels.append(tuple(v * alpha // 255 for v in rgb))
        rows.append(pixels)
    return width, height, rows


# ---- procedural stand-in ----------------------------------------------------


def _hash(ix, iy, salt):
    h = (ix * 0x27D4EB2D + iy * 0x165667B1 + salt * 0x9E3779B9) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 0x85EBCA77) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0xC2B2AE3D) & 0xFFFFFFFF
    h ^= h >> 16
    return h / 4294967296.0


def procedural_caustics():
    """Bright lines along the borders of jittered cells, on deep water blue."""
    cell = 26.0
    rows = []
    for y in range(HEIGHT):
        pixels = []
        for x in range(WIDTH):
            # A gentle wave bends the lattice so the cells look liquid.
            px = x + 4.0 * math.sin(y * 0.09 + x * 0.021)
            py = y + 4.0 * math.sin(x * 0.07 - y * 0.033)
            gx, gy = px / cell, py / cell
            ix, iy = math.floor(gx), math.floor(gy)
            d1 = d2 = 1e9
            for oy in (-1, 0, 1):
                for ox in (-1, 0, 1):
                    cx = ix + ox + 0.15 + 0.7 * _hash(ix + ox, iy + oy, 1)
                    cy = iy + oy + 0.15 + 0.7 * _hash(ix + ox, iy + oy, 2)
                    d = math.hypot(gx - cx, gy - cy)
                    if d < d1:
                        d1, d2 = d, d1
                    elif d < d2:
                        d2 = d
            edge = d2 - d1  # 0 on a cell border
            line = math.exp(-(edge * cell / 1.6) ** 2)
            glow = math.exp(-(edge * cell / 6.0) ** 2) * 0.35
            v = min(1.0, line + glow)
            base = (8, 34, 58)
            light = (150, 225, 245)
            pixels.append(tuple(int(round(b + (l - b) * v)) for b, l in zip(base, light)))
        rows.append(pixels)
    return rows


# ---- the name -----------------------------------------------------------------

# 5 x 7 glyphs, one string per row, '#' lit.
FONT = {
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
}


def draw_name(rows, text, scale, left, top):
    """Writes the name in white with a dark shadow one scaled pixel away."""
    mask = [[False] * WIDTH for _ in range(HEIGHT)]
    for k, ch in enumerate(text):
        glyph = FONT.get(ch)
        if glyph is None:
            sys.exit(f"no glyph for {ch!r}")
        gx = left + k * 6 * scale
        for r, bits in enumerate(glyph):
            for c, bit in enumerate(bits):
                if bit != "#":
                    continue
                for y in range(top + r * scale, top + (r + 1) * scale):
                    for x in range(gx + c * scale, gx + (c + 1) * scale):
                        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
                            mask[y][x] = True
    # A soft dark band behind the name keeps it readable over bright lines.
    band_right = left + len(text) * 6 * scale + 2 * scale
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if x < band_right:
                fade = 0.55 if x < band_right - 3 * scale else 0.55 * (band_right - x) / (3 * scale)
                rows[y][x] = tuple(int(v * (1.0 - fade)) for v in rows[y][x])
    shadow = max(1, scale // 2)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            sy, sx = y - shadow, x - shadow
            if 0 <= sy and 0 <= sx and mask[sy][sx] and not mask[y][x]:
                rows[y][x] = (0, 0, 0)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if mask[y][x]:
                rows[y][x] = (250, 252, 255)


# ---- output -------------------------------------------------------------------

def write_ppm(rows, path):
    """The artwork as a binary PPM: the build embeds its pixels as they are."""
    flat = bytes(v for row in rows for px in row for v in px)
    assert len(flat) == WIDTH * HEIGHT * 3
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
        f.write(flat)


def write_png(rows, path):
    """A preview of the artwork, to look at before committing it."""
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--png", help="480x120 frame rendered by the effect")
    parser.add_argument("--out", default="effect/resources/banner_artwork.ppm")
    parser.add_argument("--preview", help="also write the artwork as a PNG here")
    args = parser.parse_args()
    if args.png:
        width, height, rows = read_png(args.png)
        if (width, height) != (WIDTH, HEIGHT):
            sys.exit(f"{args.png}: {width}x{height}, expected {WIDTH}x{HEIGHT}")
    else:
        rows = procedural_caustics()
    draw_name(rows, "Nerilune", scale=5, left=24, top=(HEIGHT - 7 * 5) // 2)
    write_ppm(rows, args.out)
    if args.preview:
        write_png(rows, args.preview)


if __name__ == "__main__":
    main()
