// Frame texture table slots of the upscaling images. The render-size inputs
// are in both frame sets; the second (output) set shows the three resolved
// images in place of the scene colour, depth and normals, which is how the
// post chain reads the upscaled frame.
#ifndef HV_UPSCALE_COMMON_GLSL
#define HV_UPSCALE_COMMON_GLSL
#define HV_SLOT_UPSCALED 43u
#define HV_SLOT_OPAQUE 44u
#define HV_SLOT_MOTION_VECTORS 45u
#define HV_SLOT_HAND_LIGHT 55u
#define HV_SLOT_NEURAL_OUTPUT 63u
float HvLuma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
#endif
