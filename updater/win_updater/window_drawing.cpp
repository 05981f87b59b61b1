/*
 * Paints the updater's client area into an RGB buffer in memory, from the controls record and
 * already opened fonts. DrawUpdaterWindow scales each layout rectangle, mirrors it for
 * right-to-left, and then paints background, status, bar and button in that order, later parts
 * covering earlier ones. Pixels are written through Canvas, which clips to the picture, so a text
 * or glyph that runs past the edge is cut off. Text is decoded to code points, matched to a face,
 * shaped, and blended glyph by glyph.
 */
#include "updater/win_updater/window_drawing.h"

#include <algorithm>
#include <array>

namespace hv::setup::win_updater {
namespace {

struct Colour {
  std::uint8_t r, g, b;
};

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kText{0, 0, 0};
constexpr Colour kGreyText{128, 128, 128};
constexpr Colour kBarTrack{230, 230, 230};
constexpr Colour kBarFill{6, 176, 37};
constexpr Colour kFrame{173, 173, 173};
constexpr Colour kButton{225, 225, 225};

// Code points of UTF-8 text; an ill-formed byte gives U+FFFD.
std::vector<std::uint32_t> CodePoints(std::string_view text) {
  std::vector<std::uint32_t> codes;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    // The high bits of the lead byte give the sequence length; 0 marks a byte that cannot start
    // one. For 0xC3 0xA9, 0xC3 >> 5 is 6, so the length is 2.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // The length test keeps a sequence cut off by the end of the text from being read past it.
    // Stepping one byte lets the bytes that follow be judged on their own.
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
      codes.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask drops the length bits of the lead byte. For 0xC3 0xA9 it is 0x7F >> 2 = 0x1F,
    // leaving 3, and the next byte adds 0x29: (3 << 6) | 0x29 = 0xE9.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
    codes.push_back(code);
    i += static_cast<std::size_t>(length);
  }
  return codes;
}

class Canvas {
 public:
  explicit Canvas(WindowPicture& picture) : picture_(picture) {}

  void Fill(const Rect& rect, Colour colour) {
    // The loop bounds are clamped to the picture, and a zero or negative width or height paints
    // nothing.
    for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.height, picture_.height); ++y) {
      for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, picture_.width); ++x) Blend(x, y, colour, 64);
    }
  }

  // The four one-pixel strips lie inside `rect` and overlap at the corners, which does not show
  // because Fill paints at full level.
  void Frame(const Rect& rect, Colour colour) {
    Fill({rect.x, rect.y, rect.width, 1}, colour);
    Fill({rect.x, rect.y + rect.height - 1, rect.width, 1}, colour);
    Fill({rect.x, rect.y, 1, rect.height}, colour);
    Fill({rect.x + rect.width - 1, rect.y, 1, rect.height}, colour);
  }

  // Blends `colour` over the pixel at `level` of 64.
  void Blend(int x, int y, Colour colour, int level) {
    if (x < 0 || y < 0 || x >= picture_.width || y >= picture_.height || level <= 0) return;
    level = std::min(level, 64);
    std::uint8_t* p = &picture_.rgb[(static_cast<std::size_t>(y) * picture_.width + x) * 3];
    const std::array<std::uint8_t, 3> c = {colour.r, colour.g, colour.b};
    // Level 64 replaces the pixel and lower levels mix: black at level 32 over white gives (255 *
    // 32 + 0 * 32) / 64 = 127.
    for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((p[k] * (64 - level) + c[k] * level) / 64);
  }

 private:
  WindowPicture& picture_;
};

// Glyph index 0 counts as a missing glyph, and spaces are not looked up. The pointer returned is
// owned by `fonts`; it is null when no face was opened.
const FontFace* FaceFor(const WindowFonts& fonts, const std::vector<std::uint32_t>& codes) {
  for (const auto& face : fonts.faces) {
    const bool all = std::all_of(codes.begin(), codes.end(), [&](std::uint32_t code) {
      return code == ' ' || face->GlyphIndex(code) != 0;
    });
    if (all) return face.get();
  }
  return fonts.faces.empty() ? nullptr : fonts.faces.front().get();
}

