#!/usr/bin/python3
"""Setup payloads ("HVSETUP1") for the updater's tests.

    setup_payload.py <plan.json> <payload out> <places out>

Written here from the payload layout itself (zlib and hashlib of Python);
nothing is shared with the reader under test. All numbers little-endian:

    0   8  magic "HVSETUP1"
    8   4  entry count
    12     entries back to back: name length u16, name (UTF-8), size u64,
           packed length C u64, 64 hexadecimal digits of the SHA-256 of the
           file, then C bytes: the file as one zlib stream

<plan.json> is one JSON object:
  {"entries": [ENTRY...], optional "magic" (hex, default the real magic),
   "count" (forced entry count), "trailing" (hex bytes after the last entry),
   "keep" (the payload is cut to its first this many bytes)}
ENTRY: {"name": hex of the name's bytes, "data": hex of the file's bytes,
        optional
          "digest": "right" (default), "upper" (the right digest in capitals)
                    or "wrong" (the digest of other bytes),
          "size_delta": added to the size field (-1: the stream inflates to
                        one byte more than the size; 1: to one byte less),
          "size": the size field as given (replaces the real size),
          "tail": hex bytes appended after the zlib stream, inside C,
          "cut": bytes removed from the end of the zlib stream,
          "level": zlib compression level (default 6)}

<places out> gets one line per entry written, tab-separated: the entry's
header offset, its data offset, C, the size field, the digest as stored and
the name in hex, all offsets from the start of the payload (before "keep").
"""

import hashlib
import json
import struct
import sys
import zlib


def entry_bytes(entry):
    name = bytes.fromhex(entry["name"])
    data = bytes.fromhex(entry["data"])
    stream = zlib.compress(data, entry.get("level", 6))
    cut = entry.get("cut", 0)
    if cut:
        stream = stream[:-cut]
    stream += bytes.fromhex(entry.get("tail", ""))

    digest = hashlib.sha256(data).hexdigest()
    kind = entry.get("digest", "right")
    if kind == "upper":
        digest = digest.upper()
    elif kind == "wrong":
        digest = hashlib.sha256(data + b"\x00").hexdigest()
    elif kind != "right":
        raise ValueError("unknown digest kind " + kind)

    size = entry["size"] if "size" in entry else len(data) + entry.get("size_delta", 0)
    header = struct.pack("<H", len(name)) + name + struct.pack("<QQ", size, len(stream)) + digest.encode("ascii")
    return header, stream, size, digest, name


def main():
    with open(sys.argv[1], "r", encoding="utf-8") as f:
        plan = json.load(f)
    entries = plan.get("entries", [])
    magic = bytes.fromhex(plan["magic"]) if "magic" in plan else b"HVSETUP1"
    count = plan.get("count", len(entries))

    out = bytearray(magic + struct.pack("<I", count))
    places = []
    for entry in entries:
        header, stream, size, digest, name = entry_bytes(entry)
        start = len(out)
        out += header
        places.append("%d\t%d\t%d\t%d\t%s\t%s" % (start, len(out), len(stream), size, digest, name.hex()))
        out += stream
    out += bytes.fromhex(plan.get("trailing", ""))
    if "keep" in plan:
        out = out[:plan["keep"]]

    with open(sys.argv[2], "wb") as f:
        f.write(out)
    with open(sys.argv[3], "w", encoding="ascii") as f:
        f.write("".join(line + "\n" for line in places))


if __name__ == "__main__":
    main()
