#version 450
// Three colour attachments at once, for blend-state checks.
layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 out0;
layout(location = 1) out vec4 out1;
layout(location = 2) out vec4 out2;

void main() {
  out0 = vec4(inUv, 0.0, 1.0);
  out1 = vec4(0.0, inUv, 1.0);
  out2 = vec4(inUv.yx, 0.0, 1.0);
}
