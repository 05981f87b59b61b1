// The question every reader of game files asks first: does a mod replace this
// file? The mods subsystem implements it; the virtual file system and the fpk
// reader only hold the interface, so they run (and are tested) without mods.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hv {

class AssetOverrides {
 public:
  virtual ~AssetOverrides() = default;
  // The replacement bytes of the game file at `gamePath` (as the caller wrote
  // it), or no value when nothing replaces it. Called from any thread.
  virtual std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view gamePath) const = 0;
};

}  // namespace hv
