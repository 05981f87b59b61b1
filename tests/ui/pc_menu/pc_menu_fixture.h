// What the PC menu tests run over: an option-menu UI model written by the
// test writer with the template nodes the element tree copies, an instance
// of it with fixed text metrics (10 pixels per character times the scale,
// line height 24 pixels, glyphs from 2 to 20 pixels below the line's top)
// and settable drawn rectangles, and a settings source driven by tables.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "formats/ui/uif.h"
#include "support/ui/ui_writers.h"
#include "ui/pc_menu/pc_menu.h"
#include "ui/pc_settings_source/pc_settings_source.h"
#include "ui/uif/uif_instance.h"

namespace hv::game::test_pc_menu {

using Item = PcSettingsSource::Item;
using Page = PcSettingsSource::Page;

// Template ids of the option menu's model.
inline constexpr std::uint16_t kTitleTemplate = 150;
inline constexpr glm::vec2 kTitlePosition{-50.0f, 28.0f};

// Node k has id k and the name "n{k}"; ids that are not templates are
// empty nodes. Templates: 1 (the root's parent), 39 root, 150 title, 41
// label, 74 rule, 120 value group, 121 value, 80 bar group, 81 bar (x from
// -10 to 10), 48 help, 113 back icon, 115 hint text, 116 back glow.
inline ui::UifModel OptionMenuModel() {
  test::ui::UifContent content;
  for (int k = 0; k <= 150; ++k) content.names.push_back(HashName48("n" + std::to_string(k)));
  content.texturePaths = {"/Assets/ui/back.ftex", "/Assets/ui/back_glow.ftex"};
  auto node = [&](std::uint16_t id, std::uint16_t kind, std::uint16_t parent = 0xFFFF) -> test::ui::UifNodeSpec& {
    test::ui::UifNodeSpec n;
    n.id = id;
    n.kind = kind;
    n.parentId = parent;
    content.nodes.push_back(n);
    return content.nodes.back();
  };
  auto text = [&](std::uint16_t id, glm::vec2 first, glm::vec2 second) {
    test::ui::UifNodeSpec& n = node(id, ui::kUifKindText, 1);
    n.textBoxFirst = glm::vec4(first, 0, 0);
    n.textBoxSecond = glm::vec4(second, 0, 0);
  };
  auto quad = [&](std::uint16_t id, float x0, float x1) {
    test::ui::UifNodeSpec& n = node(id, ui::kUifKindMesh, 1);
    n.positions = {{x0, 0.5f}, {x0, -0.5f}, {x1, -0.5f}, {x1, 0.5f}};
    n.uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    n.indices = {0, 1, 2, 0, 2, 3};
    n.groups = {{0, 1, false, {0, 1}, {0, 0}}};
  };
  node(1, ui::kUifKindPlain);
  node(39, ui::kUifKindPlain, 1).translation = {3, 4, 0.5f, 0};
  text(150, {0, 1}, {40, -1});
  content.nodes.back().translation = glm::vec4(kTitlePosition, 0.25f, 0);
  text(41, {0, 1}, {30, -1});
  quad(74, 0, 60);
  node(120, ui::kUifKindPlain, 1);
  text(121, {-10, 1}, {10, -1});
  node(80, ui::kUifKindPlain, 1);
  quad(81, -10, 10);
  text(48, {-40, 2}, {40, -2});
  quad(113, -1, 1);
  text(115, {0, 1}, {20, -1});
  quad(116, -1, 1);
  ui::UifModel model;
  EXPECT_TRUE(model.Load(ByteSpan(test::ui::WriteUif(content).bytes)));
  return model;
}

// An instance whose texts measure 10 pixels per byte times the scale, 24
// pixels high, with glyphs from 2 to 20; texts listed in `unmeasurable`
// cannot be measured. Drawn rectangles are whatever `rects` holds.
class FixedMetricsInstance : public ui::UifInstance {
 public:
  explicit FixedMetricsInstance(const ui::UifModel& model) { Init(&model, nullptr); }

  std::optional<ui::UifTextMetrics> MeasureNodeText(std::uint32_t id, std::string_view text, int language, int fontId,
                                                    float scale) const override {
    asks.push_back({id, std::string(text), language, fontId});
    if (unmeasurable.count(std::string(text)) != 0) return std::nullopt;
    ui::UifTextMetrics m;
    m.width = 10.0f * static_cast<float>(text.size()) * scale;
    m.lineHeight = 24.0f;
    m.top = 2.0f;
    m.bottom = 20.0f;
    return m;
  }
  std::optional<glm::vec4> NodeBounds(std::uint32_t id) const override {
    const auto it = rects.find(id);
    if (it == rects.end()) return std::nullopt;
    return it->second;
  }

