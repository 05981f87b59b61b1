#version 450
// The upscaler's motion of a moving object: from this frame's position to
// last frame's, in texture units (x right, y down), over the camera motion.
layout(location = 0) in vec4 inClip;
layout(location = 1) in vec4 inPreviousClip;
layout(location = 0) out vec2 outMotion;

void main() {
  vec2 now = inClip.xy / max(abs(inClip.w), 1e-6) * sign(inClip.w);
  vec2 before = inPreviousClip.xy / max(abs(inPreviousClip.w), 1e-6) * sign(inPreviousClip.w);
  outMotion = clamp((before - now) * 0.5, vec2(-1.0), vec2(1.0));
}
