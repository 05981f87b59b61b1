#!/usr/bin/env python3
"""Checks that no library under src/ reaches a layer above its own.

The layers, bottom up (docs/layers.md): a file under src/<folder>/ may include
headers of its own layer and the layers below it, and a library defined there
may link only libraries of those layers. Prints every offending include and
link, and exits 1 when there is one.

Usage: scripts/check_layers.py [source root]
"""
import pathlib
import re
import sys

LAYERS = [
    ["platform"],
    ["core", "settings", "text"],
    ["formats", "vfs", "gpu", "display", "devices"],
    ["audio", "render", "ui", "input", "mods", "update", "upscale", "xr", "voice"],
    ["game"],
    ["tools"],
    ["app"],
]
LAYER_OF = {folder: index for index, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')
LIBRARY = re.compile(r"hv_library\(\s*(\S+)(.*?)\)", re.S)


def top_folder(path, src):
    return path.relative_to(src).parts[0]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    src = root / "src"
    problems = []
    unknown = sorted({p.name for p in src.iterdir() if p.is_dir()} - set(LAYER_OF))
    for name in unknown:
        problems.append(f"src/{name}: folder in no layer (add it to scripts/check_layers.py and docs/layers.md)")

    # Which folder defines each library, for the link check.
    library_folder = {}
    library_deps = {}
    for cmake in src.rglob("CMakeLists.txt"):
        text = cmake.read_text(encoding="utf-8")
        for match in LIBRARY.finditer(text):
            name = match.group(1)
            library_folder[name] = top_folder(cmake, src)
            deps = match.group(2)
            deps = deps.split("DEPS", 1)[1] if "DEPS" in deps else ""
            library_deps[name] = (cmake, [d for d in deps.split() if d.startswith("hv_")])

    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c", ".inl") or not path.is_file():
            continue
        own = top_folder(path, src)
        if own not in LAYER_OF:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target in LAYER_OF and LAYER_OF[target] > LAYER_OF[own]:
                problems.append(f"{path.relative_to(root)}:{number}: src/{own} includes upward into src/{target}")

    # The updater program sits on the layers below the game's program: it
    # shares their libraries but never the game program's own.
    for path in sorted((root / "updater").rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) == "app":
                problems.append(f"{path.relative_to(root)}:{number}: the updater includes the game program's src/app")

    for name, (cmake, deps) in sorted(library_deps.items()):
        own = library_folder[name]
        if own not in LAYER_OF:
            continue
        for dep in deps:
            target = library_folder.get(dep)
            if target in LAYER_OF and LAYER_OF[target] > LAYER_OF[own]:
                problems.append(f"{cmake.relative_to(root)}: {name} (src/{own}) links {dep} of src/{target}")

    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} upward dependencies", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
