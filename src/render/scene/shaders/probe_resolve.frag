#version 450
// Resolves the probes' ambient (the probe pass's target) into the diffuse
// light, texel for texel (a view may cover only the top left of the
// render-sized targets).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outUnused;

void main() {
  vec2 size = vec2(textureSize(sampler2D(frameTextures[HV_SLOT_PROBE_OCCLUSION], HV_NEAREST_CLAMP), 0));
  outDiffuse = HvSlotSampleLod(HV_SLOT_PROBE_OCCLUSION, HV_NEAREST_CLAMP, gl_FragCoord.xy / size, 0.0);
  outUnused = vec4(0.0);
}
