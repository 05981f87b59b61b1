#version 450
// Screen effects over the image in word 0. Word 4 (as a float) 1 draws the
// lens distortion: the picture at the displayed position s is the image at
// D(s) (render/scene/lens_distortion.h), with the constants in the matrix's
// columns 0 and 1 (zoom, offset, radius, exponent; amplitude, wide aspect,
// aspect).
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

vec2 LensSceneSource(vec2 s) {
  vec4 k0 = push.matrix[0];
  vec4 k1 = push.matrix[1];
  float aspect = k1.z > 0.0 ? k1.z : 1.0;
  float ey = 2.0 * s.y - 1.0;
  float ex = (2.0 * s.x - 1.0) * aspect / k1.y;
  float r2 = ex * ex + ey * ey;
  float rho = min(sqrt(r2) * k0.z, 1.0);
  float bend = 1.0 - sin(rho * 3.14159265 * 0.5);
  float denominator = sqrt(bend * bend + r2);
  float a = denominator > 0.0 ? pow(rho, k0.w) * k1.x / denominator : 0.0;
  return vec2(k0.x * s.x + k0.y + a * ex / aspect, k0.x * s.y + k0.y + a * ey);
}

void main() {
  vec2 uv = uintBitsToFloat(push.words[4]) == 1.0 ? LensSceneSource(inUv) : inUv;
  outColour = HvPostImageSample(push.words[0], uv);
}
