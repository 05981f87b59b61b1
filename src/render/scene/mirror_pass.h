// Mirror drawing's values that need no GPU: the switches that become bits
// of the mirror draw flags, and the flashlight's glare on the glass.
#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/scene_lighting.h"
#include "render/scene/surface_lighting.h"

namespace hv {

// Bits of the flags pushed with every mirror-surface draw (the light
// indices of the surface follow from bit 8).
inline constexpr std::uint32_t kMirrorShowsCapture = 1u << 0;
inline constexpr std::uint32_t kMirrorDirt = 1u << 1;
inline constexpr std::uint32_t kMirrorDirtStrong = 1u << 2;
inline constexpr std::uint32_t kMirrorRawReflection = 1u << 3;
inline constexpr std::uint32_t kMirrorLinearDirt = 1u << 4;
inline constexpr std::uint32_t kMirrorMainView = 1u << 7;

struct MirrorSwitches {
  int dirt = -1;  // HV_MIRROR_DIRT as an integer; -1 unset
  bool rawReflection = false;
  bool linearDirt = false;
};

// HV_MIRROR_DIRT (a whole integer, else unset), HV_MIRROR_RAW_REFLECTION and
// HV_MIRROR_LINEAR_DIRT (set at all); null for unset.
MirrorSwitches ReadMirrorSwitches(const char* dirt, const char* rawReflection, const char* linearDirt);
// Of the process's environment, read once.
const MirrorSwitches& GetMirrorSwitches();
// Bits 1 to 4 of the draw flags.
std::uint32_t MirrorSwitchBits(const MirrorSwitches& s);

// Where the beam from `p` along `d` meets the glass plane of a mirror whose
// world matrix is `world` (the plane through its translation, facing
// against its third axis); the origin when the beam runs parallel to it.
glm::vec3 MirrorBeamHit(const glm::mat4& world, const glm::vec3& p, const glm::vec3& d);

// The flashlight as the only light of a mirror surface: the beam's hit,
// clamped to the mesh's local bounds, weights the light (1023 for a point
// light, the cone falloff for a spot) into out.lightWeights. Returns the
// packed indices 0xFFFF00 + lightIndex.
std::uint32_t MirrorFlashlightGlare(const glm::mat4& world, const glm::vec3& localMin, const glm::vec3& localMax,
                                    const SceneLight& light, std::uint32_t lightIndex, SurfaceLighting& out);

// HV_MIRROR_TRACE (set at all; "every" logs every captured-mirror draw) and
// HV_MIRROR_PROBE (a whole integer other than 0; on only with the trace).
struct MirrorTraceSwitches {
  bool trace = false;
  bool every = false;
  bool probe = false;
};
MirrorTraceSwitches ReadMirrorTraceSwitches(const char* trace, const char* probe);
const MirrorTraceSwitches& GetMirrorTraceSwitches();

// The top-left size x size square of a read-back image, per pixel the
// largest of red, green, blue and 0 (half floats for 8-byte pixels, bytes
// / 255 otherwise).
struct MirrorProbeMeasure {
  double mean = 0.0;
  float peak = 0.0f;
  std::uint64_t lit = 0;  // pixels above 0.0001
};
MirrorProbeMeasure MeasureMirrorSquare(const std::uint8_t* pixels, std::uint64_t bytes, std::uint32_t width,
                                       std::uint32_t bytesPerPixel, std::uint32_t size);

// The previous temporal resolve of the mirror capture.
struct MirrorHistory {
  bool valid = false;
  std::uint32_t size = 0;
  glm::mat4 viewProjection{1.0f};
  glm::vec3 position{0.0f};  // the captured mirror's world position
  float exposure = 1.0f;
};

// The history blends in when it is valid, no history reset is asked for,
// its size is the capture's and the mirror moved less than 0.001.
bool MirrorHistoryUsable(const MirrorHistory& history, bool noResetRequested, std::uint32_t size,
                         const glm::vec3& position);

}  // namespace hv
