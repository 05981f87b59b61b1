#version 450
// A light probe's ambient over the pixels its volume covers, for the
// surfaces inside its box (probe_ambient.glsl). Words: 0 the view, 1 the
// probe record, 2 set when the pass draws at half resolution.
#include "scene_common.glsl"
#include "probe_ambient.glsl"

layout(location = 0) in vec4 inClip;
layout(location = 0) out vec4 outColour;

void main() { outColour = HvProbeAmbient(push.words[0], push.words[1], push.words[2] != 0u); }
