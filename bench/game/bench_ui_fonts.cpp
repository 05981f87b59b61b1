// A cold UI font beside a reference measured in the same run: Font of id 1
// for Simplified Chinese (Noto Sans SC over the port's Chinese texts) and for
// Arabic (every glyph of Noto Naskh Arabic) on fresh UI assets, each against
// FreeType alone loading, rendering and copying the same glyph indices at
// 48 pixels. Read each pair as a ratio of their times.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "game/ui_assets/ui_assets.h"
#include "platform/env.h"
#include "render/textures/texture_manager.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/synthetic_fonts.h"
#include "vfs/vfs.h"

namespace {

struct Case {
  int language;
  const char* file;
};

Case MakeCase(int which) { return which == 0 ? Case{8, "NotoSansSC.ttf"} : Case{9, "NotoNaskhArabic.ttf"}; }

// The fonts' files in memory and a texture manager on the fake device.
struct World {
  hv::test::FakeDevice device;
  hv::TextureManager textures;
  std::shared_ptr<hv::test::MemoryOverrides> overrides = std::make_shared<hv::test::MemoryOverrides>();
  hv::Vfs vfs;
  bool ok = false;

  World() {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ok = textures.Init(&device);
    vfs.SetOverrides(overrides);
    for (auto& [path, bytes] : hv::test::ui::SyntheticFontFiles()) overrides->Put(path, std::move(bytes));
  }
};

void BM_ColdFont(benchmark::State& state) {
  const Case c = MakeCase(static_cast<int>(state.range(0)));
  World world;
  if (!world.ok) {
    state.SkipWithError("no texture manager");
    return;
  }
  for (auto _ : state) {
    // A texture manager of its own each time: a held texture name would
    // skip the upload.
    state.PauseTiming();
    world.textures.Release();
    if (!world.textures.Init(&world.device)) {
      state.SkipWithError("no texture manager");
      return;
    }
    auto assets = std::make_unique<hv::game::UiAssets>();
    assets->Init(&world.vfs, &world.textures);
    state.ResumeTiming();
    const hv::ui::BitmapFont* font = assets->Font(1, c.language);
    if (font == nullptr || !font->ready) {
      state.SkipWithError("the font was not made");
      return;
    }
    benchmark::DoNotOptimize(font->glyphs.data());
    state.PauseTiming();
    assets.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColdFont)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FreeTypeReference(benchmark::State& state) {
  const Case c = MakeCase(static_cast<int>(state.range(0)));
  // The glyph indices the font renders, taken from one build.
  World world;
  hv::game::UiAssets assets;
  assets.Init(&world.vfs, &world.textures);
  const hv::ui::BitmapFont* font = world.ok ? assets.Font(1, c.language) : nullptr;
  if (font == nullptr) {
    state.SkipWithError("the font was not made");
    return;
  }
  std::vector<std::uint32_t> indices;
  for (const hv::ui::BitmapGlyph& g : font->glyphs) {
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
