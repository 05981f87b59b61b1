// RGBA pictures as UI textures, the PC page button icons and the measures of
// the console button art.
#include "game/ui_assets/prompt_art.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/log.h"
#include "formats/texture/ftex.h"
#include "formats/texture/qar_texture_source.h"
#include "render/textures/texture_manager.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// The console icon cell: columns 0-127, rows 128-255 of each sheet.
constexpr int kCell = 128;
// Together with kSheetWidth and kSheetHeight this sets the smallest sheet that CellPixel can read
// without leaving the buffer.
constexpr int kCellTop = 128;
constexpr int kSheetWidth = 128;
constexpr int kSheetHeight = 256;


// Rounds to the nearest integer, halves away from zero, into a byte.
std::uint8_t RoundByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Pixel (j, i) of the cell stands for this point from the cell's centre.
glm::vec2 CellPoint(int j, int i) {
  // The centre lies between pixels 63 and 64, which map to -0.5 and 0.5, so shapes drawn around
  // the origin come out symmetric.
  return {static_cast<float>(j) + 0.5f - 64.0f, static_cast<float>(i) + 0.5f - 64.0f};
}

// Expects j and i in 0 to 127 and a sheet of at least 128 x 256, which LoadPcButtonIcons checks
// beforehand. The row step uses the sheet's own width, so wider sheets work too.
const std::uint8_t* CellPixel(const RgbaImage& sheet, int j, int i) {
  return &sheet.pixels[(static_cast<std::size_t>(kCellTop + i) * static_cast<std::size_t>(sheet.width) +
                        static_cast<std::size_t>(j)) *
                       4];
}

}  // namespace

// Returns the image followed by halved copies down to 1 x 1, so 256 x 128 gives nine levels. The
// averages are taken on the stored bytes, for sRGB images as well.
std::vector<RgbaImage> BuildRgbaMips(const RgbaImage& image) {
  std::vector<RgbaImage> levels;
  levels.push_back(image);
  while (levels.back().width >= 2 || levels.back().height >= 2) {
    // This reference points into the vector and is dead after the push_back at the end of the
    // round, so nothing may read src beyond that point.
    const RgbaImage& src = levels.back();
    RgbaImage next;
    next.width = std::max(1, src.width / 2);
    next.height = std::max(1, src.height / 2);
    next.srgb = src.srgb;
    next.pixels.resize(static_cast<std::size_t>(next.width) * static_cast<std::size_t>(next.height) * 4);
    const auto at = [&](int x, int y, int c) -> unsigned {
      // Matters once one side has shrunk to 1 while the other is still longer: the missing second
      // column or row repeats the first. With an odd size such as 5, the next level has 2 columns
      // and the last source column is not read.
      x = std::min(x, src.width - 1);
      y = std::min(y, src.height - 1);
      return src.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(src.width) +
                         static_cast<std::size_t>(x)) *
                            4 +
                        static_cast<std::size_t>(c)];
    };
    for (int y = 0; y < next.height; ++y) {
      for (int x = 0; x < next.width; ++x) {
        for (int c = 0; c < 4; ++c) {
          const unsigned sum = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                               at(2 * x + 1, 2 * y + 1, c);
          // Adding 2 before the shift rounds to nearest, with halves going up: a sum of 6 gives 2.
          // The largest sum, 1020, gives 255 and still fits the byte.
          next.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(next.width) +
                       static_cast<std::size_t>(x)) *
                          4 +
                      static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((sum + 2) >> 2);
        }
      }
    }
    levels.push_back(std::move(next));
  }
  return levels;
}

// Uploads the pixels with a full mip chain under the given name and returns the texture's id. 0
// means there is no texture, and GeneratedGlyph treats it as a failure.
int UiAssets::AddRgbaImage(std::string_view name, int width, int height, bool srgb,
                           std::vector<std::uint8_t> pixels) {
  if (textures_ == nullptr || width <= 0 || height <= 0) return 0;
  // The product is formed in 64 bits, because two large int sizes would overflow before the
  // comparison.
  if (std::uint64_t(width) * std::uint64_t(height) * 4 != pixels.size()) return 0;
  RgbaImage image{width, height, srgb, std::move(pixels)};
  const std::vector<RgbaImage> mips = BuildRgbaMips(image);
  std::vector<TextureLevel> levels;
  levels.reserve(mips.size());
  // The levels only point at the pixels held in mips, so mips must stay alive until Create has
  // returned.
  for (const RgbaImage& m : mips) {
    levels.push_back({static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height), m.pixels.data(),
                      m.pixels.size()});
  }
  const gpu::Format format = srgb ? gpu::Format::R8G8B8A8_SRGB : gpu::Format::R8G8B8A8_UNORM;
  const std::uint32_t index = textures_->Create(name, format, levels, 1, false);
  const int id = static_cast<int>(index);
  // Registered whatever the manager answered, so the name is never looked
  // for as a file.
  textureCache_[std::string(name)] = id;
  // Index 0 (no texture) keeps no flag word of its own.
  if (index != 0) textureFlags_[index] = kFlagBit30 | kFlagBit31;
  return id;
}