  struct Ask {
    std::uint32_t node;
    std::string text;
    int language;
    int font;
  };
  mutable std::vector<Ask> asks;
  std::map<std::string, int> unmeasurable;
  std::map<std::uint32_t, glm::vec4> rects;
};

// A source whose answers are its fields; every call that changes something
// is recorded in `calls`.
class TableSource : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>& out) override {
    ++builds;
    out = pages;
  }
  std::optional<Item> UpdateRow() override { return update; }
  void ApplyChoice(std::int32_t rowId, std::int32_t value) override {
    calls.push_back("apply " + std::to_string(rowId) + " " + std::to_string(value));
    for (Page& page : pages)
      for (Item& item : page.items)
        if (item.id == rowId) item.value = value;
  }
  void ActivateRow(std::int32_t rowId) override { calls.push_back("activate " + std::to_string(rowId)); }
  void OnMenuOpened() override { calls.push_back("opened"); }
  void OnMenuClosed() override { calls.push_back("closed"); }
  std::string_view PageTitle() override { return title; }
  std::int32_t RefreshInterval() override { return interval; }
  bool IsLoopBrowserPage() override { return loopBrowser; }
  bool UsesSmallRows() override { return listPage; }
  bool HasPreviewPanel() override { return picturePage; }
  std::int32_t ArchiveMode() override { return archiveMode; }
  Row RowPreview(std::int32_t rowId) override {
    Row row;
    row.title = "row " + std::to_string(rowId);
    return row;
  }
  bool IsViewingArchiveEntry() override { return viewing; }
  void StopPreviewSound() override { calls.push_back("stop preview"); }
  std::int32_t TakeFocusRequest() override {
    const std::int32_t r = focusRequest;
    focusRequest = -1;
    return r;
  }
  std::string_view StartQuestion() override { return question; }
  bool FindRowByLabel(std::string_view label, Item& out) override {
    const auto it = hidden.find(std::string(label));
    if (it == hidden.end()) return false;
    out = it->second;
    return true;
  }
  std::int32_t TabCount() override { return static_cast<std::int32_t>(tabs.size()); }
  std::int32_t TabIndex() override { return tab; }
  std::string_view TabLabel(std::int32_t t) override {
    return t >= 0 && t < TabCount() ? std::string_view(tabs[static_cast<std::size_t>(t)]) : std::string_view();
  }
  std::string_view TabDescription(std::int32_t t) override {
    return t >= 0 && t < TabCount() ? std::string_view(tabNotes[static_cast<std::size_t>(t)]) : std::string_view();
  }
  bool SupportPromptsEnabled() override { return supportSwitch; }
  bool OpenPageOfRow(std::string_view label) override {
    const auto it = otherPages.find(std::string(label));
    if (it == otherPages.end()) return false;
    calls.push_back("open page of " + std::string(label));
    pages = it->second;
    focusRequest = pageFocus;
    return true;
  }

  std::vector<Page> pages;
  std::optional<Item> update;
  std::string title = "pc_title";
  std::int32_t interval = 15;
  bool loopBrowser = false;
  bool listPage = false;
  bool picturePage = false;
  std::int32_t archiveMode = 0;
  bool viewing = false;
  std::int32_t focusRequest = -1;
  std::int32_t pageFocus = -1;  // the focus request a page opened by key leaves
  std::string question;
  std::map<std::string, Item> hidden;                   // found outside the pages
  std::map<std::string, std::vector<Page>> otherPages;  // opened by a key
  std::vector<std::string> tabs;
  std::vector<std::string> tabNotes = std::vector<std::string>(10, "tab_note");
  std::int32_t tab = 0;
  bool supportSwitch = true;
  int builds = 0;
  std::vector<std::string> calls;
};

// An item with `choices` choices named "c{i}" (the label "k{id}").
inline Item MakeItem(std::int32_t id, int choices = 2, std::string label = {}) {
  std::vector<std::string> names;
  for (int i = 0; i < choices; ++i) names.push_back("c" + std::to_string(i));
  return Item(id, label.empty() ? "k" + std::to_string(id) : std::move(label), std::move(names), 0, "note_" + std::to_string(id));
}

// A page of `count` items with ids from `firstId`.
inline Page MakePage(int count, std::int32_t firstId = 0, std::int32_t column = 0, std::string title = "sec") {
  Page page;
  page.title = std::move(title);
  page.column = column;
  for (int i = 0; i < count; ++i) page.items.push_back(MakeItem(firstId + i));
  return page;
}

// A menu with its element tree built into `model`, measuring through
// `instance`, attached to `source`.
struct MenuRig {
  ui::UifModel model = OptionMenuModel();
  PcMenu menu;
  TableSource source;
  std::optional<FixedMetricsInstance> instance;

  MenuRig() {
    menu.BuildElements(model, 0, 1);
    instance.emplace(model);
  }
  // Attaches the source and sets the text context.
  void Start(int language = 0) {
    menu.Attach(&source);
    menu.SetTextContext(&*instance, language);
  }
};

}  // namespace hv::game::test_pc_menu
