// Fuzz target: the bake map and the texel painting of the skin bake over
// triangles read from the input as they come from a node file: huge,
// degenerate and non-finite positions, normals and texture coordinates.
// The first byte picks the skin, the channel and the frame; then each corner
// is eight floats (texture coordinate, position, normal).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/skin_bake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  namespace armory = hv::game::survival_armory;
  const std::uint8_t pick = data[0];
  hv::game::SkinBakeSource source;
  source.name = "Fuzz_1";
  source.channel = pick % 3;
  constexpr std::size_t kCorner = 8 * sizeof(float);
  const std::size_t corners = (size - 1) / kCorner / 3 * 3;
  for (std::size_t i = 0; i < corners && i < 3 * 64; ++i) {
    float f[8];
    std::memcpy(f, data + 1 + i * kCorner, sizeof f);
    source.uvs.emplace_back(f[0], f[1]);
    source.positions.emplace_back(f[2], f[3], f[4]);
    source.normals.emplace_back(f[5], f[6], f[7]);
  }
  const int skinId = 1 + (pick / 3) % 63;
  const int frame = (pick & 0x80) != 0 ? (pick % 12) : -1;
  const armory::BakeMap map = armory::BuildBakeMap(source, 24);
  std::vector<std::uint8_t> albedo, srm;
  armory::PaintBake(map, armory::SkinById(skinId), source, frame, albedo, &srm, 4);
  return albedo.size() == 24u * 24u * 4u ? 0 : 1;
}
