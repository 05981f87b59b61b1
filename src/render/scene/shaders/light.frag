#version 450
// One light's diffuse and specular over the pixels its volume covers: the
// surface is rebuilt from the depth and normal targets, lit by the light
// record of word 1 and, for a shadowed spot (word 2), tested against its
// atlas tile.
#include "scene_common.glsl"

layout(location = 0) in vec4 inClip;
layout(location = 0) out vec4 outDiffuse;
layout(location = 1) out vec4 outSpecular;

const uint kLightRecords = 21504u / 16u;

// The targets this pass reads, by constant index: the slot switch would
// reach every slot, the diffuse and specular targets it draws into too.
vec4 FetchDepth(ivec2 p) { return texelFetch(sampler2D(frameTextures[HV_SLOT_DEPTH], HV_NEAREST_CLAMP), p, 0); }
vec4 FetchNormal(ivec2 p) { return texelFetch(sampler2D(frameTextures[HV_SLOT_NORMAL], HV_NEAREST_CLAMP), p, 0); }
float AtlasDepth(vec2 uv) {
  return textureLod(sampler2D(frameTextures[HV_SLOT_SHADOW_ATLAS], HV_NEAREST_CLAMP), uv, 0.0).r;
}

vec4 LightField(uint record, uint field) { return frameData[kLightRecords + record * 21u + field]; }

// World position of the pixel from its reversed depth (near / distance).
vec3 WorldPosition(uint view, ivec2 pixel, float depth) {
  vec4 extent = frameData[view * 21u + 14u];
  vec4 scaleNear = frameData[view * 21u + 12u];  // 1/P00, 1/P11, near, 0
  vec2 ndc = (vec2(pixel) + 0.5) * extent.zw * 2.0 - 1.0;
  float distance = scaleNear.z / depth;
  vec4 forwardSpace = vec4(ndc.x * distance * scaleNear.x, ndc.y * distance * scaleNear.y, distance, 1.0);
  return (HvViewMatrix(view, 8u) * forwardSpace).xyz;
}

// 1 lit, 0 in shadow, for a spot light's atlas tile.
float SpotShadow(uint record, vec3 world) {
  mat4 shadowMatrix = mat4(LightField(record, 13u), LightField(record, 14u), LightField(record, 15u),
                           LightField(record, 16u));
  vec4 clip = shadowMatrix * vec4(world, 1.0);
  if (clip.w <= 0.0) return 1.0;
  vec3 p = clip.xyz / clip.w;
  vec2 uv = p.xy * 0.5 + 0.5;
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
  vec4 rect = LightField(record, 8u);
  float stored = AtlasDepth(rect.xy + uv * rect.zw);
  // Reversed depth: a caster nearer the light stores a larger value.
  return p.z + 0.0005 >= stored ? 1.0 : 0.0;
}

void main() {
  uint view = push.words[0];
  uint record = push.words[1];
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  float depth = FetchDepth(pixel).r;
  if (depth <= 0.0) discard;
  vec3 world = WorldPosition(view, pixel, depth);
  vec3 normal = normalize(FetchNormal(pixel).xyz * 2.0 - 1.0);

  vec4 position = LightField(record, 0u);
  vec4 colour = LightField(record, 1u);
  vec4 range = LightField(record, 3u);
  vec4 cone = LightField(record, 4u);
  vec4 scales = LightField(record, 6u);
  vec3 toLight = position.xyz - world;
  float d2 = max(dot(toLight, toLight), 1e-8);
  vec3 l = toLight * inversesqrt(d2);
  // Smooth window to zero at the reach (range.z = 1 / reach^4).
  float window = clamp(1.0 - d2 * d2 * range.z, 0.0, 1.0);
  float attenuation = window * window / (1.0 + d2);
  if (position.w > 0.5) {
    vec3 axis = LightField(record, 2u).xyz;
    float c = dot(-l, axis);
    attenuation *= pow(clamp((c - cone.x) * cone.y, 0.0, 1.0), max(cone.z, 1e-4));
    if (push.words[2] != 0u) attenuation *= SpotShadow(record, world);
  }
  float lambert = max(dot(normal, l), 0.0);
  outDiffuse = vec4(colour.rgb * lambert * attenuation * scales.y, 0.0);
  outSpecular = vec4(0.0);
}
