#version 450
// The effects vertex shader: no vertex buffers. Vertex i of a draw is
// corner (0, 1, 2, 2, 1, 3)[i % 6] of quad firstQuad + i / 6, so each quad
// is two triangles of its corner strip (a model triangle's second one is
// degenerate). Block lights are summed here, per corner, into the colour.
#include "vfx_quad.glsl"

layout(std430, set = 1, binding = 0) readonly buffer Quads { Quad quads[]; };

layout(location = 0) out vec4 outUv;  // this image, the next flipbook image
layout(location = 1) out vec4 outColour;
layout(location = 2) flat out vec4 outSoft;
layout(location = 3) flat out vec4 outMaterial;
layout(location = 4) flat out vec4 outMaterialEG;
layout(location = 5) flat out uvec4 outIds;
layout(location = 6) out float outDistance;  // from the camera

const uint kCorners[6] = uint[6](0u, 1u, 2u, 2u, 1u, 3u);

vec2 CornerUv(vec2 topLeft, vec2 bottomRight, uint corner) {
  return vec2((corner & 1u) != 0u ? bottomRight.x : topLeft.x, (corner & 2u) != 0u ? bottomRight.y : topLeft.y);
}

// Light of the quad's block lights at p: each falls off as
// (1 - (d^4 x inverse reach^4))^2, softened toward even light.
vec3 BlockLight(Quad q, vec3 p) {
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 3; ++i) {
    vec3 colour = q.lightColours[i].rgb;
    if (dot(colour, colour) <= 0.0) continue;
    vec3 d = q.lights[i].xyz - p;
    float d2 = dot(d, d);
    float falloff = clamp(1.0 - d2 * d2 * q.lights[i].w, 0.0, 1.0);
    falloff *= falloff;
    sum += colour * mix(falloff, 1.0, clamp(q.lightColours[i].w, 0.0, 1.0));
  }
  return sum;
}

void main() {
  const uint index = push.firstQuad + uint(gl_VertexIndex) / 6u;
  const uint corner = kCorners[uint(gl_VertexIndex) % 6u];
  const Quad q = quads[index];
  const vec3 p = q.corners[corner].xyz;
  gl_Position = push.viewProjection * vec4(p, 1.0);

  const uint flags = q.ids.y;
  if ((flags & kQuadTriangle) != 0u) {
    const vec2 uvs[4] = vec2[4](q.uv01.xy, q.uv01.zw, q.uv23.xy, q.uv23.zw);
    outUv = vec4(uvs[corner], uvs[corner]);
  } else {
    outUv = vec4(CornerUv(q.uv01.xy, q.uv01.zw, corner), CornerUv(q.uv23.xy, q.uv23.zw, corner));
  }

  vec4 colour = q.colour;
  if ((flags & kQuadLit) != 0u) {
    colour.rgb *= q.ambient.rgb + BlockLight(q, p) * q.ambient.w;
  } else if ((flags & kQuadLiquid) != 0u) {
    colour.rgb += colour.rgb * BlockLight(q, p) * q.ambient.w;
  }
  outColour = colour;
  outSoft = q.soft;
  outMaterial = q.materialAD;
  outMaterialEG = q.materialEG;
  outIds = q.ids;
  outDistance = distance(p, push.cameraPosition);
}
