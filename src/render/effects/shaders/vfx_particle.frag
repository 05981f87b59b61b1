#version 450
// The effects fragment shader: the quad's texture (blended with the next
// flipbook image, times the scroll texture), times its colour; faded
// against the scene depth (soft quads), by the camera distance and over an
// exposure range; liquids see the scene copy through themselves. The
// output is premultiplied for the pipeline's blend mode; the effects target
// (variant 2) has a second, far layer that the pass leaves as it is.
#include "vfx_quad.glsl"

// The texture set's array size; set on devices without descriptor indexing,
// whose arrays are reached through the constant-index slot switch only.
layout(constant_id = 0) const uint kSlotCount = 1;
layout(constant_id = 1) const bool kConstantIndexOnly = false;

layout(set = 0, binding = 0) uniform texture2D textures[kSlotCount];
layout(set = 0, binding = 3) uniform sampler textureSampler;
layout(set = 1, binding = 1) uniform sampler2D depthImage;  // scene depth (reversed), or the scene copy
layout(set = 1, binding = 2) uniform sampler2D sceneImage;  // scene copy, or the filter's colour image
layout(set = 1, binding = 3) uniform Atmosphere {
  vec4 fog[8];
  uint fogOn;
  uint rendererFlag;
} atmosphere;

layout(location = 0) in vec4 inUv;
layout(location = 1) in vec4 inColour;
layout(location = 2) flat in vec4 inSoft;
layout(location = 3) flat in vec4 inMaterial;
layout(location = 4) flat in vec4 inMaterialEG;
layout(location = 5) flat in uvec4 inIds;
layout(location = 6) in float inDistance;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outFar;

#define HV_SLOT_TEXTURES textures
#define HV_SLOT_COUNT kSlotCount
#include "../../../gpu/shaders/texture_slots.glsl"

// The slot is the same for the whole draw (one group, one node).
vec4 SampleSlot(uint slot, vec2 uv) {
  const uint s = slot < kSlotCount ? slot : 0u;
  if (kConstantIndexOnly) return HvSlotSample(s, textureSampler, uv);
  return texture(sampler2D(textures[s], textureSampler), uv);
}

// Distance along the view of a reversed infinite depth value.
float ViewDistance(float depth) { return depth > 0.0 ? push.nearPlane / depth : 1e30; }

void main() {
  const uint flags = inIds.y;
  vec4 image = SampleSlot(inIds.x, inUv.xy);
  if ((flags & kQuadFlipbook) != 0u) image = mix(image, SampleSlot(inIds.x, inUv.zw), inSoft.w);
  if ((flags & kQuadScroll) != 0u && inIds.z != kNoTexture) image *= SampleSlot(inIds.z, inUv.xy + inMaterialEG.xy);
  vec4 c = inColour * image;
  // Lens-flare shapes carry their strength (the flare intensity, times the
  // ghost intensity for ghosts) in material d.
  if ((flags & kQuadFlare) != 0u) c.rgb *= inMaterial.w;

  if ((flags & kQuadNoExposure) == 0u) c.rgb /= max(push.exposure, 1e-8);
  if ((flags & kQuadExposureFade) != 0u && inMaterial.y > inMaterial.x) {
    const float ev = -log2(max(push.exposure, 1e-8));
    c.a *= clamp((ev - inMaterial.x) / (inMaterial.y - inMaterial.x), 0.0, 1.0);
  }
  const vec2 screen = gl_FragCoord.xy * push.inverseExtent;
  if (push.variant != 1u) {
    if ((flags & kQuadSoft) != 0u && inSoft.x > 0.0) {
      const float scene = ViewDistance(textureLod(depthImage, screen, 0.0).r);
      const float self = ViewDistance(gl_FragCoord.z);
      c.a *= clamp((scene - self) * inSoft.x, 0.0, 1.0);
    }
    if (inSoft.z > inSoft.y) c.a *= clamp((inDistance - inSoft.y) / (inSoft.z - inSoft.y), 0.0, 1.0);
    if ((flags & kQuadLiquid) != 0u && push.liquidScale > 0.0) {
      const vec2 bend = (image.rg * 2.0 - 1.0) * inMaterial.w * push.liquidScale * push.inverseExtent * 16.0;
      const vec3 behind = textureLod(sceneImage, screen + bend, 0.0).rgb;
      c.rgb = mix(behind, c.rgb, clamp(1.0 - inMaterial.x, 0.0, 1.0));
    }
  }
  c.a = clamp(c.a, 0.0, 1.0);
  if (push.debugFlag != 0u) c.rgb = mix(c.rgb, vec3(1.0, 0.0, 1.0), 0.25);

  switch (push.blendMode) {
    case 3u:
      outColour = vec4(mix(vec3(1.0), c.rgb, c.a), c.a);
      break;
    case 4u:
      outColour = vec4(mix(vec3(65504.0), c.rgb, c.a), c.a);
      break;
    case 5u:
      outColour = vec4(c.rgb, 1.0);
      break;
    default:
      outColour = vec4(c.rgb * c.a, c.a);
      break;
  }
  outFar = vec4(0.0);
}
