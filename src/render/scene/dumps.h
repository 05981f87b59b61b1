// Developer dumps of a frame: the draw list with every mesh's geometry read
// back (HV_DRAW_DUMP) and the render targets as raw pixel files with a text
// index (HV_TARGET_DUMP, filtered by HV_TARGET_DUMP_NAMES).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/types.h"
#include "render/scene/frame_constants.h"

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

// The dump's square picture of the mirror: the top-left side x side pixels
// of a four-half-float image `width` pixels wide, each channel as
// round(255 x clamp(c, 0, 1)^(1/2.2)); pixels the bytes do not hold are 0.
std::vector<std::uint8_t> MirrorPicture(const void* pixels, std::uint64_t bytes, std::uint32_t width,
                                        std::uint32_t side);

struct SceneLight;

// One light of the dump's ray-traced light table (two lines): the light's
// name ("(effect)" when empty), its four ray-tracing statistics (back,
// blocked, light, factor) and values of its 84-word light record.
std::string RtLightTableEntry(std::uint32_t index, const SceneLight& light, std::span<const float, 4> stats,
                              std::span<const std::uint8_t, kLightRecordBytes> record);

}  // namespace hv
