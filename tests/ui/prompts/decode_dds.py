#!/usr/bin/env python3
"""Decodes a DDS file with Pillow's reader and writes its pixels as raw RGBA
bytes: decode_dds.py <in.dds> <out.raw>. The independent decoder of the
prompt-paint tests."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    data = image.convert("RGBA").tobytes()
with open(sys.argv[2], "wb") as out:
    out.write(data)
