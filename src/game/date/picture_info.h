// The size of a PNG or JPEG picture read from its header alone.
#pragma once

#include <cstdint>
#include <span>

namespace hv::game {

// False when the bytes are no PNG or JPEG whose header stb_image can read.
bool ReadPictureSize(std::span<const std::uint8_t> bytes, int& width, int& height);

}  // namespace hv::game
