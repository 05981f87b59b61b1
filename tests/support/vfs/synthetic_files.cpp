/*
 * Makes the parent folders, then replaces the file's whole content, stopping at the first step
 * that fails.
 */
#include "support/vfs/synthetic_files.h"

#include <fstream>
#include <system_error>

namespace hv::test {

bool WriteSyntheticFile(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // create_directories also returns false when the folders already exist, so ec alone tells a
  // failure.
  if (ec) {
    if (error != nullptr) *error = "cannot create " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the buffer, so a write that fails this late still shows in the check below.
  out.close();
  if (!out) {
    if (error != nullptr) *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace hv::test
