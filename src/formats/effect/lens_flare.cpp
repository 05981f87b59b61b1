// Reading lens flares from entity data and evaluating their response curves.
#include "formats/effect/lens_flare.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "formats/entity/zelk2.h"

namespace hv::vfx {

namespace {

using zelk2::DataSetFile;
using zelk2::Entity;

// The entity that element 0 of the link property `key` names, or null.
const Entity* LinkedEntity(const DataSetFile& set, const Entity& entity, std::string_view key) {
  const auto link = set.GetEntityLink(entity, key, 0);
  return link ? set.ResolveLink(*link) : nullptr;
}

RadialField ReadRadialField(const DataSetFile& set, const Entity& shape, std::string_view key) {
  RadialField f;
  const Entity* e = LinkedEntity(set, shape, key);
  if (!e) return f;
  f.present = true;
  f.shapeType = set.GetUInt(*e, "shapeType", 0, f.shapeType);
  f.interpType = set.GetUInt(*e, "interpType", 0, f.interpType);
  f.innerScale = set.GetFloat(*e, "innerScale", 0, f.innerScale);
  f.centerScale = set.GetFloat(*e, "centerScale", 0, f.centerScale);
  f.outerScale = set.GetFloat(*e, "outerScale", 0, f.outerScale);
  f.innerValue = set.GetFloat(*e, "innerValue", 0, f.innerValue);
  f.centerValue = set.GetFloat(*e, "centerValue", 0, f.centerValue);
  f.outerValue = set.GetFloat(*e, "outerValue", 0, f.outerValue);
  return f;
}

// An unlinked graph keeps its zero points, but these are not used: EvalAngleGraph checks `present`
// first and returns 1.0.
AngleGraph ReadAngleGraph(const DataSetFile& set, const Entity& shape, std::string_view key) {
  AngleGraph g;
  const Entity* e = LinkedEntity(set, shape, key);
  if (!e) return g;
  g.present = true;
  // A missing point reads as 1.0, so gaps in a linked graph are neutral. The eleventh point sits
  // outside the loop because its property name breaks the pattern.
  for (int i = 0; i < 10; ++i) g.points[i] = set.GetFloat(*e, fmt::format("value0_{}", i), 0, 1.0f);
  g.points[10] = set.GetFloat(*e, "value1_0", 0, 1.0f);
  return g;
}

LensFlareShape ReadShape(const DataSetFile& set, const Entity& e) {
  LensFlareShape s;
  s.width = set.GetFloat(e, "width", 0, s.width);
  s.height = set.GetFloat(e, "height", 0, s.height);
  // GetVector takes no fallback here, so the property is looked up first to keep the white
  // default.
  if (set.FindProperty(e, "baseColor")) s.baseColor = set.GetVector(e, "baseColor", 0);
  s.offsetType = set.GetUInt(e, "offsetType", 0, s.offsetType);
  s.offsetScale = set.GetFloat(e, "offsetScale", 0, s.offsetScale);
  s.baseOffsetX = set.GetFloat(e, "baseOffsetX", 0, s.baseOffsetX);
  s.baseOffsetY = set.GetFloat(e, "baseOffsetY", 0, s.baseOffsetY);
  s.rotateType = set.GetUInt(e, "rotateType", 0, s.rotateType);
  s.baseRotate = set.GetFloat(e, "baseRotate", 0, s.baseRotate);
  s.scaleFieldX = ReadRadialField(set, e, "scaleFieldX");
  s.scaleFieldY = ReadRadialField(set, e, "scaleFieldY");
  s.alphaField = ReadRadialField(set, e, "alphaField");
  s.scaleFieldPickSunPositionFlag = set.GetBool(e, "scaleFieldPickSunPositionFlag", 0, false);
  s.alphaFieldPickSunPositionFlag = set.GetBool(e, "alphaFieldPickSunPositionFlag", 0, false);
  s.shieldFadeOutTime = set.GetFloat(e, "shieldFadeOutTime", 0, s.shieldFadeOutTime);
  s.shieldFadeInTime = set.GetFloat(e, "shieldFadeInTime", 0, s.shieldFadeInTime);
  s.angleScaleGraphX = ReadAngleGraph(set, e, "angleScaleGraphX");
  s.angleScaleGraphY = ReadAngleGraph(set, e, "angleScaleGraphY");
  s.angleAlphaGraph = ReadAngleGraph(set, e, "angleAlphaGraph");
  s.distanceScaling = set.GetUInt(e, "distanceScaling", 0, s.distanceScaling);
  s.limitDistance = set.GetFloat(e, "limitDistance", 0, s.limitDistance);
  // The texture stays empty when the material link does not resolve, and ReadLensFlare then drops
  // the shape.
  if (const Entity* material = LinkedEntity(set, e, "material")) s.texture = set.GetString(*material, "texture", 0);
  return s;
}

// Every curve runs from `a` at t = 0 to `b` at t = 1. From 0 to 1 at t = 0.5, types 0 and 1 give
// 0.5, type 2 gives 0.25 and the default gives 0.75.
float Interpolate(std::uint32_t interpType, float a, float b, float t) {
  switch (interpType) {
    case 0: return a + (b - a) * t;
    case 1: return a + (b - a) / 2.0f * (1.0f - std::cos(3.14159265f * t));
    case 2: return a + (b - a) * t * t;
    default: return a + (b - a) * (1.0f - (1.0f - t) * (1.0f - t));
  }
}

}  // namespace

bool ReadLensFlare(std::span<const std::uint8_t> bytes, std::string_view path, LensFlareData& out) {
  DataSetFile set;
  if (!set.Load(path, bytes)) return false;
  // The reset comes after a successful load, so a failed load keeps the caller's data. The later
  // false returns leave `out` reset or partly filled.
  out = LensFlareData{};
  out.name = std::string(path);

  const Entity* root = nullptr;
  // The search ends at the first matching class, enabled or not; a disabled first root fails the
  // read even if an enabled one follows.
  for (const Entity& e : set.entities) {
    if (e.className.find("LensFlareRoot") != std::string_view::npos) {
      root = &e;
      break;
    }
  }
  if (!root || (set.GetUInt(*root, "flags", 0, 0) & 1u) == 0) return false;
  out.exposureBlend = set.GetFloat(*root, "exposureBlend", 0, 0.0f);
  out.needCollisionCheck = set.GetBool(*root, "needCollisionCheck", 0, false);

  const zelk2::Property* shapes = set.FindProperty(*root, "shapes");
  const std::size_t count = shapes ? shapes->Count() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto link = set.GetEntityLink(*root, "shapes", i);
    const Entity* e = link ? set.ResolveLink(*link) : nullptr;
    // The shape class must match exactly, unlike the root's substring test. Links that do not
    // resolve and shapes with bit 0 of "flags" clear are skipped, and the rest keep their link
    // order.
    if (!e || e->className != "QuonLensFlareShape" || (set.GetUInt(*e, "flags", 0, 0) & 1u) == 0) continue;
    LensFlareShape shape = ReadShape(set, *e);
    if (!shape.texture.empty()) out.shapes.push_back(std::move(shape));
  }
  return !out.shapes.empty();
}

