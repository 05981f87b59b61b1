// The Turkish letters drawn from Latin glyphs, and the glyph atlas.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/log.h"
#include "formats/text/ffnt.h"

namespace hv::ui {
namespace {

// The change that turns a Latin glyph into a Turkish letter. kBreve and kDot add ink above,
// kCedilla adds ink below, and kDotRemoved erases ink inside the unchanged box.
enum class Mark { kBreve, kDot, kDotRemoved, kCedilla };

// code is the letter to create and from is the letter whose glyph is copied, both as code points.
struct Synthesis {
  std::uint32_t code;
  std::uint32_t from;
  Mark mark;
};

constexpr std::array<Synthesis, 6> kTurkish = {{
    {0x011E, 'G', Mark::kBreve},
    {0x011F, 'g', Mark::kBreve},
    {0x0130, 'I', Mark::kDot},
    {0x0131, 'i', Mark::kDotRemoved},
    {0x015E, 'S', Mark::kCedilla},
    {0x015F, 's', Mark::kCedilla},
}};

// A row-major bitmap with one byte per pixel, 0 for blank and 1 for ink.
struct Canvas {
  int width;
  int height;
  std::vector<std::uint8_t> pixels;
  // Points outside the bitmap are dropped, so a mark drawn around the centre of a narrow glyph is
  // clipped instead of writing past the vector.
  void Set(int x, int y) {
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<std::size_t>(y) * width + x] = 1;
  }
};

// The glyph's values (as Coverage answers them) row by row, looking its
// bitmap up once rather than per pixel.
void FillGlyphValues(const BitmapFont& font, const BitmapGlyph& g, std::vector<std::uint8_t>& values) {
  const std::size_t w = g.width;
  const std::size_t h = g.height;
  values.assign(w * h, 0);
  const auto it = font.generated.find(g.code);
  if (it != font.generated.end()) {
    const std::vector<std::uint8_t>& bitmap = it->second;
    const std::size_t n = std::min(bitmap.size(), values.size());
    // In a non-unicode font any nonzero byte widens to 255, so an ink flag of 1 becomes full
    // coverage; in a unicode font the bytes are copied unchanged.
    for (std::size_t i = 0; i < n; ++i) values[i] = font.unicode ? bitmap[i] : (bitmap[i] != 0 ? 255 : 0);
    return;
  }
  if (font.unicode) return;
  // Each sheet byte carries eight one-bit layers, and the glyph's plane selects the bit that
  // belongs to it.
  const unsigned plane = g.plane & 7u;
  const std::uint8_t* sheet = font.sheet.data();
  const std::uint64_t sheetSize = font.sheet.size();
  for (std::size_t y = 0; y < h; ++y) {
    // Computed in 64 bits so that large sheet coordinates cannot wrap. If a row of width 8 starts
    // 3 bytes before the sheet's end, 3 pixels are read and 5 stay blank.
    const std::uint64_t row = (std::uint64_t{g.sheetY} + y) * font.sheetWidth + g.sheetX;
    // Pixels past the sheet's end stay 0.
    const std::size_t inside = row >= sheetSize ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(w, sheetSize - row));
    std::uint8_t* out = values.data() + y * w;
    // Subtracting the bit from unsigned zero gives 0 or all ones, which the cast narrows to 0 or
    // 255.
    for (std::size_t x = 0; x < inside; ++x) out[x] = static_cast<std::uint8_t>(0u - ((sheet[row + x] >> plane) & 1u));
  }
}

}  // namespace

