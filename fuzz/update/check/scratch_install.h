// A private installation folder for the fuzz targets of this folder, made on
// first use and removed at exit.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace hv::fuzz {

inline std::filesystem::path& ScratchInstallRoot() {
  static std::filesystem::path root;
  return root;
}

inline const std::filesystem::path& ScratchInstall() {
  std::filesystem::path& root = ScratchInstallRoot();
  if (root.empty()) {
    root = std::filesystem::temp_directory_path() / ("hv-install-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchInstallRoot(), ec);
    });
  }
  return root;
}

// Writes `size` bytes to `file`; aborts when it cannot.
inline void WriteInput(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);
}

}  // namespace hv::fuzz
