/*
 * Repaints the label area of a prompt texture by changing only its alpha. PaintPrompt copies the
 * texture, decodes level 0, has CompositePrompt draw the chalk label into a second pixel buffer,
 * and passes both buffers to ReencodeRegions. DumpPainted can write the same buffers as PNG files
 * on the way. The label region, the shape centres and the chalk layer all use level-0 texel
 * coordinates, so no offsets are converted between them.
 */
#include "ui/prompts/prompt_paint.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "formats/texture/bc.h"
#include "platform/env.h"
#include "ui/prompts/chalk_paint.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace hv::game {

namespace {

constexpr glm::vec2 kMouseCentre(301, 428);
constexpr glm::vec2 kStickCentre(446, 406);
constexpr glm::vec2 kLetterCentre(446, 398);

// Needs coverage in [0, 1], since a larger value would wrap in the narrowing cast. Halves round
// up: 0.5 gives 127.5 and so 128.
std::uint8_t AlphaOf(float coverage) { return static_cast<std::uint8_t>(std::lroundf(255.0f * coverage)); }

bool RegionInside(const PromptRegion& r, std::uint32_t width, std::uint32_t height) {
  // The sign and order tests come first so that the casts to unsigned cannot turn a negative edge
  // into a huge one. Empty regions pass.
  return r.x0 >= 0 && r.y0 >= 0 && r.x0 <= r.x1 && r.y0 <= r.y1 && static_cast<std::uint32_t>(r.x1) <= width &&
         static_cast<std::uint32_t>(r.y1) <= height;
}

}  // namespace

bool CompositePrompt(std::string_view prompt, std::span<const std::uint8_t> unpainted,
                     std::vector<std::uint8_t>& painted, std::uint32_t width, std::uint32_t height) {
  const PromptRegion r = kPromptLabelRegion;
  // On failure painted is left as it was. On success it starts as a full copy, so colour and
  // everything outside the region stay identical to unpainted, which must not view painted's own
  // storage.
  if (!RegionInside(r, width, height) || unpainted.size() != std::size_t{width} * height * 4) return false;
  painted.assign(unpainted.begin(), unpainted.end());
  chalk::Layer layer(r.x0, r.y0, r.x1, r.y1);
  const bool mouse = prompt.size() >= 5 && prompt.starts_with("mouse");
  if (mouse) {
    // atoi of what follows "mouse": leading digits, 0 when there are none.
    const std::string digits(prompt.substr(5));
    // "mouse1" fills the left button; "mouse2" and plain "mouse" fill the right one.
    chalk::DrawMouse(layer, kMouseCentre, std::atoi(digits.c_str()));
  } else if (prompt == "stick") {
    chalk::ChalkStick(layer, kStickCentre);
  } else {
    // Any prompt that is not recognised also ends up as the letter S.
    chalk::ChalkLetterS(layer, kLetterCentre);
  }
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      const std::size_t alpha = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 + 3;
      const float l = layer.At(x, y);
      if (mouse) {
        // A mouse replaces the old alpha across the whole region, so nothing of the earlier label
        // remains.
        painted[alpha] = AlphaOf(l);
      } else {
        // Other prompts keep the old alpha up to and including the split column and drop it to the
        // right. The union with the new label never lowers what is kept: old alpha 51 (0.2) under
        // coverage 0.5 gives 0.6, stored as 153.
        const float b = x <= kPromptLabelSplitColumn ? static_cast<float>(unpainted[alpha]) / 255.0f : 0.0f;
        painted[alpha] = AlphaOf((1.0f - b) * l + b);
      }
    }
  }
  return true;
}

PaintedPrompt PaintPrompt(const FtexTexture& first, std::string_view texturePath, std::size_t textureCount,
                          std::string_view prompt) {
  const auto start = std::chrono::steady_clock::now();
  PaintedPrompt result;
  result.prompt = std::string(prompt);
  // At least one slot must exist because textures[0] is filled below even when textureCount is 0.
  // Only that slot receives the copy and can be marked painted.
  result.textures.resize(std::max<std::size_t>(1, textureCount));
  result.painted.assign(result.textures.size(), false);
  FtexTexture& texture = result.textures[0];
  texture = first;

  std::vector<std::uint8_t> unpainted, painted;
  const PromptRegion regions[] = {kPromptLabelRegion};
  // A level 0 that does not hold the region stays unpainted: it is not this
  // label's texture.
  if (texture.mipCount > 0 && texture.DecodeMipRgba8(0, unpainted) &&
      CompositePrompt(prompt, unpainted, painted, texture.width, texture.height)) {
    // Runs before re-encoding, so the images show the pixels as composited. It returns nothing, so
    // a skipped dump does not affect the result.
    DumpPainted(texturePath, prompt, texture, unpainted, painted, regions);
    result.painted[0] = ReencodeRegions(texture, unpainted, painted, regions);
  }
  // Counting nanoseconds first keeps the fraction: 1,500,000 ns becomes 1.5. Any dump is included
  // in the time.
  result.milliseconds =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
      1e6;
  return result;
}

void DumpPainted(std::string_view texturePath, std::string_view prompt, const FtexTexture& texture,
                 std::span<const std::uint8_t> unpainted, std::span<const std::uint8_t> painted,
                 std::span<const PromptRegion> regions) {
  const std::string folder = GetEnv("HV_PROMPT_TEXTURE_DUMP");
  // Dumping is off unless the variable names a folder.
  if (folder.empty()) return;
  const std::size_t slash = texturePath.rfind('/');
  const std::string base(slash == std::string_view::npos ? texturePath : texturePath.substr(slash + 1));
  const std::uint32_t w = texture.width, h = texture.height;
  // The row copies below index both buffers by w and h, so sizes that disagree must stop here.
  if (unpainted.size() != std::size_t{w} * h * 4 || painted.size() != unpainted.size()) return;

  std::error_code ec;
  const std::filesystem::path level0 = std::filesystem::path(folder) / fmt::format("{}_level0.png", base);
  // The unpainted image has no prompt in its name and is written only if absent, while the region
  // images below are written on each call.
  if (!std::filesystem::exists(level0, ec) && !ec) {
    stbi_write_png(level0.string().c_str(), static_cast<int>(w), static_cast<int>(h), 4, unpainted.data(),
                   static_cast<int>(w * 4));
  }
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const PromptRegion& r = regions[k];
    if (!RegionInside(r, w, h) || r.x1 == r.x0 || r.y1 == r.y0) continue;
    const std::size_t rw = static_cast<std::size_t>(r.x1 - r.x0);
    // Rows are packed without the texture's stride, so the PNG holds just the region.
    std::vector<std::uint8_t> rows(rw * static_cast<std::size_t>(r.y1 - r.y0) * 4);
    for (int y = r.y0; y < r.y1; ++y) {
      const auto from = painted.begin() + static_cast<std::ptrdiff_t>((std::size_t(y) * w + std::size_t(r.x0)) * 4);
      std::copy(from, from + static_cast<std::ptrdiff_t>(rw * 4),
                rows.begin() + static_cast<std::ptrdiff_t>(std::size_t(y - r.y0) * rw * 4));
    }
    // The index k keeps several regions of one prompt from sharing a file name.
    const std::filesystem::path file = std::filesystem::path(folder) / fmt::format("{}_{}_{}.png", base, prompt, k);
    stbi_write_png(file.string().c_str(), static_cast<int>(rw), r.y1 - r.y0, 4, rows.data(), static_cast<int>(rw * 4));
  }
}

}  // namespace hv::game
