#version 450
// One light's diffuse and specular over the pixels its volume covers.
#include "scene_common.glsl"

layout(location = 0) in vec4 inClip;
layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outSpecular;

void main() {
  vec4 colour = frameData[(21504u / 16u) + push.words[1] * 21u + 1u];
  outDiffuse = vec4(colour.rgb, 0.0);
  outSpecular = vec4(0.0);
}
