// The question every reader of game files asks first: does a mod replace this
// file? The mods subsystem implements it; the virtual file system and the fpk
// reader only hold the interface, so they run (and are tested) without mods.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hv {

// The strength of no replacement: weaker than any. Strengths are compared as
// numbers, the smaller the stronger.
inline constexpr std::int32_t kNoOverrideStrength = INT32_MAX;

class AssetOverrides {
 public:
  virtual ~AssetOverrides() = default;
  // The replacement bytes of the game file at `gamePath` (as the caller wrote
  // it), or no value when nothing replaces it. Called from any thread.
  virtual std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view gamePath) const = 0;
  // How strong the replacement of `gamePath` is, the smaller the stronger;
  // kNoOverrideStrength when nothing replaces it. A file read from a stronger
  // replacement (a mod's repacked package) keeps its own entries against a
  // weaker replacement of an entry; equal strengths are one source, whose
  // replacement of the entry wins. Reads no file. The default: every
  // replacement is equally strong (one source). Called from any thread.
  virtual std::int32_t OverrideStrength(std::string_view /*gamePath*/) const { return 0; }
  // Whether a replacement of `gamePath` is taken in place of the file of a
  // source of strength `sourceStrength`: the game's own files
  // (kNoOverrideStrength) yield to any replacement, a replacement's package
  // only to one at least as strong as itself. Reads no file.
  bool ReplacesFileOf(std::string_view gamePath, std::int32_t sourceStrength) const {
    return sourceStrength == kNoOverrideStrength || OverrideStrength(gamePath) <= sourceStrength;
  }
};

}  // namespace hv
