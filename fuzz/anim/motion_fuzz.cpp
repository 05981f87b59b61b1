// Fuzz target: motion archives and the motions in them, every track sampled
// at a few frames.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/anim/motion.h"

namespace {
float Sample(const hv::anim::Gani& g) {
  float sink = 0;
  for (const hv::anim::GaniUnit& u : g.units)
    for (std::int32_t k = -1; k <= static_cast<std::int32_t>(u.tracks.size()); ++k)
      for (double t : {-3.0, 0.5, 1e9, std::nan("")})
        sink += hv::anim::Gani::SampleTrack(u, k, g.TimeToFrame(t, (k & 1) != 0)).x;
  return sink + static_cast<float>(g.events.size() + g.UnitName(1).size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  float sink = 0;
  hv::anim::MotionArchive archive;
  std::string error;
  archive.Load(std::vector<std::uint8_t>(data, data + size), &error);
  for (const hv::anim::Gani& g : archive.motions) sink += Sample(g);
  // A motion read on its own at offset 0.
  hv::anim::Gani single;
  if (hv::anim::Gani::Read(std::span<const std::uint8_t>(data, size), 0, single, &error)) sink += Sample(single);
  volatile float keep = sink;
  (void)keep;
  return 0;
}
