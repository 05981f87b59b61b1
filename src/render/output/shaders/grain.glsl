// Film grain of the final composite and the VR copy, which give it the
// same constants (8 on, 9 grain mode, 10 amount, 11 the original chain's
// grain type, 12 and 13 the noise shifts). The includer declares K() over
// its constant block and the `noise` sampler, and leaves constant_id 0 to
// this file.
#ifndef HV_GRAIN_GLSL
#define HV_GRAIN_GLSL

// Which post chain wrote the grain values, set per pipeline by the renderer:
// the original chain puts the grain type in constant 11; the enhanced chain
// puts it in bit 2 of the grain mode and hands its clarity on in constant
// 11, which must not choose the grain.
layout(constant_id = 0) const bool kEnhancedGrain = false;

// Film grain from the repeating noise image, one texel per output pixel,
// shifted by the two grain parameters (in image sizes); its strength is the
// grain amount, doubled on the ending floor (grain mode 1). The fine grain
// (the original chain's grain type 1, or the enhanced chain's grain mode 2
// and up) takes the mean of the four neighbouring texels out of the noise,
// which leaves its single-pixel detail and drops its coarse blotches; the
// factor keeps the strength of uncorrelated noise.
vec3 ApplyGrain(vec3 c) {
  if (K(8) <= 0.0) return c;
  vec2 size = vec2(textureSize(noise, 0));
  vec2 at = (gl_FragCoord.xy + vec2(K(12), K(13)) * size) / size;
  float n = texture(noise, at).r - 0.5;
  if (K(9) >= 2.0 || (!kEnhancedGrain && K(11) >= 0.5)) {
    vec2 t = 1.0 / size;
    float around = texture(noise, at + vec2(t.x, 0.0)).r + texture(noise, at - vec2(t.x, 0.0)).r +
                   texture(noise, at + vec2(0.0, t.y)).r + texture(noise, at - vec2(0.0, t.y)).r;
    n = (n + 0.5 - 0.25 * around) * 0.8944272;
  }
  float mode = mod(K(9), 2.0) >= 1.0 ? 2.0 : 1.0;
  return c + vec3(n * K(10) * mode);
}

#endif
