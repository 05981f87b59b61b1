// The real PC settings model over the fakes, for the tests of a page's own
// builder and handlers: builds a page and finds its rows by id. The forms
// without a page build the page shown now and leave it as it is (for tests
// that see where a choice or a button took the model); those with one turn
// to that page first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pc_settings/page_rows.h"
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

  std::vector<Page> Build() {
    std::vector<Page> out;
    pc.BuildSettingsUi(out);
    return out;
  }
  std::vector<Page> Build(int page) {
    pc.currentPage = page;
    return Build();
  }
  // The ids of the rows in order, over all the sections.
  std::vector<int> RowIds() {
    std::vector<int> ids;
    for (const Page& section : Build())
      for (const Item& item : section.items) ids.push_back(item.id);
    return ids;
  }
  std::vector<int> RowIds(int page) {
    pc.currentPage = page;
    return RowIds();
  }
  // The row `id` as built now; none when the page has no such row.
  std::optional<Item> FindRow(int id) { return test::FindRow(pc, id); }
  std::optional<Item> FindRow(int page, int id) {
    pc.currentPage = page;
    return FindRow(id);
  }
  // The row `id` as built now; an empty row (id 0) when missing, which fails
  // the test.
  Item RowOf(int id) { return test::RowOf(pc, pc.currentPage, id); }
  Item RowOf(int page, int id) { return test::RowOf(pc, page, id); }
  // The text of the choice the row shows; empty when the value is outside.
  static std::string Shown(const Item& item) {
    if (item.value < 0 || item.value >= static_cast<int>(item.choices.size())) return {};
    return item.choices[static_cast<std::size_t>(item.value)];
  }
};

}  // namespace hv::test
