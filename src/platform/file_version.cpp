#include "platform/file_version.h"

namespace hv {

// No version.dll exists on this system, so no file version can be read.
std::string FileVersionString(const std::filesystem::path&) { return "no version"; }

}  // namespace hv
