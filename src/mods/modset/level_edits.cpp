/*
 * Turns the parsed JSON of a level.json into edit and addition records, and holds the two name
 * tests that decide where a record applies. ReadLevelEdits walks the two lists and hands each
 * object to ReadEdit or ReadAddition, which either return a finished record or a reason for
 * skipping it. Both leave the three-number keys to ReadThree. Nothing is kept between calls:
 * records are appended to the caller's vectors in file order.
 */
#include "mods/modset/level_edits.h"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/json.h"
#include "mods/modset/mod_set.h"

namespace hv::mods {
namespace {

using json::Kind;
using json::Value;

// Checked before each narrowing to float, because converting a double beyond the float range is
// undefined behaviour; infinities and NaN are turned away too.
bool FitsFloat(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

// A three-number key into `out`; false (with the reason) when it is present
// but not [x, y, z] or one number.
bool ReadThree(const Value& entry, std::string_view key, std::array<float, 3>& out, std::string& reason) {
  const Value* v = entry.Find(key);
  // An absent key is a success that leaves `out` alone, so the record keeps its default, such as a
  // scale of 1, 1, 1.
  if (v == nullptr) return true;
  if (v->kind == Kind::Number && FitsFloat(v->number)) {
    // One number stands for all three: "scale": 2 gives 2, 2, 2, and "move": 5 shifts by 5 along
    // each axis.
    out.fill(static_cast<float>(v->number));
    return true;
  }
  if (v->kind == Kind::Array && v->array.size() == 3) {
    // Filled apart from `out`, so that [1, 2, "x"] fails without leaving 1 and 2 behind in the
    // record.
    std::array<float, 3> read{};
    bool ok = true;
    for (std::size_t i = 0; i < 3; ++i) {
      const Value& item = v->array[i];
      if (item.kind != Kind::Number || !FitsFloat(item.number)) {
        ok = false;
        break;
      }
      read[i] = static_cast<float>(item.number);
    }
    if (ok) {
      out = read;
      return true;
    }
  }
  reason = fmt::format("\"{}\" must be [x, y, z]", key);
  return false;
}

std::optional<StageEdit> ReadEdit(const Value& entry, const std::string& mod, std::string& reason) {
  StageEdit e;
  e.mod = mod;
  e.stage = entry.String("stage", "");
  e.model = entry.String("model", "");
  e.light = entry.String("light", "");
  // Equal emptiness means both names were given or neither was; either way the entry has no single
  // target and is refused.
  if (e.model.empty() == e.light.empty()) {
    reason = "give either \"model\" or \"light\" (the entity's name)";
    return std::nullopt;
  }
  e.hide = entry.Bool("hide", false);
  e.collision = entry.Bool("collision", true);
  e.replace = entry.String("replace", "");
  e.off = entry.Bool("off", false);
  const double brightness = entry.Number("brightness", 1.0);
  e.brightness = FitsFloat(brightness) ? static_cast<float>(brightness) : 1.0f;
  // The chain stops at the first bad key, so the reason names that one only.
  if (!ReadThree(entry, "move", e.move, reason) || !ReadThree(entry, "turn", e.turn, reason) ||
      !ReadThree(entry, "scale", e.scale, reason) || !ReadThree(entry, "tint", e.tint, reason))
    return std::nullopt;
  return e;
}

std::optional<StageAddition> ReadAddition(const Value& entry, const std::string& mod, std::size_t index,
                                          std::string& reason) {
  StageAddition a;
  a.mod = mod;
  a.stage = entry.String("stage", "");
  a.model = entry.String("model", "");
  // The index counts skipped entries too: in the folder "foo" the third entry is "foo_add2" even
  // when the second was refused.
  a.name = entry.String("name", fmt::format("{}_add{}", mod, index));
  // Lowered before the check below, so "Mesh" is accepted and stored as "mesh".
  a.collision = ToLowerAscii(entry.String("collision", "box"));
  if (a.model.empty()) {
    reason = "\"model\" (a /Assets/... path) is missing";
    return std::nullopt;
  }
  if (a.stage.empty()) {
    reason = "\"stage\" is missing (the stage to place it in, e.g. hv14_hallway)";
    return std::nullopt;
  }
  if (a.collision != "box" && a.collision != "none" && a.collision != "mesh") {
    reason = "\"collision\" must be \"none\", \"box\" or \"mesh\"";
    return std::nullopt;
  }
  if (!ReadThree(entry, "at", a.at, reason) || !ReadThree(entry, "turn", a.turn, reason) ||
      !ReadThree(entry, "scale", a.scale, reason))
    return std::nullopt;
  return a;
}

}  // namespace

bool ReadLevelEdits(std::span<const std::uint8_t> text, const Mod& mod, std::vector<StageEdit>& edits,
                    std::vector<StageAddition>& additions, std::vector<std::string>* messages, std::string* error) {
  Value root;
  std::string why;
  if (!json::Parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), root, &why)) {
    if (error != nullptr) *error = "not valid JSON: " + why;
    return false;
  }
  if (root.kind != Kind::Object) {
    if (error != nullptr) *error = "not a JSON object";
    return false;
  }
  const auto report = [&](std::string message) {
    if (messages != nullptr) messages->push_back(std::move(message));
  };
  // Key names are compared with case here, so "Edit" is reported as unknown.
  for (const auto& [key, value] : root.object) {
    if (key != "edit" && key != "add") report(fmt::format("unknown key \"{}\" (edit and add are read)", key));
  }
  if (const Value* list = root.Find("edit"); list != nullptr && list->kind == Kind::Array) {
    for (std::size_t i = 0; i < list->array.size(); ++i) {
      // This reason stands for entries that are no object; ReadEdit replaces it when it refuses
      // one.
      std::string reason = "not an object";
      const Value& entry = list->array[i];
      std::optional<StageEdit> e;
      if (entry.kind == Kind::Object) e = ReadEdit(entry, mod.folderName, reason);
      if (e) {
        edits.push_back(std::move(*e));
      } else {
        report(fmt::format("edit[{}] skipped: {}", i, reason));
      }
    }
  }
  if (const Value* list = root.Find("add"); list != nullptr && list->kind == Kind::Array) {
    for (std::size_t i = 0; i < list->array.size(); ++i) {
      std::string reason = "not an object";
      const Value& entry = list->array[i];
      std::optional<StageAddition> a;
      if (entry.kind == Kind::Object) a = ReadAddition(entry, mod.folderName, i, reason);
      if (a) {
        additions.push_back(std::move(*a));
      } else {
        report(fmt::format("add[{}] skipped: {}", i, reason));
      }
    }
  }
  return true;
}

bool StageNameMatches(std::string_view text, std::string_view stageLabel) {
  // With the text "hall", the label "HV14_Hallway" matches.
  return text.empty() || ToLowerAscii(stageLabel).find(ToLowerAscii(text)) != std::string::npos;
}

bool EntityNameMatches(std::string_view pattern, std::string_view name) {
  // Also keeps p.back() below from being called on an empty string.
  if (pattern.empty()) return false;
  std::string p = ToLowerAscii(pattern);
  std::string n = ToLowerAscii(name);
  if (p.find('|') == std::string::npos) {
    const std::size_t bar = n.rfind('|');
    // The pattern "door*" against "Room|Door_01" compares with "door_01" and matches; "room|door*"
    // is held against the whole name.
    if (bar != std::string::npos) n.erase(0, bar + 1);
  }
  if (p.back() == '*') {
    // A lone "*" leaves an empty prefix here, which matches every name.
    p.pop_back();
    return n.size() >= p.size() && n.compare(0, p.size(), p) == 0;
  }
  return n == p;
}

}  // namespace hv::mods
