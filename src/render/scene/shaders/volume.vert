#version 450
// A unit-cube volume (36 vertices, no vertex buffer) placed by the push
// block's matrix and projected with the view record of word 0.
#include "scene_common.glsl"

layout(location = 0) out vec4 outClip;

const uint kCubeIndices[36] = uint[](0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                      2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5);

void main() {
  uint corner = kCubeIndices[gl_VertexIndex % 36];
  vec3 local = vec3(corner & 1u, (corner >> 1) & 1u, (corner >> 2) & 1u) * 2.0 - 1.0;
  vec4 clip = HvViewProjection(HV_VIEW_INDEX) * (push.matrix * vec4(local, 1.0));
  outClip = clip;
  gl_Position = clip;
}
