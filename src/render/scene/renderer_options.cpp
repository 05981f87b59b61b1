/*
 * Holds the name tables behind the renderer's switches and lays environment text over a
 * SceneRenderOptions. The toggle table pairs each search word with a member pointer, so the reader
 * walks the rows instead of naming the features. The tables are built on first use and live until
 * the program ends, so references and pointers into them stay valid. A variable that is unset
 * leaves its fields as the caller had them.
 */
#include "render/scene/renderer_options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace hv {

const std::array<ToggleRow, 16>& ToggleRows() {
  static const std::array<ToggleRow, 16> rows{{
      {"lights", "lights", &RendererToggles::lights},
      {"probes", "probes", &RendererToggles::probes},
      {"shadows", "shadows", &RendererToggles::shadows},
      {"bloom", "bloom", &RendererToggles::bloom},
      {"lut", "color lut", &RendererToggles::lut},
      {"fxaa", "fxaa", &RendererToggles::fxaa},
      {"dof", "dof", &RendererToggles::dof},
      {"grain", "grain", &RendererToggles::grain},
      {"distortion", "distortion", &RendererToggles::distortion},
      {"blur", "blur", &RendererToggles::blur},
      {"adaptation", "eye adaptation", &RendererToggles::adaptation},
      {"mirrors", "mirrors", &RendererToggles::mirrors},
      {"quon", "quon atmosphere", &RendererToggles::quon},
      {"occlusion", "occlusion", &RendererToggles::occlusion},
      {"reflections", "local reflections", &RendererToggles::reflections},
      {"motionblur", "motion blur", &RendererToggles::motionblur},
  }};
  return rows;
}

const std::array<std::string_view, kDebugViewCount>& DebugViewList() {
  static const std::array<std::string_view, kDebugViewCount> names{
      "lit",          "normals",        "uv0",           "vertex color",     "albedo",           "roughness",
      "specular",     "material index", "depth",         "translucency",     "light diffuse",    "light specular",
      "ambient (probes)", "reflection amount", "occlusion", "unlit albedo", "mirror capture"};
  return names;
}

const char* DebugViewNames() {
  static const std::string joined = [] {
    std::string out;
    for (std::string_view name : DebugViewList()) {
      out += name;
      out += '\0';
    }
    // Two NULs in a row make the empty item that ends the list. strlen on the result stops after
    // "lit", at the first separator.
    out += '\0';
    return out;
  }();
  return joined.c_str();
}

namespace {
// atof's value held in [lo, hi]; text that reads as NaN keeps the default.
float ClampedFloat(const char* text, float lo, float hi, float fallback) {
  // Text without a number reads as 0 and is then raised to lo, so only NaN, the one value unequal
  // to itself, gives the fallback.
  const float v = static_cast<float>(std::atof(text));
  return v != v ? fallback : std::clamp(v, lo, hi);
}
}  // namespace

void ReadSceneRenderOptions(const EnvironmentLookup& get, SceneRenderOptions& o) {
  if (const char* v = get("HV_DEBUG_VIEW")) {
    const int view = std::atoi(v);
    if (view >= 0 && view < kDebugViewCount) o.debugView = view;
  }
  if (const char* v = get("HV_EXPOSURE")) {
    o.exposureSet = true;
    o.exposure = static_cast<float>(std::atof(v));
  }
  if (const char* v = get("HV_RENDER_OFF")) {
    // Plain, case-sensitive substring search: "motionblur" also holds "blur".
    const std::string text(v);
    for (const ToggleRow& row : ToggleRows()) {
      // Writes both states, so the variable replaces all the toggles: "bloom,fxaa" sets those two
      // to 0 and the other fourteen to 1, whatever they were before.
      o.toggles.*row.member = text.find(row.word) == std::string::npos ? 1 : 0;
    }
  }
  if (const char* v = get("HV_TIMING_LAST")) {
    o.timingLastSet = true;
    // Clamped while still signed: -1 becomes 0 here, but would wrap to 4294967295 if it were cast
    // first.
    o.timingLast = static_cast<std::uint32_t>(std::clamp(std::atoi(v), 0, 100000));
  }
  if (const char* v = get("HV_RT_CULL")) {
    o.rtCull = std::strcmp(v, "none") == 0 ? 0 : std::strcmp(v, "front") == 0 ? 32 : 16;
  }
  if (const char* v = get("HV_RT_AO_RAYS")) {
    o.aoRays = std::clamp(std::atoi(v), 1, 64);
    o.aoRaysSet = true;
  }
  if (const char* v = get("HV_RT_AO_REACH")) o.aoReach = ClampedFloat(v, 0.05f, 10.0f, o.aoReach);
  if (const char* v = get("HV_RT_AO_FRAMES")) o.aoFrames = ClampedFloat(v, 1.0f, 256.0f, o.aoFrames);
  if (const char* v = get("HV_RT_CONTACT_REACH")) o.contactReach = ClampedFloat(v, 0.01f, 10.0f, o.contactReach);
  if (const char* v = get("HV_CONTACT_LEGACY")) o.contactLegacy = std::atoi(v) != 0 ? 1 : 0;
}

}  // namespace hv
