#version 450
// Reads every attribute of the standard 88-byte vertex with the type its
// format gives, so a wrong table entry shows up as a validation error.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inTangent;
layout(location = 3) in vec2 inUv0;
layout(location = 4) in vec2 inUv1;
layout(location = 5) in vec4 inWeights;
layout(location = 6) in uvec4 inBones;
layout(location = 7) in vec4 inColor;
layout(location = 8) in vec2 inUv2;
layout(location = 0) out vec2 outUv;

void main() {
  outUv = inUv0 + inUv1 + inUv2 + inNormal.xy + inTangent.xy + inWeights.xy + inColor.xy + vec2(inBones.xy);
  gl_Position = vec4(inPosition, 1.0);
}
