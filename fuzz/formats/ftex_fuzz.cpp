// Fuzz target: texture loading with the input as the main file and as every
// part file, then a CPU decode of every mip entry.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/texture/ftex.h"
#include "same_bytes_texture_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const hv::fuzz::SameBytesTextureSource archive(std::vector<std::uint8_t>(data, data + size));
  hv::FtexTexture texture;
  if (!hv::LoadFtexTexture(archive, nullptr, "/Assets/qorv/fuzz", texture)) return 0;
  (void)texture.GpuFormat();
  std::vector<std::uint8_t> pixels;
  for (std::size_t i = 0; i < texture.mips.size(); ++i) (void)texture.DecodeMipRgba8(i, pixels);
  return 0;
}
