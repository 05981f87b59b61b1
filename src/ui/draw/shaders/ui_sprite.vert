#version 450
// The UI's vertex shader: pixel positions of the target (x to the right,
// y downwards, (0, 0) at the top-left corner) to clip space, by the
// reciprocal extent in the push constants.
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexcoord;
layout(location = 2) in vec4 inColour;

layout(push_constant) uniform Push {
  vec2 reciprocalExtent;  // 1 / width, 1 / height (1 for a side of 0)
  uint drawIndex;
} push;

layout(location = 0) out vec2 outTexcoord;
layout(location = 1) out vec4 outColour;

void main() {
  // Vulkan's clip space has y downwards too: pixel 0 maps to -1.
  gl_Position = vec4(inPosition * push.reciprocalExtent * 2.0 - 1.0, 0.0, 1.0);
  outTexcoord = inTexcoord;
  outColour = inColour;
}
