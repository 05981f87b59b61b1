#version 460
// The ray tracer tests' probe: one ray query per ray against the slot's
// top-level structure, writing what it hit and the hit instance's record.
#extension GL_EXT_ray_query : require
#extension GL_EXT_buffer_reference : require

layout(local_size_x = 64) in;

layout(set = 2, binding = 0) uniform accelerationStructureEXT tlas;
struct Record {
  uvec2 vertices;
  uvec2 indices;
  uint firstIndex;
  uint vertexOffset;
  uint material;
  uint flags;
};
layout(set = 2, binding = 1, std430) readonly buffer Records { Record records[]; };

// Two vec4 per ray: origin and mask (as a float), direction.
layout(buffer_reference, std430, buffer_reference_align = 16) readonly buffer Rays { vec4 v[]; };
// Two uvec4 per ray: custom index (~0 for a miss), primitive index, the two
// barycentrics' bits; the record's first index, vertex offset, packed flags
// and the low word of its vertex address.
layout(buffer_reference, std430, buffer_reference_align = 16) writeonly buffer Hits { uvec4 v[]; };

layout(push_constant) uniform Push {
  Rays rays;
  Hits hits;
  uint count;
} push;

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= push.count) return;
  vec4 origin = push.rays.v[2u * i];
  vec4 direction = push.rays.v[2u * i + 1u];
  rayQueryEXT q;
  rayQueryInitializeEXT(q, tlas, gl_RayFlagsOpaqueEXT, uint(origin.w), origin.xyz, 0.0, direction.xyz, 1000.0);
  while (rayQueryProceedEXT(q)) {
  }
  if (rayQueryGetIntersectionTypeEXT(q, true) != gl_RayQueryCommittedIntersectionTriangleEXT) {
    push.hits.v[2u * i] = uvec4(0xFFFFFFFFu);
    push.hits.v[2u * i + 1u] = uvec4(0u);
    return;
  }
  uint custom = uint(rayQueryGetIntersectionInstanceCustomIndexEXT(q, true));
  vec2 bary = rayQueryGetIntersectionBarycentricsEXT(q, true);
  push.hits.v[2u * i] = uvec4(custom, uint(rayQueryGetIntersectionPrimitiveIndexEXT(q, true)), floatBitsToUint(bary.x),
                              floatBitsToUint(bary.y));
  Record r = records[custom];
  push.hits.v[2u * i + 1u] = uvec4(r.firstIndex, r.vertexOffset, r.flags, r.vertices.x);
}
