// Files that replace game files: the mods' files indexed by the mod set, and
// files generated at run time (the glTF import's textures) in a registry.
//
// Override key of a game path: ASCII letters lowered, "\" made "/", leading
// "/" dropped, then the root "assets/" or else "as/" removed (no root: no key,
// the path cannot be replaced), empty and "." parts dropped, the rest joined
// with single "/". ".." parts stay; the index never leaves a mod's folder
// because its keys come only from files found inside it, and each file is
// opened by its name as found, not by the "/" text of its key.
//
// The registry's keys are the registered paths only lowered, so a registered
// file answers only the same spelling (separators, root, leading "/"), letter
// case aside. It is asked first, also when no mod set is current.
//
// Threads: FindOverride, RegisterOverride and ClaimGeneratedPath may be
// called from any thread. The registry is guarded by its mutex, held for the
// look-up and the copy of the bytes, never while a file is read; until the
// first registration an atomic flag lets look-ups skip the mutex entirely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vfs/asset_overrides.h"

namespace hv::mods {

// The override key of a game path, or "" when it has no asset root.
std::string OverrideKey(std::string_view gamePath);

// Stores `bytes` as the replacement of `gamePath` (lowered), replacing an
// earlier registration of the same lowered path. Kept until the process ends.
void RegisterOverride(std::string_view gamePath, std::vector<std::uint8_t> bytes);

// Claims `gamePath` (lowered) for the files generated for `owner` (the path
// of the model they are made for, letter case aside): true when no owner held
// it yet or `owner` already does, so the owner may register it and replace its
// own file; false when another owner holds it. A claim lasts until the process
// ends, as the registered files do.
bool ClaimGeneratedPath(std::string_view gamePath, std::string_view owner);

// The replacement of a game file: a registered file first, then the current
// mod set's file (read from disk at every call), else no value. An indexed
// file that cannot be read or is too large gives no value: the game's own
// file is used.
std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view gamePath);

// The replacement of a game file as mod `mod` (its position in the current
// set's mods) sees it: that mod's own file when it has one, even where a
// stronger mod has the same path, else FindOverride. For the files a mod's
// file names beside itself (a glTF's buffers and images). A negative `mod`,
// or no current set, is FindOverride.
std::optional<std::vector<std::uint8_t>> FindModOverride(std::int32_t mod, std::string_view gamePath);

// How strong the replacement of a game path is, for choosing between the
// replacements of one asset in different file kinds (a model's .glb and
// .gltf): a registered file is asked first, so it is the strongest (-1); a mod
// set's file is as strong as its mod's place in the mod order (0 the
// strongest); kNoOverrideStrength when neither replaces the path. Counts no
// lookup.
// kNoOverrideStrength is the file system's (asset_overrides.h).
using hv::kNoOverrideStrength;
std::int32_t OverrideStrength(std::string_view gamePath);

// How often the registry's mutex was taken, for tests of the path that must
// not take it.
std::uint64_t RegistryLockCount();
// How often FindOverride was called, for tests of who asks for what.
std::uint64_t OverrideLookupCount();

// The virtual file system's view of FindOverride. It holds no state: the
// current set and the registry are read at every call, so one instance made
// at start-up serves the whole run.
class ModOverrides final : public AssetOverrides {
 public:
  std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view gamePath) const override;
  // mods::OverrideStrength.
  std::int32_t OverrideStrength(std::string_view gamePath) const override;
};

}  // namespace hv::mods
