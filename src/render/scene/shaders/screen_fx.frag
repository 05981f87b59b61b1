#version 450
// Screen effects over the image in word 0.
#include "scene_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  outColour = HvPostImageSample(push.words[0], inUv);
}
