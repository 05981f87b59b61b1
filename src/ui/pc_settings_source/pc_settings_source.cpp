// The default bodies of the PC settings source that are more than a value.
#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv::game {

std::vector<std::string> PcSettingsSource::AllDescriptionKeys() {
  std::vector<std::string> keys;
  if (std::optional<Item> update = UpdateRow(); update && !update->note.empty()) keys.push_back(update->note);
  std::vector<Page> pages;
  BuildSettingsUi(pages);
  for (const Page& page : pages)
    for (const Item& item : page.items)
      if (!item.note.empty()) keys.push_back(item.note);
  return keys;
}

PcSettingsSource::Row PcSettingsSource::RowPreview(std::int32_t rowId) {
  Row row;
  row.picture = LoopPreviewPath(rowId);
  return row;
}

}  // namespace hv::game
