// The date's pictures, painted from code: the table in the foreground, the
// logo, the polaroid frame and the backdrops.
#pragma once

#include <filesystem>
#include <string>

namespace hv::tools {

// Writes every picture as "<name>.png" into `folder`. False with the reason
// in `error` when one cannot be written.
bool WriteDatePictures(const std::filesystem::path& folder, std::string& error);

}  // namespace hv::tools
