#version 450
#extension GL_EXT_control_flow_attributes : require
// The UI's fragment shader. Each draw's state comes from the draw-state
// array at the draw index of the push constants; images are texture indices
// into the texture set (set 0). What each effect writes:
//   0 image:    BaseTex x vertex colour
//   1 text:     the vertex colour, its alpha x the atlas coverage (BaseTex red)
//   2 picture:  BaseTex x LayerTex x vertex colour
//   3 overlay:  the output image (set 1, binding 1) at this pixel, moved by
//               (BaseTex red, green x 2 - 1) x effect parameters 0 and 1
//               pixels, x vertex colour; alpha: vertex alpha x BaseTex alpha
//   4 fill:     the vertex colour
//   5 surround: glyphs in the text colour (effect parameters 4-7; coverage
//               inside the glyph's atlas rectangle, which the vertex colour
//               carries) on a black surround: the largest coverage found up
//               to 3 atlas texels away, by effect parameters 0 and 1 (4 /
//               atlas width, 4 / atlas height); the alpha x the colour's alpha
//   6 flash noise: BaseTex (the noise) tiled over the output, its x stretched
//               by the aspect factor (effect parameter 3), moved by the phase
//               (0) and bent by LayerTex (the noise's normal map, red and
//               green x 2 - 1); its opacity is the first envelope (2) plus
//               the second (1) where the noise is bright; its colour the
//               noise x the output level (6). Both envelopes 0 draw nothing.
//   7 static lines: the flash noise's pattern and opacity from effect
//               parameters 0-2, its x stretched by parameters 3 x 6 (the
//               window aspect), in the vertex colour; the opacity x the
//               vertex alpha
// An unknown effect draws as 0. Texture coordinates of BaseTex and LayerTex
// go through their UCenter, VCenter, UShift, VShift, URepeat, VRepeat:
// (uv - centre) x repeat + centre + shift.
layout(constant_id = 0) const uint kSlotCount = 1;
// Set on devices without descriptor indexing: the array is reached through
// the constant-index slot switch only.
layout(constant_id = 1) const bool kConstantIndexOnly = true;

layout(set = 0, binding = 0) uniform texture2D textures[kSlotCount];
layout(set = 0, binding = 3) uniform sampler textureSampler;

struct DrawState {
  uvec4 images;  // BaseTex, LayerTex, MaskTex, ScreenTex; bits 30-31 are flags
  float parameters[24];
  vec4 blends;
  vec4 frame;  // canvas offset x, y, inverse canvas height, effect number
  vec4 effectParameters[2];
};
layout(std430, set = 1, binding = 0) readonly buffer DrawStates { DrawState states[]; };
layout(set = 1, binding = 1) uniform sampler2D outputImage;

layout(push_constant) uniform Push {
  vec2 reciprocalExtent;
  uint drawIndex;
} push;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 outColour;

#define HV_SLOT_TEXTURES textures
#define HV_SLOT_COUNT kSlotCount
#include "../../../gpu/shaders/texture_slots.glsl"

// The array slot of an image word: the flag bits dropped, and slot 0 for an
// index outside the array (indexing past it could lose the device).
uint Slot(uint image) {
  const uint index = image & 0x3FFFFFFFu;
  return index < kSlotCount ? index : 0u;
}

// The texture coordinates' derivatives, taken at the top of main: below it
// every sample sits in branches on the draw's effect, where the compiler
// cannot know the flow is uniform and derivatives are undefined (lavapipe
// then picks a wrong level along a quad's diagonal).
vec2 uvDx;
vec2 uvDy;

// The image is the same for the whole draw, so the index is uniform. `scale`
// is the factor by which `uv` changes faster than the vertex coordinates.
vec4 Sample(uint image, vec2 uv, vec2 scale) {
  const uint slot = Slot(image);
  if (kConstantIndexOnly) return HvSlotSampleGrad(slot, textureSampler, uv, uvDx * scale, uvDy * scale);
  return textureGrad(sampler2D(textures[slot], textureSampler), uv, uvDx * scale, uvDy * scale);
}

vec2 ImageUv(DrawState s, int image, vec2 uv) {
  const int p = image * 6;
  const vec2 centre = vec2(s.parameters[p], s.parameters[p + 1]);
  const vec2 shift = vec2(s.parameters[p + 2], s.parameters[p + 3]);
  const vec2 repeat = vec2(s.parameters[p + 4], s.parameters[p + 5]);
  return (uv - centre) * repeat + centre + shift;
}

