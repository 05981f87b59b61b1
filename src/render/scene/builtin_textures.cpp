// The small textures the renderer computes itself at start-up, and the
// three game textures that replace their placeholders once the game files
// are mounted.
#include <cmath>

#include "core/log.h"
#include "formats/texture/ftex.h"
#include "gpu/device.h"
#include "render/scene/builtin_tables.h"
#include "render/scene/scene_renderer.h"

namespace hv {
namespace {

// Computes small lookup tables on the CPU as plain byte vectors, uploads them into builtins_
// slots, and later overwrites three of those slots from the game archive. CreateBuiltinTextures
// works without an archive; LoadResources then remembers the archive and replaces a slot when its
// texture loads, leaving the placeholder in place otherwise. The colour grading pair is baked at
// start-up too, and LoadResources clears its key so that the next refresh bakes it again.
constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

constexpr const char* kMaterialTablePath = "/Assets/zelk/effect/gr_pic/materials_alp_rgba32_nomip_nrt";
constexpr const char* kNoisePath = "/Assets/qorv/effect/vfx_pic/view/fx_viwfilnis01_iy";
constexpr const char* kFlarePath = "/Assets/qorv/effect/vfx_pic/fx_flr23_iy_alp_clp";

}  // namespace

std::vector<std::uint8_t> FresnelTable() {
  std::vector<std::uint8_t> bytes(64 * 64);
  for (int i = 0; i < 64; ++i) {
    const double f0 = i / 63.0;
    for (int j = 0; j < 64; ++j) {
      // The fifth power fades the added reflectance to nothing at the last column, where F0 alone
      // remains. Row 0, column 21 gives (2/3)^5 = 0.1317, times 255 = 33.58, stored as 33.
      const double v = 255.0 * (f0 + (1.0 - f0) * std::pow(1.0 - j / 63.0, 5.0));
      bytes[static_cast<std::size_t>(i * 64 + j)] = static_cast<std::uint8_t>(std::floor(v));
    }
  }
  return bytes;
}

std::vector<std::uint8_t> LobeTable() {
  std::vector<std::uint8_t> bytes(64 * 16 * 16 * 2);
  for (int z = 0; z < 16; ++z) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 64; ++x) {
        // The square roots spend more of the table's steps near the top of each axis. At x = 0 the
        // base s is 0, so the lobe is 0 and the texel becomes (0, 255).
        const double a = std::sqrt(z / 15.0), b = std::sqrt(y / 15.0), s = std::sqrt(x / 63.0);
        // The exponents run from 4096 at coordinate 0 down to 2 at the last one. Because p takes
        // the larger of a and b, slices with z <= y hold the same values for that y.
        const double p = std::pow(2.0, 12.0 - 11.0 * std::max(a, b));
        const double q = std::pow(2.0, 12.0 - 11.0 * b);
        const double lobeA = 0.125 * std::pow(s, p) * (std::sqrt(p * q) + 2.04);
        const double lobeB = std::sqrt(lobeA);
        // The root can exceed 1, so red holds it up to 1 and green holds the inverse of the part
        // above 1; red / green gives the value back. At x = 63, y = z = 0 the root is 22.63,
        // stored as (255, 11); at y = z = 15 it is 0.71, stored as (181, 255).
        const double red = std::round(255.0 * std::min(1.0, lobeB));
        double green = std::round(255.0 / std::max(1.0, lobeB));
        if (green < 2.0) green = 1.0;  // raised to 1 below 2 (rounding never gives 0 here)
        // Two bytes per texel: a row of 64 takes 128 bytes and a slice of 16 rows takes 2048.
        const std::size_t at = static_cast<std::size_t>(z * 2048 + y * 128 + x * 2);
        bytes[at] = static_cast<std::uint8_t>(red);
        bytes[at + 1] = static_cast<std::uint8_t>(green);
      }
    }
  }
  return bytes;
}

std::vector<std::uint8_t> DitherTable() {
  std::vector<std::uint8_t> bytes(8 * 8 * 4);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int m = kBayer[r][c];
      std::uint8_t* t = &bytes[static_cast<std::size_t>((r * 8 + c) * 4)];
      // Bayer indices run from 0 to 63, so this spans 2 to 254 and the next channel 1 to 127;
      // neither can overflow a byte.
      t[0] = static_cast<std::uint8_t>(4 * m + 2);
      t[1] = static_cast<std::uint8_t>(2 * m + 1);
      t[2] = 64;
      t[3] = 64;
    }
  }
  return bytes;
}

std::vector<std::uint8_t> MaterialTablePlaceholder() {
  std::vector<std::uint8_t> bytes(256 * 2 * 4, 0);
  for (std::size_t t = 0; t < 256; ++t) {
    bytes[t * 4 + 0] = bytes[t * 4 + 1] = bytes[t * 4 + 2] = 255;
    // Row 1 starts at byte 1024, which is 256 texels of four bytes. The zero fill supplies the
    // remaining channels, alpha included.
    bytes[1024 + t * 4] = 10;
  }
  return bytes;
}

