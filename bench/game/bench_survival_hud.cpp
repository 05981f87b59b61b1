// GameUi::DrawSurvivalHud of a busy snapshot (a fallen night's results, a
// busy running HUD with three offer cards) beside a reference measured in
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

// A standing player in a busy wave: eight markers, a beating heart, six
// weapons with the revolver held, the carried items, the use prompt, the
// notice, the hit's arc, and three offer cards over it all.
void BusyRunning(SurvivalHud& hud) {
  hud.shown = true;
  hud.waveState = 1;
  hud.wave = 131;
  hud.enemiesAlive = 14;
  hud.enemiesLeft = 30;
  hud.view = glm::mat4(1.0f);
  hud.fov = 1.0f;
  for (int i = 0; i < 8; ++i) {
    const auto f = static_cast<float>(i);
    hud.markers.emplace_back(-20.0f + 5.0f * f, 0.0f, -6.0f - f);
  }
  hud.heartRate = 120.0f;
  hud.aliveTime = 40.0f;
  for (std::size_t i = 0; i < hud.beats.size(); ++i) hud.beats[i] = 40.0f - 0.1f - 0.5f * static_cast<float>(7 - i);
  hud.lastBeat = hud.beats[7];
  hud.fear = 0.6f;
  hud.hpFraction = 0.4f;
  hud.stamina = 0.5f;
  hud.owned.fill(true);
  hud.weapon = 3;
  hud.magazine = 6;
  hud.clip = 2;  // no blinking reload hint: every frame draws alike
  hud.reserve = 24;
  hud.labelOpacity = 1.0f;
  hud.flares = 3;
  hud.pipeLeft = 0.6f;
  hud.notice = "pc_survival_task_lamps";
  hud.noticeTime = 1.0f;
  hud.noticeAlpha = 1.0f;
  hud.noticeGoal = 4;
  hud.noticeCount = 2;
  hud.usePrompt = "pc_survival_use_radio";
  hud.useProgress = 0.4f;
  hud.hitIndicator = 0.8f;
  hud.hitDirection = 1.0f;
  hud.hitMarkTime = 0.3f;
  hud.keptBanner = 1.0f;
  hud.keptBannerWave = 100;
  hud.pickupLineKey = "pc_survival_supply";
  hud.pickupLineTime = 1.0f;
  hud.offerShown = 3;
  hud.offerTime = 1.0f;
  hud.offerBoons = {0, 4, 9};
  hud.offerRanks = {2, 3, 1};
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

void BM_RunningHud(benchmark::State& state) { RunHud(state, BusyRunning); }
BENCHMARK(BM_RunningHud);
void BM_RunningTextsAlone(benchmark::State& state) { RunTexts(state, BusyRunning); }
BENCHMARK(BM_RunningTextsAlone);

}  // namespace
