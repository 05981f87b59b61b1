// The PC screens the option menu hosts besides the PC settings pages (which
// are hv::game::PcMenu, src/ui/pc_menu): the page drawer of the previews and
// the Museum, the armory page (armory_page.h) and the survival page
// (survival_page.h). The option menu holds them, resets them and asks them
// to record; each is reached through a pointer of the option menu that names
// its own embedded object unless a caller (a test) lends another.
//
// Main thread only.
#pragma once

#include <string_view>

#include <glm/vec4.hpp>

#include "game/ui/archive_previews.h"
#include "game/ui/armory_page.h"
#include "game/ui/pc_screen_draw.h"
#include "game/ui/survival_page.h"
#include "ui/pc_settings_source/pc_settings_source.h"
#include "ui/prompt_text/prompt_glyph.h"

namespace hv::ui {
class UiDrawList;
struct UiCanvas;
}  // namespace hv::ui

namespace hv::game {

class Game;
class PcMenu;
class UiAssets;
struct UiInput;

// The PC page's description box, row previews, the Museum pages and the
// archive viewer. The previews and the Museum pages are drawn through the
// drawer's `ArchivePreviews`, with the resources, glyph style and language
// the option menu sets before it records.
class PcPageDrawer {
 public:
  virtual ~PcPageDrawer() = default;
  void SetContext(UiAssets* resources, const PromptFamily* glyphStyle, int language) {
    resources_ = resources;
    glyphStyle_ = glyphStyle;
    language_ = language;
  }
  // Whether the PC menu's focused row has a description box this frame.
  virtual bool ShowsDescription(const PcMenu& /*menu*/) const { return false; }
  virtual void RecordDescription(ui::UiDrawList& /*list*/, const ui::UiCanvas& /*canvas*/, const PcMenu& /*menu*/,
                                 int /*language*/) {}
  // The focused row's side preview in the canvas rectangle (left, top,
  // right, bottom).
  virtual void RecordPreview(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PcSettingsSource::Row& row,
                             glm::vec4 rect);
  // The full-screen archive viewer of a row, with its hint line.
  virtual void RecordArchiveViewer(ui::UiDrawList& list, const ui::UiCanvas& canvas,
                                   const PcSettingsSource::Row& row, std::string_view hint);
  // The Museum's hall grid or exhibit shelf, by the menu's list kind.
  virtual void RecordMuseumList(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PcMenu& menu);

  ArchivePreviews& Previews() { return previews_; }

 private:
  ArchivePreviews previews_;
  UiAssets* resources_ = nullptr;
  const PromptFamily* glyphStyle_ = nullptr;
  int language_ = 0;
};

}  // namespace hv::game
