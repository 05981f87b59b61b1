// Unicode font loading speed beside a reference measured in the same run:
// LoadUnicode of a right-to-left face (every glyph of Noto Naskh Arabic) and
// of Noto Sans SC with a 500-character Chinese text, each against loading,
// rendering and copying the same glyph indices with FreeType alone. Read each
// pair as a ratio of their times.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/env.h"
#include "ui/unicode/unicode_font.h"

namespace {

struct Case {
  const char* face;
  const char* file;
  std::string text;
  bool rightToLeft;
};

std::string ChineseText() {
  std::string text;
  for (std::uint32_t k = 0; k < 500; ++k) {
    const std::uint32_t c = 0x4E00 + k * 37;
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

Case MakeCase(int which) {
  if (which == 0) return {"Noto Naskh Arabic", "NotoNaskhArabic.ttf", "\xD8\xA8", true};
  return {"Noto Sans SC", "NotoSansSC.ttf", ChineseText(), false};
}

// Whether every bundled font file is in the fonts folder beside the
// benchmark (LoadUnicode needs them all); when not, the benchmark ends with
// how to get them instead of a bare load failure.
bool FontsPresent(benchmark::State& state) {
  std::string missing;
  for (const std::string_view name : hv::ui::kUnicodeFontFiles) {
    const std::filesystem::path path = hv::ProgramFolder() / "fonts" / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) missing += (missing.empty() ? "" : ", ") + path.string();
  }
  if (missing.empty()) return true;
  const std::string message = "font files missing: " + missing +
                              "; run scripts/install-deps.sh (it installs the font packages), then build the "
                              "hv_fonts target, which copies them into the fonts folder";
  state.SkipWithError(message.c_str());
  return false;
}

void BM_LoadUnicode(benchmark::State& state) {
  const Case c = MakeCase(static_cast<int>(state.range(0)));
  if (!FontsPresent(state)) return;
  for (auto _ : state) {
    hv::ui::BitmapFont font;
    std::string error;
    if (!font.LoadUnicode(c.face, c.text, c.rightToLeft, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(font.glyphs.data());
  }
}
BENCHMARK(BM_LoadUnicode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FreeTypeReference(benchmark::State& state) {
  const Case c = MakeCase(static_cast<int>(state.range(0)));
  if (!FontsPresent(state)) return;
  // The glyph indices LoadUnicode renders, taken from one load.
  hv::ui::BitmapFont loaded;
  if (!loaded.LoadUnicode(c.face, c.text, c.rightToLeft)) {
    state.SkipWithError("the font did not load");
    return;
  }
  std::vector<std::uint32_t> indices;
  for (const hv::ui::BitmapGlyph& g : loaded.glyphs) {
    if (g.code >= 0x100000) indices.push_back(g.code - 0x100000);
  }
  const std::string path = (hv::ProgramFolder() / "fonts" / c.file).string();
  std::vector<std::vector<std::uint8_t>> bitmaps(indices.size());
  for (auto _ : state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path.c_str(), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, 48) != 0) {
      state.SkipWithError("FreeType could not open the face");
      return;
    }
    std::size_t rendered = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
      if (FT_Load_Glyph(face, indices[i], FT_LOAD_DEFAULT) != 0 ||
          FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        continue;
      }
      const FT_Bitmap& b = face->glyph->bitmap;
      bitmaps[i].resize(std::size_t{b.width} * b.rows);
      for (unsigned y = 0; y < b.rows; ++y) {
        std::memcpy(bitmaps[i].data() + std::size_t{y} * b.width, b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch,
                    b.width);
      }
      ++rendered;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (rendered != indices.size()) {
      state.SkipWithError("a glyph did not render");
      return;
    }
  }
}
BENCHMARK(BM_FreeTypeReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
