// level.json: a mod's edits of the stages' entities and the models it adds.
//
// The file is one JSON object (the comment-tolerant reader) with two optional
// arrays: "edit" (hide, move, turn, scale, re-model or un-collide model
// entities; switch off, tint or dim lights) and "add" (models placed in a
// stage). A bad entry is skipped with one message and the rest are read; a
// value of the wrong JSON type counts as absent, except the three-number keys
// ("move", "turn", "scale", "tint", "at"), which must be [x, y, z] or one
// number. Numbers beyond the float range count as malformed: a three-number
// key fails its entry, "brightness" keeps its default.
//
// The stage manager applies the records at every stage load through the two
// name tests below.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::mods {

struct Mod;

// One edit: of the model entities or of the lights whose names match;
// exactly one of `model` and `light` is not empty.
struct StageEdit {
  std::string mod;    // the mod's folder name
  std::string stage;  // a text the stage's label must contain; empty: every stage
  std::string model;  // entity name pattern
  std::string light;  // entity name pattern
  bool hide = false;
  bool collision = true;
  std::array<float, 3> move{0, 0, 0};
  std::array<float, 3> turn{0, 0, 0};  // degrees about x, y and z
  std::array<float, 3> scale{1, 1, 1};
  std::string replace;  // the model the matched entities show instead
  bool off = false;
  std::array<float, 3> tint{1, 1, 1};
  float brightness = 1.0f;
};

// A model a mod adds to the stages whose label contains `stage`.
struct StageAddition {
  std::string mod;    // the mod's folder name
  std::string stage;
  std::string model;  // asset path
  std::string name;   // default "<mod>_add<index in the add list>"
  std::array<float, 3> at{0, 0, 0};
  std::array<float, 3> turn{0, 0, 0};  // degrees
  std::array<float, 3> scale{1, 1, 1};
  std::string collision = "box";  // "box", "mesh" or "none"
};

// The stage manager's names for the same records.
using LevelEdit = StageEdit;
using LevelAddition = StageAddition;

// Reads a level.json text and appends its records to `edits` and
// `additions`. False only when the text is not JSON ("not valid JSON: " and
// the reader's text) or not an object ("not a JSON object"); nothing is
// appended then. Skipped entries and unknown top-level keys add one message
// each to `messages` when it is not null.
bool ReadLevelEdits(std::span<const std::uint8_t> text, const Mod& mod, std::vector<StageEdit>& edits,
                    std::vector<StageAddition>& additions, std::vector<std::string>* messages, std::string* error);

// True when `text` is empty or the stage's label contains it (ASCII letters
// compared without case).
bool StageNameMatches(std::string_view text, std::string_view stageLabel);
inline bool StageMatches(std::string_view text, std::string_view stageLabel) {
  return StageNameMatches(text, stageLabel);
}
// False for an empty pattern. Without a "|" in the pattern only the part of
// the name after its last "|" is compared; a trailing "*" matches every name
// that begins with the rest; otherwise the two must be equal. ASCII letters
// are compared without case; a "*" elsewhere is an ordinary character.
bool EntityNameMatches(std::string_view pattern, std::string_view name);

}  // namespace hv::mods
