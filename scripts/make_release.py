#!/usr/bin/python3
"""Makes the Linux release of Halvane PC Zeda from a release build.

    scripts/make_release.py --build <build folder> --version <X.Y.Z>
        --key <Ed25519 private key, PEM> --out <folder>
        [--page <release page address>] [--package-url <package address>]

Steps (docs/updates.md, "Making a release"):
  1. the setup payload: every program file of the release ("hv",
     "hv_message_box", "hv-updater", the program's data pack "hv-data.hvdp",
     the OpenXR loader "libopenxr_loader.so.1", the "fonts" folder, the
     compiled shaders "shaders/*.spv", the licence texts "licenses") from
     <build>/bin,
     each as a zlib stream with its size and SHA-256;
  2. the setup program: make_setup_program appends the payload to
     <build>/bin/hv-updater and stamps its integrity digest;
  3. the signed update manifest: the release's version, the package's size
     and SHA-256, and for each file its size, SHA-256 and the place of its zlib
     stream in the package, signed with the key and appended with its
     signature and trailer;
  4. <out>/release.json: the release query's answer that offers the package
     (for a release served from a test server; the real one comes from the
     release-hosting service).

Writes <out>/HalvanePC.Zeda.Setup-linux and <out>/release.json, and prints
the key's public half (what HV_UPDATE_RELEASE_KEY of the build must be).
Needs python3-cryptography. Exit code 1 with a line on standard error when a
step fails.
"""

import argparse
import hashlib
import json
import os
import struct
import subprocess
import sys
import zlib

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

PACKAGE_NAME = "HalvanePC.Zeda.Setup-linux"
PROGRAM_FILES = ["hv", "hv_message_box", "hv-updater", "hv-data.hvdp", "libopenxr_loader.so.1"]
# Folder, the file-name ending it packs ("" for every file), and whether a
# release without any such file is refused: the game draws nothing without
# its shaders and its credits point to the licence texts, while a build may
# lack fonts (it warns when it does).
PROGRAM_FOLDERS = [("fonts", "", False), ("shaders", ".spv", True), ("licenses", "", True)]


def fail(text):
    sys.stderr.write("make_release: " + text + "\n")
    sys.exit(1)


def release_files(bin_folder):
    """(name, path) of every file of the release, names with "/"."""
    files = []
    for name in PROGRAM_FILES:
        path = os.path.join(bin_folder, name)
        if not os.path.isfile(path):
            fail("the build has no " + path)
        files.append((name, path))
    for folder, ending, required in PROGRAM_FOLDERS:
        root = os.path.join(bin_folder, folder)
        found = 0
        for here, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(here, name)
                if name.endswith(ending) and os.path.isfile(path) and not os.path.islink(path):
                    files.append((os.path.relpath(path, bin_folder).replace(os.sep, "/"), path))
                    found += 1
        if required and found == 0:
            fail("the build has no " + os.path.join(root, "*" + ending))
    return files


def make_payload(files):
    """The payload's bytes and, per file, (name, size, sha256, stream offset in the payload, stream size)."""
    out = bytearray(b"HVSETUP1")
    out += struct.pack("<I", len(files))
    rows = []
    for name, path in files:
        with open(path, "rb") as f:
            data = f.read()
        stream = zlib.compress(data, 9)
        encoded = name.encode("utf-8")
        digest = hashlib.sha256(data).hexdigest()
        out += struct.pack("<H", len(encoded)) + encoded
        out += struct.pack("<QQ", len(data), len(stream))
        out += digest.encode("ascii")
        rows.append((name, len(data), digest, len(out), len(stream)))
        out += stream
    return bytes(out), rows


def load_key(path):
    with open(path, "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    if not isinstance(key, Ed25519PrivateKey):
        fail(path + " is no Ed25519 private key")
    return key


def public_hex(key):
    raw = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return raw.hex()


def main():
    parser = argparse.ArgumentParser(description="Makes the Linux release from a release build.")
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--page", default="")
    parser.add_argument("--package-url", default="")
    args = parser.parse_args()

    version = args.version[1:] if args.version[:1] in ("v", "V") else args.version
    key = load_key(args.key)
    bin_folder = os.path.join(args.build, "bin")
    os.makedirs(args.out, exist_ok=True)

    payload, rows = make_payload(release_files(bin_folder))
    payload_file = os.path.join(args.out, "setup.payload")
    with open(payload_file, "wb") as f:
        f.write(payload)
    setup = os.path.join(args.out, PACKAGE_NAME)
    tool = os.path.join(bin_folder, "make_setup_program")
    run = subprocess.run([tool, os.path.join(bin_folder, "hv-updater"), payload_file, setup])
    os.remove(payload_file)
    if run.returncode != 0:
        fail("make_setup_program failed")

    with open(setup, "rb") as f:
        content = f.read()
    # The locator at the end gives the payload's place in the setup program.
    if content[-16:-8] != b"HVPAYLD1":
        fail(setup + " carries no payload locator")
    payload_offset = struct.unpack("<Q", content[-8:])[0]
    manifest = {
        "format": 1,
        "version": version,
        "packages": {"linux": {"name": PACKAGE_NAME, "size": len(content),
                               "sha256": hashlib.sha256(content).hexdigest()}},
        "files": {"linux": [{"path": name, "size": size, "sha256": digest,
                             "offset": payload_offset + at, "packed": packed}
                            for name, size, digest, at, packed in rows]},
    }
    document = json.dumps(manifest, indent=1, sort_keys=False).encode("utf-8")
    signature = key.sign(document)
    manifest_offset = len(content)
    signature_offset = manifest_offset + len(document)
    trailer = struct.pack("<8sIIQQQQ", b"HVSIGND1", 1, 0, manifest_offset, len(document), signature_offset,
                          len(signature))
    with open(setup, "wb") as f:
        f.write(content + document + signature + trailer)
    os.chmod(setup, 0o755)

    package_size = os.path.getsize(setup)
    package_url = args.package_url or ("https://releases.invalid/" + PACKAGE_NAME)
    answer = {
        "tag_name": "v" + version,
        "html_url": args.page or package_url,
        "draft": False,
        "prerelease": False,
        "body": "",
        "assets": [{"name": PACKAGE_NAME, "browser_download_url": package_url, "size": package_size}],
    }
    with open(os.path.join(args.out, "release.json"), "w", encoding="utf-8") as f:
        json.dump(answer, f, indent=1)
    print(public_hex(key))
    return 0


if __name__ == "__main__":
    sys.exit(main())
