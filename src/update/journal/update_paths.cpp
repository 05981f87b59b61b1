/*
 * Converts text to paths and back without changing bytes, and builds two checks on that: each
 * splits a path into components, compares their text and refuses at the first broken rule.
 */
#include "update/journal/update_paths.h"

#include <cstring>
#include <string>

#include "platform/files.h"

namespace hv::update {

namespace fs = std::filesystem;

fs::path PathFromUtf8(std::string_view text) {
  // The native narrow encoding here is UTF-8 bytes: no conversion at all.
  return fs::path(std::string(text));
}

std::string GenericUtf8(const fs::path& path) {
  // In C++20 this yields char8_t, hence the byte copy into a plain string.
  const std::u8string u8 = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

bool IsUpdateTemporary(const fs::path& install, const fs::path& candidate, const char* prefix) {
  if (install.empty() || candidate.empty() || prefix == nullptr) return false;
  // Purely textual: an install of "/games/hv/" has the parent "/games/hv", so a sibling in
  // "/games" would be refused.
  if (candidate.parent_path() != install.parent_path()) return false;
  // The installation itself is never a temporary, whatever its name: the
  // clean-up deletes temporaries.
  if (candidate == install) return false;
  const std::string name = GenericUtf8(candidate.filename());
  const std::size_t length = std::strlen(prefix);
  return name.size() > length && name.compare(0, length, prefix) == 0 &&
         name.find_first_of("/\\") == std::string::npos;
}

bool IsSafeRelativePath(std::string_view text) {
  if (text.empty()) return false;
  const fs::path path = PathFromUtf8(text);
  // Joining an absolute path discards the left side: "/games/hv" / "/etc/x" is "/etc/x".
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
  for (const fs::path& component : path) {
    const std::string part = PathUtf8(component);
    // "a/b/" iterates as "a", "b" and an empty component, which is refused here.
    if (part.empty() || part == "." || part == "..") return false;
    if (part.find(':') != std::string::npos || part.find('\0') != std::string::npos) return false;
  }
  return true;
}

}  // namespace hv::update
