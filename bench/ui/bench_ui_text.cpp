// Text layout and emission speed beside references measured in the same run:
//  - LayoutText of a 200-character text wrapped to four lines against
//    decoding it, finding each glyph and summing the advances;
//  - LayoutTextToFit of a text that fits on the fourth try against one
//    LayoutText of it;
//  - AddText of 200 glyphs against building the same quads by hand and
//    appending them with AddTriangles.
// Read each pair as a ratio of their times.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/text/ffnt.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/text/text_layout.h"

namespace {

using hv::ui::BitmapFont;
using hv::ui::BitmapGlyph;
using hv::ui::TextLayout;
using hv::ui::TextStyle;

// Printable ASCII, each glyph 6 x 9 font pixels in its own atlas cell.
BitmapFont MakeFont() {
  // Filled in by hand, so these benchmarks need no font file.
  BitmapFont font;
  font.em = 10;
  font.padding = 1;
  for (std::uint32_t code = 0x20; code < 0x7F; ++code) {
    BitmapGlyph g;
    g.code = code;
    g.width = 6;
    g.height = 9;
    // Advances run from 5 to 8, so letters differ in width: 'a' is 97, 97 % 4 = 1, which gives 6.
    g.advance = static_cast<std::uint16_t>(5 + code % 4);
    g.bearingY = 1;
    // Cells of 12 x 12, 64 to a row: 'a' lands at x = 33 x 12 = 396, y = 12. A 6 x 9 glyph leaves
    // at least 3 pixels free before the next cell, so texture coordinates widened by half a pixel
    // do not reach a neighbour.
    g.atlasX = static_cast<std::uint16_t>((code % 64) * 12);
    g.atlasY = static_cast<std::uint16_t>((code / 64) * 12);
    font.glyphs.push_back(g);
  }
  font.atlasWidth = 1024;
  font.atlasHeight = 64;
  // The benchmarks here only append to a draw list and never record it, so no texture has to exist
  // behind this number.
  font.atlasTexture = 9;
  return font;
}

// 200 characters of words of 3 to 9 letters.
std::string MakeText() {
  std::string text;
  // Both loops test the size, so the text ends at exactly 200 bytes. The words and spaces reach
  // 199 after the 29th word, and the last pass adds only a space.
  for (int i = 0; text.size() < 200; ++i) {
    if (!text.empty()) text += ' ';
    for (int k = 0; k < 3 + i % 7 && text.size() < 200; ++k) text += static_cast<char>('a' + (i * 7 + k) % 26);
  }
  return text;
}

TextStyle Style(const BitmapFont& font) {
  TextStyle style;
  // The style holds a pointer, so the font must outlive it and stay where it is.
  style.font = &font;
  style.sizeX = style.sizeY = 20.0f;
  style.letterSpacing = 0.5f;
  return style;
}

constexpr float kWrap = 400.0f;

void BM_LayoutTextWrapped(benchmark::State& state) {
  const BitmapFont font = MakeFont();
  const std::string text = MakeText();
  const TextStyle style = Style(font);
  for (auto _ : state) {
    const TextLayout layout = hv::ui::LayoutText(text, style, kWrap);
    // Four lines or more pass; only fewer stop the run.
    if (layout.lines.size() < 4) {
      state.SkipWithError("the text did not wrap to four lines");
      return;
    }
    benchmark::DoNotOptimize(layout.width);
  }
}
BENCHMARK(BM_LayoutTextWrapped);

void BM_LayoutTextReference(benchmark::State& state) {
  const BitmapFont font = MakeFont();
  const std::string text = MakeText();
  const TextStyle style = Style(font);
  for (auto _ : state) {
    float pen = 0.0f;
    std::size_t found = 0;
    for (const std::uint32_t code : hv::ui::DecodeUtf8(text)) {
      const BitmapGlyph* g = font.FindGlyphOrFallback(code);
      found += g != nullptr;
      // A missing glyph would add just the letter spacing; the count below then stops the run.
      pen += (g ? style.sizeX * font.Advance(*g) : 0.0f) + style.letterSpacing;
    }
    // Comparing glyphs with bytes works because the text is ASCII, one byte per code point.
    if (found != text.size()) {
      state.SkipWithError("a glyph was not found");
      return;
    }
    benchmark::DoNotOptimize(pen);
  }
}
BENCHMARK(BM_LayoutTextReference);

// The box height that the text's layout at 0.95^3 of the style fills.
struct FitCase {
  BitmapFont font = MakeFont();
  std::string text = MakeText();
  // Points at the font member above, which must be declared first. A copied FitCase would still
  // point at the original's font.
  TextStyle style = Style(font);
  float height = 0.0f;
  float fourthLineHeight = 0.0f;
  FitCase() {
    TextStyle shrunk = style;
    // Shrinks step by step, 20 to 19 to 18.05 to about 17.15, instead of multiplying once by
    // 0.857375: the rounding could then differ in the last bit, and the benchmark compares line
    // heights exactly.
    for (int i = 0; i < 3; ++i) {
      shrunk.sizeX *= 0.95f;
      shrunk.sizeY *= 0.95f;
      shrunk.letterSpacing *= 0.95f;
    }
    const TextLayout layout = hv::ui::LayoutText(text, shrunk, kWrap);
    // The slack has to stay smaller than the height gained between the third and fourth sizes, or
    // the third try would already fit.
    height = layout.height + 1.0f;  // the glyphs reach 1 font pixel lower
    fourthLineHeight = layout.lineHeight;
  }
};

void BM_LayoutTextToFitFourthTry(benchmark::State& state) {
  const FitCase fit;
  for (auto _ : state) {
    const TextLayout layout = hv::ui::LayoutTextToFit(fit.text, fit.style, {0, 0}, {kWrap, fit.height}, false);
    // The line height follows the text size, so it shows at which try the fitting stopped.
    if (layout.lineHeight != fit.fourthLineHeight) {
      state.SkipWithError("the text did not fit on the fourth try");
      return;
    }
    benchmark::DoNotOptimize(layout.width);
  }
}
BENCHMARK(BM_LayoutTextToFitFourthTry);

void BM_LayoutTextOnce(benchmark::State& state) {
  const FitCase fit;
  for (auto _ : state) {
    // Uses the unshrunk style, which makes this the cost of the first try alone.
    const TextLayout layout = hv::ui::LayoutText(fit.text, fit.style, kWrap);
    if (layout.lines.empty()) {
      state.SkipWithError("no lines");
      return;
    }
    benchmark::DoNotOptimize(layout.width);
  }
}
BENCHMARK(BM_LayoutTextOnce);

// A layout ready to emit, shared by the two AddText benchmarks. Its placed glyphs are reached
// through pointers, so the font is kept beside the layout for as long as that is used.
struct EmitCase {
  BitmapFont font = MakeFont();
  TextLayout layout;
  hv::ui::UiCanvas canvas = hv::game::FitUiCanvas(1920, 1080);
  std::size_t glyphs = 0;
  EmitCase() {
    // 200 letters without spaces: every character is a drawn glyph.
    std::string text;
    for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
    layout = hv::ui::LayoutText(text, Style(font), 300.0f);
    // Summed over the lines, so the count does not depend on where the text wraps.
    for (const auto& line : layout.lines) glyphs += line.glyphs.size();
  }
};

void BM_AddText200(benchmark::State& state) {
  EmitCase c;
  hv::ui::UiDrawList list;
  for (auto _ : state) {
    // Starts the list afresh; otherwise the vertices would pile up past 200 x 6 = 1200 and the
    // check would fail on the second pass.
    list.BeginFrame({1920, 1080});
    list.AddText(c.canvas, c.font, c.layout, {1.0f, 1.0f, 1.0f, 1.0f}, 0, hv::ui::kUiEffectText);
    if (c.glyphs != 200 || list.Vertices().size() != c.glyphs * 6) {
      state.SkipWithError("not every glyph was emitted");
      return;
    }
  }
}
BENCHMARK(BM_AddText200);

void BM_AddTextByHand200(benchmark::State& state) {
  EmitCase c;
  hv::ui::UiDrawList list;
  std::vector<hv::ui::UiVertex> vertices;
  const float aw = static_cast<float>(c.font.atlasWidth);
  const float ah = static_cast<float>(c.font.atlasHeight);
  for (auto _ : state) {
    list.BeginFrame({1920, 1080});
    // Keeps the capacity, so after the first pass building the quads allocates nothing.
    vertices.clear();
    for (const auto& line : c.layout.lines) {
      for (const auto& p : line.glyphs) {
        const glm::vec2 p0 = c.canvas.offset + c.canvas.scale * glm::vec2(p.x, p.y);
        const glm::vec2 p1 = c.canvas.offset + c.canvas.scale * glm::vec2(p.x + p.w, p.y + p.h);
        // Half a pixel wider than the glyph on every side: 'a' at (396, 12) spans 395.5 to 402.5
        // across and 11.5 to 21.5 down, before dividing by the atlas size.
        const glm::vec2 t0((p.glyph->atlasX - 0.5f) / aw, (p.glyph->atlasY - 0.5f) / ah);
        const glm::vec2 t1((p.glyph->atlasX + p.glyph->width + 0.5f) / aw,
                           (p.glyph->atlasY + p.glyph->height + 0.5f) / ah);
        const glm::vec4 colour(1.0f);
        // Two triangles that share the diagonal from p0 to p1 and wind the same way, six vertices
        // per glyph.
        vertices.push_back({{p0.x, p0.y}, {t0.x, t0.y}, colour});
        vertices.push_back({{p1.x, p0.y}, {t1.x, t0.y}, colour});
        vertices.push_back({{p1.x, p1.y}, {t1.x, t1.y}, colour});
        vertices.push_back({{p0.x, p0.y}, {t0.x, t0.y}, colour});
        vertices.push_back({{p1.x, p1.y}, {t1.x, t1.y}, colour});
        vertices.push_back({{p0.x, p1.y}, {t0.x, t1.y}, colour});
      }
    }
    // The whole text goes in with one call, so the per-call cost is paid once per frame.
    list.AddTriangles(vertices, hv::ui::UiDrawState(c.font.atlasTexture), hv::ui::kUiEffectText, 0);
    if (list.Vertices().size() != c.glyphs * 6) {
      state.SkipWithError("not every glyph was emitted");
      return;
    }
  }
}
BENCHMARK(BM_AddTextByHand200);

}  // namespace
