// What the armory page's tests run over: a settings source that answers
// with a view record a test sets, records every armory operation as a line
// and keeps the selection in the record as the real source would (the tab,
// view, filter and selected entry), a game whose sound records every post,
// and the page's input records.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/session/game.h"
#include "game/ui/armory_page.h"
#include "game/ui/ui_input.h"
#include "support/game/recording_audio.h"
#include "vfs/vfs.h"

namespace hv::game {

class ArmorySource : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>& out) override { out.clear(); }
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  bool IsArmoryPage() override { return true; }
  ArmoryView ArmoryState() override { return view; }
  void SelectArmoryWeapon(std::int32_t weapon) override {
    calls.push_back(fmt::format("weapon {}", weapon));
    view.weapon = weapon;
  }
  void SelectArmoryTab(std::int32_t tab) override {
    calls.push_back(fmt::format("view {}", tab));
    view.reloadTab = tab == 1;
  }
  void SetArmoryFilter(std::int32_t filter) override {
    calls.push_back(fmt::format("filter {}", filter));
    view.filter = filter;
  }
  void SelectArmoryItem(std::int32_t item) override {
    calls.push_back(fmt::format("item {}", item));
    if (view.weapon >= 6) {
      view.selectedTorch = item;
    } else if (view.reloadTab) {
      view.selectedReload = item;
    } else {
      view.selectedSkin = item;
    }
  }
  void BuyOrEquip(bool allWeapons) override { calls.push_back(allWeapons ? "buy all" : "buy"); }
  void PreviewReload() override { calls.push_back("preview"); }
  void RotateArmoryView(float turn, float tilt) override { calls.push_back(fmt::format("rotate {:.4f} {:.4f}", turn, tilt)); }

  ArmoryView view;
  std::vector<std::string> calls;
};

struct ArmoryPageRig {
  ArmoryPageRig() { game.SetAudio(&audio); }

  int Tick(const UiInput& input, float dt = 1.0f / 60.0f) { return page.Update(game, &source, input, dt); }
  // The events posted, in order.
  std::vector<std::string> Sounds() const {
    std::vector<std::string> out;
    for (const std::string& call : audio.Starting("PostEvent ")) out.push_back(call.substr(10));
    return out;
  }
  void Clear() {
    audio.calls.clear();
    source.calls.clear();
  }

  Vfs vfs;
  Game game{vfs, nullptr};
  test::RecordingAudio audio;
  ArmorySource source;
  ArmoryPage page;
};

inline UiInput Pressed(int flag) {
  UiInput input;
  input.flags[static_cast<std::size_t>(flag)] = 1;
  return input;
}
inline UiInput Held(std::uint32_t directions) {
  UiInput input;
  input.directionHold = directions;
  return input;
}
inline UiInput Tapped(std::uint32_t directions) {
  UiInput input;
  input.directionTap = directions;
  return input;
}
// The pointer at canvas pixel (x, y), in the option menu's units.
inline UiInput PointerAt(float x, float y, bool press = false, bool held = false) {
  UiInput input;
  input.hasPointer = 1;
  input.pointerX = x / 10.0f - 64.0f;
  input.pointerY = 36.0f - y / 10.0f;
  input.clicks[ui_click::kClick] = press ? 1 : 0;
  input.clicks[1] = held || press ? 1 : 0;
  return input;
}

}  // namespace hv::game
