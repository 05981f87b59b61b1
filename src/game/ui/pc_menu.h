// The PC settings menu and the PC screens the option menu hosts, in their
// least form until they land: the option menu builds, opens, ticks and asks
// them through these interfaces, and today they add no nodes, ask no
// question and draw nothing.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace hv::ui {
class UifInstance;
class UifModel;
class UiaAnimation;
}  // namespace hv::ui

namespace hv::game {

class PcSettingsSource;

// The PC settings pages drawn into the option menu's own model.
class PcMenu {
 public:
  // A row of the current page as the option menu asks about it.
  struct FocusedRowState {
    bool captures = false;  // the row takes the input itself (a key capture)
  };

  // Adds the menu's nodes to the option model; the two button-art texture
  // slots are -1 when the PC button art is missing.
  void Build(ui::UifModel& /*model*/, std::int32_t /*iconSlot*/, std::int32_t /*glowSlot*/) {}
  void Open(PcSettingsSource* source) { source_ = source; }
  // Writes the menu's node states for the language.
  void WriteNodes(ui::UifInstance& /*instance*/, int /*language*/) {}
  bool AsksQuestion() const { return false; }
  bool ShowsConfirmation() const { return false; }
  std::int32_t QuestionValue() const { return 0; }
  std::int32_t ConfirmValue() const { return 0; }
  // The row that has the focus; null when there is none.
  const FocusedRowState* FocusedRow() const { return nullptr; }

  // Node ids in the option model; -1 while the menu has no such node.
  std::int32_t RootNode() const { return -1; }
  std::int32_t ButtonIconNode() const { return -1; }
  std::int32_t ButtonGlowNode() const { return -1; }
  // The text nodes whose texts may carry prompt tokens.
  std::span<const std::int32_t> PromptTextNodes() const { return promptTextNodes; }
  std::vector<std::int32_t> promptTextNodes;  // none until the menu's nodes exist

  // The pulse of the focused row's highlight.
  const ui::UiaAnimation* selectionAnimation = nullptr;

 private:
  PcSettingsSource* source_ = nullptr;
};

// The PC page's description box, row previews and archive viewer.
class PcPageDrawer {};

// The armory and survival pages run inside the option menu.
class ArmoryPage {
 public:
  void Reset() {}
};

class SurvivalPage {
 public:
  void Reset() {}
};

}  // namespace hv::game
