#!/usr/bin/python3
"""Game source fixtures for the updater's tests: param.sfo files, PS4 package
files, dump folders and the small archive stand-ins inside them.

    game_source_files.py <root> <plan.json>

<plan.json> is a JSON list of jobs; every "path" is relative to <root>, and
missing parent folders are made. The layouts are written here from the
console formats themselves: nothing is shared with the readers under test.

  {"op": "file", "path": P, "data": DATA}
  {"op": "dir", "path": P}
  {"op": "link", "path": P, "target": T}     symbolic link; T relative to <root>
  {"op": "sfo", "path": P, "entries": [ENTRY...], optional fields below}
      param.sfo, little-endian: "\\0PSF", version 1.1, key table offset, data
      table offset, entry count, then 16-byte index entries (key offset u16,
      format u16 = 0x0204, data length u32, maximum length u32, data offset
      u32). By default the key table follows the index and the data table
      follows the key table (aligned to 4); with "keys_last" the data table
      comes first and the key table ends the file.
      ENTRY: {"key": text, "value": DATA, optional "key_nul" (default true),
              "key_offset", "data_offset", "data_length", "max_length"}
      Header overrides: "magic" (hex), "key_table", "data_table", "count".
      "size": the file is cut or zero-padded to this many bytes.
  {"op": "pkg", "path": P, "entries": [ENTRY...], optional fields below}
      PS4 package, big-endian: magic 7F "CNT", entry count at 0x10, entry
      table offset at 0x18, content id at 0x40; a 0x80-byte header, then the
      entry table (32 bytes an entry: id, name offset, flags, 0, data offset,
      data size, 8 zero bytes), then the name table (the names, each ended by
      NUL), then each entry's data in order.
      ENTRY: {"id": n, "name": text or null, "data": DATA, optional "flags",
              "encrypted" (sets bit 31 of the flags), "name_offset",
              "data_offset", "data_size"}
      A name-table entry (id 0x200) comes first unless "name_table" is false;
      "name_table_pad" adds that many zero bytes to the table, and
      "name_table_size" replaces its recorded size. Header overrides:
      "magic" (hex), "count", "table_offset", "content_id". "size" as above.

DATA is a text: "text:..." (UTF-8), "hex:...", or KIND:N for N bytes of a
kind: "png" (a real 1x1 PNG, its tail padded with zero bytes), "jpeg" (JPEG
start-of-image head), "psarc" ("PSAR" head), "qar" (a 36-byte QAR footer at
the end whose bytes 22 and 23 are "aq"), "zero", "fill" (byte i is i % 251).
"""

import json
import os
import struct
import sys
import zlib


def png_bytes():
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0\xff\x80\x00"))
            + chunk(b"IEND", b""))


def data(spec):
    kind, _, arg = spec.partition(":")
    if kind == "text":
        return arg.encode("utf-8")
    if kind == "hex":
        return bytes.fromhex(arg)
    n = int(arg)
    if kind == "zero":
        return bytes(n)
    if kind == "fill":
        return bytes(i % 251 for i in range(n))
    if kind == "png":
        head = png_bytes()
        return (head + bytes(max(0, n - len(head))))[:n]
    if kind == "jpeg":
        return (b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(n))[:n]
    if kind == "psarc":
        return (b"PSAR" + bytes(n))[:n]
    if kind == "qar":
        out = bytearray(n)
        if n >= 36:
            out[n - 36 + 22:n - 36 + 24] = b"aq"
        return bytes(out)
    raise ValueError("unknown data kind " + kind)


def sized(out, job):
    if "size" in job:
        n = job["size"]
        out = out[:n] + bytes(max(0, n - len(out)))
    return out


def align4(n):
    return (n + 3) & ~3


def sfo(job):
    entries = job["entries"]
    count = len(entries)
    index_end = 20 + 16 * count
    keys = bytearray()
    key_offsets = []
    for e in entries:
        key_offsets.append(len(keys))
        keys += e["key"].encode("utf-8") + (b"\0" if e.get("key_nul", True) else b"")
    values = bytearray()
    data_offsets = []
    lengths = []
    for e in entries:
        value = data(e["value"])
        data_offsets.append(len(values))
        lengths.append(len(value))
        values += value + bytes(align4(len(value)) - len(value))
    if job.get("keys_last"):
        data_table = index_end
        key_table = data_table + len(values)
        body = bytes(values) + bytes(keys)
    else:
        key_table = index_end
        data_table = align4(key_table + len(keys))
        body = bytes(keys) + bytes(data_table - key_table - len(keys)) + bytes(values)
    out = bytearray(bytes.fromhex(job.get("magic", "00505346")))
    out += struct.pack("<IIII", 0x0101, job.get("key_table", key_table), job.get("data_table", data_table),
                       job.get("count", count))
    for i, e in enumerate(entries):
        length = e.get("data_length", lengths[i])
        out += struct.pack("<HHIII", e.get("key_offset", key_offsets[i]), 0x0204, length,
                           e.get("max_length", align4(lengths[i])), e.get("data_offset", data_offsets[i]))
    out += body
    return sized(bytes(out), job)


def pkg(job):
    entries = list(job["entries"])
    names = bytearray()
    name_offsets = []
    for e in entries:
        if e.get("name") is None:
            name_offsets.append(0)
        else:
            name_offsets.append(len(names))
            names += e["name"].encode("utf-8") + b"\0"
    names += bytes(job.get("name_table_pad", 0))
    rows = []
    blobs = []
    if job.get("name_table", True):
        rows.append({"id": 0x200, "flags": 0x40000000, "name_offset": 0, "size": len(names)})
        blobs.append(bytes(names))
    for i, e in enumerate(entries):
        blob = data(e["data"])
        flags = e.get("flags", 0) | (0x80000000 if e.get("encrypted") else 0)
        rows.append({"id": e["id"], "flags": flags, "name_offset": e.get("name_offset", name_offsets[i]),
                     "size": len(blob), "entry": e})
        blobs.append(blob)
    table_offset = 0x80
    offset = table_offset + 32 * len(rows)
    for row, blob in zip(rows, blobs):
        row["offset"] = offset
        offset += len(blob)
    if job.get("name_table", True) and "name_table_size" in job:
        rows[0]["size"] = job["name_table_size"]
    header = bytearray(0x80)
    header[0:4] = bytes.fromhex(job.get("magic", "7f434e54"))
    header[0x10:0x14] = struct.pack(">I", job.get("count", len(rows)))
    header[0x18:0x1c] = struct.pack(">I", job.get("table_offset", table_offset))
    content = job.get("content_id", "").encode("ascii")[:36]
    header[0x40:0x40 + len(content)] = content
    out = bytearray(header)
    for row in rows:
        e = row.get("entry", {})
        out += struct.pack(">IIIIII", row["id"], row["name_offset"], row["flags"], 0,
                           e.get("data_offset", row["offset"]), e.get("data_size", row["size"])) + bytes(8)
    for blob in blobs:
        out += blob
    return sized(bytes(out), job)


def main():
    root = sys.argv[1]
    with open(sys.argv[2], encoding="utf-8") as f:
        plan = json.load(f)
    for job in plan:
        path = os.path.join(root, job["path"])
        op = job["op"]
        if op == "dir":
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if op == "link":
            os.symlink(os.path.join(root, job["target"]), path)
            continue
        if op == "file":
            out = data(job["data"])
        elif op == "sfo":
            out = sfo(job)
        elif op == "pkg":
            out = pkg(job)
        else:
            raise ValueError("unknown job " + op)
        with open(path, "wb") as f:
            f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
