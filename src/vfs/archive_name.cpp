/*
 * Turns separators around first, so both spellings of the assets prefix meet a single comparison.
 */
#include "vfs/archive_name.h"

#include <algorithm>

namespace hv {

std::string ArchiveName(std::string_view gamePath) {
  std::string name(gamePath);
  std::replace(name.begin(), name.end(), '\\', '/');
  constexpr std::string_view kAssets = "/Assets/";
  if (name.starts_with(kAssets)) {
    return "as/" + name.substr(kAssets.size());
  }
  const std::size_t first = name.find_first_not_of('/');
  // A path of nothing but slashes becomes an empty name.
  name.erase(0, first == std::string::npos ? name.size() : first);
  return name;
}

}  // namespace hv
