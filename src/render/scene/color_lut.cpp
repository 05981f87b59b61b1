// The colour grading table: its lookup and curve, the two bakers and the
// refreshes that upload a new table only when the parameters changed.
#include "render/scene/color_lut.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "formats/texture/ftex.h"
#include "gpu/device.h"
#include "render/scene/scene_renderer.h"

namespace hv {
namespace {

// Bakes a colour grading into strip images and keeps two of them on the GPU, the current table and
// the one before it. A refresh turns the grading into a text key and returns early when it matches
// lutKey_; otherwise a baker loads the source table, samples it with the gains applied, runs the
// curve and hands the strip to UploadLutPair. Success moves the keys along with the images, while
// failure clears them so that the next refresh starts over. An empty lutKey_ therefore means that
// both images must be filled.
float SrgbToLinear(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A table coordinate clamped to its cells; NaN (a gain of infinity times
// step 0) reads cell 0, so the index never leaves the table.
float TableCell(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 15.0f); }

float FiniteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// The grading values come from scene data and cutscene curves unchecked:
// a non-finite gain bakes as 1, a non-finite slope or lift as its default,
// so no NaN reaches the table.
ColorGrading BakeableGrading(const ColorGrading& grading) {
  const ColorGrading defaults;
  ColorGrading out = grading;
  // The fallback is a neutral 1, not the struct's defaults, which are 1.12 for green and 1.3 for
  // blue.
  for (float& gain : out.gains) gain = FiniteOr(gain, 1.0f);
  for (std::size_t ch = 0; ch < out.lifts.size(); ++ch) out.lifts[ch] = FiniteOr(out.lifts[ch], defaults.lifts[ch]);
  out.startSlope = FiniteOr(out.startSlope, defaults.startSlope);
  out.endSlope = FiniteOr(out.endSlope, defaults.endSlope);
  return out;
}

}  // namespace

std::array<float, 4> SampleColorLut(const std::vector<float>& table, float x, float y, float z) {
  const float c[3] = {TableCell(x), TableCell(y), TableCell(z)};
  // LoadColorTable leaves the table empty on failure, so this branch is what turns a missing table
  // into the identity.
  if (table.size() < 4096 * 4) return {c[0] / 15.0f, c[1] / 15.0f, c[2] / 15.0f, 1.0f};
  int i[3];
  float f[3];
  for (int a = 0; a < 3; ++a) {
    // The base cell stops at 14 so that its upper neighbour stays within 15. Coordinate 15 becomes
    // cell 14 with fraction 1, which reads cell 15 at full weight.
    i[a] = std::min(static_cast<int>(std::floor(c[a])), 14);
    f[a] = c[a] - static_cast<float>(i[a]);
  }
  std::array<float, 4> out{};
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of the corner number choose the lower or upper cell on each axis. The eight
    // weights sum to 1; along red, 2.25 gives 0.75 to cell 2 and 0.25 to cell 3.
    const int dr = corner & 1, dg = (corner >> 1) & 1, db = (corner >> 2) & 1;
    const float w = (dr ? f[0] : 1.0f - f[0]) * (dg ? f[1] : 1.0f - f[1]) * (db ? f[2] : 1.0f - f[2]);
    // Loaded tables run red, then green, then blue. The baked strips instead have green as the
    // slowest axis, so the two index formulas are not interchangeable.
    const std::size_t entry = static_cast<std::size_t>((i[2] + db) * 256 + (i[1] + dg) * 16 + (i[0] + dr)) * 4;
    for (int ch = 0; ch < 4; ++ch) out[ch] += w * table[entry + ch];
  }
  return out;
}

float CurveBlend(float t, float a, float b) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  // The ends stay at 0 and 1 for finite slopes, but steep slopes can push values between them out
  // of that range. With slopes 0.4 and 0.6, t = 0.5 gives 0.05 + 0.5 - 0.075 = 0.475.
  return (t3 - 2.0f * t2 + t) * a + (3.0f * t2 - 2.0f * t3) + (t3 - t2) * b;
}

int UnitToByte(float x) {
  if (std::isnan(x)) return 0;  // clamping keeps NaN, and NaN has no int
  // Adding 0.5 before truncation rounds to nearest: 0.5 becomes 128. The clamp turns the 255.5 of
  // an input of 1 into 255.
  return static_cast<int>(std::clamp(x * 255.0f + 0.5f, 0.0f, 255.0f));
}

