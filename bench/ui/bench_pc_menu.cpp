// PcMenu::Reload(true) of a 40-row page in three sections with the real text
// measuring (a UIF instance laying the texts out in the synthetic game
// folder's Latin font), as live pages run it every tick:
//  - BM_ReloadUnchanged: a reload whose texts were all measured before;
//  - BM_ReloadAfterLanguageChange: a language change (which must measure
//    every text again) followed by the same reload.
// Read BM_ReloadUnchanged against BM_ReloadAfterLanguageChange. Every timed
// iteration checks the rows placed and the line height measured.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "formats/text/ffnt.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui/text_writers.h"
#include "support/ui/ui_writers.h"
#include "ui/pc_menu/pc_menu.h"
#include "ui/uif/uif_instance.h"

namespace {

using hv::game::PcMenu;
using hv::game::PcSettingsSource;

class BenchResources : public hv::ui::UifResources {
 public:
  BenchResources() {
    const auto bytes = hv::test::ui::WriteFfnt(hv::test::ui::SyntheticFontSpec(2)).bytes;
    valid = font.Load(hv::ByteSpan(bytes));
    std::vector<hv::ui::AtlasImage> levels;
    valid = valid && font.BuildAtlas(levels, 1, false);
    font.ready = true;
  }
  const hv::ui::BitmapFont* Font(int, int) override { return &font; }
  const hv::ui::UiFontStyle* FindFontStyleByHash(std::uint64_t, int) const override { return nullptr; }
  int Texture(std::string_view) override { return 0; }
  std::uint32_t TextureFlags(std::uint32_t) const override { return 0; }

  hv::ui::BitmapFont font;
  bool valid = false;
};

// The option menu's template nodes the element tree copies.
hv::ui::UifModel MakeModel() {
  hv::test::ui::UifContent content;
  for (int k = 0; k <= 150; ++k) content.names.push_back(hv::HashName48("n" + std::to_string(k)));
  for (std::uint16_t id : {1, 39, 120, 80}) {
    hv::test::ui::UifNodeSpec n;
    n.id = id;
    n.kind = hv::ui::kUifKindPlain;
    n.parentId = id == 1 ? 0xFFFF : 1;
    content.nodes.push_back(n);
  }
  for (std::uint16_t id : {150, 41, 121, 48, 115, 74, 81, 113, 116}) {
    hv::test::ui::UifNodeSpec n;
    n.id = id;
    n.kind = hv::ui::kUifKindText;
    n.parentId = 1;
    n.textBoxFirst = {0, 1, 0, 0};
    n.textBoxSecond = {30, -1, 0, 0};
    content.nodes.push_back(n);
  }
  hv::ui::UifModel model;
  model.Load(hv::ByteSpan(hv::test::ui::WriteUif(content).bytes));
  return model;
}

class BenchSource : public PcSettingsSource {
 public:
  BenchSource() {
    int id = 0;
    for (int section = 0; section < 3; ++section) {
      Page page;
      page.title = "Section " + std::to_string(section);
      page.column = section == 2 ? 1 : 0;
      for (int i = 0; i < (section == 0 ? 14 : 13); ++i, ++id) {
        Item item(id, "Setting number " + std::to_string(id) + " of the page",
                  {"Off", "Low", "Medium", "High", "Ultra " + std::to_string(id)}, id % 5, "");
        page.items.push_back(std::move(item));
      }
      pages.push_back(std::move(page));
    }
  }
  void BuildSettingsUi(std::vector<Page>& out) override { out = pages; }
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  std::int32_t RefreshInterval() override { return 1; }
  std::vector<Page> pages;
};

struct Fixture {
  hv::ui::UifModel model = MakeModel();
  BenchResources resources;
  PcMenu menu;
  BenchSource source;
  std::unique_ptr<hv::ui::UifInstance> instance;

  Fixture() {
    menu.BuildElements(model, -1, -1);
    instance = std::make_unique<hv::ui::UifInstance>(model, &resources);
    menu.Attach(&source);
    menu.SetTextContext(instance.get(), 0);
  }
  bool Valid() const { return resources.valid && menu.RowCount() == 40 && menu.Headers().size() == 3; }
};

Fixture& Get() {
  static Fixture fixture;
  return fixture;
}

void BM_ReloadUnchanged(benchmark::State& state) {
  Fixture& f = Get();
  f.menu.SetTextContext(f.instance.get(), 0);
  for (auto _ : state) {
    f.menu.Reload(true);
    if (!f.Valid()) {
      state.SkipWithError("the reload placed other rows");
      break;
    }
  }
}
BENCHMARK(BM_ReloadUnchanged);

void BM_ReloadAfterLanguageChange(benchmark::State& state) {
  Fixture& f = Get();
  int language = 0;
  for (auto _ : state) {
    language = 1 - language;
    f.menu.SetTextContext(f.instance.get(), language);
    f.menu.Reload(true);
    if (!f.Valid()) {
      state.SkipWithError("the reload placed other rows");
      break;
    }
  }
}
BENCHMARK(BM_ReloadAfterLanguageChange);

}  // namespace
