#version 450
// Screen-space velocity of a moving object (none until the previous clip
// position is fed in).
layout(location = 0) in vec4 inClip;
layout(location = 0) out vec4 outVelocity;

void main() { outVelocity = vec4(0.0); }
