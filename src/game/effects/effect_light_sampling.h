// Effects lit on the CPU from a frame's scene lighting: the light block of an
// effect instance (the up to three strongest lights around its bounds and the
// probe ambient at its centre) and the light arriving at one point (the
// strongest point lights summed, the moon's colour, or the probe ambient).
// The effects scene hands both to the effect runtime as callbacks for one
// view; the runtime applies them per quad.
//
// Pure functions of the lighting record; main thread in practice. The
// candidate and probe lists are small and sorted stably, so equal scores
// keep list order and results are deterministic.
#pragma once

#include <span>

#include <glm/vec3.hpp>

#include "render/effects/effect_lights.h"
#include "render/scene/scene_lighting.h"

namespace hv::vfx {

// The ambient of the probes nothing else decides: the weighted mean of the
// first spherical-harmonics coefficient of the boxes containing `p` (weight =
// the box weight times its three axis fades), else that coefficient of the
// nearest box, else (0.02, 0.02, 0.02) without probes.
glm::vec3 ProbeAmbient(std::span<const SceneProbe> probes, const glm::vec3& p);

// The sum of the three point lights (spots not counted) that light `p` most,
// each colour x max(0, 1 / a - a / range^4) with a = max(0.01, d^2) inside its
// range; a later light must score strictly higher to displace an earlier one.
glm::vec3 PointLightSum(std::span<const SceneLight> lights, const glm::vec3& p);

// The light block of the box centre `c`, half extent `e`. Outdoors (the
// street walk, a survival night) the lights are softened by the box size,
// and the low upward spots of cutscenes ("DemoLightFunctor") are left out.
LightBlock LightBlockAt(const SceneLighting& lighting, bool outdoor, const glm::vec3& c, const glm::vec3& e);

// Only the probe ambient with `ambientOnly`; else the point-light sum and the
// moon's colour as the directional term.
LightingSample SampleLighting(const SceneLighting& lighting, const glm::vec3& position, bool ambientOnly);

}  // namespace hv::vfx
