// The floors' local reflections: a reflection map traced in screen space
// (or by ray tracing), then blended straight into the scene colour or,
// while upscaling, accumulated over time in two alternating histories.
// This header holds what needs no GPU: the switches, the push blocks and
// the history's state.
#pragma once

#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv {

// The environment switches, read once per process.
struct ReflectionSwitches {
  bool depthLegacy = false;      // HV_REFLECT_DEPTH_LEGACY
  bool marchShiftFirst = false;  // HV_REFLECT_MARCH_SHIFT_FIRST
  bool marchFixed = false;       // HV_REFLECT_MARCH_FIXED: no temporal jitter
  bool temporalOff = false;      // HV_REFLECT_TEMPORAL_OFF
  bool preUpscale = false;       // HV_REFLECT_PRE_UPSCALE
  std::int32_t rtDebug = 0;      // HV_RT_REFLECTION_DEBUG
};
const ReflectionSwitches& GetReflectionSwitches();
// The ray-traced map's debug mode from HV_RT_REFLECTION_DEBUG's text (null
// when unset): 0 unset, else the integer kept within 1..7.
std::int32_t RtReflectionDebugMode(const char* value);

// The reflection state the renderer keeps between frames.
struct ReflectionState {
  bool mapBeforeForward = false;  // frame rendering's choice
  bool mapMade = false;           // built before forward this frame
  bool afterUpscale = false;      // the upscaler adds the temporal result
  bool historyValid = false;
  std::uint32_t historyIndex = 0;  // 0: reflection_history_b, 1: reflection_spare
  std::uint64_t historyFrame = 0;
  float historyExposure = 1.0f;
  std::uint64_t traceCalls = 0;
};

using ReflectionBlock = std::array<std::uint32_t, 32>;

struct ReflectionMapInputs {
  std::uint32_t viewIndex = 0;
  glm::vec3 floorNormal{0.0f, 1.0f, 0.0f};
  std::uint32_t renderWidth = 0, renderHeight = 0;
  std::uint32_t mapWidth = 1, mapHeight = 1;
  bool temporalJitter = false;  // upscaling, no switch against it, the temporal targets and pipelines exist
  std::uint64_t frameCounter = 0;
  bool depthLegacy = false;
  bool marchShiftFirst = false;
};
ReflectionBlock ReflectionMapBlock(const ReflectionMapInputs& in);

struct ReflectionBlendInputs {
  std::uint32_t viewIndex = 0;
  bool hdr = false;
  bool glossy = false;
  glm::vec3 floorNormal{0.0f, 1.0f, 0.0f};
  bool depthLegacy = false;
  std::array<float, 2> params{};
  glm::vec3 cameraDirection{0.0f};
  bool secondFlag = false;
};
ReflectionBlock ReflectionBlendBlock(const ReflectionBlendInputs& in);

// The floor's normal in view space: the view matrix's image of world up.
glm::vec3 ReflectionFloorNormal(const glm::mat4& view);

// The history may be read: it is valid, the upscaler keeps its history and
// the last temporal write was the previous frame.
bool ReflectionHistoryUsable(const ReflectionState& state, bool upscalerReset, std::uint64_t frameCounter);

}  // namespace hv
