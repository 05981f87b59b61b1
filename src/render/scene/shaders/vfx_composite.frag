#version 450
// The effects layers over the scene: each layer holds premultiplied colour
// with the transmittance of what lies behind it in alpha, so a layer left
// at (0, 0, 0, 1) changes nothing. The far layer goes on first, then the
// near one, over the copy of the scene colour. p0.x is the projection's
// near term (unused by this composite). Word 0 = 1 composites the mirror
// layer (`particles`, the same kind of layer) instead.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 scene = HvSlotSampleLod(HV_SLOT_SCENE_COPY, HV_NEAREST_CLAMP, inUv, 0.0);
  if (push.words[0] == 1u) {
    vec4 mirrors = HvSlotSampleLod(HV_SLOT_PARTICLES, HV_NEAREST_CLAMP, inUv, 0.0);
    outColour = vec4(scene.rgb * mirrors.a + mirrors.rgb, scene.a);
    return;
  }
  vec4 far = HvSlotSampleLod(57u, HV_LINEAR_CLAMP, inUv, 0.0);
  vec4 near = HvSlotSampleLod(56u, HV_LINEAR_CLAMP, inUv, 0.0);
  vec3 c = scene.rgb * far.a + far.rgb;
  c = c * near.a + near.rgb;
  outColour = vec4(c, scene.a);
}
