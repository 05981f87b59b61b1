#version 450
// The frame's picture as the window and the capture image show it until the
// composite pass lands: the scene's colour, opaque, filtered linearly where
// the picture is scaled into a letterbox.
layout(set = 0, binding = 0) uniform sampler2D sceneColour;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() { outColour = vec4(texture(sceneColour, inUv).rgb, 1.0); }
