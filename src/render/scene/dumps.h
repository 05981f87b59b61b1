// Developer dumps of a frame: the draw list with every mesh's geometry read
// back (HV_DRAW_DUMP) and the render targets as raw pixel files with a text
// index (HV_TARGET_DUMP, filtered by HV_TARGET_DUMP_NAMES).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/types.h"

namespace hv {

// Bytes per pixel of a format: the device layer's size, 4 when unknown.
std::uint32_t BytesPerPixel(gpu::Format format);

// HV_TARGET_DUMP_NAMES: comma-separated names taken exactly as written;
// unset or empty lets every name pass; an empty item matches only an empty
// name.
struct TargetNameFilter {
  bool all = true;
  std::vector<std::string> names;
  bool Passes(std::string_view name) const;
};
TargetNameFilter ParseTargetNameFilter(const char* text);

}  // namespace hv
