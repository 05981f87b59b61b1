// The light branch of the draw preparation (one LightOut per particle of a
// spot or point light shape), the light frames' rotation and the trace lines
// of lit particles.
#include "render/effects/effect_lights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "render/effects/effect_runtime.h"
#include "render/effects/value_graph.h"

namespace hv::vfx {

// Turns the particles of light shapes into LightOut records and writes the debug lines of lit
// particles. For each particle, PrepareLights builds a value context, reads the shape's program
// slots through EvaluatePort with a fallback for each, and appends the light if its intensity is
// positive. The position comes first, because the later slots are evaluated with it in the
// context. The owner and id of a light keep their defaults here.
glm::mat3 YawPitchRollMatrix(const glm::vec3& angles) {
  // The rightmost factor acts first: a vector turns about Z, then X, then Y. Angles of (pi/2, 0,
  // 0) turn (0, -1, 0) into (0, 0, -1).
  const glm::mat4 r = glm::rotate(glm::mat4(1.0f), angles.y, glm::vec3(0.0f, 1.0f, 0.0f)) *
                      glm::rotate(glm::mat4(1.0f), angles.x, glm::vec3(1.0f, 0.0f, 0.0f)) *
                      glm::rotate(glm::mat4(1.0f), angles.z, glm::vec3(0.0f, 0.0f, 1.0f));
  return glm::mat3(r);
}

bool EffectDebugTraceFromEnvironment() {
  return std::getenv("HV_VFX_DEBUG") != nullptr || std::getenv("HV_VFX_TRACE_LOG") != nullptr;
}

void LogLitSample(std::string_view effect, const glm::vec3& position, const LightingSample& sample, float alpha) {
  LogDebug("vfx: {} lit at ({:.2f} {:.2f} {:.2f}) ambient ({:.3f} {:.3f} {:.3f}) point ({:.3f} {:.3f} {:.3f}) "
           "alpha {:.3f}",
           effect, position.x, position.y, position.z, sample.ambient.x, sample.ambient.y, sample.ambient.z,
           sample.point.x, sample.point.y, sample.point.z, alpha);
}

void LogLightBlock(std::string_view effect, const glm::vec3& position, const LightBlock& b) {
  // All three entries whatever the count: the trace shows what the shader gets.
  const glm::vec3* p = b.lightPosition;
  const glm::vec3* c = b.lightColour;
  const float* r = b.lightInvReach4;
  LogDebug("vfx: {} light block at ({:.2f} {:.2f} {:.2f}): sky ({:.3f} {:.3f} {:.3f}), {} lights: "
           "({:.2f} {:.2f} {:.2f}) ({:.0f} {:.0f} {:.0f}; invR4 {:.7f}), "
           "({:.2f} {:.2f} {:.2f}) ({:.0f} {:.0f} {:.0f}; invR4 {:.7f}), "
           "({:.2f} {:.2f} {:.2f}) ({:.0f} {:.0f} {:.0f}; invR4 {:.7f})",
           effect, position.x, position.y, position.z, b.ambient.x, b.ambient.y, b.ambient.z, b.lightCount, p[0].x,
           p[0].y, p[0].z, c[0].x, c[0].y, c[0].z, r[0], p[1].x, p[1].y, p[1].z, c[1].x, c[1].y, c[1].z, r[1], p[2].x,
           p[2].y, p[2].z, c[2].x, c[2].y, c[2].z, r[2]);
}

void EffectRuntime::PrepareLights(const EffectInstance& inst, const glm::mat4& blended, const ShapeDef& shape,
                                  const EmitterState& em, const EffectView& view, const TextureLookup& textures,
                                  std::vector<LightOut>& lights) const {
  const EffectDef& def = *inst.def;
  for (std::size_t i = 0; i < em.particles.size(); ++i) {
    ValueContext ctx = ParticleContext(def, inst, view, shape, em, i, blended);
    // Refers into ctx, so it is valid for this particle's pass only.
    const glm::mat4& t = ctx.transform;

    LightOut light;
    light.spot = shape.kind == kShapeSpotLight;
    const glm::vec3 value(EvaluatePort(ctx, shape, 0, glm::vec4(0.0f)));
    // A nonzero firstSlotFollow takes the value as the final position; otherwise it is a point in
    // the particle's frame. With a transform that only moves by (10, 0, 0), the value (1, 2, 3)
    // gives (11, 2, 3).
    const glm::vec3 p = shape.firstSlotFollow != 0 ? value : glm::vec3(t * glm::vec4(value, 1.0f));
    light.position = p;
    ctx.particlePosition = p;  // the distance programs of the colour, range and cone measure from the light
    // The w component is no opacity here: both kinds of light use it as intensity, 1 when the slot
    // has no program.
    const glm::vec4 colour = EvaluatePort(ctx, shape, 4, glm::vec4(1.0f));
    light.colour = glm::vec3(colour);
    light.innerRange = shape.innerRange;
    light.outerRange = std::max(0.01f, shape.outerRange);
    light.attenuationExponent = shape.attenuationExponent;
    light.castShadow = shape.castShadow != 0;
    light.hasSpecular = shape.hasSpecular != 0;
    light.viewBias = shape.viewBias;
    light.shadowBias = shape.shadowBias;
    const glm::mat3 t3(t);
    if (light.spot) {
      // The frame still carries the transform's scale, which is why the direction is normalized
      // below.
      const glm::mat3 frame = t3 * YawPitchRollMatrix(glm::vec3(EvaluatePort(ctx, shape, 2, glm::vec4(0.0f))));
      light.direction = glm::normalize(frame * glm::vec3(0.0f, -1.0f, 0.0f));
      light.up = frame * glm::vec3(0.0f, 0.0f, 1.0f);
      const glm::vec4 cone = EvaluatePort(ctx, shape, 5, glm::vec4(60.0f, 30.0f, 1.0f, 1.0f));
      light.outerAngle = cone.x;
      light.innerAngle = cone.y;
      // The umbra scales the outer angle and the penumbra the inner one: a cone of 60 and 30 with
      // both scales 0.5 gives 30 and 15.
      light.umbraAngle = shape.shadowUmbraAngleScale * cone.x;
      light.penumbraAngle = shape.shadowPenumbraAngleScale * cone.y;
      light.intensity = colour.w;
      // Calling an empty std::function throws, so without a lookup the index stays -1.
      if (!shape.spotLightText.empty() && textures) {
        light.textureIndex = static_cast<std::int32_t>(textures(shape.spotLightText));
      }
    } else {
      // x is the temperature, replaced by 6500 unless positive, and z multiplies the intensity: z
      // 2 with a colour w of 50 gives 100.
      const glm::vec4 extra = EvaluatePort(ctx, shape, 5, glm::vec4(6500.0f, 0.0f, 1.0f, 0.0f));
      light.temperature = extra.x > 0.0f ? extra.x : 6500.0f;
      light.intensity = extra.z * colour.w;
      // Tested here because the zero fallback would otherwise replace the shape's own ranges. The
      // lower limit is applied again, as the program's value has not passed it yet.
      if (shape.programSlots[1] >= 0) {
        const glm::vec4 range = EvaluatePort(ctx, shape, 1, glm::vec4(0.0f));
        light.innerRange = range.x;
        light.outerRange = std::max(0.01f, range.y);
      }
    }
    const float len[3] = {glm::length(t3[0]), glm::length(t3[1]), glm::length(t3[2])};
    // The axes are divided by these lengths below, so a transform with a collapsed axis gets no
    // light area.
    if (shape.enableLightArea != 0 && len[0] > 1e-6f && len[1] > 1e-6f && len[2] > 1e-6f) {
      const auto& r = shape.lightAreaRotation;
      glm::quat q(r[3], r[0], r[1], r[2]);  // w first
      const float qLength = glm::length(q);
      // A quaternion of length 0 has no direction to normalize and counts as no rotation.
      q = qLength > 0.0f ? q / qLength : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
      glm::mat3 n = t3;
      for (int a = 0; a < 3; ++a) n[a] /= len[a];
      const glm::mat3 axes = n * glm::mat3_cast(q);
      const glm::vec3 move(shape.lightAreaTranslation[0], shape.lightAreaTranslation[1], shape.lightAreaTranslation[2]);
      for (int a = 0; a < 3; ++a) {
        // Half the extent along the axis, with the scale that n lost put back: an area scale of 4
        // on an axis of length 2 gives 4 to each side.
        const float s = shape.lightAreaScale[static_cast<std::size_t>(a)] * 0.5f * len[a];
        light.lightArea[a] = glm::vec4(axes[a] * s, 0.0f);
      }
      // The offset goes through the unnormalized t3, so it grows with the particle's scale. The
      // finished matrix maps the cube from -1 to 1 onto the area.
      light.lightArea[3] = glm::vec4(p + t3 * move, 1.0f);
      light.hasLightArea = true;
    }
    // Lights of zero or negative intensity are dropped, so the list can grow by fewer entries than
    // there are particles.
    if (light.intensity > 0.0f) lights.push_back(light);
  }
}

}  // namespace hv::vfx
