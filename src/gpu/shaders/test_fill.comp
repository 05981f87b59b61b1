#version 450
// Writes value + index into every element of the buffer.
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Data { uint values[]; } data;
layout(push_constant) uniform Push { uint value; uint count; } push;

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i < push.count) data.values[i] = push.value + i;
}
