// Fuzz target: lens flares read from entity data sets, and their curves.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/effect/lens_flare.h"

// Once the input reads as a flare, two radial fields and an angle graph of each shape are
// evaluated at fixed points.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::vfx::LensFlareData flare;
  if (!hv::vfx::ReadLensFlare(std::span<const std::uint8_t>(data, size), "fuzz.zelk2", flare)) return 0;
  float sink = 0;
  for (const hv::vfx::LensFlareShape& s : flare.shapes) {
    sink += hv::vfx::EvalRadialField(s.scaleFieldX, 0.3f, -0.2f, 1.7f);
    sink += hv::vfx::EvalRadialField(s.alphaField, 0.9f, 0.9f, 0.5f);
    sink += hv::vfx::EvalAngleGraph(s.angleAlphaGraph, 0.55f);
  }
  // The volatile store makes the sum observable, so the evaluations cannot be dropped as unused.
  volatile float keep = sink;
  (void)keep;
  return 0;
}
