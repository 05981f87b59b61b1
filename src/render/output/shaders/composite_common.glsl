// The composite's constant block and the colour arithmetic that the
// composite and frame generation's UI layer share. The block's numbering is
// the one in src/render/output/composite.h.
//
// Encodings: the composite target holds the scene as the scene renderer
// left it: in SDR encoded display values (0..1), in HDR linear light with
// 1.0 at paper white. The UI layer holds the UI premultiplied, encoded like
// SDR.
layout(push_constant) uniform CompositeBlock {
  vec4 v[8];
} block;

float K(int i) { return block.v[i >> 2][i & 3]; }

int HdrMode() { return int(K(15) + 0.5); }

// The final composite's flags in constant 31: 1 an SDR-encoded picture in
// HDR, 2 the hue kept through the roll-off, 4 graded.
bool FinalFlag(int bit) { return (int(K(31) + 0.5) & bit) != 0; }

// Plain output in HDR: the renderer's flag, not a guess from the other
// constants, which a graded picture with the default settings shares.
bool PlainHdr() { return !FinalFlag(4); }

// The game's brightness option as a display gamma: 1 keeps the picture,
// less darkens it, more lightens it (the encoded values to the power
// 1 / brightness).
vec3 ApplyBrightness(vec3 c) { return pow(max(c, vec3(0.0)), vec3(1.0 / max(K(1), 0.1))); }

#include "grain.glsl"

// Encoded values to linear light through the grade's gamma (0 a pure 2.2,
// 1 the sRGB curve, 2 a pure 2.4).
vec3 Decode(vec3 g) {
  g = max(g, vec3(0.0));
  int gamma = int(K(20) + 0.5);
  if (gamma == 1) return mix(g / 12.92, pow((g + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), g));
  return pow(g, vec3(gamma == 2 ? 2.4 : 2.2));
}

// The UI layer's light: its colour is premultiplied while still encoded
// (the colour times the cover), so it is decoded apart from the cover and
// scaled by it afterwards; decoding the product would darken a part cover
// by the cover to the power of the gamma.
vec3 DecodeUi(vec4 ui) { return ui.a > 0.0 ? Decode(ui.rgb / ui.a) * ui.a : vec3(0.0); }

float Luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// The HDR grade over linear light (1.0 = paper white): exposure; then, for
// a grade that is not neutral, contrast around mid grey, shadows and
// highlights as gains below and above it, saturation, the saturation of
// what lies above paper white, and the blowout of it towards white.
vec3 Grade(vec3 c) {
  c = max(c, vec3(0.0)) * K(24);
  if (K(22) < 0.5) return c;
  const float grey = 0.18;
  c = grey * pow(c / grey, vec3(K(25)));
  float y = Luma(c);
  c *= mix(K(27), K(26), smoothstep(grey * 0.5, grey * 2.0, y));
  y = Luma(c);
  c = mix(vec3(y), c, K(28));
  float bright = clamp(y - 1.0, 0.0, 1.0);
  c = mix(vec3(y), c, mix(1.0, K(29), bright));
  c = mix(c, vec3(max(max(c.r, c.g), c.b)), K(30) * bright);
  return max(c, vec3(0.0));
}

// Nits above 3/4 of the peak roll off towards the peak, each channel on
// its own; when the hue is kept (flag 2 of constant 31) the brightest
// channel rolls off and the others scale with it.
vec3 Shoulder(vec3 nits) {
  float peak = max(K(17), 1.0);
  float knee = 0.75 * peak;
  if (FinalFlag(2)) {
    float top = max(max(nits.r, nits.g), nits.b);
    if (top <= knee) return nits;
    float above = top - knee;
    return nits * ((knee + above / (1.0 + above / (peak - knee))) / top);
  }
  vec3 over = max(nits - knee, vec3(0.0));
  return mix(nits, knee + over / (1.0 + over / (peak - knee)), step(vec3(knee), nits));
}

// Linear BT.709 in nits to the HDR10 signal: BT.2020 primaries, ST 2084.
// A graded picture with a colour range other than 0 keeps half of the
// wider colours its BT.709 values have when read as BT.2020 ones.
vec3 EncodeHdr10(vec3 nits) {
  const mat3 toBt2020 = mat3(0.6274, 0.0691, 0.0164, 0.3293, 0.9195, 0.0880, 0.0433, 0.0114, 0.8956);
  vec3 wide = toBt2020 * nits;
  if (K(23) > 0.5 && K(21) > 0.5) wide = mix(wide, nits, 0.5);
  vec3 y = clamp(wide / 10000.0, 0.0, 1.0);
  const float m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  vec3 p = pow(y, vec3(m1));
  return pow((c1 + c2 * p) / (1.0 + c3 * p), vec3(m2));
}

// The picture as the output shows it, from the composite target's value
// and the UI layer's (added only with `addUi`):
//  - SDR: brightness, grain, then the UI layer over it;
//  - HDR with an SDR-encoded picture (constant 31 odd): decoded first, then
//    as below;
//  - plain HDR: scRGB passes the value through, HDR10 only encodes it (the
//    value as scRGB, 1.0 = 80 nits); the UI layer over it at UI white;
//  - graded HDR: graded, grain, brought to the UI white's scale (constant
//    18 is (paper white / UI white) ^ (1 / 2.2)), the UI layer over it, in
//    nits (times the UI white), rolled off towards the peak and encoded
//    (scRGB 1.0 = 80 nits, or HDR10).
vec4 OutputColour(vec3 scene, vec4 layer, bool addUi) {
  vec4 ui = addUi ? layer : vec4(0.0);
  int mode = HdrMode();
  if (mode == 0) {
    vec3 c = ApplyGrain(ApplyBrightness(scene));
    return vec4(ui.rgb + c * (1.0 - ui.a), 1.0);
  }
  // A picture rendered SDR for the headset shows in the HDR window at paper white.
  if (mod(K(31), 2.0) >= 1.0) scene = Decode(scene);
  if (PlainHdr()) {
    vec3 c = DecodeUi(ui) * (K(16) / 80.0) + scene * (1.0 - ui.a);
    return vec4(mode == 2 ? EncodeHdr10(c * 80.0) : c, 1.0);
  }
  vec3 lin = ApplyGrain(Grade(scene));
  vec3 c = DecodeUi(ui) + lin * pow(K(18), 2.2) * (1.0 - ui.a);
  vec3 nits = Shoulder(c * K(16));
  return vec4(mode == 2 ? EncodeHdr10(nits) : nits / 80.0, 1.0);
}
