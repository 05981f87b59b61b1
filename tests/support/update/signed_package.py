#!/usr/bin/python3
"""Signed update manifests and release packages for the update tests.

    signed_package.py <folder> <plan>

Works in <folder> with a test key of its own: <folder>/test-key.pem, made with
python3-cryptography on first use, whose public key it writes as 64
lower-case hexadecimal digits to <folder>/public-key.hex. Nothing here knows
the program's release key.

<plan> holds one job a line, fields separated by tabs; file names are
relative to <folder>:
  sign <manifest> <out>
      writes the signature of the bytes of <manifest> to <out> as 128
      lower-case hexadecimal digits
  package <out> <manifest> <content> <append> <changes>
      writes a release package: <content> bytes of content (byte i is
      i % 251), the manifest, its 64-byte signature, the 48-byte trailer and
      then <append> bytes of 0xEE. In the manifest "@SIZE@" and "@SHA256@"
      stand for the content's size and SHA-256 (lower case) and are replaced
      before signing. <changes> ("-" for none) are space-separated
      field=value settings that replace trailer fields after the real values
      are set: magic (8 ASCII bytes), formatVersion, reserved,
      manifestOffset, manifestLength, signatureOffset, signatureLength
      (decimal).
  sign-file <out> <content file> <manifest> <append> <changes>
      the same with the bytes of <content file> (any file, such as a setup
      program) as the content.
"""

import hashlib
import os
import struct
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

FOLDER = sys.argv[1]


def load_key():
    path = os.path.join(FOLDER, "test-key.pem")
    if os.path.exists(path):
        with open(path, "rb") as f:
            key = serialization.load_pem_private_key(f.read(), password=None)
    else:
        key = Ed25519PrivateKey.generate()
        with open(path, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))
    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    with open(os.path.join(FOLDER, "public-key.hex"), "w") as f:
        f.write(public.hex())
    return key


def read(name):
    with open(os.path.join(FOLDER, name), "rb") as f:
        return f.read()


def write(name, data):
    with open(os.path.join(FOLDER, name), "wb") as f:
        f.write(data)


def package(key, out, manifest_name, content_size, append, changes):
    write_signed(key, out, bytes(i % 251 for i in range(content_size)), manifest_name, append, changes)


def write_signed(key, out, content, manifest_name, append, changes):
    manifest = read(manifest_name)
    manifest = manifest.replace(b"@SIZE@", str(len(content)).encode())
    manifest = manifest.replace(b"@SHA256@", hashlib.sha256(content).hexdigest().encode())
    signature = key.sign(manifest)
    fields = {
        "magic": b"HVSIGND1",
        "formatVersion": 1,
        "reserved": 0,
        "manifestOffset": len(content),
        "manifestLength": len(manifest),
        "signatureOffset": len(content) + len(manifest),
        "signatureLength": len(signature),
    }
    if changes != "-":
        for change in changes.split(" "):
            name, _, value = change.partition("=")
            if name not in fields:
                raise SystemExit("unknown trailer field " + name)
            fields[name] = value.encode() if name == "magic" else int(value)
    trailer = struct.pack("<8sIIQQQQ", fields["magic"], fields["formatVersion"], fields["reserved"],
                          fields["manifestOffset"], fields["manifestLength"], fields["signatureOffset"],
                          fields["signatureLength"])
    assert len(trailer) == 48
    write(out, content + manifest + signature + trailer + b"\xee" * append)


def main():
    key = load_key()
    with open(sys.argv[2]) as f:
        for line in f.read().splitlines():
            if not line:
                continue
            job = line.split("\t")
            if job[0] == "sign":
                write(job[2], key.sign(read(job[1])).hex().encode())
            elif job[0] == "package":
                package(key, job[1], job[2], int(job[3]), int(job[4]), job[5])
            elif job[0] == "sign-file":
                with open(job[2], "rb") as content:
                    write_signed(key, job[1], content.read(), job[3], int(job[4]), job[5])
            else:
                raise SystemExit("unknown job " + job[0])


if __name__ == "__main__":
    main()