void SceneRenderer::CreateBuiltinTextures() {
  const std::uint8_t white[4] = {255, 255, 255, 255};
  UploadImage(builtins_[kWhite], gpu::Format::R8G8B8A8_UNORM, {1, 1, 1}, white, 4);
  // Until the game's view noise loads (and for good when it is missing) the
  // grain reads a mid grey: noise of no strength. White would lift every
  // pixel by half the grain amount.
  const std::uint8_t grey[4] = {128, 128, 128, 255};
  UploadImage(builtins_[kNoisePlaceholder], gpu::Format::R8G8B8A8_UNORM, {1, 1, 1}, grey, 4);
  UploadImage(builtins_[kFlarePlaceholder], gpu::Format::R8G8B8A8_UNORM, {1, 1, 1}, white, 4);
  const auto fresnel = FresnelTable();
  UploadImage(builtins_[kFresnel], gpu::Format::R8_UNORM, {64, 64, 1}, fresnel.data(), fresnel.size());
  const auto lobe = LobeTable();
  UploadImage(builtins_[kLobe], gpu::Format::R8G8_UNORM, {64, 16, 16}, lobe.data(), lobe.size());
  const auto dither = DitherTable();
  UploadImage(builtins_[kDither], gpu::Format::R8G8B8A8_UNORM, {8, 8, 1}, dither.data(), dither.size());
  const auto material = MaterialTablePlaceholder();
  UploadImage(builtins_[kMaterialTable], gpu::Format::R8G8B8A8_UNORM, {256, 2, 1}, material.data(),
              material.size());
  const ColorGrading defaults;
  // The enhanced pipeline uses float tables, so its own refresh bakes and uploads the pair here.
  if (enhanced_) {
    RefreshColorLutEnhanced(defaults);
    return;
  }
  std::vector<std::uint8_t> strip;
  // The default grading names no table, so no archive is needed, yet its gains and curve still
  // shape the strip. Passing null skips the 64-step float bake.
  BuildColorLut(defaults.table, defaults, strip, nullptr);
  UploadImage(builtins_[kLutCurrent], gpu::Format::R8G8B8A8_UNORM, {256, 16, 1}, strip.data(), strip.size());
  UploadImage(builtins_[kLutPrevious], gpu::Format::R8G8B8A8_UNORM, {256, 16, 1}, strip.data(), strip.size());
}

bool SceneRenderer::LoadResources(const TextureSource& archive, const AssetOverrides* overrides) {
  // The archive and overrides are kept as pointers and read again by LoadColorTable, so both must
  // outlive later colour table refreshes.
  assetSource_ = &archive;
  assetOverrides_ = overrides;
  FtexTexture material;
  if (!LoadFtexTexture(archive, overrides, kMaterialTablePath, material) || material.mips.empty() ||
      material.mips[0].empty()) {
    LogWarn("scene renderer: resource {} missing", kMaterialTablePath);
  } else if (const gpu::Format format = material.GpuFormat();
             format != gpu::Format::B8G8R8A8_UNORM && format != gpu::Format::B8G8R8A8_SRGB) {
    LogWarn("scene renderer: resource {} unexpected format", kMaterialTablePath);
  } else {
    UploadImage(builtins_[kMaterialTable], format, {material.width, material.height, 1}, material.mips[0].data(),
                material.mips[0].size());
    LogInfo("scene renderer: resource {} {}x{} format {} flags {:#x}", kMaterialTablePath, material.width,
            material.height, static_cast<std::uint32_t>(format), material.flags);
  }
  for (const auto& [path, builtin] : {std::pair{kNoisePath, kNoisePlaceholder}, std::pair{kFlarePath, kFlarePlaceholder}}) {
    FtexTexture texture;
    if (!LoadFtexTexture(archive, overrides, path, texture) || texture.mips.empty() || texture.mips[0].empty()) {
      LogWarn("scene renderer: resource {} missing", path);
      continue;
    }
    std::vector<std::vector<std::uint8_t>> mips;
    const std::size_t count = std::min<std::size_t>(texture.mipCount, texture.mips.size());
    // An empty level ends the chain, so the uploaded levels have no gap: with levels 0 to 2 filled
    // and 3 empty, three are uploaded whatever follows.
    for (std::size_t m = 0; m < count && !texture.mips[m].empty(); ++m) mips.push_back(texture.mips[m]);
    const gpu::Format format = texture.GpuFormat();
    UploadImageMips(builtins_[builtin], format, {texture.width, texture.height, 1}, mips);
    LogInfo("scene renderer: resource {} {}x{} format {} with {} levels", path, texture.width, texture.height,
            static_cast<std::uint32_t>(format), mips.size());
  }
  // The key holds the table's name but not its source. Without clearing it, a table that was baked
  // as the identity before the archive arrived would count as current.
  lutKey_.clear();
  if (renderExtent_.width != 0) {
    // The device must be idle before the frame sets are rewritten, since submitted frames may
    // still be using them.
    device_->WaitIdle();
    WriteFrameSets();
  }
  // Missing textures are only logged; they do not make the call fail.
  return true;
}

}  // namespace hv
