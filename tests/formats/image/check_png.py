#!/usr/bin/env python3
"""Independent reader of a 16-bit RGB PNG: checks the signature, every chunk's
CRC and the zlib stream, and prints the chunks and the samples.

Output lines:
  chunk <type> <length>
  ihdr <width> <height> <depth> <colour type> <compression> <filter> <interlace>
  cicp <p> <t> <m> <f>
  clli <max content> <max frame average>
  sample <r> <g> <b>        (one line per pixel, rows top to bottom)
Exit status 1 with a message on standard error when anything is wrong.
"""
import struct
import sys
import zlib


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def main(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("bad signature")
    pos = 8
    chunks = []
    while pos < len(data):
        if pos + 8 > len(data):
            fail("truncated chunk header")
        length, ctype = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            fail("truncated chunk " + ctype.decode("latin-1"))
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if crc != zlib.crc32(ctype + body) & 0xFFFFFFFF:
            fail("bad CRC in " + ctype.decode("latin-1"))
        chunks.append((ctype.decode("latin-1"), body))
        print("chunk", ctype.decode("latin-1"), length)
        pos += 12 + length
    if chunks[0][0] != "IHDR" or chunks[-1][0] != "IEND":
        fail("IHDR must come first and IEND last")
    width, height, depth, colour, comp, filt, inter = struct.unpack(">IIBBBBB", chunks[0][1])
    print("ihdr", width, height, depth, colour, comp, filt, inter)
    for ctype, body in chunks:
        if ctype == "cICP":
            print("cicp", *body)
        elif ctype == "cLLi":
            print("clli", *struct.unpack(">II", body))
    raw = zlib.decompress(b"".join(body for ctype, body in chunks if ctype == "IDAT"))
    row = 1 + width * 6
    if depth != 16 or colour != 2 or len(raw) != height * row:
        fail("unexpected image data size %d" % len(raw))
    for y in range(height):
        line = raw[y * row:(y + 1) * row]
        if line[0] != 0:
            fail("row %d uses filter %d" % (y, line[0]))
        for x in range(width):
            print("sample", *struct.unpack(">HHH", line[1 + 6 * x:7 + 6 * x]))


if __name__ == "__main__":
    main(sys.argv[1])
