#!/usr/bin/env python3
"""Generates src/text/text_tables.cpp from the text files in
src/text/data/: en.txt (the English table, in table order) and one file
per translated language (fr, de, es, ja, it, pt, tr, zh, ar, ru, uk, cs, pl).

File format (UTF-8): one row per line, the key, a tab, the text. Blank lines
and lines starting with "#" are skipped. In the text, "\\n" is a line feed,
"\\t" a tab and "\\\\" a backslash.

Checks: keys are lower-case words joined by "_" and unique per file; no text
is empty; a translated row keeps the English text's numbered placeholders and
its key belongs to its language's key set:
  - every key of the English table except UNTRANSLATED (Portuguese keeps the
    last seven of those, from "pc_phone_microphone" on),
  - the names of the seven added subtitle languages (ADDED_LANGUAGE_NAMES),
  - for the added languages (Turkish to Polish) also the console game's
    option-menu texts (CONSOLE_OPTION_KEYS), which the console game lacks in
    those languages.
A key of the set that a table lacks is shown in English; --missing lists them.

Usage: scripts/gen_text_tables.py [--check] [--missing] [--data DIR] [--output FILE]
  --check    exits 1 when the committed text_tables.cpp is not what the data
             files generate, instead of writing it.
  --missing  prints, per language, the keys of its set that its table lacks,
             instead of writing the tables.
  --data     reads the text files from DIR instead of src/text/data.
  --output   writes (or checks) FILE instead of src/text/text_tables.cpp.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "src/text/data"
OUTPUT = ROOT / "src/text/text_tables.cpp"
LANGUAGES = ["fr", "de", "es", "ja", "it", "pt", "tr", "zh", "ar", "ru", "uk", "cs", "pl"]
KEY = re.compile(r"^[a-z0-9]+(_[a-z0-9]+)*$")
# Every braced placeholder: the numbered ones ({1}), the counted one ({}),
# and the named ones ({accept}, {file}, {kb} ... {/kb}).
PLACEHOLDER = re.compile(r"\{[^{}\s]*\}")

# English keys that no translated table holds; the Portuguese table holds the
# last seven of them (the phone microphone's texts).
UNTRANSLATED = [
    "pc_note_enhanced_hdr_paper_white", "pc_hdr_ui_brightness", "pc_note_hdr_ui_brightness",
    "pc_hdr_grade_preset", "pc_hdr_original", "pc_hdr_look", "pc_note_hdr_grade_preset", "pc_hdr_wide_gamut",
    "pc_note_hdr_wide_gamut", "pc_hdr_menu_preview", "pc_note_hdr_menu_preview", "pc_hdr_sdr_brightness_disabled",
    "pc_note_hdr_sdr_brightness_disabled", "pc_hdr_sdr_eotf", "pc_note_hdr_sdr_eotf", "pc_motion_object",
    "pc_motion_full", "pc_ghost_strength", "pc_bloom_type", "pc_bloom_type_0", "pc_bloom_type_1",
    "pc_note_bloom_type", "pc_flare_type", "pc_flare_type_0", "pc_flare_type_1", "pc_note_flare_type",
    "pc_lut_sampling", "pc_lut_sampling_0", "pc_lut_sampling_1", "pc_note_lut_sampling", "pc_post_sampling",
    "pc_post_sampling_0", "pc_post_sampling_1", "pc_note_post_sampling", "pc_sharpening_type",
    "pc_sharpening_type_0", "pc_sharpening_type_1", "pc_note_sharpening_type", "pc_bloom_strength",
    "pc_flare_strength", "pc_note_flare_strength", "pc_grain_original", "pc_grain_perceptual",
    "pc_rendering_pipeline", "pc_pipeline_original", "pc_pipeline_enhanced", "pc_note_rendering_pipeline",
    "pc_note_android_hdr", "pc_note_android_display", "pc_note_android_resolution", "pc_fast_walk",
    "pc_note_fast_walk", "pc_phone_microphone", "pc_microphone_enabled", "pc_note_microphone_enabled",
    "pc_mic_disabled", "pc_mic_permission_pending", "pc_mic_permission_denied", "pc_mic_st_permission",
]
PORTUGUESE_KEEPS = UNTRANSLATED[UNTRANSLATED.index("pc_phone_microphone"):]
ADDED_LANGUAGE_NAMES = [
    "op_sub_turkish", "op_sub_chinese", "op_sub_arabic", "op_sub_russian", "op_sub_ukrainian", "op_sub_czech",
    "op_sub_polish",
]
CONSOLE_OPTION_KEYS = [
    "op_options", "op_back", "op_brightness_setting", "op_britness_tip", "op_subtitles_setting", "op_sub_none",
    "op_sub_english", "op_sub_french", "op_sub_german", "op_sub_spanish", "op_sub_japanese", "op_sub_itlian",
    "op_sub_portuguese", "op_camera_setting", "op_camera_y_axis", "op_camera_x_axis", "op_camera_normal",
    "op_camera_reversed",
]
# The console game's own languages hold its option-menu texts themselves.
CONSOLE_LANGUAGES = ["fr", "de", "es", "ja", "it", "pt"]


def fail(message):
    sys.exit("gen_text_tables: " + message)


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text) or text[i + 1] not in "nt\\":
                fail(where + ": unknown escape")
            out.append({"n": "\n", "t": "\t", "\\": "\\"}[text[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_rows(path):
    rows = []
    seen = set()
    for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        where = "%s:%d" % (path.name, number)
        if "\t" not in line:
            fail(where + ": no tab between key and text")
        key, text = line.split("\t", 1)
        if not KEY.match(key):
            fail(where + ": bad key " + repr(key))
        if key in seen:
            fail(where + ": duplicate key " + key)
        seen.add(key)
        rows.append((key, unescape(text, where)))
    return rows


def fnv1a(key):
    h = 2166136261
    for b in key.encode("utf-8"):
        h ^= b
        h = (h * 16777619) & 0xFFFFFFFF
    return h


def slots_for(rows):
    size = 8
    while size < 2 * len(rows):
        size *= 2
    slots = [0] * size
    for number, (key, _) in enumerate(rows, 1):
        i = fnv1a(key) & (size - 1)
        while slots[i]:
            i = (i + 1) & (size - 1)
        slots[i] = number
    return slots


def literal(text):
    out = ['"']
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 0x20:
            fail("control character in text")
        else:
            out.append(c)
    out.append('"sv')
    return "".join(out)


def emit_table(lines, name, rows):
    if not rows:
        return "Table{}"
    lines.append("constexpr Row k%sRows[] = {" % name)
    for key, text in rows:
        lines.append("    {%s, %s}," % (literal(key), literal(text)))
    lines.append("};")
    slots = slots_for(rows)
    lines.append("constexpr std::uint16_t k%sSlots[] = {" % name)
    for at in range(0, len(slots), 16):
        lines.append("    " + ", ".join(str(s) for s in slots[at:at + 16]) + ",")
    lines.append("};")
    lines.append("")
    return "Table{k%sRows, %d, k%sSlots, %du}" % (name, len(rows), name, len(slots) - 1)


def key_set(code, english_keys):
    """The keys a language's table may hold, in English table order first."""
    left_out = set(UNTRANSLATED)
    if code == "pt":
        left_out -= set(PORTUGUESE_KEEPS)
    keys = [k for k in english_keys if k not in left_out] + ADDED_LANGUAGE_NAMES
    if code not in CONSOLE_LANGUAGES:
        keys += CONSOLE_OPTION_KEYS
    return keys


