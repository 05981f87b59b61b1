#version 450
// Resolves the probes' ambient (the probe pass's target) into the diffuse light,
// with its measure in alpha (HvAmbientMeasure), which the lights leave alone.
// Words 1 and 2 are the extent the probe pass drew at: at half resolution it
// fills only the target's top-left part, which the whole screen reads.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outUnused;

void main() {
  vec2 size = vec2(textureSize(sampler2D(frameTextures[HV_SLOT_PROBE_OCCLUSION], HV_LINEAR_CLAMP), 0));
  vec2 drawn = vec2(push.words[1], push.words[2]);
  vec2 scale = all(greaterThan(drawn, vec2(0.0))) ? min(drawn / size, vec2(1.0)) : vec2(1.0);
  // Clamped half a texel inside the drawn part, so that the linear filter
  // never blends in the cleared rest of the target.
  vec2 uv = min(inUv * scale, scale - 0.5 / size);
  vec3 ambient = HvSlotSampleLod(HV_SLOT_PROBE_OCCLUSION, HV_LINEAR_CLAMP, uv, 0.0).rgb;
  outDiffuse = vec4(ambient, HvAmbientMeasure(ambient));
  outUnused = vec4(0.0);
}
