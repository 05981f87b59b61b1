// A synthetic stand-in for the console label texture that carries a drawn
// button prompt in its alpha: 1024 x 1024, a full mip chain, BC1 or BC3
// (encoded with stb_dxt, independent of our own encoders), written with the
// ftex writer and read back with the texture reader. Our own test content.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/texture/ftex.h"
#include "support/formats/ftex_writer.h"

namespace hv::test {

// Level-0 RGBA pixels: a dark colour gradient, and in the alpha a ring and a bar
// drawn across the prompt region (both sides of column 340), 0 elsewhere.
std::vector<std::uint8_t> LabelPixels(std::uint32_t width = 1024, std::uint32_t height = 1024);

// The texture of `format` (kFtexBc1 or kFtexBc3) with `mipCount` levels made
// by box-filtering LabelPixels. The label as the game would load it.
FtexTexture LabelTexture(std::uint16_t format, std::uint32_t width = 1024, std::uint32_t height = 1024,
                         std::uint32_t mipCount = 11);
// The same texture as written files (every level in the main file), for a
// texture archive.
FtexFiles LabelTextureFiles(std::uint16_t format, std::uint32_t width = 1024, std::uint32_t height = 1024,
                            std::uint32_t mipCount = 11);

}  // namespace hv::test
