#version 450
// Subsurface scattering: pass 1 blurs the copy of the diffuse light into the
// blur image; pass 2 writes the copy, softened by the blur, back.
#include "scene_common.glsl"

layout(set = 2, binding = 0) uniform sampler2D sourceImage;
layout(set = 2, binding = 1) uniform sampler2D blurImage;
layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec2 texel = 1.0 / vec2(textureSize(sourceImage, 0));
  if (push.words[1] == 1u) {
    vec4 sum = vec4(0.0);
    for (int i = -2; i <= 2; ++i) sum += textureLod(sourceImage, inUv + vec2(float(i), 0.0) * texel, 0.0);
    outColour = sum / 5.0;
  } else {
    outColour = mix(textureLod(sourceImage, inUv, 0.0), textureLod(blurImage, inUv, 0.0), 0.5);
  }
}
