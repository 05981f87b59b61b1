// Fuzzes the pictures and the search for nearby copies of the game over
// files made of the input, in a private temporary folder:
//   game.pkg                    the input (a package or anything else)
//   dump/sce_sys/param.sfo      the input
//   dump/sce_sys/pic1.png       the input
// Besides not crashing: a picture found is a PNG of 8 bytes to 8 MiB that is
// no longer than the input, and every candidate lies in the folder or in
// dump/.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "updater/source/candidates.h"
#include "updater/source/package.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;

void RemoveRoot() {
  std::error_code ec;
  fs::remove_all(g_root, ec);
}

const fs::path& Root() {
  if (g_root.empty()) {
    g_root = fs::temp_directory_path() / ("hv-source-search-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(g_root / "dump" / "sce_sys");
    std::atexit(RemoveRoot);
  }
  return g_root;
}

void Write(const fs::path& file, const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}

void CheckPicture(const std::optional<std::string>& picture, std::size_t size) {
  if (!picture) return;
  if (!hv::setup::IsPng(*picture) || picture->size() > hv::setup::kMaxRangeRead || picture->size() > size) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& root = Root();
  Write(root / "game.pkg", data, size);
  Write(root / "dump" / "sce_sys" / "param.sfo", data, size);
  Write(root / "dump" / "sce_sys" / "pic1.png", data, size);
  for (const char* name : {"pic1.png", "icon0.png"}) {
    CheckPicture(hv::setup::FindGamePicture(root / "game.pkg", name), size);
    CheckPicture(hv::setup::FindGamePicture(root, name), size);
  }
  for (const fs::path& candidate : hv::setup::FindSourceCandidates({root})) {
    if (candidate.parent_path() != root && candidate.parent_path() != root / "dump") std::abort();
  }
  return 0;
}
