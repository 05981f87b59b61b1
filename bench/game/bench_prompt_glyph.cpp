// PromptGlyphFor of a token already painted (an Xbox pad's left bumper, and
// the PlayStation cross of the console-art table) beside a reference
// measured in the same run: one lookup in a hash map of the same glyphs by
// token and a copy of the found PromptGlyph. Read each case as a ratio to
// the reference; every timed result is checked.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "game/ui_assets/prompt_art.h"
#include "render/textures/texture_manager.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/button_sheets.h"
#include "support/ui/synthetic_fonts.h"
#include "ui/unicode/unicode_font.h"
#include "vfs/vfs.h"

namespace {

// The game fonts and button sheets in memory, a texture manager on the fake
// device and UI assets with the prompt art over them.
struct World {
  hv::test::FakeDevice device;
  hv::TextureManager textures;
  std::shared_ptr<hv::test::MemoryOverrides> overrides = std::make_shared<hv::test::MemoryOverrides>();
  hv::Vfs vfs;
  hv::game::UiAssets assets;
  bool ok = false;

  World() {
    hv::ui::RegisterFontFiles();
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    if (!textures.Init(&device)) return;
    for (auto& [path, bytes] : hv::test::ui::SyntheticFontFiles()) overrides->Put(path, std::move(bytes));
    overrides->PutTexture(hv::game::UiAssets::kButtonIconSheet, hv::test::ui::ButtonIconSheet());
    overrides->PutTexture(hv::game::UiAssets::kButtonGlowSheet, hv::test::ui::ButtonGlowSheet());
    vfs.SetOverrides(overrides);
    textures.SetOverrides(overrides);
    assets.Init(&vfs, &textures);
    ok = assets.LoadPcButtonIcons();
  }
};

World& TheWorld() {
  static World world;
  return world;
}

constexpr hv::PromptFamily kXbox{hv::PromptFamily::kXbox, {'A', 'B', 'X', 'Y'}};
constexpr hv::PromptFamily kPlayStation{hv::PromptFamily::kPlayStation, {}};

struct Case {
  hv::PromptBinding binding;
  hv::PromptFamily style;
};
Case MakeCase(int which) { return which == 0 ? Case{{7, 16, 16}, kXbox} : Case{{0, 11, 11}, kPlayStation}; }

void BM_PromptGlyphFor(benchmark::State& state) {
  World& world = TheWorld();
  const Case c = MakeCase(static_cast<int>(state.range(0)));
  const hv::game::PromptGlyph first = world.ok ? world.assets.PromptGlyphFor(c.binding, c.style) : hv::game::PromptGlyph{};
  if (first.texture.empty()) {
    state.SkipWithError("no glyph was made");
    return;
  }
  for (auto _ : state) {
    hv::game::PromptGlyph glyph = world.assets.PromptGlyphFor(c.binding, c.style);
    benchmark::DoNotOptimize(glyph);
    if (glyph.texture.size() != first.texture.size()) {
      state.SkipWithError("another glyph came back");
      return;
    }
  }
}
BENCHMARK(BM_PromptGlyphFor)->Arg(0)->Arg(1);

void BM_HashMapReference(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.ok) {
    state.SkipWithError("no prompt art");
    return;
  }
  // Every glyph painted so far under its token, and the glyph of the case.
  std::unordered_map<std::string, hv::game::PromptGlyph> map;
  world.assets.PromptGlyphFor(MakeCase(0).binding, MakeCase(0).style);
  for (const auto& [token, glyph] : world.assets.Art()->glyphs) map.emplace(token, glyph);
  const Case c = MakeCase(static_cast<int>(state.range(0)));
  const std::string key = state.range(0) == 0 ? "bumper:LB" : "ps:cross";
  map.emplace("ps:cross", world.assets.PromptGlyphFor(c.binding, c.style));
  const std::size_t expected = map.at(key).texture.size();
  for (auto _ : state) {
    const auto it = map.find(key);
    if (it == map.end()) {
      state.SkipWithError("the key is missing");
      return;
    }
    hv::game::PromptGlyph glyph = it->second;
    benchmark::DoNotOptimize(glyph);
    if (glyph.texture.size() != expected) {
      state.SkipWithError("another glyph came back");
      return;
    }
  }
}
BENCHMARK(BM_HashMapReference)->Arg(0)->Arg(1);

}  // namespace