// Builds each missing letter by copying its source glyph's pixels to a canvas, applying the mark,
// and storing the bitmap in generated and the metrics in glyphs. A letter the font already has is
// left alone, and a letter without a source glyph is skipped.
void BitmapFont::SynthesizeGlyphs() {
  for (const Synthesis& row : kTurkish) {
    if (FindGlyph(row.code)) continue;
    const BitmapGlyph* source = FindGlyph(row.from);
    if (!source) continue;
    // Copied by value because source points into the glyph table, which the insert at the end of
    // this pass may move. source must not be used after that insert.
    BitmapGlyph glyph = *source;
    glyph.code = row.code;
    const int w = source->width;
    const int h = source->height;
    const int c = w / 2;
    // Marks above need five new rows at the top, so the letter moves down by five; a cedilla needs
    // four rows at the bottom and no move. A letter 10 rows high becomes 15 or 14 rows high.
    const int shift = (row.mark == Mark::kBreve || row.mark == Mark::kDot) ? 5 : 0;
    const int extra = row.mark == Mark::kCedilla ? 4 : shift;
    Canvas canvas{w, h + extra, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * (h + extra), 0)};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (GlyphPixel(*source, x, y)) canvas.Set(x, y + shift);
      }
    }
    switch (row.mark) {
      case Mark::kDot:
        canvas.Set(c, 1), canvas.Set(c + 1, 1), canvas.Set(c, 2), canvas.Set(c + 1, 2);
        break;
      case Mark::kBreve:
        // The breve is a cup: its ends lie in rows 1 and 2, its middle in rows 2 and 3. Rows 0 and
        // 4 stay blank, which keeps the mark apart from the letter. With w = 8 the centre is 4 and
        // the cup spans columns 1 to 7.
        if (w >= 6) canvas.Set(c - 3, 1), canvas.Set(c - 3, 2);
        if (w >= 4) canvas.Set(c - 2, 1), canvas.Set(c - 2, 2);
        if (w >= 2) canvas.Set(c - 1, 2), canvas.Set(c - 1, 3);
        canvas.Set(c, 2), canvas.Set(c, 3), canvas.Set(c + 1, 2), canvas.Set(c + 1, 3);
        canvas.Set(c + 2, 1), canvas.Set(c + 2, 2), canvas.Set(c + 3, 1), canvas.Set(c + 3, 2);
        break;
      case Mark::kCedilla:
        // The hook hangs directly from the letter's last row, filling the four added rows h to h +
        // 3.
        canvas.Set(c, h);
        if (w >= 2) canvas.Set(c - 1, h + 1);
        canvas.Set(c, h + 2), canvas.Set(c + 1, h + 2);
        if (w >= 2) canvas.Set(c - 1, h + 3);
        canvas.Set(c, h + 3);
        break;
      case Mark::kDotRemoved: {
        // An ink-less row between ink above and ink below separates the dot
        // from the stem: everything above the last such row goes. Blank rows
        // after the last ink (a loose box) separate nothing.
        std::vector<bool> ink(static_cast<std::size_t>(h), false);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w && !ink[y]; ++x) ink[y] = canvas.pixels[static_cast<std::size_t>(y) * w + x] != 0;
        }
        // base() of the reverse match is one past the last inked row, hence the minus 1. A glyph
        // without ink gives -1, so the loop below does not run and nothing is erased.
        const int lastInk = static_cast<int>(std::find(ink.rbegin(), ink.rend(), true).base() - ink.begin()) - 1;
        bool seenInk = false;
        int cut = 0;
        for (int y = 0; y < lastInk; ++y) {
          if (ink[y]) seenInk = true;
          else if (seenInk) cut = y;
        }
        // With ink in rows 1-2 and 4-9 and blanks elsewhere, lastInk is 9 and cut is 3, so rows 0
        // to 2 are cleared. Without a separating row cut stays 0 and the glyph is kept whole.
        std::fill(canvas.pixels.begin(), canvas.pixels.begin() + static_cast<std::ptrdiff_t>(cut) * w, 0);
        break;
      }
    }
    glyph.height = static_cast<std::uint16_t>(canvas.height);
    // The letter sits shift rows lower inside its taller bitmap, so the bearing falls by the same
    // amount: 12 becomes 7. For a cedilla or a removed dot it is unchanged.
    glyph.bearingY = static_cast<std::int16_t>(glyph.bearingY - shift);
    generated[row.code] = std::move(canvas.pixels);
    // Keep the table sorted after every letter: the next row's lookups
    // search it.
    const auto at = std::upper_bound(glyphs.begin(), glyphs.end(), glyph.code,
                                     [](std::uint32_t code, const BitmapGlyph& g) { return code < g.code; });
    glyphs.insert(at, glyph);
  }
}