// The glyph's coverage at uv: the atlas's red channel inside the glyph's
// rectangle, 0 outside it.
float GlyphCoverage(uint image, vec2 uv, vec4 rect) {
  if (uv.x < rect.x || uv.y < rect.y || uv.x > rect.z || uv.y > rect.w) return 0.0;
  return Sample(image, uv, vec2(1.0)).r;
}

// Each Sample is a whole slot switch where the array is reached by constant
// indices only, so the shader keeps as few of them as it can: one in each
// loop below, the loops not unrolled.
vec4 SurroundText(DrawState s) {
  const uint image = s.images.x;
  const vec4 rect = colour;
  const vec2 step = s.effectParameters[0].xy;  // 4 texels of the atlas
  float glyph = 0.0;
  float surround = 0.0;
  // Sample 0 is the glyph itself; then eight directions at 1.5 and at 3
  // texels.
  [[dont_unroll]] for (int i = 0; i < 17; ++i) {
    const float angle = float(i & 7) * 0.785398;
    const float reach = i == 0 ? 0.0 : (i <= 8 ? 0.375 : 0.75);
    const float c = GlyphCoverage(image, texcoord + vec2(cos(angle), sin(angle)) * step * reach, rect);
    if (i == 0) {
      glyph = c;
    } else {
      surround = max(surround, c);
    }
  }
  const float alpha = max(glyph, surround);
  const vec4 textColour = s.effectParameters[1];
  return vec4(textColour.rgb * (alpha > 0.0 ? glyph / alpha : 0.0), alpha * textColour.a);
}

// The flash noise's pattern: x the noise, y its opacity by the envelopes.
vec2 Noise(DrawState s, float aspect) {
  const vec4 values = s.effectParameters[0];  // phase, second envelope, first envelope
  // The phase steps by 0.7 a flicker: each step shows another part of the noise.
  const vec2 uv = vec2(texcoord.x * aspect, texcoord.y) * 2.0 + vec2(values.x, values.x * 1.618034);
  const vec2 bend = (Sample(s.images.y, uv, vec2(2.0)).rg * 2.0 - 1.0) * 0.02;
  const float noise = Sample(s.images.x, uv + bend, vec2(2.0)).r;
  return vec2(noise, clamp(values.z + values.y * smoothstep(0.6, 1.0, noise), 0.0, 1.0));
}

vec4 FlashNoise(DrawState s) {
  const vec2 noise = Noise(s, s.effectParameters[0].w);
  return vec4(vec3(noise.x * s.effectParameters[1].z), noise.y);
}

vec4 StaticLines(DrawState s) {
  const vec2 noise = Noise(s, s.effectParameters[0].w * s.effectParameters[1].z);
  return vec4(noise.x * colour.rgb, noise.y * colour.a);
}

void main() {
  uvDx = dFdx(texcoord);
  uvDy = dFdy(texcoord);
  const DrawState s = states[push.drawIndex];
  const uint effect = uint(s.frame.w + 0.5);
  if (effect == 4u) {
    outColour = colour;
    return;
  }
  if (effect == 5u) {
    outColour = SurroundText(s);
    return;
  }
  if (effect == 6u) {
    outColour = FlashNoise(s);
    return;
  }
  if (effect == 7u) {
    outColour = StaticLines(s);
    return;
  }
  // BaseTex, and LayerTex for the picture effect.
  vec4 images[2] = vec4[2](vec4(1.0), vec4(1.0));
  const int count = effect == 2u ? 2 : 1;
  [[dont_unroll]] for (int i = 0; i < count; ++i) {
    const vec2 repeat = vec2(s.parameters[i * 6 + 4], s.parameters[i * 6 + 5]);
    images[i] = Sample(i == 0 ? s.images.x : s.images.y, ImageUv(s, i, texcoord), repeat);
  }
  const vec4 base = images[0];
  if (effect == 1u) {
    outColour = vec4(colour.rgb, colour.a * base.r);
  } else if (effect == 2u) {
    outColour = base * images[1] * colour;
  } else if (effect == 3u) {
    const vec2 shift = (base.rg * 2.0 - 1.0) * s.effectParameters[0].xy;
    const vec3 scene = texture(outputImage, (gl_FragCoord.xy + shift) * push.reciprocalExtent).rgb;
    outColour = vec4(scene * colour.rgb, colour.a * base.a);
  } else {
    outColour = base * colour;
  }
}
