// The real PC settings model over the fakes, for the tests of a page's own
// builder and handlers: builds one page and finds its rows by id.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pc_settings/pc_settings_fakes.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv::test {

struct PageRig {
  using Item = game::PcSettingsSource::Item;
  using Page = game::PcSettingsSource::Page;

  FakePcApp app;
  FakePcGame game;
  FakePcPads pads;
  PcSettings pc{app, game, pads};

  std::vector<Page> Build(int page) {
    pc.currentPage = page;
    std::vector<Page> out;
    pc.BuildSettingsUi(out);
    return out;
  }
  // The row `id` of `page` as built now; an empty row (id 0) when missing.
  Item RowOf(int page, int id) {
    for (Page& section : Build(page))
      for (Item& item : section.items)
        if (item.id == id) return item;
    ADD_FAILURE() << "page " << page << " has no row " << id;
    return {};
  }
  // The text of the choice the row shows; empty when the value is outside.
  static std::string Shown(const Item& item) {
    if (item.value < 0 || item.value >= static_cast<int>(item.choices.size())) return {};
    return item.choices[static_cast<std::size_t>(item.value)];
  }
};

}  // namespace hv::test