// Draws one line inside `rect`, vertically centred: from the left edge, or
// from the right edge for right-to-left text, or centred.
enum class Align { Start, Centre };

void DrawText(Canvas& canvas, const WindowFonts& fonts, std::string_view text, const Rect& rect, bool rightToLeft,
              Align align, Colour colour) {
  const std::vector<std::uint32_t> codes = CodePoints(text);
  const FontFace* face = FaceFor(fonts, codes);
  if (face == nullptr || codes.empty()) return;
  const auto runs = face->ShapeLine(codes, rightToLeft);
  if (!runs) return;
  // The whole line is measured first, since centred and right-aligned text need its width before
  // the first glyph is placed.
  float width = 0.0f;
  for (const auto& run : *runs) {
    for (const auto& glyph : run.glyphs) width += glyph.advance;
  }
  float pen = static_cast<float>(rect.x);
  if (align == Align::Centre) {
    pen += (static_cast<float>(rect.width) - width) / 2.0f;
  } else if (rightToLeft) {
    pen += static_cast<float>(rect.width) - width;
  }
  // Centres the face's height in the rectangle and goes down by the ascent. With a rectangle 24
  // high, a height of 20 and an ascent of 15, the baseline lies 2 + 15 = 17 pixels below its top.
  const int baseline = rect.y + (rect.height - face->Height()) / 2 + face->Ascent();
  for (const auto& run : *runs) {
    for (const auto& glyph : run.glyphs) {
      if (const auto bitmap = face->GreyBitmap(glyph.glyph)) {
        // Bitmap rows are padded to a multiple of 4 bytes: a glyph 5 pixels wide has a stride of
        // 8.
        const int stride = (bitmap->metrics.blackBoxX + 3) & ~3;
        const int left = static_cast<int>(pen + glyph.xOffset) + bitmap->metrics.originX;
        // Picture rows grow downwards, so a positive yOffset or originY is subtracted to move the
        // glyph up.
        const int top = baseline - static_cast<int>(glyph.yOffset) - bitmap->metrics.originY;
        for (int y = 0; y < bitmap->metrics.blackBoxY; ++y) {
          for (int x = 0; x < bitmap->metrics.blackBoxX; ++x) {
            canvas.Blend(left + x, top + y, colour, bitmap->levels[static_cast<std::size_t>(y) * stride + x]);
          }
        }
      }
      // The pen advances even for a glyph without a bitmap, so that such a glyph still takes up
      // its room.
      pen += glyph.advance;
    }
  }
}

}  // namespace

int ScaledUnits(int units, double scale) { return static_cast<int>(units * scale); }

// Each member is truncated on its own, so edges can be a pixel short. At scale 1.25 the bar has y
// 62 and height 18 and ends at 80, while its layout bottom of 65 would scale to 81.
Rect Scaled(const Rect& rect, double scale) {
  return {ScaledUnits(rect.x, scale), ScaledUnits(rect.y, scale), ScaledUnits(rect.width, scale),
          ScaledUnits(rect.height, scale)};
}

// Keeps the distance to the opposite edge: the Cancel button at x 340, 100 wide, in a window of
// 460 moves to 460 - 340 - 100 = 20.
Rect Mirrored(const Rect& rect, int width) { return {width - rect.x - rect.width, rect.y, rect.width, rect.height}; }

