#version 450
// Mesh vertices for the object velocity pass (see velocity_vertex.glsl).
#define HV_PUSH_DRAW
#include "scene_common.glsl"
#include "velocity_vertex.glsl"
