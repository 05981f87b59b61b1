// Shaped-line speed beside a reference measured in the same run: LayoutText
// of a 120-code-point paragraph in Noto Sans wrapped to two lines (shaped
// whole, once per probe of the search for the break, once more for the
// first line; the rest is shaped whole and fits) against one
// BitmapFont::Shape of the whole paragraph as a single line. For one break
// the ratio of their times should stay below log2(120) + 2, about 8.9, the
// cost of halving the prefix lengths; the search's guesses from the widths
// measured find the break in two or three probes, for about 4. The
// same paragraph wrapped to four lines (three breaks, each searched over
// the rest of the line) is timed too, for scale.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/text/text_layout.h"
#include "ui/unicode/unicode_font.h"

namespace {

using hv::ui::BitmapFont;
using hv::ui::TextLayout;
using hv::ui::TextStyle;

// 120 code points of words of 3 to 9 letters.
std::string MakeText() {
  std::string text;
  for (int i = 0; text.size() < 120; ++i) {
    if (!text.empty()) text += ' ';
    for (int k = 0; k < 3 + i % 7 && text.size() < 120; ++k) text += static_cast<char>('a' + (i * 7 + k) % 26);
  }
  return text;
}

struct Paragraph {
  BitmapFont font;
  std::string text = MakeText();
  std::vector<std::uint32_t> codes = hv::ui::DecodeUtf8(text);
  TextStyle style;
  float width = 0.0f;  // of the whole line in layout units
  std::size_t glyphs = 0;  // of the whole line shaped once
  bool ok = false;

  Paragraph() {
    if (!font.LoadUnicode("Noto Sans", text, false)) return;
    style.font = &font;
    style.sizeX = style.sizeY = 20.0f;
    const std::vector<hv::ui::ShapedGlyph> shaped = font.Shape(codes, 0.0f, {});
    if (shaped.empty()) return;
    glyphs = shaped.size();
    width = (shaped.back().penX + shaped.back().advance) * style.sizeX / 48.0f;
    ok = codes.size() == 120;
  }
};

// Argument: the number of lines the paragraph wraps to.
void BM_WrapShapedParagraph(benchmark::State& state) {
  const Paragraph p;
  if (!p.ok) {
    state.SkipWithError("Noto Sans could not be loaded from the fonts folder");
    return;
  }
  const auto lines = static_cast<std::size_t>(state.range(0));
  // A little more than the share of the width each line takes: breaks after
  // spaces leave lines short.
  const float wrap = p.width * 1.2f / static_cast<float>(lines);
  for (auto _ : state) {
    const TextLayout layout = hv::ui::LayoutText(p.text, p.style, wrap);
    if (layout.lines.size() != lines) {
      state.SkipWithError("the paragraph wrapped to another number of lines");
      return;
    }
    benchmark::DoNotOptimize(layout.width);
  }
}
BENCHMARK(BM_WrapShapedParagraph)->Arg(2)->Arg(4);

void BM_ShapeWholeLineReference(benchmark::State& state) {
  const Paragraph p;
  if (!p.ok) {
    state.SkipWithError("Noto Sans could not be loaded from the fonts folder");
    return;
  }
  for (auto _ : state) {
    const std::vector<hv::ui::ShapedGlyph> shaped = p.font.Shape(p.codes, 0.0f, {});
    if (shaped.size() != p.glyphs) {
      state.SkipWithError("shaping gave another glyph count");
      return;
    }
    benchmark::DoNotOptimize(shaped.data());
  }
}
BENCHMARK(BM_ShapeWholeLineReference);

}  // namespace
