#version 450
// The push-constant colour into the first colour attachment.
layout(push_constant) uniform Push { vec4 color; } push;
layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColor;

void main() { outColor = push.color; }
