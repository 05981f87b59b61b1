// The G-buffer pass (opaque draws, then decals blended over them) and the
// screen-space occlusion of the main view.
//
// Recording thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/scene/draw_list.h"

namespace hv {

// HV_DEBUG_LOD, HV_DECAL_BIAS and HV_DECAL_LAYERS, read once.
struct GbufferSettings {
  bool debugLod = false;
  bool decalBias = false;
  bool decalLayers = true;
};
GbufferSettings ReadGbufferSettings(const char* debugLod, const char* decalBias, const char* decalLayers);
const GbufferSettings& GetGbufferSettings();

// The draw word of G-buffer draws: 4 with HV_DEBUG_LOD, else 2 or 3 for the
// "uv0" and "vertex color" debug views, else 0.
std::uint32_t GbufferDebugMode(int debugView, bool debugLod);

// G-buffer draws: pass 0, kind 0; decals: pass 1, kind 0.
bool IsGbufferDraw(const GatheredDraw& draw);
bool IsDecalDraw(const GatheredDraw& draw);

// Sorts decals by their decal layer, keeping draw order within a layer
// (the pointers point into one draw list, so their order is draw order).
void SortDecalsByLayer(std::vector<const GatheredDraw*>& decals);

// The 128-byte constant block of the occlusion pass (blur: the blur pass's).
std::array<std::uint8_t, 128> OcclusionBlock(std::uint32_t viewIndex, float farDistance, bool blur);

}  // namespace hv
