// The data trace as the texture reader uses it: one "file" line per texture
// decode. Does nothing while the trace is off.
#pragma once

#include <string_view>

namespace hv {

void TraceTextureFile(std::string_view path);

}  // namespace hv
