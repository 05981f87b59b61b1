// What both effects shaders share: the 304-byte quad record as the effect
// draw preparation writes it, the push block and the flag bits they read.
#ifndef HV_VFX_QUAD_GLSL
#define HV_VFX_QUAD_GLSL

struct Quad {
  vec4 corners[4];      // 0: x, y, z, 1; a model triangle repeats corner 2
  vec4 uv01;            // 64: uv 0, uv 1 (image rectangle, or triangle corners 0 and 1)
  vec4 uv23;            // 80: uv 2, uv 3 (next flipbook image, or corners 2 and 3)
  vec4 colour;          // 96
  vec4 soft;            // 112: soft factor, fade near, fade far, image blend
  vec4 materialAD;      // 128: material a, b, c, d
  vec4 materialEG;      // 144: material e (two), f, g
  uvec4 ids;            // 160: texture, flags, second texture, unlit red and green
  vec4 swing;           // 176
  vec4 lights[3];       // 192: position, inverse fourth power of the reach
  vec4 lightColours[3]; // 240: colour, softening
  vec4 ambient;         // 288: ambient field, point rate
};

layout(push_constant) uniform VfxPush {
  mat4 viewProjection;  // 0
  vec3 cameraPosition;  // 64
  float liquidScale;    // 76: render height / 1080 while a scene copy is taken, else 0
  float exposure;       // 80
  float nearPlane;      // 84
  vec2 inverseExtent;   // 88
  uint firstQuad;       // 96
  uint variant;         // 100: 0 world and liquid depth, 1 flares and screen, 2 effects target
  uint blendMode;       // 104
  uint debugFlag;       // 108
} push;

const uint kQuadSoft = 0x1u;
const uint kQuadNoExposure = 0x2u;
const uint kQuadExposureFade = 0x4u;
const uint kQuadLiquid = 0x8u;
const uint kQuadFlipbook = 0x20u;
const uint kQuadFlare = 0x40u;
const uint kQuadTriangle = 0x200u;
const uint kQuadScroll = 0x400u;
const uint kQuadLit = 0x800u;
const uint kNoTexture = 0xFFFFFFFFu;

#endif