// Works in three passes: place all cells, paint the glyphs into the base level, then halve that
// level repeatedly. The failure returns all come before the first write to a glyph or to levels,
// so a refused build changes neither. On success the images are appended to levels.
bool BitmapFont::BuildAtlas(std::vector<AtlasImage>& levels, int mipCount, bool smooth) {
  const int levelCount = std::max(1, mipCount);
  if (levelCount > kMaxAtlasLevels) {
    LogWarn("ffnt: an atlas of {} levels cannot hold glyph cells; at most {}", levelCount, kMaxAtlasLevels);
    return false;
  }
  // One texel of the smallest level covers unit x unit base pixels. Cells start at multiples of
  // unit and are multiples of it in size, so halving does not mix two glyphs in one texel.
  const std::uint32_t unit = 1u << (levelCount - 1);
  const std::uint32_t margin = std::max<std::uint32_t>(2, unit);
  // Adds the margin on both sides and rounds up to a multiple of unit. With 4 levels, unit and
  // margin are 8, so a side of 13 needs 29 and gets 32.
  const auto cellSide = [&](std::uint32_t side) { return (side + unit + 2 * margin - 1) / unit * unit; };

  // Place the cells: left to right, a new row below the tallest cell of the
  // row when the next cell would end past the atlas width.
  std::vector<std::uint32_t> cellX(glyphs.size()), cellY(glyphs.size());
  std::uint64_t x = 0, y = 0, rowHeight = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const std::uint32_t w = cellSide(glyphs[i].width);
    const std::uint32_t h = cellSide(glyphs[i].height);
    // Such a cell would not fit even in an empty row, and the wrap below would still place it
    // there, past the right edge.
    if (w > kAtlasWidth) {
      LogWarn("ffnt: glyph U+{:04X} of width {} does not fit an atlas of {} levels", glyphs[i].code, glyphs[i].width,
              levelCount);
      return false;
    }
    if (x + w > kAtlasWidth) {
      y += rowHeight;
      x = 0;
      rowHeight = 0;
    }
    cellX[i] = static_cast<std::uint32_t>(x);
    // The limit keeps the 32-bit cast from truncating; a layout that reaches beyond it is refused
    // by the height check below.
    cellY[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(y, kMaxAtlasHeight));
    x += w;
    rowHeight = std::max<std::uint64_t>(rowHeight, h);
  }
  const std::uint64_t used = y + rowHeight;
  // The height is a power of two no smaller than unit, so it halves evenly down to the last level.
  // 300 used rows give 512; a font without glyphs gives unit.
  std::uint64_t height = unit;
  while (height < used) height *= 2;
  if (height > kMaxAtlasHeight) {
    LogWarn("ffnt: {} glyphs need an atlas of {} rows, more than {}", glyphs.size(), used, kMaxAtlasHeight);
    return false;
  }

  AtlasImage base{kAtlasWidth, static_cast<std::uint32_t>(height),
                  std::vector<std::uint8_t>(std::size_t{kAtlasWidth} * height, 0)};
  std::vector<std::uint8_t> values;
  std::vector<std::uint8_t> padded;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    BitmapGlyph& g = glyphs[i];
    g.atlasX = static_cast<std::uint16_t>(cellX[i] + margin);
    g.atlasY = static_cast<std::uint16_t>(cellY[i] + margin);
    const int w = g.width;
    const int h = g.height;
    // An empty glyph, such as a space may be, keeps its atlas position but has no pixels to paint.
    if (w == 0 || h == 0) continue;
    FillGlyphValues(*this, g, values);
    if (!smooth) {
      for (int gy = 0; gy < h; ++gy) {
        std::memcpy(base.pixels.data() + (std::size_t{g.atlasY} + gy) * kAtlasWidth + g.atlasX,
                    values.data() + static_cast<std::size_t>(gy) * w, static_cast<std::size_t>(w));
      }
      continue;
    }
    // The values inside a zero border of one pixel, so that the blur reads
    // neighbours outside the glyph as 0 without a test per read.
    const std::size_t pw = static_cast<std::size_t>(w) + 2;
    padded.assign(pw * (static_cast<std::size_t>(h) + 2), 0);
    for (int gy = 0; gy < h; ++gy) {
      std::memcpy(padded.data() + (gy + 1) * pw + 1, values.data() + static_cast<std::size_t>(gy) * w,
                  static_cast<std::size_t>(w));
    }
    for (int gy = 0; gy < h; ++gy) {
      // Padded rows and columns are one ahead of the glyph's, so above starts at padded row gy and
      // row[gx + 1] is the pixel being blurred. Only the glyph's own box is written, leaving the
      // margin zero.
      const std::uint8_t* above = padded.data() + static_cast<std::size_t>(gy) * pw;
      const std::uint8_t* row = above + pw;
      const std::uint8_t* below = row + pw;
      std::uint8_t* out = base.pixels.data() + (std::size_t{g.atlasY} + gy) * kAtlasWidth + g.atlasX;
      for (int gx = 0; gx < w; ++gx) {
        // Weights 1/16 at the corners, 1/8 at the edges, 1/4 at the centre.
        const unsigned sum = above[gx] + above[gx + 2] + below[gx] + below[gx + 2] +
                             2u * (above[gx + 1] + row[gx] + row[gx + 2] + below[gx + 1]) + 4u * row[gx + 1];
        // The weights add up to 16, so solid ink stays 255 and the sum cannot overflow the byte. A
        // lone pixel of 255 becomes 63, with 31 beside it and 15 at its corners.
        out[gx] = static_cast<std::uint8_t>(sum / 16);
      }
    }
  }

  atlasWidth = kAtlasWidth;
  atlasHeight = static_cast<std::uint32_t>(height);
  levels.push_back(std::move(base));
  for (int level = 1; level < levelCount; ++level) {
    // Fetched anew for each level, because the push_back that ends the pass may reallocate the
    // vector and leave the reference dangling.
    const AtlasImage& prev = levels.back();
    AtlasImage next{std::max(1u, prev.width / 2), std::max(1u, prev.height / 2), {}};
    next.pixels.resize(std::size_t{next.width} * next.height);
    for (std::uint32_t ny = 0; ny < next.height; ++ny) {
      // The limit matters once a side has shrunk to 1: both samples then read the same row or
      // column.
      const std::uint32_t y0 = std::min(2 * ny, prev.height - 1);
      const std::uint32_t y1 = std::min(2 * ny + 1, prev.height - 1);
      for (std::uint32_t nx = 0; nx < next.width; ++nx) {
        const std::uint32_t x0 = std::min(2 * nx, prev.width - 1);
        const std::uint32_t x1 = std::min(2 * nx + 1, prev.width - 1);
        const unsigned sum = prev.pixels[std::size_t{y0} * prev.width + x0] + prev.pixels[std::size_t{y0} * prev.width + x1] +
                             prev.pixels[std::size_t{y1} * prev.width + x0] + prev.pixels[std::size_t{y1} * prev.width + x1];
        // Adding 2 rounds to nearest: 255, 255, 0 and 0 give 128.
        next.pixels[std::size_t{ny} * next.width + nx] = static_cast<std::uint8_t>((sum + 2) >> 2);
      }
    }
    levels.push_back(std::move(next));
  }
  return true;
}

}  // namespace hv::ui
