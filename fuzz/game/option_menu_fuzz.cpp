// Fuzz target: the option menu built over a player's option model and
// layout (a u32 length, the model's bytes of that length, the layout's bytes
// from the rest, which also stand for every UIA the layout names), then every
// writer of its node states run over a few selectors, pages, hovers and
// device families, then an opening with every button and pointer clicks
// over the canvas, each round and frame recorded on a 21:9 canvas. A model
// lacking any of the nodes the menu relies on, or with a damaged hierarchy,
// must build and run without reaching outside its node list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "game/session/game.h"
#include "game/ui/option_menu.h"
#include "game/ui/ui_input.h"
#include "game/ui_assets/ui_assets.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/pc_settings_source/pc_settings_source.h"
#include "vfs/vfs.h"

namespace {

class MenuFiles final : public hv::AssetOverrides {
 public:
  MenuFiles(std::vector<std::uint8_t> model, std::vector<std::uint8_t> layout)
      : model_(std::move(model)), layout_(std::move(layout)) {}
  std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view path) const override {
    if (path == hv::game::OptionMenu::kModelPath) return model_;
    if (path.ends_with(".uilb") || path.ends_with(".uia")) return layout_;
    return std::nullopt;
  }

 private:
  std::vector<std::uint8_t> model_;
  std::vector<std::uint8_t> layout_;
};

class Source final : public hv::game::PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>&) override {}
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  bool HdrOverlayActive() override { return hdr; }
  bool IsArmoryPage() override { return !hdr; }
  HdrStep HdrCalibration() override {
    HdrStep step;
    step.pattern = pattern;
    step.preview = pattern % 2 == 0;
    return step;
  }
  bool hdr = false;
  int pattern = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t split = 0;
  std::memcpy(&split, data, 4);
  data += 4;
  size -= 4;
  split = static_cast<std::uint32_t>(std::min<std::size_t>(split, size));
  hv::Vfs vfs;
  vfs.SetOverrides(std::make_shared<MenuFiles>(std::vector<std::uint8_t>(data, data + split),
                                               std::vector<std::uint8_t>(data + split, data + size)));
  hv::game::UiAssets assets;
  assets.Init(&vfs, nullptr);
  hv::game::OptionMenu menu;
  if (!menu.Build(assets, &vfs)) return 0;
  Source source;
  menu.source = &source;
  menu.streetShown = menu.crosshairShown = true;
  hv::ui::UiDrawList list;
  const hv::ui::UiCanvas canvas = hv::game::FitUiCanvas(2520, 1080);
  for (int round = 0; round < 8; ++round) {
    menu.state = 1 + round % 3;
    menu.page = round % 2;
    menu.targetPage = 1 - menu.page;
    menu.pageTimer = round % 4 == 0 ? -1.0f : static_cast<float>(round * 3);
    menu.selector = 4 + round * 2;
    menu.hoveredItem = round;
    menu.hoverTimer = static_cast<float>(round);
    menu.brightness = round;
    source.hdr = round % 2 == 1;
    menu.SetHdrActive(round % 3 == 1);
    menu.promptStyle = hv::PromptFamily{static_cast<std::uint8_t>(round % 5), {}};
    menu.RefreshTexts();
    menu.PlaySelectionAnimations();
    menu.ApplyBrightnessScale();
    menu.player.Advance(0.05f);
    menu.player.Apply(menu.Instance());
    menu.ApplyPageState();
    menu.ApplyLanguageRows();
    menu.ApplyRowHighlights(round % 2 == 0);
    (void)menu.OpenProgress();
    (void)menu.SelectionPulse(static_cast<float>(round));
    // The frame's recording, the calibration's panels drawn from node 61's mesh.
    source.pattern = round % 5;
    menu.visibility = 1.0f;
    list.BeginFrame({2520, 1080});
    menu.Record(list, canvas);
  }

  // A pause opening with pointer moves and clicks over the whole canvas and
  // every button of the console page, then the close.
  hv::game::Game game(vfs, nullptr);
  source.hdr = false;
  menu.Open(game, false, size % 2 == 1);
  for (int frame = 0; frame < 48; ++frame) {
    hv::game::UiInput input;
    input.flags[static_cast<std::size_t>(frame % hv::game::ui_flag::kCount)] = 1;
    input.hasPointer = 1;
    input.pointerX = static_cast<float>(frame % 13) * 10.0f - 60.0f;
    input.pointerY = static_cast<float>(frame % 7) * 10.0f - 34.0f;
    input.clicks[hv::game::ui_click::kClick] = static_cast<std::uint8_t>(frame % 2);
    menu.Advance(1.0f / 60.0f);
    menu.Update(game, input, 1.0f / 60.0f);
    (void)menu.PendingQuestion();
    list.BeginFrame({2520, 1080});
    menu.Record(list, canvas);
  }
  menu.Close();
  menu.Update(game, {}, 1.0f);
  return 0;
}