bool UiAssets::LoadSheet(std::string_view path, std::uint16_t& format, RgbaImage& out) const {
  // Cleared first so that the caller's warning shows 0 for a sheet that could not be read.
  format = 0;
  const QarTextureSource source(vfs_ != nullptr ? vfs_->TextureArchive() : nullptr);
  const AssetOverrides* overrides = vfs_ != nullptr ? vfs_->Overrides().get() : nullptr;
  FtexTexture texture;
  if (!LoadFtexTexture(source, overrides, path, texture)) return false;
  format = texture.format;
  out.width = static_cast<std::int32_t>(texture.width);
  out.height = static_cast<std::int32_t>(texture.height);
  out.srgb = (texture.flags & kFtexSrgb) != 0;
  // The decode fills out.pixels, so it has to stand before the size check. That check guarantees
  // the four bytes per pixel on which CellPixel's indexing relies.
  return texture.DecodeMipRgba8(0, out.pixels) &&
         out.pixels.size() == static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4;
}

// Paints one 128 x 128 half of the icon strip: a cross for half 0, otherwise a ring of radius
// 11.5. The strip must already be allocated at 256 x 128.
void PaintPcIcon(const RgbaImage& sheet, int half, RgbaImage& icons) {
  for (int i = 0; i < kCell; ++i) {
    for (int j = 0; j < kCell; ++j) {
      const glm::vec2 p = CellPoint(j, i);
      const float r = std::sqrt(p.x * p.x + p.y * p.y);
      const std::uint8_t* src = CellPixel(sheet, j, i);
      // An opaque white face replaces whatever the console cell shows there.
      const double baseColour = r < 24.5f ? 255.0 : src[0];
      const double baseAlpha = r < 24.5f ? 255.0 : src[3];
      const float d = half == 0 ? std::min(SegmentDistance(p, {-10.5f, 10.5f}, {10.5f, -10.5f}),
                                           SegmentDistance(p, {-10.5f, -10.5f}, {10.5f, 10.5f}))
                                : std::abs(r - 11.5f);
      const double s = StrokeCoverage(d);
      std::uint8_t* dst = &icons.pixels[(static_cast<std::size_t>(i) * static_cast<std::size_t>(icons.width) +
                                         static_cast<std::size_t>(half * kCell + j)) *
                                        4];
      // The stroke fades the base towards black. On its middle line s is 1, which gives grey 0 and
      // alpha 226, and where s is 0 the base stays as it was.
      const std::uint8_t grey = RoundByte(baseColour * (1.0 - s));
      dst[0] = dst[1] = dst[2] = grey;
      dst[3] = RoundByte(baseAlpha * (1.0 - s) + 226.0 * s);
    }
  }
}

// Averages each ring's sums into the three profiles that Render reads, then finds the radius of
// the white disc's edge.
void ProfilesFromBins(UiAssets::PromptArt& art, const std::array<PromptArtBin, UiAssets::PromptArt::kBins>& bins) {
  constexpr int n = UiAssets::PromptArt::kBins;
  art.whiteProfile.assign(n, 0.0f);
  art.blackProfile.assign(n, 0.0f);
  art.glowProfile.assign(n, 0.0f);
  for (int i = 0; i < n; ++i) {
    // An empty ring borrows the one inside it (one step only).
    const PromptArtBin& b = bins[static_cast<std::size_t>(i)].count == 0.0 && i > 0
                                ? bins[static_cast<std::size_t>(i - 1)]
                                : bins[static_cast<std::size_t>(i)];
    // Keeps an empty ring from dividing by zero. Its sums are 0, so its averages are 0 too.
    const double count = std::max(b.count, 1.0);
    const double white = b.white / count;
    // Solves alpha = white + (1 - white) * black for black, the mix Render puts together again.
    // With alpha 0.8 and white 0.6 it is 0.2 / 0.4 = 0.5. Near white = 1 the divisor vanishes, so
    // black is set to 0.
    const double black = white < 0.999 ? std::clamp((b.alpha / count - white) / (1.0 - white), 0.0, 1.0) : 0.0;
    art.whiteProfile[static_cast<std::size_t>(i)] = static_cast<float>(white);
    art.blackProfile[static_cast<std::size_t>(i)] = static_cast<float>(black);
    art.glowProfile[static_cast<std::size_t>(i)] = static_cast<float>(b.glow / count);
  }
  const std::vector<float>& w = art.whiteProfile;
  for (int i = 0; i + 1 < n; ++i) {
    const float a = w[static_cast<std::size_t>(i)];
    const float b = w[static_cast<std::size_t>(i + 1)];
    // The edge is the first place, going outward, where white falls through one half, interpolated
    // between two bin middles. With i = 10, a = 0.8 and b = 0.3 it is (10.5 + 0.6) * 0.25 + 21 =
    // 23.775. Without such a drop edgeDisc keeps the value it had.
    if (a >= 0.5f && b < 0.5f) {
      art.edgeDisc = (static_cast<float>(i) + 0.5f + (a - 0.5f) / std::max(a - b, 0.0001f)) * 0.25f + 21.0f;
      break;
    }
  }
}

