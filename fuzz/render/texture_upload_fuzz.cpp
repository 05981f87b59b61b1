// Fuzz target: a texture from outside files through the texture manager on
// the fake device: the ftex read, the cube faces joined per level, the level
// sizes checked against their extent, then the image created and uploaded.
//
// Input: one byte, then the texture. Bit 0 of the byte sets the cube-map
// flag of the texture (header bytes 28..31) and bit 1 clears it, so seeds of
// plain textures reach the cube path too; bit 2 loads in mode 1 (no sRGB).
// The texture is the main file and every part file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/texture/ftex.h"
#include "same_bytes_texture_source.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if (bytes.size() >= hv::kFtexHeaderSize) {
    if (control & 1) bytes[28] |= hv::kFtexCube;
    if (control & 2) bytes[28] &= static_cast<std::uint8_t>(~hv::kFtexCube);
  }
  const int mode = (control & 4) ? 1 : 0;
  const hv::fuzz::SameBytesTextureSource archive(std::move(bytes));

  hv::test::FakeDevice device;
  hv::TextureManager textures;
  if (!textures.Init(&device)) __builtin_trap();
  const std::size_t imagesBefore = device.imageDescs.size();
  std::uint8_t found = 0;
  const std::uint32_t index = textures.Load(archive, "/Assets/qorv/fuzz/texture", found, mode);
  if (found != (index != 0 ? 1 : 0)) __builtin_trap();
  if (index != 0) {
    // Made from an image of one or six layers, whose first level was created.
    if (device.imageDescs.size() == imagesBefore) __builtin_trap();
    const hv::gpu::ImageDesc& desc = device.imageDescs.back();
    if (desc.layerCount != 1 && desc.layerCount != 6) __builtin_trap();
    if (desc.cubeCompatible != (desc.layerCount == 6)) __builtin_trap();
    if (desc.mipCount == 0 || desc.width == 0 || desc.height == 0) __builtin_trap();
    // Held now: a second load finds it without reading or uploading again.
    std::uint8_t again = 0;
    const std::size_t images = device.imageDescs.size();
    if (textures.Load(archive, "/Assets/qorv/fuzz/texture", again, mode) != index || again != 1) __builtin_trap();
    if (device.imageDescs.size() != images) __builtin_trap();
  }
  textures.Release();
  if (!device.misuse.empty()) __builtin_trap();
  return 0;
}
