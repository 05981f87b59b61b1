#include "vfs/vfs.h"

#include "app/core/log.h"

namespace hv {

Vfs::Vfs() = default;
Vfs::~Vfs() = default;

bool Vfs::MountGame(const std::filesystem::path& gameDir) {
  for (const char* name : {"chunk1.psarc", "texture.qar"}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(gameDir / name, ec)) {
      LogError("vfs: {} missing or unreadable", gameDir / name);
      return false;
    }
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> Vfs::Read(std::string_view) const { return std::nullopt; }

int CountMissingCorePackages(const Vfs&) { return 0; }

}  // namespace hv
