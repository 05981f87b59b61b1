// The virtual file system of the game program: resolves game paths against
// mod overrides, loaded fpk packages, the game archives and the program's
// data pack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace hv {

class Vfs {
 public:
  Vfs();
  ~Vfs();
  Vfs(const Vfs&) = delete;
  Vfs& operator=(const Vfs&) = delete;

  // Mounts "chunk1.psarc" and "texture.qar" of the game folder. False, with
  // the reason in the log, when either is missing or cannot be read.
  bool MountGame(const std::filesystem::path& gameDir);

  // The whole file at a game path; no value when no source has it.
  std::optional<std::vector<std::uint8_t>> Read(std::string_view path) const;
};

// How many of the 12 core fpk packages the game's psarc archive lacks (0..12).
int CountMissingCorePackages(const Vfs& vfs);

}  // namespace hv
