#version 450
// Frame generation's lens inputs: for every output pixel, the motion vector
// and depth of the scene point the lens-distorted picture shows there. The
// push block's matrix carries an output position (clip units) to the
// position the screen effects sample the picture from; words 4 to 7 are the
// output and render sizes. Motion stays in texture units, so it reads the
// same at either size. Pixels the lens pulls from outside the picture get
// no motion and the far depth (reversed depth: 0).
#include "scene_common.glsl"
#include "upscale_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec2 outMotion;

void main() {
  vec4 source = push.matrix * vec4(inUv * 2.0 - 1.0, 0.0, 1.0);
  vec2 uv = source.xy / max(abs(source.w), 1e-6) * 0.5 + 0.5;
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) {
    outMotion = vec2(0.0);
    gl_FragDepth = 0.0;
    return;
  }
  outMotion = HvSlotSampleLod(HV_SLOT_MOTION_VECTORS, HV_NEAREST_CLAMP, uv, 0.0).rg;
  gl_FragDepth = HvSlotSampleLod(HV_SLOT_DEPTH, HV_NEAREST_CLAMP, uv, 0.0).r;
}
