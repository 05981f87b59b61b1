// One file that an install placed in a folder, as install records and file
// lists name it.
#pragma once

#include <string>

namespace hv::setup {

struct InstalledFile {
  std::string path;    // relative to the installation, "/" separators
  std::string sha256;  // 64 lower-case hexadecimal digits
};

}  // namespace hv::setup
