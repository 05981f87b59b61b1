#version 450
// Screen-space velocity of a moving object: where the surface point is this
// frame minus where it was last frame, in texture coordinates (x right, y
// down), for the motion blur's reconstruction.
layout(location = 0) in vec4 inClip;
layout(location = 1) in vec4 inPreviousClip;
layout(location = 0) out vec4 outVelocity;

void main() {
  vec2 now = inClip.xy / max(abs(inClip.w), 1e-6) * sign(inClip.w);
  vec2 before = inPreviousClip.xy / max(abs(inPreviousClip.w), 1e-6) * sign(inPreviousClip.w);
  vec2 velocity = (now - before) * 0.5;
  outVelocity = vec4(clamp(velocity, vec2(-1.0), vec2(1.0)), 0.0, 1.0);
}
