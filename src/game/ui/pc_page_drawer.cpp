// The option menu's PC page drawer: side previews, the Museum pages and the
// archive viewer, through the drawer's ArchivePreviews.
#include "game/ui/pc_menu.h"

#include "game/ui_assets/ui_assets.h"

namespace hv::game {

// The four rectangle values are handed on as two points, the first pair and the second pair, next
// to the one settings row to preview.
void PcPageDrawer::RecordPreview(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PcSettingsSource::Row& row,
                                 glm::vec4 rect) {
  // Nothing is recorded without resources, and the adapter below takes a reference that a null
  // pointer could not supply.
  if (resources_ == nullptr) return;
  // The adapter is a local built with the current glyph style, so a style change shows from the
  // next call and nothing may hold on to the adapter after it.
  UiAssetsPreviewResources resources(*resources_, glyphStyle_);
  previews_.DrawSidePreview(list, canvas, resources, row, {rect.x, rect.y}, {rect.z, rect.w}, language_);
}

void PcPageDrawer::RecordArchiveViewer(ui::UiDrawList& list, const ui::UiCanvas& canvas,
                                       const PcSettingsSource::Row& row, std::string_view hint) {
  if (resources_ == nullptr) return;
  UiAssetsPreviewResources resources(*resources_, glyphStyle_);
  previews_.DrawFullScreen(list, canvas, resources, row, hint, language_);
}

void PcPageDrawer::RecordMuseumList(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PcMenu& menu) {
  if (resources_ == nullptr) return;
  UiAssetsPreviewResources resources(*resources_, glyphStyle_);
  previews_.DrawMuseumList(list, canvas, resources, menu, language_);
}

}  // namespace hv::game
