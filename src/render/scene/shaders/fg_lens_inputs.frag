#version 450
// The frame generation's lens inputs: no motion and the far depth for the
// screen-space lens layer (drawn over every pixel, depth compare always).
layout(location = 0) in vec2 inUv;
layout(location = 0) out vec2 outMotion;

void main() {
  outMotion = vec2(0.0);
  gl_FragDepth = 0.0;
}
