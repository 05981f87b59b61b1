// mod.json: what a mod says about itself, read by a small reader of its own.
//
// The file is one JSON object. Its members are read one by one; six keys are
// known (in any letter case: name, version, author, description, priority,
// enabled) and every other member is skipped, nested arrays and objects
// included, without building a tree. Lenient where hand-written files go
// wrong: a UTF-8 byte-order mark, "//" and "/* */" comments, a comma before
// the closing brace. Strict about the object's shape. Bytes after the closing
// brace are not looked at. Texts are UTF-8 bytes taken without validation.
//
// Errors are one short text: "mod.json is not a JSON object", "expected a key
// in quotes", "expected ':' after "<key>"", "bad value for "<key>"" or
// "expected ',' or '}' after "<key>"", the key as written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hv::mods {

// What a mod's mod.json says; the defaults hold when it says nothing.
struct ModInfo {
  std::string name;
  std::string version;  // as written; a JSON number keeps its token text
  std::string author;
  std::string description;
  std::int32_t priority = 0;  // higher comes first in the mod order
  bool enabled = true;        // the mod's own default switch
};

// Reads `bytes` into `info`. On failure returns false, leaves `info` as it
// was and, when `error` is not null, stores the reason there. Keeps no state.
bool ParseModJson(std::span<const std::uint8_t> bytes, ModInfo& info, std::string* error);

// `text` with the ASCII letters A to Z lowered, every other byte unchanged.
std::string ToLowerAscii(std::string_view text);

}  // namespace hv::mods
