// Lens flare data: a lens flare described in an entity data set (zelk2). The
// root entity (the first whose class name contains "LensFlareRoot") links to
// shape entities of class "QuonLensFlareShape": textured quads placed along
// the line from the light through the screen centre, scaled and faded by
// distance, by angle and by position on screen through radial fields and
// angle graphs that are entities of their own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

namespace hv::vfx {

// A response to the position on screen: inner, centre and outer values over
// distances from the centre.
struct RadialField {
  bool present = false;
  std::uint32_t shapeType = 0;   // 0: square distance (larger of |x|, |y|), else round
  std::uint32_t interpType = 0;  // 0 linear, 1 cosine, 2 quadratic, else ease-out
  float innerScale = 0.0f;
  float centerScale = 0.5f;
  float outerScale = 1.0f;
  float innerValue = 1.0f;
  float centerValue = 1.0f;
  float outerValue = 1.0f;
};

// A response to an angle ratio 0..1: eleven points 0.1 apart ("value0_0" to
// "value0_9", then "value1_0"). All zero when the graph is absent.
struct AngleGraph {
  bool present = false;
  std::array<float, 11> points{};
};

struct LensFlareShape {
  float width = 1.0f;
  float height = 1.0f;
  glm::vec4 baseColor{1.0f};  // white without a "baseColor"
  std::uint32_t offsetType = 1;
  float offsetScale = 0.0f;
  float baseOffsetX = 0.0f;
  float baseOffsetY = 0.0f;
  std::uint32_t rotateType = 0;
  float baseRotate = 0.0f;
  RadialField scaleFieldX;
  RadialField scaleFieldY;
  RadialField alphaField;
  bool scaleFieldPickSunPositionFlag = false;
  bool alphaFieldPickSunPositionFlag = false;
  float shieldFadeOutTime = 0.2f;
  float shieldFadeInTime = 0.2f;
  AngleGraph angleScaleGraphX;
  AngleGraph angleScaleGraphY;
  AngleGraph angleAlphaGraph;
  std::uint32_t distanceScaling = 0;
  float limitDistance = 100.0f;
  std::string texture;  // "texture" of the entity the "material" link names
};

struct LensFlareData {
  std::string name;  // the data set's path
  float exposureBlend = 0.0f;
  bool needCollisionCheck = false;
  std::vector<LensFlareShape> shapes;
};

// Loads the data set and reads its lens flare into `out`. False when the data
// set does not load (`out` untouched), when it has no enabled root (bit 0 of
// "flags"), or when no shape with a texture remains; true otherwise.
bool ReadLensFlare(std::span<const std::uint8_t> bytes, std::string_view path, LensFlareData& out);

// The field's value at screen position (x, y); `aspect` scales y for round
// fields. 1.0 for an absent field.
float EvalRadialField(const RadialField& field, float x, float y, float aspect);

// The graph's value at x in 0..1 (clamped), linear between its points. 1.0
// for an absent graph.
float EvalAngleGraph(const AngleGraph& graph, float x);

}  // namespace hv::vfx
