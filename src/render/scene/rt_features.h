// The effective ray-tracing feature set: what the renderer traces this run,
// after the settings and their environment overrides were resolved.
#pragma once

namespace hv {

struct RtFeatures {
  bool shadows = false;            // traced shadows replace the shadow maps
  bool softShadows = false;        // the traced shadows have soft penumbrae
  bool ambientOcclusion = false;   // traced ambient occlusion
  bool contactShadows = false;     // traced contact shadows
  bool reflections = false;        // traced reflections
  bool full = false;               // the Ultra ray quality's extra parts are in force
  bool fullShadows = false;        // traced shadows from every light (an Ultra part)
  bool bounceLight = false;        // traced bounce light (an Ultra part)
  bool glossyReflections = false;  // traced glossy reflections (an Ultra part)
  bool fullDropped = false;        // Ultra asked for while nothing is traced: its parts are off
  bool pathTraced = false;         // the path-traced ray quality

  bool operator==(const RtFeatures&) const = default;
};

}  // namespace hv
