// Recording one view of the scene: the constants of its compose pass and
// the once-read switches of the view recording.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv {

namespace gpu {
class CommandList;
}

// What the frame loop's effects callbacks draw with, inside the forward
// pass of a view (phase 1) or effects recording (phase 2).
struct SceneVfxContext {
  gpu::CommandList* commandList = nullptr;
  glm::mat4 view{1.0f};
  glm::mat4 projection{1.0f};
  glm::mat4 viewProjection{1.0f};  // projection x view
  glm::vec3 eye{0.0f};
  std::uint32_t width = 0;  // the extent the effects draw at
  std::uint32_t height = 0;
  std::uint32_t colourFormat = 97;  // RGBA16F
  std::uint32_t depthFormat = 126;  // 32-bit float depth
  std::uint64_t depthView = 0;
  std::uint64_t reducedDepthView = 0;  // effects recording only
  float exposure = 1.0f;
  std::uint32_t frameSlot = 0;
  std::uint8_t mirrored = 0;
  std::uint64_t sceneCopyView = 0;
  // Copies the target into scene_copy for refraction and reopens the pass;
  // empty unless the target is the scene colour.
  std::function<void()> grabScene;
  std::array<std::uint8_t, 128> atmosphere{};
  std::uint32_t atmosphereValid = 0;
  std::uint8_t enhancedHdr = 0;
  std::uint32_t phase = 0;  // 1 forward phase of the scene colour, 2 effects recording, else 0
  std::uint8_t* effectsDrawn = nullptr;
};

// What the frame loop's filter callback draws with: inside the post chain's
// flare-layer pass (phase 1) and inside its last pass over the frame output
// (phase 2).
struct SceneFilterContext {
  gpu::CommandList* commandList = nullptr;
  std::uint32_t width = 0;  // the output extent
  std::uint32_t height = 0;
  std::uint32_t colourFormat = 97;  // RGBA16F; phase 2 of an 8-bit output 37 (RGBA8)
  std::uint64_t colourView = 0;     // post_a (the enhanced chain's phase 2: the current post image)
  std::uint64_t depthView = 0;      // vfx_depth when it exists, else depth
  float exposure = 1.0f;
  std::uint32_t frameSlot = 0;
  std::uint32_t phase = 1;
};

// What the compose pass's constants depend on.
struct ComposeInputs {
  std::uint32_t viewIndex = 0;
  bool occlusionRan = false;
  // The traced occlusion already darkened the probe ambient of this view:
  // the screen-space occlusion is then left out, so the ambient light is
  // darkened once.
  bool tracedOcclusion = false;
  bool atmosphere = false;  // the lighting's atmosphere flag and the atmosphere switch
  bool sky = false;         // additionally the sky flag, and HV_SKY does not turn it off
  bool rollOff = false;     // the lighting's roll-off flag and the atmosphere switch
  float rollOffStart = 0.0f;
  float rollOffEnd = 0.0f;
  bool hdr = false;          // the post chain is HDR
  float peakToWhite = 1.0f;  // the frame's peak-to-white ratio
};

struct ComposeConstants {
  std::array<std::uint8_t, 128> block{};
  // (x, u, o, 1) with the roll-off on an HDR post chain, else zero; the
  // main view hands it to the post chain.
  glm::vec4 rollOffRecord{0.0f};
};

// Words 0..2 the view, the occlusion and the atmosphere bits (1 atmosphere,
// 2 highlight roll-off, 4 sky); words 4..7 the roll-off terms
// (1 / x², o, x, 0); the identity matrix.
ComposeConstants MakeComposeConstants(const ComposeInputs& in);

// HV_SKY: only the exact text "0" turns the sky off.
bool SkyAllowed(const char* value);
// HV_SUBSURFACE: a text that begins with '0' turns subsurface scattering
// off.
bool SubsurfaceAllowed(const char* value);

}  // namespace hv
