// Fuzzes the package reader over a file: the input is written as a package
// file in a private temporary folder and asked for the title picture and the
// icon. Besides not crashing: a picture found is a PNG of 8 bytes to 8 MiB
// that lies inside the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    g_root = fs::temp_directory_path() / ("hv-pkg-png-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(g_root);
    std::atexit(RemoveRoot);
  }
  return g_root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = Root() / "game.pkg";
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
  for (const char* name : {"pic1.png", "icon0.png"}) {
    const auto picture = hv::setup::ReadPkgPng(file, name);
    if (!picture) continue;
    if (!hv::setup::IsPng(*picture) || picture->size() > hv::setup::kMaxRangeRead || picture->size() > size) {
      std::abort();
    }
  }
  return 0;
}
