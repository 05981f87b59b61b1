#version 450
// The renderer's composite, one full-screen triangle per draw.
//  - Scene composite (constant 2 at 0.5 or less): the scene colour into the
//    composite target with the debug exposure override (constant 0, a gain
//    when above 0) and the game's screen tint (4-6 the colour, 7 how much
//    of it covers the picture), then the photo mode's colour filter
//    (constant 31: 1 black and white, 2 warm, 3 cool, 4 muted, else none).
//    The game UI is drawn over it afterwards, so the filter never colours
//    the panel.
//  - Final composite (above 0.5): the composite target into the window's
//    image, the capture image or frame generation's hudless image, through
//    OutputColour (composite_common.glsl), with the UI layer added when
//    constant 19 says so. In a graded HDR picture, constant 0 names the
//    HDR calibration's test pattern drawn over it (CalibrationPattern).
// The composite flag (3) is carried for the shaders' users; this picture
// does not depend on it.

layout(set = 0, binding = 0) uniform sampler2D picture;  // scene colour, or the composite target
layout(set = 0, binding = 1) uniform sampler2D noise;    // the scene renderer's view noise (repeats)
layout(set = 0, binding = 2) uniform sampler2D uiLayer;

#include "composite_common.glsl"

layout(location = 0) in vec2 inUv;

layout(location = 0) out vec4 outColour;

// The photo filters; the luma is Rec. 709 (composite_common.glsl).
vec3 ColourFilter(vec3 c, float filterIndex) {
  if (filterIndex < 0.5 || filterIndex > 4.5) return c;
  int f = int(filterIndex + 0.5);
  if (f == 1) return vec3(Luma(c));
  if (f == 2) return c * vec3(1.10, 1.0, 0.82);
  if (f == 3) return c * vec3(0.85, 0.97, 1.12);
  return mix(c, vec3(Luma(c)), 0.5) * 0.95;  // muted
}

// The point of the 1280 x 720 UI canvas at `uv`: the canvas is fitted into
// the picture and centred, as the UI's (constant 14 the picture's aspect
// relative to 16:9).
vec2 CanvasPoint(vec2 uv) {
  float aspect = max(K(14), 1e-6);
  return vec2(640.0, 360.0) + (uv - 0.5) * vec2(1280.0 * max(aspect, 1.0), 720.0 / min(aspect, 1.0));
}

bool Inside(vec2 p, vec2 centre, vec2 halfSize) { return all(lessThan(abs(p - centre), halfSize)); }

// The HDR calibration's test patterns (constant 0 of a graded HDR final
// composite: 1 peak brightness, 2 paper white, 3 menu brightness, 4 the
// shadows' gamma), each in nits, inside the panels the calibration overlay
// frames above its text; false where the pattern draws nothing, which
// leaves the picture as it is. They bypass the grade and the roll-off, so
// each level is the one its setting names:
//  1: a disc at the peak (constant 17) on a field at the top of the
//     signal, 10000 nits, which a display clips to its brightest; the disc
//     shows darker than the field while the peak is set below what the
//     display reaches and disappears into it once it reaches it;
//  2: a sheet at paper white and below it a bar from paper white on the
//     left to the peak on the right, in even stops;
//  3: an image at the game's paper white, above the overlay's text at the
//     menus' white (constant 16);
//  4: two near-black squares on black fields, encoded values decoded with
//     the grade's gamma at the menus' white, as the UI's shadows are: the
//     left one (5%) is meant to show, the right one (1.5%) not.
bool CalibrationPattern(vec2 uv, out vec3 nits) {
  nits = vec3(0.0);
  int pattern = int(K(0) + 0.5);
  if (HdrMode() == 0 || pattern < 1 || pattern > 4) return false;
  vec2 p = CanvasPoint(uv);
  float paper = K(16) * pow(K(18), 2.2);  // constant 18 is (paper white / UI white) ^ (1 / 2.2)
  float peak = max(K(17), 1.0);
  if (pattern == 1) {
    vec2 centre = vec2(640.0, 273.6);
    if (!Inside(p, centre, vec2(110.0, 80.0))) return false;
    nits = vec3(distance(p, centre) < 40.0 ? peak : 10000.0);
    return true;
  }
  if (pattern == 2) {
    if (Inside(p, vec2(640.0, 227.5), vec2(45.0, 62.5))) {
      nits = vec3(paper);
      return true;
    }
    if (!Inside(p, vec2(640.0, 322.5), vec2(120.0, 12.5))) return false;
    float t = clamp((p.x - 520.0) / 240.0, 0.0, 1.0);
    nits = vec3(paper * pow(peak / max(paper, 1.0), t));
    return true;
  }
  if (pattern == 3) {
    if (!Inside(p, vec2(640.0, 273.6), vec2(100.0, 70.0))) return false;
    nits = vec3(paper);
    return true;
  }
  bool left = p.x < 640.0;
  vec2 centre = vec2(left ? 440.0 : 840.0, 270.0);
  if (!Inside(p, centre, vec2(90.0, 90.0))) return false;
  if (Inside(p, centre, vec2(45.0, 45.0))) nits = Decode(vec3(left ? 0.05 : 0.015)) * K(16);
  return true;
}

void main() {
  vec3 c = texture(picture, inUv).rgb;
  if (K(2) <= 0.5) {
    if (K(0) > 0.0) c *= K(0);
    vec4 tint = vec4(K(4), K(5), K(6), clamp(K(7), 0.0, 1.0));
    outColour = vec4(ColourFilter(mix(c, tint.rgb, tint.a), K(31)), 1.0);
    return;
  }
  vec3 pattern;
  if (CalibrationPattern(inUv, pattern)) {
    outColour = vec4(HdrMode() == 2 ? EncodeHdr10(pattern) : pattern / 80.0, 1.0);
    return;
  }
  outColour = OutputColour(c, texture(uiLayer, inUv), K(19) > 0.5);
}
