#version 450
// Mesh vertices for FSR Ray Regeneration's object velocity pass, drawn with
// hv_fsr_velocity.frag into its "motion" input (see velocity_vertex.glsl).
#define HV_PUSH_DRAW
#include "scene_common.glsl"
#include "velocity_vertex.glsl"
