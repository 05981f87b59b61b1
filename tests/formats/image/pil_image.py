#!/usr/bin/env python3
"""Pillow as an independent image reader (and JPEG writer) for the decoder tests.

  pil_image.py jpeg <out> <width> <height> <hex RGB bytes>
      writes a baseline JPEG, quality 95, without chroma subsampling
  pil_image.py rgba <file>
      prints the file's pixels as 8-bit RGBA, one hex line, rows top to bottom
"""
import sys

from PIL import Image


def main(argv):
    if len(argv) == 6 and argv[1] == "jpeg":
        width, height = int(argv[3]), int(argv[4])
        image = Image.frombytes("RGB", (width, height), bytes.fromhex(argv[5]))
        image.save(argv[2], "JPEG", quality=95, subsampling=0)
        return 0
    if len(argv) == 3 and argv[1] == "rgba":
        with Image.open(argv[2]) as image:
            print(image.convert("RGBA").tobytes().hex())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
