#version 450
// Depth-of-field layers of the post image in word 0 (its alpha the blur
// code) at half its size: the far layer into the first target, the near
// layer into the second, each premultiplied by its blur (rgb x w, w) over
// the 2 x 2 source pixels under the target pixel. The far layer weighs every
// pixel a little, so that it holds the plain picture where nothing is far.
#include "scene_common.glsl"
#include "dof_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outFar;
layout(location = 1) out vec4 outNear;

void main() {
  vec2 quarter = 0.25 * vec2(abs(dFdx(inUv).x), abs(dFdy(inUv).y));  // half a source pixel
  vec4 far = vec4(0.0);
  vec4 near = vec4(0.0);
  for (int i = 0; i < 4; ++i) {
    vec2 side = vec2((i & 1) == 0 ? -1.0 : 1.0, (i & 2) == 0 ? -1.0 : 1.0);
    vec4 t = HvPostImageSample(push.words[0], inUv + side * quarter);
    float wf = HvDofFar(t.a) + kHvDofFarFloor;
    float wn = HvDofNear(t.a);
    far += vec4(t.rgb * wf, wf);
    near += vec4(t.rgb * wn, wn);
  }
  outFar = far * 0.25;
  outNear = near * 0.25;
}
