// The atmosphere of compose: fog by view distance and the sky where nothing
// was drawn, by the bits of push word 2 (1 atmosphere, 4 sky). Bit 2, the
// highlight roll-off with its terms in words 4 to 7, is not applied here:
// the post chain's tone map compresses the highlights already, and rolling
// them off first as well would squeeze every lamp to half of white. Needs
// scene_common.glsl.
//
// The atmosphere constants (8 vec4 at byte 230400 of the frame data):
//   0  density, height falloff, near, far
//   1  fog colour x gain, 1
//   2  Mie scattering (rgb), Schlick phase k
//   3  Rayleigh scattering (rgb), moon light x gain
//   7  direction towards the moon, 0
// The colour and the moon light carry the exposure (the gain is the
// exposure times the exposure offset): they are what the screen shows, so
// they are divided by the view's exposure into the scene colour's units.
// Fog thickens over the part of the ray between near and far, with a
// density that falls off with height above y = 0 by exp(-falloff * y).
#ifndef HV_ATMOSPHERE_GLSL
#define HV_ATMOSPHERE_GLSL

const uint kHvAtmosphereRecord = 230400u / 16u;
const uint kHvAtmosphereOn = 1u;
const uint kHvSkyOn = 4u;

vec4 HvAtmosphereField(uint field) { return frameData[kHvAtmosphereRecord + field]; }

// The fog's optical depth along `rayLength` metres of a ray from `eye` in the
// unit direction `dir`.
float HvFogDepth(vec3 eye, vec3 dir, float rayLength) {
  vec4 fog = HvAtmosphereField(0u);  // density, falloff, near, far
  float start = max(fog.z, 0.0);
  float path = clamp(rayLength, start, max(fog.w, start)) - start;
  if (path <= 0.0 || fog.x <= 0.0) return 0.0;
  float h0 = eye.y + dir.y * start;
  float rise = dir.y * path;
  // Exponent bounds keep a fog far below y = 0 finite.
  float density = fog.x * exp(clamp(-fog.y * h0, -80.0, 40.0));
  float k = fog.y * rise;
  // The mean of exp(-k s) over s in [0, 1]; 1 for a level ray or no falloff.
  float mean = abs(k) < 1e-3 ? 1.0 - 0.5 * k : (1.0 - exp(clamp(-k, -80.0, 40.0))) / k;
  return density * path * mean;
}

// The light the atmosphere sends back along `dir` (towards the eye), in the
// view's exposed units: its own colour plus the moon's light scattered by
// Rayleigh and Mie scattering.
vec3 HvAtmosphereLight(vec3 dir) {
  vec3 colour = HvAtmosphereField(1u).rgb;
  vec4 mie = HvAtmosphereField(2u);
  vec4 rayleigh = HvAtmosphereField(3u);
  vec3 moon = HvAtmosphereField(7u).xyz;
  float moonLength = length(moon);
  if (rayleigh.w <= 0.0 || moonLength <= 0.0) return colour;
  const float kInvFourPi = 0.0795774715;
  float c = dot(dir, moon / moonLength);
  float k = clamp(mie.w, -0.999, 0.999);
  float schlick = (1.0 - k * k) * kInvFourPi / max((1.0 - k * c) * (1.0 - k * c), 1e-6);
  float rayleighPhase = 3.0 * kInvFourPi * 0.25 * (1.0 + c * c);
  return colour + rayleigh.w * (rayleigh.rgb * rayleighPhase + mie.rgb * schlick);
}

// The atmosphere over the lit colour of the pixel at `pixel` (its
// reversed depth `depth`; 0 where nothing was drawn) of view `view`.
vec3 HvComposeAtmosphere(vec3 lit, uint view, vec2 pixel, float depth) {
  uint bits = push.words[2];
  vec4 exposure = HvViewExposure(view);  // multiplier, inverse
  vec3 colour = lit;
  if ((bits & (kHvAtmosphereOn | kHvSkyOn)) != 0u) {
    vec4 extent = frameData[view * 21u + 14u];
    vec4 scaleNear = frameData[view * 21u + 12u];  // 1/P00, 1/P11, near, 0
    vec3 eye = frameData[view * 21u + 15u].xyz;
    vec2 ndc = pixel * extent.zw * 2.0 - 1.0;
    vec3 forward = vec3(ndc.x * scaleNear.x, ndc.y * scaleNear.y, 1.0);
    vec3 dir = normalize(mat3(HvViewMatrix(view, 8u)) * forward);
    vec3 air = HvAtmosphereLight(dir) * exposure.y;
    if (depth > 0.0) {
      if ((bits & kHvAtmosphereOn) != 0u) {
        // Reversed depth: the distance along the view is near / depth.
        float rayLength = scaleNear.z / depth * length(forward);
        float transmittance = exp(-HvFogDepth(eye, dir, rayLength));
        colour = colour * transmittance + air * (1.0 - transmittance);
      }
    } else if ((bits & kHvSkyOn) != 0u) {
      colour = air;
    }
  }
  return colour;
}

#endif
