#version 450
// A light probe's ambient over the pixels its volume covers: the constant
// spherical-harmonics term, weighted into alpha.
#include "scene_common.glsl"

layout(location = 0) in vec4 inClip;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 ambient = frameData[(107520u / 16u) + push.words[1] * 15u + 6u];
  outColour = vec4(ambient.rgb, 1.0);
}
