// GameUi::DrawSurvivalHud of a busy snapshot beside a reference measured in
// the same run: the same frame's texts alone, each drawn with
// HudDraw::DrawHudText in the HUD's style at its place, scale and colour (a
// text with prompt placeholders at its size over the style's). Read each
// pair as a ratio of their times (at most 3). The fonts and the fake device
// come from the test writers; the draw list has no device. Every timed frame
// is checked to hold the first frame's draws and vertices.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "game/ui/game_ui.h"
#include "game/ui/hud_draw.h"
#include "game/ui_assets/ui_assets.h"
#include "render/textures/texture_manager.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/synthetic_fonts.h"
#include "vfs/vfs.h"

namespace {

using hv::game::GameUi;
using hv::game::SurvivalHud;

constexpr hv::gpu::Extent2D kExtent{1920, 1080};

// A fallen night with every line of the results screen shown.
void BusyResults(SurvivalHud& hud) {
  hud.shown = true;
  hud.dead = true;
  hud.deadTime = 6.0f;
  hud.hurtPulse = 0.5f;
  hud.difficulty = 3;
  hud.daily = true;
  hud.mutator = 2;
  hud.wave = 131;
  hud.cause = 4;
  hud.kills = 214;
  hud.headshots = 77;
  hud.accuracy = 62;
  hud.score = 148250;
  hud.bestChain = 19;
  hud.streetTime = 2711.4f;
  hud.bestWave = 131;
  hud.newBest = true;
  hud.payShown = 1450;
  hud.payBonusShown = 300;
  hud.payTotal = 12900;
  hud.retryReady = true;
}

struct Frame {
  hv::test::FakeDevice device;
  hv::TextureManager textures;
  std::shared_ptr<hv::test::MemoryOverrides> files = std::make_shared<hv::test::MemoryOverrides>();
  hv::Vfs vfs;
  GameUi ui;
  hv::ui::UiDrawList list;
  hv::ui::UiCanvas canvas = hv::game::FitUiCanvas(kExtent.width, kExtent.height);
  glm::vec2 window{static_cast<float>(kExtent.width), static_cast<float>(kExtent.height)};
  std::vector<hv::game::HudTextRecord> texts;
  std::size_t commands = 0, vertices = 0;
  bool ok = false;

  explicit Frame(void (*fill)(SurvivalHud&)) {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    if (!textures.Init(&device)) return;
    for (auto& [path, bytes] : hv::test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
    ui.pipelineSetup = [](hv::ui::UiDrawList&, hv::Renderer*, hv::TextureManager*) { return true; };
    ui.resourceLoad = [](hv::game::UiAssets& assets, hv::Vfs* v, hv::TextureManager* t) {
      (void)assets.Init(v, t);
      return true;
    };
    if (!ui.Init(nullptr, &textures, &vfs) || ui.assets->Font(1, 0) == nullptr) return;
    fill(ui.survivalHud);
    // The first frame: what every timed frame must hold, and its texts.
    ui.hudTexts = &texts;
    Draw();
    ui.hudTexts = nullptr;
    commands = list.Commands().size();
    vertices = list.Vertices().size();
    ok = !texts.empty();
  }
  ~Frame() { ui.Shutdown(); }

  void Draw() {
    list.BeginFrame(kExtent);
    ui.DrawSurvivalHud(list, canvas, window);
  }

  // The HUD's text context as DrawSurvivalHud makes it.
  hv::game::HudDraw TextContext() {
    hv::game::HudDraw draw;
    draw.list = &list;
    draw.canvas = &canvas;
    draw.style = hv::game::SysTextStyle(*ui.assets, ui.assets->Font(1, 0), 0);
    return draw;
  }

  bool Check(benchmark::State& state) const {
    if (list.Commands().size() == commands && list.Vertices().size() == vertices) return true;
    const std::string what = "another frame was drawn: " + std::to_string(list.Commands().size()) + " draws (" +
                             std::to_string(commands) + " expected), " + std::to_string(list.Vertices().size()) +
                             " vertices (" + std::to_string(vertices) + " expected)";
    state.SkipWithError(what.c_str());
    return false;
  }
};

void RunHud(benchmark::State& state, void (*fill)(SurvivalHud&)) {
  Frame f(fill);
  if (!f.ok) {
    state.SkipWithError("no HUD font");
    return;
  }
  for (auto _ : state) {
    f.Draw();
    if (!f.Check(state)) return;
  }
  state.counters["texts"] = static_cast<double>(f.texts.size());
}

void RunTexts(benchmark::State& state, void (*fill)(SurvivalHud&)) {
  Frame f(fill);
  if (!f.ok) {
    state.SkipWithError("no HUD font");
    return;
  }
  const hv::game::HudDraw draw = f.TextContext();
  const float size = draw.style.sizeY > 0.0f ? draw.style.sizeY : 1.0f;
  std::size_t expected = 0;
  for (auto _ : state) {
    f.list.BeginFrame(kExtent);
    float heights = 0.0f;
    for (const hv::game::HudTextRecord& t : f.texts) {
      // DrawHudText's own texts keep their scale; a prompt line (scale = its
      // size in units) is drawn at that size.
      const float scale = t.scale > 4.0f ? t.scale / size : t.scale;
      heights += draw.DrawHudText(t.text, t.point, scale, t.colour, t.alignment);
    }
    benchmark::DoNotOptimize(heights);
    if (expected == 0) expected = f.list.Commands().size();
    if (f.list.Commands().size() != expected || expected != f.texts.size()) {
      state.SkipWithError("a text drew nothing");
      return;
    }
  }
}

void BM_ResultsScreen(benchmark::State& state) { RunHud(state, BusyResults); }
BENCHMARK(BM_ResultsScreen);
void BM_ResultsTextsAlone(benchmark::State& state) { RunTexts(state, BusyResults); }
BENCHMARK(BM_ResultsTextsAlone);

}  // namespace
