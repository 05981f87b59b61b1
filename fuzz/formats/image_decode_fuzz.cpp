// Fuzzes the PNG and JPEG decode front end: any input either fails with a
// reason and leaves the levels untouched, or gives a complete chain of levels
// whose sizes follow from the reported level-0 size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/image/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the colour space and the largest level 0 side.
  const bool srgb = size > 0 && (data[0] & 1);
  const std::uint32_t maxSize = size > 0 ? (data[0] >> 1) * 64u + 1u : 8192u;
  const hv::EncodedImage image{size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0};
  hv::MipLevels levels = {{7}};
  std::uint32_t width = 0, height = 0;
  std::string error;
  if (!image.Decode(srgb, maxSize, levels, width, height, error)) {
    if (error.empty() || levels != hv::MipLevels{{7}}) std::abort();
    return 0;
  }
  if (width == 0 || height == 0 || width > maxSize || height > maxSize || levels.empty()) std::abort();
  std::uint32_t w = width, h = height;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i].size() != std::size_t{w} * h * 4) std::abort();
    if (i + 1 < levels.size()) {
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
  }
  if (w != 1 || h != 1) std::abort();
  return 0;
}
