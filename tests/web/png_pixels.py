"""Pixels of an 8-bit RGBA or RGB PNG, read with zlib and struct alone.

The browser tests compare the page's canvas with the frames the `nerilune`
command writes; this reader decodes those files (every row filter, no
interlacing) without a Python imaging library.
"""
import struct
import zlib

_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _chunks(data):
    at = len(_SIGNATURE)
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def _paeth(left, up, corner):
    """The neighbour nearest left + up - corner; ties go to left, then up."""
    estimate = left + up - corner
    return min((left, up, corner), key=lambda value: abs(estimate - value))


# What each row filter predicts a byte from: its left, upper and upper-left
# neighbours (0 outside the picture).
_PREDICTORS = {
    0: lambda left, up, corner: 0,
    1: lambda left, up, corner: left,
    2: lambda left, up, corner: up,
    3: lambda left, up, corner: (left + up) >> 1,
    4: _paeth,
}


def _unfilter(kind, row, previous, step):
    predict = _PREDICTORS[kind]
    out = bytearray(row)
    for i in range(len(out)):
        left = out[i - step] if i >= step else 0
        corner = previous[i - step] if i >= step else 0
        out[i] = (out[i] + predict(left, previous[i], corner)) & 0xFF
    return out


def read_png(path):
    """Returns (width, height, rgba bytes): RGB files get an opaque alpha."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(_SIGNATURE):
        raise ValueError(f"{path} is not a PNG file")
    header, compressed = None, bytearray()
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read here")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(bytes(compressed))
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = raw[start + 1:start + 1 + stride]
        previous = row if kind == 0 else _unfilter(kind, row, previous, channels)
        rows.append(bytes(previous))
    pixels = b"".join(rows)
    if channels == 3:
        opaque = bytearray(width * height * 4)
        opaque[0::4], opaque[1::4], opaque[2::4] = pixels[0::3], pixels[1::3], pixels[2::3]
        opaque[3::4] = b"\xff" * (width * height)
        pixels = bytes(opaque)
    return width, height, pixels