// Samples one console button cell for the opacity of its symbol and for the light and alpha in
// rings around the centre.
void MeasurePromptArt(UiAssets::PromptArt& art, const RgbaImage& icons, const RgbaImage& glow) {
  std::array<PromptArtBin, UiAssets::PromptArt::kBins> bins{};
  double inkSum = 0.0;
  int inkCount = 0;
  for (int i = 0; i < kCell; ++i) {
    for (int j = 0; j < kCell; ++j) {
      const glm::vec2 p = CellPoint(j, i);
      const double r = std::sqrt(double(p.x) * p.x + double(p.y) * p.y);
      const std::uint8_t* icon = CellPixel(icons, j, i);
      const double red = icon[0] / 255.0;
      const double alpha = icon[3] / 255.0;
      const double g = CellPixel(glow, j, i)[0] / 255.0;
      // Dark, mostly opaque pixels near the centre are taken as the button's symbol. If none is
      // found, art.ink keeps its earlier value.
      if (red < 0.1 && r < 16.0 && alpha > 0.5) {
        inkSum += alpha;
        ++inkCount;
      }
      if (r >= 21.0 && r < 48.0) {
        // Rings are a quarter unit wide, so r = 22.1 falls into bin 4. The minimum keeps the index
        // inside the array at the outer limit.
        const int k = std::min(static_cast<int>((r - 21.0) * 4.0), UiAssets::PromptArt::kBins - 1);
        PromptArtBin& b = bins[static_cast<std::size_t>(k)];
        b.alpha += alpha;
        // White is weighted by alpha because Render treats it as a share of the alpha, not as a
        // plain colour.
        b.white += alpha * red;
        b.glow += g;
        b.count += 1.0;
      }
    }
  }
  if (inkCount != 0) art.ink = static_cast<float>(inkSum / inkCount);
  ProfilesFromBins(art, bins);
}

// Builds the two page icons and their glow, then measures the same sheets for the generated
// prompts. Only the first call does the work. Later calls return its outcome, so a failed load is
// not tried again.
bool UiAssets::LoadPcButtonIcons() {
  if (pcIconsTried_) return pcIconsReady_;
  pcIconsTried_ = true;

  std::uint16_t iconFormat = 0;
  std::uint16_t glowFormat = 0;
  RgbaImage iconSheet;
  RgbaImage glowSheet;
  const bool iconsRead = LoadSheet(kButtonIconSheet, iconFormat, iconSheet);
  const bool glowRead = iconsRead && LoadSheet(kButtonGlowSheet, glowFormat, glowSheet);
  // Both sheets must pass this before CellPixel is used on them, since it does no range check of
  // its own.
  const auto fits = [](const RgbaImage& s) { return s.width >= kSheetWidth && s.height >= kSheetHeight; };
  if (!iconsRead || !glowRead || !fits(iconSheet) || !fits(glowSheet)) {
    LogWarn("ui: PC page button icons failed (formats {} and {})", iconFormat, glowFormat);
    return false;
  }

  RgbaImage icons{2 * kCell, kCell, iconSheet.srgb, {}};
  icons.pixels.assign(static_cast<std::size_t>(icons.width) * static_cast<std::size_t>(icons.height) * 4, 0);
  PaintPcIcon(iconSheet, 0, icons);
  PaintPcIcon(iconSheet, 1, icons);

  // Both icons share one glow: the console cell twice side by side.
  RgbaImage glow{2 * kCell, kCell, glowSheet.srgb, {}};
  glow.pixels.resize(static_cast<std::size_t>(glow.width) * static_cast<std::size_t>(glow.height) * 4);
  for (int i = 0; i < kCell; ++i) {
    const std::uint8_t* row = CellPixel(glowSheet, 0, i);
    std::uint8_t* dst = &glow.pixels[static_cast<std::size_t>(i) * static_cast<std::size_t>(glow.width) * 4];
    // Each row of 128 pixels is 512 bytes, written once for the left half and once for the right.
    std::copy(row, row + kCell * 4, dst);
    std::copy(row, row + kCell * 4, dst + kCell * 4);
  }
  AddRgbaImage(kButtonIconsTexture, icons.width, icons.height, icons.srgb, std::move(icons.pixels));
  AddRgbaImage(kButtonGlowTexture, glow.width, glow.height, glow.srgb, std::move(glow.pixels));

  auto art = std::make_shared<PromptArt>();
  // Measures the console sheets, not the painted icons, whose faces were covered in white and
  // whose pixels have just been moved away.
  MeasurePromptArt(*art, iconSheet, glowSheet);
  art->iconsSrgb = iconSheet.srgb;
  art->glowSrgb = glowSheet.srgb;
  // Set only once the measures are complete, since GeneratedGlyph and PlanGlyph take a non-null
  // promptArt_ as the sign that they can use it.
  promptArt_ = std::move(art);
  pcIconsReady_ = true;
  LogInfo("ui: PC page button icons from {} (format {}), glow format {}, prompt edge disc {:.2f} ink {:.3f}",
          kButtonIconSheet, iconFormat, glowFormat, promptArt_->edgeDisc, promptArt_->ink);
  return true;
}

}  // namespace hv::game
