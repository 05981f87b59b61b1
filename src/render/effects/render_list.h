// The effect draw list of one view: 304-byte quads that the effects shaders
// read whole from a storage buffer, and one group per prepared shape node
// telling the effects pass (and the ray tracer) how to draw its run of quads.
//
// Quad layout (bytes, little-endian floats unless marked uint32):
//   0..63    corners 0..3 (x, y, z, 1); a model triangle repeats corner 2
//   64..95   uv 0..3: image rectangle (top-left, bottom-right) of the
//            current and the next flipbook image; triangles: one per corner
//   96       colour (rgb lit where the material lights it, alpha)
//   112..124 soft factor, fade near, fade far, image blend
//   128..159 material terms a..g (meaning by material kind)
//   160..175 texture, flags, second texture, unlit red|green as two halves
//   176..191 swing sines and cosines (scroll material)
//   192..303 three block lights, their colours, the ambient field and the
//            point rate (zero unless a light block was applied)
//
// A lens-flare quad (flag 0x40, group space 1) has its corners in NDC and
// uses the fields from 112 on its own way: light uv, clip w, extra term;
// temperature red and length, exposure blend, strength, edge softness,
// ghost flag; the unclamped light position; texture, flags, no second
// texture, flare mode (0 quantised, 1 full precision, 2 a full-precision
// ghost); zero from 176.
//
// Main thread only; vectors keep their capacity from view to view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv::vfx {

// Flag bits of a quad.
inline constexpr std::uint32_t kQuadSoft = 0x1;            // soft against scene depth
inline constexpr std::uint32_t kQuadNoExposure = 0x2;      // the colour is not divided by the exposure
inline constexpr std::uint32_t kQuadExposureFade = 0x4;    // dynamic luminance: faded over an exposure range
inline constexpr std::uint32_t kQuadLiquid = 0x8;          // liquid material
inline constexpr std::uint32_t kQuadScreen = 0x10;         // corners in normalized device coordinates
inline constexpr std::uint32_t kQuadFlipbook = 0x20;       // blends two flipbook images
inline constexpr std::uint32_t kQuadFlare = 0x40;          // a lens-flare shape (group space 1)
inline constexpr std::uint32_t kQuadLiquidVariant = 0x80;  // liquid of the HNM variant
inline constexpr std::uint32_t kQuadVertexFlag = 0x100;    // opaque liquid
inline constexpr std::uint32_t kQuadTriangle = 0x200;      // a model triangle: three corners only
inline constexpr std::uint32_t kQuadScroll = 0x400;        // scroll animation material
inline constexpr std::uint32_t kQuadLit = 0x800;           // lit by its block lights
inline constexpr std::uint32_t kQuadNotTraced = 0x4d8;     // any of these: never ray-traced

inline constexpr std::uint32_t kNoTexture = 0xFFFFFFFFu;

struct Quad {
  glm::vec4 corners[4]{};
  glm::vec2 uv[4]{};
  glm::vec4 colour{1.0f};
  float softFactor = 0.0f;
  float fadeNear = 0.0f;
  float fadeFar = 0.0f;
  float imageBlend = 0.0f;
  float materialA = 0.0f;
  float materialB = 0.0f;
  float materialC = 0.0f;
  float materialD = 0.0f;
  glm::vec2 materialE{0.0f};
  float materialF = 0.0f;
  float materialG = 0.0f;
  std::uint32_t texture = 0;
  std::uint32_t flags = 0;
  std::uint32_t secondTexture = kNoTexture;
  std::uint32_t unlitRedGreen = 0;  // two half floats: low red, high green
  float swingBSin = 0.0f;
  float swingBCos = 0.0f;
  float swingASin = 0.0f;
  float swingACos = 0.0f;
  glm::vec4 lights[3]{};        // position, inverse fourth power of the reach
  glm::vec4 lightColours[3]{};  // colour, softening
  glm::vec3 ambient{0.0f};
  float pointRate = 0.0f;
};
static_assert(sizeof(Quad) == 304, "the effects shaders read 304-byte quads");

// Where a group's corners live.
inline constexpr std::uint8_t kSpaceWorld = 0;
inline constexpr std::uint8_t kSpaceFlare = 1;
inline constexpr std::uint8_t kSpaceScreen = 2;

struct QuadGroup {
  std::uint8_t space = kSpaceWorld;
  std::uint8_t blendMode = 0;  // 0 premultiplied alpha, 1 additive, 5 opaque
  std::uint32_t firstQuad = 0;
  std::uint32_t quadCount = 0;
  float depth = 0.0f;  // larger is farther
  std::int32_t priority = 0;
  std::uint8_t cullFace = 0;
  std::uint8_t liquid = 0;
  std::uint8_t liquidOpaque = 0;
};

// The lens flares a view evaluated, for the lamp diagnostics: one record
// per flare reference that reached the screen, and one entry per record
// naming it (kind 1, its index, whether its visibility test passed).
struct LensFlareRecord {
  float x = 0.0f;  // the flare point on screen, 0..1, y downwards
  float y = 0.0f;
  float depth = 0.0f;  // its clip w
  float alpha = 0.0f;  // the largest alpha of its shapes
};
struct LensFlareEntry {
  std::uint8_t kind = 1;
  std::uint32_t index = 0;
  bool visible = false;
};
struct LensFlareList {
  std::vector<LensFlareRecord> records;
  std::vector<LensFlareEntry> entries;
  void Clear() {
    records.clear();
    entries.clear();
  }
};

struct RenderList {
  std::vector<Quad> quads;
  std::vector<QuadGroup> groups;
  LensFlareList flares;
  float nearZ = 0.05f;
};

// Scratch records of the draw preparation.
struct SortableQuad {
  float depth = 0.0f;
  Quad quad;
};

// One lit particle's run of scratch quads.
struct LightCluster {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  glm::vec3 baseColour{0.0f};
  glm::vec3 position{0.0f};
};

}  // namespace hv::vfx
