// Fuzzes the level.json reader. Besides not crashing: a refusal appends
// nothing and says why; every record read has exactly one of model and light
// (edits) or a model, a stage and a known collision kind (additions), and only
// finite numbers.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "mods/modset/mod_set.h"

namespace {
bool Finite(const std::array<float, 3>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::mods::Mod mod;
  mod.folderName = "fuzz";
  std::vector<hv::mods::StageEdit> edits;
  std::vector<hv::mods::StageAddition> additions;
  std::vector<std::string> messages;
  std::string error;
  if (!hv::mods::ReadLevelEdits(std::span<const std::uint8_t>(data, size), mod, edits, additions, &messages, &error)) {
    if (error.empty() || !edits.empty() || !additions.empty() || !messages.empty()) std::abort();
    return 0;
  }
  for (const auto& e : edits) {
    if (e.model.empty() == e.light.empty() || e.mod != "fuzz") std::abort();
    if (!Finite(e.move) || !Finite(e.turn) || !Finite(e.scale) || !Finite(e.tint) || !std::isfinite(e.brightness))
      std::abort();
  }
  for (const auto& a : additions) {
    if (a.model.empty() || a.stage.empty()) std::abort();
    if (a.collision != "box" && a.collision != "mesh" && a.collision != "none") std::abort();
    if (!Finite(a.at) || !Finite(a.turn) || !Finite(a.scale)) std::abort();
  }
  return 0;
}
