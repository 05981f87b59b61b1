// Screenshots of the output image: the read-back pixels cut to a crop
// rectangle and turned into 8-bit RGB, then a PNG file.
//
// The crop is (x, y, width, height) as parts of the image, the full frame
// (0, 0, 1, 1). Its pixel rectangle is rounded to whole pixels and cut to
// the image; a rectangle with no pixel left (a side of 0, a crop outside the
// image, a value that is not finite) is empty.
//
// Pixels come as the GPU lays them out: rows top to bottom, tightly packed,
// RGBA 8-bit unsigned normalised or RGBA 16-bit half floats. Half floats are
// clamped to 0..1 and rounded; alpha is dropped (a picture is opaque).
//
// Threads: pure functions; WritePngFile touches only its own files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "gpu/command_list.h"
#include "gpu/types.h"

namespace hv {

// The crop's pixels in a width x height image; empty when no pixel is left.
std::optional<gpu::Rect2D> CropPixels(const glm::vec4& crop, std::uint32_t width, std::uint32_t height);

// 8-bit RGB rows of `rect` out of an image of `width` x `height` pixels in
// `format`. Empty when the format is neither of the two above, the rectangle
// does not lie inside the image or `pixels` is shorter than the image.
std::vector<std::uint8_t> ScreenshotRgb(std::span<const std::uint8_t> pixels, gpu::Format format,
                                        std::uint32_t width, std::uint32_t height, const gpu::Rect2D& rect);

// A PNG of 8-bit RGB rows; empty when a side is 0 or the byte count is not
// width x height x 3.
std::vector<std::uint8_t> EncodeRgbPng(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb);

// Writes the bytes next to `path` under a temporary name and renames it over
// `path`, so that a failed write never leaves a cut picture behind (an older
// file of that name stays as it was). False with the reason in `error`.
bool WritePngFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace hv