def generate(data, missing=None):
    english = read_rows(data / "en.txt")
    english_text = dict(english)
    for key, text in english:
        if not text:
            fail("en.txt: empty text for " + key)
    if len(english) >= 65535:
        fail("too many rows for 16-bit slots")
    lines = [
        "// Generated by scripts/gen_text_tables.py from src/text/data/*.txt; do not edit.",
        '#include "text/text_tables.h"',
        "",
        "namespace hv::text {",
        "namespace {",
        "",
        "using namespace std::string_view_literals;",
        "",
    ]
    english_table = emit_table(lines, "English", english)
    tables = []
    english_keys = [key for key, _ in english]
    for code in LANGUAGES:
        path = data / (code + ".txt")
        rows = read_rows(path) if path.exists() else []
        allowed = key_set(code, english_keys)
        allowed_set = set(allowed)
        for key, text in rows:
            if not text:
                fail("%s.txt: empty text for %s" % (code, key))
            if key not in allowed_set:
                fail("%s.txt: %s is not a key of the %s table" % (code, key, code))
            if key in english_text and sorted(PLACEHOLDER.findall(text)) != sorted(
                    PLACEHOLDER.findall(english_text[key])):
                fail("%s.txt: %s changes the placeholders" % (code, key))
        if missing is not None:
            held = set(key for key, _ in rows)
            missing.append((code, len(allowed), [k for k in allowed if k not in held]))
        tables.append(emit_table(lines, code.capitalize(), rows))
    lines += [
        "}  // namespace",
        "",
        "const Table kEnglish = %s;" % english_table,
        "",
        "const Table kTranslations[14] = {",
        "    Table{},",
    ]
    for code, table in zip(LANGUAGES, tables):
        lines.append("    %s,  // %s" % (table, code))
    lines += ["};", "", "}  // namespace hv::text", ""]
    return "\n".join(lines)


def option_value(args, name, default):
    if name not in args:
        return default
    at = args.index(name)
    if at + 1 >= len(args):
        fail(name + " needs a value")
    return pathlib.Path(args[at + 1])


def main():
    args = sys.argv[1:]
    data = option_value(args, "--data", DATA)
    output = option_value(args, "--output", OUTPUT)
    missing = [] if "--missing" in args else None
    text = generate(data, missing)
    if missing is not None:
        for code, size, keys in missing:
            print("%s: %d of %d keys not translated" % (code, len(keys), size))
            for key in keys:
                print("  " + key)
    if "--check" in args:
        current = output.read_text(encoding="utf-8") if output.exists() else ""
        if current != text:
            sys.exit("gen_text_tables: %s is out of date; run scripts/gen_text_tables.py" % output)
        return
    if missing is None:
        output.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
