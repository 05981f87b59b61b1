// Lens-flare view terms, visibility state and per-view evaluation.
#include "render/effects/lens_flare_eval.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "core/log.h"
#include "core/math/light_color.h"
#include "formats/effect/lens_flare.h"
#include "render/effects/lens_flare_settings.h"

namespace hv::vfx {

namespace {

// Keeps a visibility state per flare reference and turns lens flares into screen quads.
// UpdateFlareState runs per tick and writes the flag and its timers; EvaluateLensFlare runs per
// view, only reads them, and derives each shape's fade from them with that shape's own fade times.
// Both get position, cone and distance terms from FlareView, but the tick uses the instance's
// transform and the evaluation the one it is handed. The quads of one evaluation lie in a row in
// the list, and a single group and light record are added after them.
constexpr float kTestInterval = 0.13333334f;  // 8 ticks at 60 Hz
constexpr float kPlainInterval = 0.2f;
constexpr float kPi = 3.14159265f;
// Scales the temperature colour of a reference's brightness to the shaders' range.
constexpr float kTemperatureScale = 10.267087f;

bool FlareLogEnabled() {
  // Read once, at the first call; later changes to the environment have no effect.
  static const bool on = std::getenv("HV_FLARE_LOG") != nullptr;
  return on;
}

// HV_FLARE_GHOSTS replaces the ghost-scale setting when set.
std::optional<float> GhostOverride() {
  static const std::optional<float> value = []() -> std::optional<float> {
    const char* text = std::getenv("HV_FLARE_GHOSTS");
    if (text == nullptr) return std::nullopt;
    // Text that does not start with a number parses as 0, which counts as a set override and drops
    // the ghosts.
    return std::strtof(text, nullptr);
  }();
  return value;
}

std::string_view AfterLastSlash(std::string_view s) {
  const std::size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

// Eases 0 to 1 with flat ends, for x already within that range: 0.25 gives 0.156, 0.5 gives 0.5.
float Smooth(float x) { return (3.0f - 2.0f * x) * x * x; }

}  // namespace

FlareViewTerms& FlareView(FlareViewTerms& out, const glm::mat4& t, const LensFlareDef& ref, const EffectView& view) {
  out = FlareViewTerms{};
  out.position = glm::vec3(t * glm::vec4(glm::vec3(ref.offsets), 1.0f));
  const glm::vec3 v = view.position - out.position;
  const float d2 = glm::dot(v, v);
  const float distance = std::sqrt(d2);
  // Too close to the point there is no usable direction, so the reversed view direction stands in
  // and the division by a tiny distance is avoided.
  const glm::vec3 toViewer = d2 >= 1e-6f ? v / distance : -view.forward;
  const glm::vec3 axis(t[2]);
  const float axisLength = glm::length(axis);
  // Kept within [-1, 1] so that rounding never lifts it past a cone of 0.
  const float c = axisLength > 1e-6f ? std::clamp(glm::dot(toViewer, axis) / axisLength, -1.0f, 1.0f) : 1.0f;
  const float r = std::cos(glm::radians(ref.param430D5D92 * 0.5f));
  // The parameter is the full cone angle in degrees. At 90, r is 0.707, and c = 0.9 gives a fade
  // of about 0.66. The r >= c test also covers a cone of 0, where 1 - r would be a zero divisor.
  out.coneFade = r >= c ? 0.0f : (c - r) / (1.0f - r);

  const float b = ref.baseDistance;
  const float l = ref.limitDistance;
  float f;
  if (std::fabs(b - l) > 1e-6f) {
    // Falls from 1 at the base distance to 0 at the limit, then is squared: base 10, limit 30 and
    // distance 20 give 0.5 and so 0.25. Nearer than the base it exceeds 1 and is capped below.
    f = std::max(0.0f, (distance - l) / (b - l));
  } else {
    f = distance <= l ? 1.0f : 0.0f;
  }
  out.distanceFade = std::min(f * f, 1.0f);
  out.distance = distance;
  // At the view position the fade is 0 and sizeScale keeps its reset value of 0. The floor on
  // distance keeps later divisions by it finite.
  if (distance <= 0.001f) {
    out.distanceFade = 0.0f;
    out.distance = 0.001f;
  } else {
    out.sizeScale = b / distance;
  }
  out.depth = glm::dot(out.position - view.position, view.forward);
  return out;
}

float TruncateToHalfPrecision(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t sign = bits & 0x80000000u;
  std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  if (magnitude >= 0x38000000u) {  // 2^-15
    // Clearing the low 13 of 23 mantissa bits cuts toward zero without rounding: 1.0015 becomes
    // 1.0009766. Bits are compared as integers, so infinity and NaN also end at the cap.
    magnitude = std::min(magnitude, 0x47FFFFFFu) & ~0x1FFFu;
  } else {
    magnitude = 0;
  }
  return std::bit_cast<float>(sign | magnitude);
}

void QuantizeFlareColour(glm::vec3& out, const glm::vec3& c) {
  const float a = std::floor(c.r * 15.0f);
  const float g = std::floor(c.g * 15.0f);
  // The factor 0.9375 keeps a blue of 1 below a whole step, so it cannot carry into green. For
  // (0.5, 0.25, 0.5) the sum 112 + 3 + 0.46875 is cut to 115.4375, which unpacks to 7/15, 3/15 and
  // 0.4667.
  const float i = TruncateToHalfPrecision(16.0f * a + g + 0.9375f * c.b);
  const float hi = std::floor(i * 0.0625f);
  const float lo = std::floor(i - 16.0f * hi);
  out = glm::vec3(hi / 15.0f, lo / 15.0f, (i - std::floor(i)) * 1.0666667f);
}

void LogFlare(std::string_view effect, std::string_view texture, const glm::vec3& light, float distance,
              const glm::vec2& ndc, float w, bool onScreen, float cone, float fade, bool visible,
              const glm::vec2& p, float sizeX, float sizeY, float alpha) {
  LogInfo(
      "flare: {} {} light ({:.2f} {:.2f} {:.2f}) d {:.2f} ndc ({:.3f} {:.3f}) w {:.2f} on_screen {} cone {:.2f} "
      "fade {:.2f} visible {} shape pos ({:.3f} {:.3f}) size ({:.2f} {:.2f}) alpha {:.3f}",
      effect, texture, light.x, light.y, light.z, distance, ndc.x, ndc.y, w, onScreen, cone, fade, visible, p.x, p.y,
      sizeX, sizeY, alpha);
}

void UpdateFlareState(EffectRuntime& runtime, const EffectInstance& instance, const LensFlareDef& ref,
                      FlareState& state, float dt, const EffectView& view, bool cut) {
  const LensFlareData* flare = runtime.LoadLensFlare(ref.name);
  if (flare == nullptr) return;
  FlareViewTerms terms;
  FlareView(terms, instance.transform, ref, view);
  const bool strict = flare->needCollisionCheck;
  const float interval = strict ? kTestInterval : kPlainInterval;
  // A strict flare needs the viewer inside its cone as well; the others only need to be in front
  // of the view.
  const bool passes = terms.depth >= 0.0f && (!strict || terms.coneFade > 0.0f);
  if (cut) {
    state.visible = passes;
    // After a cut both timers start at 100 seconds, past the end of any shorter fade, so the flare
    // is fully there or gone at once.
    state.sinceHidden = 100.0f;
    state.sinceShown = 100.0f;
    state.toNextTest = interval;
    return;
  }
  // Behind the view it hides at once; other changes wait for the next test.
  if (terms.depth < 0.0f && state.visible) {
    state.visible = false;
    state.sinceHidden = 0.0f;
  }
  // Only the current state's timer runs. sinceHidden stays frozen while shown, and the evaluation
  // reads from it the level from which to fade back in.
  if (state.visible) {
    state.sinceShown += dt;
  } else {
    state.sinceHidden += dt;
  }
  state.toNextTest -= dt;
  if (state.toNextTest < 0.0f) {
    state.toNextTest = interval;
    if (passes && !state.visible) {
      state.visible = true;
      // Other flares can fail only by depth, and the check above has already hidden those.
      state.sinceShown = 0.0f;
    } else if (!passes && state.visible && strict) {
      state.visible = false;
      state.sinceHidden = 0.0f;
    }
  }
}

void EvaluateLensFlare(EffectRuntime& runtime, const glm::mat4& blended, const LensFlareDef& ref,
                       const FlareState& state, const EffectView& view, const EffectRuntime::TextureLookup& textures,
                       RenderList& list) {
  const LensFlareData* flare = runtime.LoadLensFlare(ref.name);
  if (flare == nullptr) return;
  FlareViewTerms terms;
  FlareView(terms, blended, ref, view);
  if (terms.coneFade <= 0.0f || terms.depth <= 0.0f) return;

  const glm::vec4 clip = view.viewProjection * glm::vec4(terms.position, 1.0f);
  glm::vec2 ndc(0.0f);
  // y is negated here and again when positions become 0 to 1 coordinates. With w near zero the
  // light stays at the centre.
  if (std::fabs(clip.w) > 0.000001f) ndc = glm::vec2(clip.x / clip.w, -clip.y / clip.w);
  const float edgeDistance = std::max(std::fabs(ndc.x), std::fabs(ndc.y));
  const bool onScreen = std::fabs(ndc.x) <= 1.0f && std::fabs(ndc.y) <= 1.0f;
  float g = 1.0f;
  if (!onScreen) {
    // Up to 0.08 outside the screen edge the flare still shows, fading out: an edge distance of
    // 1.04 gives 0.5, and 1.08 or more ends the evaluation.
    g = std::min(1.0f, (1.08f - edgeDistance) / 0.08f);
    if (!(g > 0.0f)) return;
  }
  const float edge = Smooth(g);

  const glm::vec2 lightPosition(0.5f + 0.5f * ndc.x, 0.5f - 0.5f * ndc.y);
  glm::vec2 lightUv = lightPosition;
  // Only this copy is pulled inside the screen; lightPosition keeps the true place and goes to the
  // quads as well.
  if (!onScreen) lightUv = glm::clamp(lightUv, glm::vec2(0.005f), glm::vec2(0.995f));
  const float extra = std::max(0.001f, ref.paramF856246F);
  float w = clip.w;

  // One snapshot serves all shapes, so a setter running meanwhile cannot split this flare between
  // two looks.
  const FlareSettings settings = LoadFlareSettings();
  const bool unquantised = settings.Unquantised();
  if (!unquantised) {
    w = TruncateToHalfPrecision(w);
    lightUv = glm::vec2(QuantizeUnorm8(lightUv.x), QuantizeUnorm8(lightUv.y));
  }
  if (settings.intensity <= 0.0f) return;

  float tempRed = 0.0f;
  float tempLength = 0.0f;
  if (flare->exposureBlend > 0.0f) {
    Rgb c{};
    ColorFromTemperature(c, ref.param2642E962, 0.0f, ref.lux, Rgb{1.0f, 1.0f, 1.0f});
    const glm::vec3 colour = glm::vec3(c[0], c[1], c[2]) * kTemperatureScale;
    tempRed = colour.r;
    tempLength = glm::length(colour);
  }

  const std::optional<float> ghostOverride = GhostOverride();
  const float ghostScale = ghostOverride ? *ghostOverride : settings.ghostScale;
  const float inverseAspect = 1.0f / view.aspect;
  const bool shapeLimit = ref.param32CA14EC != 0;
  const float base = ref.baseDistance;
  const float d = terms.distance;
  // The list may already hold quads; this marks where the ones of this call begin.
  const auto first = static_cast<std::uint32_t>(list.quads.size());

  for (const LensFlareShape& shape : flare->shapes) {
    // Fade-out times are per shape, so the shapes of a hidden flare can drop out at different
    // moments.
    if (!state.visible && state.sinceHidden >= shape.shieldFadeOutTime) continue;

    // Where the shape sits on screen, in NDC units.
    const float s = shape.offsetScale;
    glm::vec2 p(0.0f);
    bool ghost = false;
    // A negative scale mirrors the shape through the screen centre: -0.5 with the light at (0.6,
    // 0.2) gives (-0.3, -0.1). Of these, only shapes at least 2 wide count as ghosts.
    if (shape.offsetType == 2 && s < 0.0f) {
      p = s * ndc;
      ghost = shape.width >= 2.0f;
      if (ghost && ghostScale <= 0.0f) continue;
    } else {
      const glm::vec2 baseOffset(shape.baseOffsetX, shape.baseOffsetY);
      switch (shape.offsetType) {
        case 0: p = baseOffset; break;
        case 1: p = baseOffset + ndc; break;
        case 2: p = s * ndc; break;
        case 3: p = glm::vec2(s * ndc.x, ndc.y); break;
        case 4: p = glm::vec2(ndc.x, s * ndc.y); break;
        default: break;
      }
    }

    const glm::vec2 scalePosition = shape.scaleFieldPickSunPositionFlag ? ndc : p;
    const glm::vec2 alphaPosition = shape.alphaFieldPickSunPositionFlag ? ndc : p;
    float sx = EvalRadialField(shape.scaleFieldX, scalePosition.x, scalePosition.y, inverseAspect);
    float sy = EvalRadialField(shape.scaleFieldY, scalePosition.x, scalePosition.y, inverseAspect);
    float a = EvalRadialField(shape.alphaField, alphaPosition.x, alphaPosition.y, inverseAspect);

    // The shield fade: out while hidden, back in from the level it reached.
    float f = 1.0f - std::min(1.0f, state.sinceHidden / std::max(shape.shieldFadeOutTime, 0.001f));
    if (state.visible) {
      // Hidden for 0.05 s of a 0.2 s fade-out, the level is 0.75. Once shown again it climbs from
      // there, reaching 0.875 halfway through the fade-in.
      f = (1.0f - std::min(1.0f, state.sinceShown / std::max(shape.shieldFadeInTime, 0.001f))) * (f - 1.0f) + 1.0f;
    }
    if (shape.angleScaleGraphX.present) sx *= EvalAngleGraph(shape.angleScaleGraphX, terms.coneFade);
    if (shape.angleScaleGraphY.present) sy *= EvalAngleGraph(shape.angleScaleGraphY, terms.coneFade);

    a *= f;
    if (!onScreen) a *= edge;
    // The enhanced look applies the ghost scale to the colour further down instead, so it counts
    // once in either look.
    if (ghost && !settings.enhanced) a *= ghostScale;
    // Fades over the last 0.12 before the screen edge and is 0 from the edge outwards, so at full
    // precision an off-screen light yields no quads despite the margin above.
    if (unquantised) a *= Smooth(std::clamp((1.0f - edgeDistance) / 0.12f, 0.0f, 1.0f));
    if (shape.angleAlphaGraph.present) a *= EvalAngleGraph(shape.angleAlphaGraph, terms.coneFade);

    switch (shape.distanceScaling) {
      case 1: {
        const float k = shapeLimit ? base / d : terms.sizeScale;
        sx *= k;
        sy *= k;
        break;
      }
      case 2:
        if (!shapeLimit) {
          a *= terms.distanceFade;
        } else {
          const float limit = shape.limitDistance;
          if (base >= d) {
            a *= limit < d ? 0.0f : 1.0f;
          } else if (std::fabs(base - limit) <= 1e-6f) {
            // Equal distances leave no band to fade over: the flare shows up to the limit.
            a *= d <= limit ? 1.0f : 0.0f;
          } else {
            // Here d lies beyond the base. With base 10 and limit 30, a distance of 20 gives 0.5,
            // squared to 0.25.
            const float t = std::max(0.0f, (d - limit) / (base - limit));
            a *= t * t;
          }
        }
        break;
      case 3: {
        const float limit = shapeLimit ? shape.limitDistance : ref.limitDistance;
        // With base 10 and limit 30, a distance of 20 scales by 0.5 * 0.5 = 0.25, and the size
        // reaches 0 at the limit. The first branch keeps limit - base from being a zero divisor.
        const float k =
            base >= limit ? limit / d : (base / d) * std::clamp((limit - d) / (limit - base), 0.0f, 1.0f);
        sx *= k;
        sy *= k;
        break;
      }
      default: break;
    }
    // Written as a negated test so that a NaN alpha is dropped too.
    if (!(a > 0.0f)) continue;

    float rotation = shape.baseRotate;
    // Type 2 turns the shape along the direction from the screen centre, type 1 against it.
    if (shape.rotateType == 2) rotation += std::atan2(p.y, p.x);
    if (shape.rotateType == 1) rotation -= std::atan2(p.y, p.x);

    Quad q;
    const glm::vec2 centre(0.5f + 0.5f * p.x, 0.5f - 0.5f * p.y);
    // Radii of the ellipse the corners lie on, in 0 to 1 screen units; the aspect factor evens out
    // the axes. A width of 2 at scale 1 gives 0.5, and unrotated corners sit 0.354 to each side.
    const glm::vec2 half(0.25f * shape.width * sx, view.aspect * 0.25f * shape.height * sy);
    static constexpr float kCornerAngles[4] = {-0.75f * kPi, -0.25f * kPi, 0.75f * kPi, 0.25f * kPi};
    for (int k = 0; k < 4; ++k) {
      const float angle = rotation + kCornerAngles[k];
      const glm::vec2 corner = 2.0f * (centre + glm::vec2(std::cos(angle), std::sin(angle)) * half) - 1.0f;
      q.corners[k] = glm::vec4(corner, 0.0f, 1.0f);
    }
    q.uv[0] = glm::vec2(0.0f);
    q.uv[1] = glm::vec2(1.0f);
    q.uv[2] = glm::vec2(0.0f);
    q.uv[3] = glm::vec2(1.0f);

    const glm::vec3 baseRgb(shape.baseColor);
    glm::vec3 rgb;
    if (unquantised || view.hdrOutput) {
      rgb = glm::max(baseRgb, glm::vec3(0.0f));
    } else {
      QuantizeFlareColour(rgb, baseRgb);
    }
    if (settings.enhanced) rgb *= (ghost ? ghostScale : 1.0f) * settings.intensity;
    q.colour = glm::vec4(rgb, shape.baseColor.a * a);

    // Flare quads carry the light's data in these general fields: position and w here, reduced
    // unless unquantised, and the full position in materialF and materialG.
    q.softFactor = lightUv.x;
    q.fadeNear = lightUv.y;
    q.fadeFar = w;
    q.imageBlend = extra;
    q.materialA = tempRed;
    q.materialB = tempLength;
    q.materialC = flare->exposureBlend;
    q.materialD = settings.intensity * (ghost ? settings.ghostIntensity : 1.0f);
    q.materialE = glm::vec2(unquantised ? (ghost ? 0.04f : 0.025f) : 0.0f, ghost ? 1.0f : 0.0f);
    q.materialF = lightPosition.x;
    q.materialG = lightPosition.y;
    q.texture = textures ? textures(shape.texture) : 0u;
    q.flags = kQuadFlare;
    q.secondTexture = kNoTexture;
    q.unlitRedGreen = unquantised ? (ghost ? 2u : 1u) : 0u;
    list.quads.push_back(q);

    if (FlareLogEnabled()) {
      LogFlare(runtime.currentDef != nullptr ? std::string_view(runtime.currentDef->name) : std::string_view(),
               AfterLastSlash(shape.texture), terms.position, d, ndc, clip.w, onScreen, terms.coneFade,
               terms.distanceFade, state.visible, p, sx, sy, a);
    }
  }

  const auto count = static_cast<std::uint32_t>(list.quads.size()) - first;
  // Without a quad, neither a light record nor an empty group is added.
  if (count == 0) return;
  float alpha = 0.0f;
  for (std::uint32_t i = first; i < first + count; ++i) alpha = std::max(alpha, list.quads[i].colour.a);
  // The entry stores the index of the record pushed on the next line, so it must be built before
  // that push.
  list.flares.entries.push_back({1, static_cast<std::uint32_t>(list.flares.records.size()), state.visible});
  // Takes the unreduced w and the highest alpha among this flare's quads.
  list.flares.records.push_back({lightPosition.x, lightPosition.y, clip.w, alpha});
  QuadGroup group;
  group.space = kSpaceFlare;
  group.blendMode = 1;
  group.firstQuad = first;
  group.quadCount = count;
  list.groups.push_back(group);
}

}  // namespace hv::vfx
