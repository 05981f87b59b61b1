// What the depth-of-field passes share: the slots of their images, the
// floats of the post block and the blur code.
//
// The ratio pass keeps each pixel's blur in the alpha of the current post
// image as one code: kHvDofFocus (128 / 255, which 8 bits hold exactly) in
// the plane of focus, rising to 1 as the far blur grows to its most (a point
// at infinity) and falling to 0 as the near blur reaches its cap. The later
// passes read the two amounts (0..1 each) back from it.
//
// Each pass reads only a few images: they are named by constant index, as
// in HvBloomSample, so that a tap does not become a switch over the table.
#ifndef HV_DOF_COMMON_GLSL
#define HV_DOF_COMMON_GLSL

#define HV_SLOT_DOF_A 12u
#define HV_SLOT_DOF_B 13u
#define HV_SLOT_DOF_C 21u
#define HV_SLOT_DOF_D 22u
#define HV_SLOT_DOF_E 23u

const float kHvDofFocus = 128.0 / 255.0;

// p0, p1 and p2 of the post block (words 4-7, 8-11, 12-15).
vec4 HvDofParams(uint n) {
  uint at = 4u + n * 4u;
  return uintBitsToFloat(uvec4(push.words[at], push.words[at + 1u], push.words[at + 2u], push.words[at + 3u]));
}

float HvDofCode(float far, float near) {
  return near > 0.0 ? kHvDofFocus * (1.0 - near) : kHvDofFocus + (1.0 - kHvDofFocus) * far;
}
float HvDofFar(float code) { return clamp((code - kHvDofFocus) / (1.0 - kHvDofFocus), 0.0, 1.0); }
float HvDofNear(float code) { return clamp(1.0 - code / kHvDofFocus, 0.0, 1.0); }

// The far layers weigh every tap a little, so that where nothing is far
// behind the focus they still hold the plain picture.
const float kHvDofFarFloor = 1.0 / 64.0;

// Tap i of n over the unit disc, evenly spread (a sunflower spiral).
vec2 HvDofDiscTap(int i, int n) {
  float r = sqrt((float(i) + 0.5) / float(n));
  float a = float(i) * 2.3999632;
  return r * vec2(cos(a), sin(a));
}

#endif
