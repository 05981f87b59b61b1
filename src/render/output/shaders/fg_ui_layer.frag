#version 450
// Frame generation's UI image: the game UI alone, premultiplied, with its
// coverage in alpha, as the output would show it over the hudless picture.
// The UI drawn on the composite target is what differs from the hudless
// copy; the UI layer's share is added over it.

layout(set = 0, binding = 0) uniform sampler2D composite;  // the composite target, with the UI
layout(set = 0, binding = 1) uniform sampler2D noise;
layout(set = 0, binding = 2) uniform sampler2D uiLayer;
layout(set = 0, binding = 3) uniform sampler2D hudless;    // the same frame without the UI

#include "composite_common.glsl"

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColour;

void main() {
  vec3 withUi = ApplyBrightness(texture(composite, inUv).rgb);
  vec3 without = texture(hudless, inUv).rgb;
  vec3 d = abs(withUi - without);
  float a = clamp(max(max(d.r, d.g), d.b) * 8.0, 0.0, 1.0);
  vec4 ui = K(19) > 0.5 ? texture(uiLayer, inUv) : vec4(0.0);
  outColour = vec4(ui.rgb + withUi * a * (1.0 - ui.a), ui.a + a * (1.0 - ui.a));
}
