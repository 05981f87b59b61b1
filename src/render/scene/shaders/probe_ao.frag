#version 460
// A light probe's ambient over the pixels its volume covers, for the
// surfaces inside its box (probe_ambient.glsl), darkened by the ray-traced
// ambient occlusion's filtered openness (occlusion image 4, at the render
// extent: this pass runs at full resolution). Words as for probe.frag.
#include "scene_common.glsl"
#define HV_RT_AO_IMAGES
#include "rt_common.glsl"
#include "probe_ambient.glsl"

layout(location = 0) in vec4 inClip;
layout(location = 0) out vec4 outColour;

void main() {
  vec4 ambient = HvProbeAmbient(push.words[0], push.words[1], push.words[2] != 0u);
  ivec2 p = clamp(ivec2(gl_FragCoord.xy), ivec2(0), imageSize(hvAoFinal) - 1);
  float openness = clamp(imageLoad(hvAoFinal, p).r, 0.0, 1.0);
  outColour = vec4(ambient.rgb * openness, ambient.a);
}