bool SceneRenderer::LoadColorTable(const std::string& name, std::vector<float>& table) {
  // Cleared before any check, so every early return leaves an empty table. An unnamed table or an
  // absent source is an ordinary case and returns without a warning.
  table.clear();
  if (name.empty() || assetSource_ == nullptr) return false;
  FtexTexture texture;
  const bool loaded = LoadFtexTexture(*assetSource_, assetOverrides_, name, texture);
  // The loop below reads 16 x 16 x 16 texels of four bytes, 16384 in all, so a smaller level must
  // be turned away here.
  if (!loaded || texture.width != 16 || texture.height != 16 || texture.depth != 16 || texture.mips.empty() ||
      texture.mips[0].size() < 16384) {
    LogWarn("scene renderer: color LUT {} unavailable, using identity", name);
    return false;
  }
  const bool srgb = (texture.flags & 2u) != 0;
  table.resize(4096 * 4);
  const std::vector<std::uint8_t>& bytes = texture.mips[0];
  for (std::size_t t = 0; t < 4096; ++t) {
    // Bytes are stored blue first and swapped to red first here. Flag bit 2 selects sRGB decoding,
    // which takes byte 128 from 0.502 to about 0.216; alpha is left as it is.
    float rgb[3] = {bytes[t * 4 + 2] / 255.0f, bytes[t * 4 + 1] / 255.0f, bytes[t * 4 + 0] / 255.0f};
    for (float& v : rgb) v = srgb ? SrgbToLinear(v) : v;
    table[t * 4 + 0] = rgb[0];
    table[t * 4 + 1] = rgb[1];
    table[t * 4 + 2] = rgb[2];
    table[t * 4 + 3] = bytes[t * 4 + 3] / 255.0f;
  }
  return true;
}

// The byte strip is baked on every call and the 64-step float strip only on request. The result
// tells whether the named table loaded; the outputs are filled either way.
bool SceneRenderer::BuildColorLut(const std::string& name, const ColorGrading& given,
                                  std::vector<std::uint8_t>& bytes, std::vector<float>* floats) {
  const ColorGrading grading = BakeableGrading(given);
  std::vector<float> table;
  const bool loaded = LoadColorTable(name, table);
  bytes.assign(16384, 0);
  for (int g = 0; g < 16; ++g) {
    for (int b = 0; b < 16; ++b) {
      for (int r = 0; r < 16; ++r) {
        // Gains scale the coordinate before the lookup clamps it, so high steps can saturate: with
        // a blue gain of 1.3, step 12 lands at 15.6 and reads cell 15.
        const auto s = SampleColorLut(table, r * grading.gains[0], g * grading.gains[1], b * grading.gains[2]);
        const std::size_t at = static_cast<std::size_t>((g * 256 + b * 16 + r) * 4);
        for (int ch = 0; ch < 4; ++ch) {
          const float v = CurveBlend(Clamp01(s[ch]), grading.startSlope, grading.endSlope);
          // A lift moves the value toward 1 and leaves 1 itself in place: 0.5 with a lift of 0.2
          // becomes 0.6. Alpha takes the curve but no lift.
          const float lifted = ch < 3 ? v + (1.0f - v) * grading.lifts[ch] : v;
          bytes[at + ch] = static_cast<std::uint8_t>(UnitToByte(lifted));
        }
      }
    }
  }
  if (floats != nullptr) {
    floats->assign(std::size_t{64} * 64 * 64 * 4, 0.0f);
    // Spreads 64 steps over the 16 cells, so step 63 reaches cell 15. This strip takes no lifts,
    // which is why the HDR key in RefreshColorLut leaves them out.
    const float step = 15.0f / 63.0f;
    for (int g = 0; g < 64; ++g) {
      for (int b = 0; b < 64; ++b) {
        for (int r = 0; r < 64; ++r) {
          const auto s = SampleColorLut(table, r * step * grading.gains[0], g * step * grading.gains[1],
                                        b * step * grading.gains[2]);
          const std::size_t at = static_cast<std::size_t>(g * 4096 + b * 64 + r) * 4;
          for (int ch = 0; ch < 4; ++ch) (*floats)[at + ch] = CurveBlend(Clamp01(s[ch]), grading.startSlope, grading.endSlope);
        }
      }
    }
  }
  return loaded;
}

bool SceneRenderer::BuildColorLutEnhanced(const ColorGrading& given, std::vector<float>& floats) {
  const ColorGrading grading = BakeableGrading(given);
  std::vector<float> table;
  const bool loaded = LoadColorTable(grading.table, table);
  // RefreshColorLutEnhanced derives its image extent from the same setting, and the two sizes must
  // agree. With 16 steps the spacing is exactly one cell.
  const int n = options.graphics.lut_sampling == 1 ? 64 : 16;
  const float step = 15.0f / static_cast<float>(n - 1);
  floats.assign(static_cast<std::size_t>(n) * n * n * 4, 0.0f);
  for (int g = 0; g < n; ++g) {
    for (int b = 0; b < n; ++b) {
      for (int r = 0; r < n; ++r) {
        const auto s = SampleColorLut(table, r * step * grading.gains[0], g * step * grading.gains[1],
                                      b * step * grading.gains[2]);
        const std::size_t at = static_cast<std::size_t>(g * n * n + b * n + r) * 4;
        for (int ch = 0; ch < 4; ++ch) floats[at + ch] = CurveBlend(Clamp01(s[ch]), grading.startSlope, grading.endSlope);
      }
    }
  }
  return loaded;
}