float EvalRadialField(const RadialField& f, float x, float y, float aspect) {
  if (!f.present) return 1.0f;
  // `aspect` only affects the round distance; the square one compares the raw coordinates.
  const float d = f.shapeType != 0 ? std::sqrt(x * x + (y * aspect) * (y * aspect)) : std::max(std::fabs(x), std::fabs(y));
  if (d < f.innerScale) return f.innerValue;
  if (d < f.centerScale) {
    // Guards the division below against a band of almost no width.
    if (std::fabs(f.centerScale - f.innerScale) < 0.0001f) return f.centerValue;
    return Interpolate(f.interpType, f.innerValue, f.centerValue, (d - f.innerScale) / (f.centerScale - f.innerScale));
  }
  // With scales 0, 0.5, 1, centre value 0.5, outer value 0 and linear interpolation, d = 0.75
  // gives t = 0.5 and a result of 0.25. A band too thin to divide by falls through to the outer
  // value.
  if (d < f.outerScale && std::fabs(f.outerScale - f.centerScale) >= 0.0001f) {
    return Interpolate(f.interpType, f.centerValue, f.outerValue, (d - f.centerScale) / (f.outerScale - f.centerScale));
  }
  return f.outerValue;
}

float EvalAngleGraph(const AngleGraph& g, float x) {
  if (!g.present) return 1.0f;
  // The negated test sends NaN here too; it would otherwise reach the integer cast below, which is
  // undefined for NaN.
  if (!(x > 0.0f)) return g.points.front();  // also NaN
  if (x >= 1.0f) return g.points.back();
  const float scaled = 10.0f * x;
  // For x just below 1 the product can round up to 10, and points[i + 1] would then lie past the
  // end. Capped at 9, t becomes 1 and yields the last point. For x = 0.25, i is 2 and t is 0.5,
  // halfway between points 2 and 3.
  const int i = std::min(static_cast<int>(std::floor(scaled)), 9);
  const float t = scaled - static_cast<float>(i);
  return g.points[i] + (g.points[i + 1] - g.points[i]) * t;
}

}  // namespace hv::vfx
