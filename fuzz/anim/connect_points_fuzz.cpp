// Fuzz target: connect-point files, read twice into one vector (the second
// read must leave only its own points).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/anim/connect_points.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<hv::anim::ConnectPoint> points;
  const bool ok = hv::anim::ReadConnectPoints(bytes, points);
  if (ok != !points.empty() || points.size() > hv::anim::kMaxConnectPoints) __builtin_trap();
  std::size_t names = 0;
  for (const auto& p : points) names += p.name.size() + p.boneName.size();
  const std::size_t first = points.size();
  if (hv::anim::ReadConnectPoints(bytes, points) != ok || points.size() != first) __builtin_trap();
  volatile std::size_t keep = names;
  (void)keep;
  return 0;
}