bool SceneRenderer::UploadLutPair(gpu::Format format, gpu::Extent3D extent, const void* data, std::uint64_t size,
                                  bool both) {
  // Submitted work may still read either image, so the device is drained before they are swapped
  // and overwritten.
  device_->WaitIdle();
  // The old current table becomes the previous one, and the new data overwrites the image that was
  // previous.
  std::swap(builtins_[kLutCurrent], builtins_[kLutPrevious]);
  bool uploaded = UploadImage(builtins_[kLutCurrent], format, extent, data, size);
  // Without a valid older table the second image gets the same data. The upload stands before the
  // && so that it is tried even when the first one failed.
  if (both) uploaded = UploadImage(builtins_[kLutPrevious], format, extent, data, size) && uploaded;
  return uploaded;
}

void SceneRenderer::LutUploadFailed(const std::string& key) {
  // The images may hold an older table or none: no key is kept, so the
  // next refresh bakes again and fills both. The refresh runs every frame,
  // so a grading that keeps failing is warned about once.
  if (key != lutFailedKey_) LogWarn("scene renderer: color LUT upload failed, retrying on the next refresh");
  lutFailedKey_ = key;
  lutKey_.clear();
  previousLutKey_.clear();
  if (frameSetLayout_ != 0) WriteFrameSets();
}

void SceneRenderer::RefreshColorLut(const ColorGrading& grading) {
  if (device_ == nullptr) return;
  if (enhanced_) {
    RefreshColorLutEnhanced(grading);
    return;
  }
  const bool hdr = hdrPostChain_;
  const auto& l = grading.lifts;
  // Four decimals decide what counts as a change; a smaller drift in a value does not trigger a
  // bake.
  const std::string key =
      fmt::format("{}|{:.4f}|{:.4f}|{:.4f}|{:.4f}|{:.4f}|{:.4f}|{:.4f}|{:.4f}", grading.table, grading.gains[0],
                  grading.gains[1], grading.gains[2], grading.startSlope, grading.endSlope, hdr ? 0.0f : l[0],
                  hdr ? 0.0f : l[1], hdr ? 0.0f : l[2]);
  if (lutKeyHdr_ == hdr && key == lutKey_) return;
  if (lutKeyHdr_ != hdr) {
    // The two modes differ in format and extent, so a switch empties the key to have both images
    // replaced rather than leave the previous one in the old layout.
    lutKey_.clear();
    lutKeyHdr_ = hdr;
  }
  std::vector<std::uint8_t> bytes;
  std::vector<float> floats;
  BuildColorLut(grading.table, grading, bytes, hdr ? &floats : nullptr);
  // Must be read before lutKey_ takes the new key below.
  const bool both = lutKey_.empty();
  const bool uploaded =
      hdr ? UploadLutPair(gpu::Format::R32G32B32A32_SFLOAT, {4096, 64, 1}, floats.data(),
                          floats.size() * sizeof(float), both)
          : UploadLutPair(gpu::Format::R8G8B8A8_UNORM, {256, 16, 1}, bytes.data(), bytes.size(), both);
  if (!uploaded) {
    LutUploadFailed(key);
    return;
  }
  lutFailedKey_.clear();
  // Follows the swap of the images. After a fill of both, the previous key is empty.
  previousLutKey_ = lutKey_;
  lutKey_ = key;
  if (renderExtent_.width != 0) WriteFrameSets();
}

void SceneRenderer::RefreshColorLutEnhanced(const ColorGrading& grading) {
  if (device_ == nullptr) return;
  // The sampling setting is part of the key because it changes the strip's size. Lifts are absent
  // since this baker does not apply them.
  const std::string key = fmt::format("{}|{:.4f}|{:.4f}|{:.4f}|{:.4f}|{:.4f}|{}", grading.table, grading.gains[0],
                                      grading.gains[1], grading.gains[2], grading.startSlope, grading.endSlope,
                                      options.graphics.lut_sampling);
  if (key == lutKey_) return;
  std::vector<float> floats;
  BuildColorLutEnhanced(grading, floats);
  const std::uint32_t n = options.graphics.lut_sampling == 1 ? 64 : 16;
  if (!UploadLutPair(gpu::Format::R32G32B32A32_SFLOAT, {n * n, n, 1}, floats.data(), floats.size() * sizeof(float),
                     lutKey_.empty())) {
    LutUploadFailed(key);
    return;
  }
  lutFailedKey_.clear();
  previousLutKey_ = lutKey_;
  lutKey_ = key;
  if (frameSetLayout_ != 0) WriteFrameSets();
}

}  // namespace hv
