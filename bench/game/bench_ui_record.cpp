// GameUi::Record of a busy frame (every one of the 23 steps appended, the
// pieces of other parts of the UI stubbed, the draw list without a device)
// beside a reference measured in the same run: the same frame set-up and
// the same pieces called directly in their sorted order. Read the first as
// a ratio to the second; every timed frame is checked to hold the frame's
// commands, and the reference's to hold the recording's vertices as well.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "game/date/nerith_date.h"
#include "game/ui/game_ui.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/ui_writers.h"
#include "ui/graphs/ui_graph_store.h"
#include "vfs/vfs.h"

namespace {

using hv::game::GameUi;

class NoModels : public hv::ui::UiGraphResources {
 public:
  const hv::ui::UifModel* Model(std::string_view) override { return nullptr; }
  std::unique_ptr<hv::ui::UiGraphInstance> CreateInstance(const hv::ui::UifModel&) override { return nullptr; }
};

struct Frame {
  GameUi ui;
  hv::ui::UiDrawList list;
  hv::test::FakeCommandList commands;
  hv::game::NerithDate date{nullptr, nullptr, nullptr, nullptr};
  std::shared_ptr<hv::test::MemoryOverrides> files = std::make_shared<hv::test::MemoryOverrides>();
  hv::Vfs vfs;
  NoModels noModels;
  std::unique_ptr<hv::ui::UiGraphStore> graphs;
  bool ok = false;

  Frame() {
    ui.ready = true;
    ui.drawList = &list;
    // The notice shows from the tick that allows it, before the fade, the
    // menu and the date below hold notices back.
    hv::game::NoticeGate playing;
    playing.flowStep = hv::game::NoticeGate::kPlayingStep;
    ui.QueueNotice("pc_credits_thanks");
    ui.UpdateNotice(playing, 0.0f);
    ui.overlayName = "overlay";
    ui.captions.push_back({"pc_cap_chime", 1, 1.0f});
    ui.dateHintEdges = 0.5f;
    ui.letterboxAspect = 2.39f;
    ui.fadeColor = {0.0f, 0.0f, 0.0f, 0.5f};
    ui.fadeSort = 180;
    ui.optionMenu.state = 2;
    ui.supportPlace = 1;
    ui.theaterTitle = "title";
    ui.titleImage = 7;
    ui.titleTime = 1.0f;
    ui.bootMessage = "pc_boot";
    ui.saveIcon.Show(false);
    ui.saveDialogText = "saved";
    ui.endingSkipVisibility = 1.0f;
    ui.date = &date;
    hv::test::ui::UigbSpec graph;
    graph.names = hv::test::ui::UigbClassNames();
    graph.nodes = {hv::test::ui::StartEvent(1)};
    files->Put("/ui/demo.uigb", hv::test::ui::WriteUigb(graph).bytes);
    vfs.SetOverrides(files);
    graphs = std::make_unique<hv::ui::UiGraphStore>(hv::ui::UiGraphStore::Services{&vfs, &noModels, nullptr, nullptr});
    ok = graphs->CreateDemoGraph("cs", 5, "/ui/demo.uigb");
    ui.demoUi = graphs.get();
  }
};

constexpr hv::gpu::Extent2D kExtent{2560, 1080};
// Overlay picture and its two strips, the hint vignette, two letterbox bars,
// the fade, the title picture and the boot message's black.
constexpr std::size_t kCommands = 9;

// The vertices of the frame GameUi::Record makes of the set-up (0 without
// the demo graph).
std::size_t RecordedVertices() {
  Frame f;
  if (!f.ok) return 0;
  f.ui.Record(f.commands, {}, kExtent, GameUi::Part::Whole);
  return f.list.Vertices().size();
}

// Whether `list` holds the frame this run records; false after stopping the
// benchmark with what differed.
bool CheckFrame(benchmark::State& state, const hv::ui::UiDrawList& list, std::size_t vertices) {
  if (list.Commands().size() == kCommands && list.Vertices().size() == vertices) return true;
  const std::string what = "another frame was recorded: " + std::to_string(list.Commands().size()) + " commands (" +
                           std::to_string(kCommands) + " expected), " + std::to_string(list.Vertices().size()) +
                           " vertices (" + std::to_string(vertices) + " expected)";
  state.SkipWithError(what.c_str());
  return false;
}

void BM_Record(benchmark::State& state) {
  Frame f;
  if (!f.ok) {
    state.SkipWithError("no demo graph");
    return;
  }
  const std::size_t vertices = RecordedVertices();
  for (auto _ : state) {
    f.ui.Record(f.commands, {}, kExtent, GameUi::Part::Whole);
    if (!CheckFrame(state, f.list, vertices)) return;
  }
}
BENCHMARK(BM_Record);

void BM_DirectReference(benchmark::State& state) {
  Frame f;
  if (!f.ok) {
    state.SkipWithError("no demo graph");
    return;
  }
  GameUi& ui = f.ui;
  hv::ui::UiDrawList& list = f.list;
  const std::size_t vertices = RecordedVertices();
  for (auto _ : state) {
    list.BeginFrame(kExtent);
    list.layerMode = 0;
    ui.canvas = hv::game::FitUiCanvas(kExtent.width, kExtent.height);
    ui.canvasValid = true;
    list.canvasOffset = ui.canvas.offset;
    list.inverseCanvasHeight = 1.0f / std::max(1.0f, ui.canvas.scale * 720.0f);
    const hv::ui::UiCanvas& c = ui.canvas;
    const glm::vec2 window(static_cast<float>(kExtent.width), static_cast<float>(kExtent.height));
    ui.RecordOverlayPicture(list, c);
    ui.RecordFlashPicture(list);
    ui.RecordFlashNoise(list, window);
    hv::game::DrawHintVignette(list, window, ui.dateHintEdges);
    ui.RecordSubtitle(list, c);
    ui.RecordCaptions(list, c, window);
    ui.RecordDateUi(list, c, window);
    ui.RecordLetterbox(list, window, ui.letterboxAspect);
    ui.optionMenu.Record(list, c);
    ui.RecordMenuSupportButton(list, c);
    ui.DrawSupportNotice(list, c, window);
    ui.RecordFade(list, window);
    ui.RecordDemoGraphs(list, c);
    ui.RecordTitlePicture(list, c);
    ui.RecordTheaterLines(list, c);
    ui.saveIcon.Draw(list, c);
    ui.RecordEndingSkip(list, c);
    ui.RecordSaveDialog(list, c);
    ui.RecordBootMessage(list, c);
    list.RecordAll(f.commands, kExtent);
    if (!CheckFrame(state, list, vertices)) return;
  }
}
BENCHMARK(BM_DirectReference);

}  // namespace
