// The rows of one PC settings page as the model builds them, found by id:
// for tests of the model over the fakes or over the program's own parts.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ui/pc_settings/pc_settings.h"

namespace hv::test {

// The row `id` of the page `pc` shows now, as built now; none when the page
// has no such row.
inline std::optional<game::PcSettingsSource::Item> FindRow(PcSettings& pc, int id) {
  std::vector<game::PcSettingsSource::Page> pages;
  pc.BuildSettingsUi(pages);
  for (game::PcSettingsSource::Page& section : pages)
    for (game::PcSettingsSource::Item& item : section.items)
      if (item.id == id) return std::move(item);
  return std::nullopt;
}

// The row `id` of `page` (which `pc` turns to); an empty row (id 0) when
// missing, which fails the test.
inline game::PcSettingsSource::Item RowOf(PcSettings& pc, int page, int id) {
  pc.currentPage = page;
  if (std::optional<game::PcSettingsSource::Item> row = FindRow(pc, id)) return std::move(*row);
  ADD_FAILURE() << "page " << page << " has no row " << id;
  return {};
}

}  // namespace hv::test
