// Fuzz target: building effect definitions from whatever node graph a
// readable vfx file holds (cycles, repeated edges, deep chains).
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/effect/effect_def.h"
#include "formats/effect/vector_program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::vfx::VfxFile file;
  if (!hv::vfx::ReadVfxFile(std::span<const std::uint8_t>(data, size), file)) return 0;
  const auto def = hv::vfx::BuildEffectDef(file, "fuzz");
  float sink = 0;
  for (const hv::vfx::VectorProgram& p : def->programs) {
    for (const hv::vfx::CurveChannel& ch : p.curves) sink += hv::vfx::EvalCurveChannel(ch, 0.5f);
  }
  volatile float keep = sink;
  (void)keep;
  return 0;
}