WindowFonts OpenWindowFonts(const std::filesystem::path& fontsFolder, double scale) {
  struct Wanted {
    const char* file;
    const char* family;
  };
  // The order matters: FaceFor takes the first face that covers a text, and falls back to the
  // first one opened.
  static constexpr Wanted kWanted[] = {
      {"NotoSans.ttf", "Noto Sans"}, {"NotoSansSC.ttf", "Noto Sans SC"}, {"NotoNaskhArabic.ttf", "Noto Naskh Arabic"}};
  WindowFonts fonts;
  for (const auto& wanted : kWanted) {
    AddPrivateFontFile(fontsFolder / wanted.file);  // false when missing or already registered
    auto face = FontFace::Create(wanted.family, std::max(ScaledUnits(15, scale), 1));
    // A face that reports another family than the one asked for is left out, so it is not taken
    // for the wanted font.
    if (face != nullptr && face->FamilyName() == FontFamilyAlias(wanted.family)) fonts.faces.push_back(std::move(face));
  }
  return fonts;
}

WindowPicture DrawUpdaterWindow(const UpdaterControls& controls, std::string_view cancelText, bool rightToLeft,
                                const WindowFonts& fonts, std::uint32_t marqueeTick, double scale) {
  WindowPicture picture;
  picture.width = ScaledUnits(kWindowWidth, scale);
  picture.height = ScaledUnits(kWindowHeight, scale);
  picture.rgb.assign(static_cast<std::size_t>(picture.width) * picture.height * 3, 255);
  Canvas canvas(picture);
  const int width = picture.width;
  const auto place = [rightToLeft, scale, width](const Rect& rect) {
    const Rect scaled = Scaled(rect, scale);
    return rightToLeft ? Mirrored(scaled, width) : scaled;
  };

  canvas.Fill({0, 0, picture.width, picture.height}, kWhite);
  DrawText(canvas, fonts, controls.status, place(kStatusRect), rightToLeft, Align::Start, kText);

  // The bar fills from its start side: the left, or the right when mirrored.
  const Rect bar = place(kBarRect);
  canvas.Fill(bar, kBarTrack);
  canvas.Frame(bar, kFrame);
  // The frame takes one pixel on each side, so at scale 1 a bar of 420 leaves 418 to fill.
  const int inner = bar.width - 2;
  Rect fill{bar.x + 1, bar.y + 1, 0, bar.height - 2};
  if (controls.bar == BarMode::Determinate) {
    const int span = std::max(controls.rangeHigh - controls.rangeLow, 1);
    // The product is formed in long long so that a large position cannot overflow int, and `span`
    // is at least 1 so an empty range does not divide by zero. Position 50 of 0 to 100 fills 418 *
    // 50 / 100 = 209 pixels.
    fill.width = static_cast<int>(static_cast<long long>(inner) * (controls.position - controls.rangeLow) / span);
    if (rightToLeft) fill.x = bar.x + 1 + inner - fill.width;
  } else {
    // A block a quarter of the bar wide walks across it, one pixel per step.
    const int block = inner / 4;
    // The block starts fully hidden before the bar and leaves at its far end. At scale 1, `inner`
    // is 418 and `block` 104, so a cycle has 522 steps: tick 0 gives offset -104, tick 104 gives 0
    // and tick 521 gives 417.
    const int offset = static_cast<int>(marqueeTick % static_cast<std::uint32_t>(inner + block)) - block;
    fill.x = rightToLeft ? bar.x + 1 + inner - offset - block : bar.x + 1 + offset;
    fill.width = block;
    // Cuts the block to the inside of the frame; without this it would paint over the frame and
    // the background beside the bar.
    const int lo = std::max(fill.x, bar.x + 1);
    const int hi = std::min(fill.x + fill.width, bar.x + 1 + inner);
    fill.x = lo;
    fill.width = std::max(hi - lo, 0);
  }
  canvas.Fill(fill, kBarFill);

  const Rect button = place(kCancelRect);
  canvas.Fill(button, kButton);
  canvas.Frame(button, kFrame);
  DrawText(canvas, fonts, cancelText, button, rightToLeft, Align::Centre,
           controls.cancelEnabled ? kText : kGreyText);
  return picture;
}

}  // namespace hv::setup::win_updater
