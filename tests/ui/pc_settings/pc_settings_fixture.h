// A PC settings model over the fakes whose page and section builders give
// the rows a test puts into `pages` (by page id) and `sections` (by section
// title), so that the navigation can be seen on real rows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/pc_settings/pc_settings_fakes.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv::test {

using Item = game::PcSettingsSource::Item;
using Page = game::PcSettingsSource::Page;

// A new row stands at value 0, "pc_off" of its two choices, so a test that needs it on has to set
// `value` itself.
inline Item Row(int id, std::string label, std::string note = {}) {
  return Item(id, std::move(label), {"pc_off", "pc_on"}, 0, std::move(note));
}
// The title does double duty: on a section that the model passes to Fill it is the key into
// `sections`.
inline Page Section(std::string title, std::vector<Item> items, int column = 0) {
  Page page;
  page.title = std::move(title);
  page.column = column;
  page.items = std::move(items);
  return page;
}

// Only the row builders are replaced; which builder runs, and when, is still decided by
// PcSettings. The numbers handed to Give are the page ids, so each must match the page its builder
// serves.
class ScriptedPcSettings : public PcSettings {
 public:
  using PcSettings::PcSettings;

  // A page id without an entry builds no rows of its own, but its run is still counted in `built`.
  std::map<int, std::vector<Page>> pages;
  std::map<std::string, std::vector<Item>> sections;
  std::vector<int> built;            // every page builder run, by page id
  std::vector<bool> loopBuildAudit;  // BuildingForAudit() at each loop-browser build
  std::vector<bool> keyBuildAudit;   // BuildingForAudit() at each key-binding build
  // The value of `archiveEntry` at each archive build on page 11; builds for other pages add
  // nothing.
  std::vector<int> archiveHallsBuilt;

 protected:
  // Records the run before the lookup. The rows are copied over whatever `out` held, so the script
  // stays as it was and every build gives the same rows.
  void Give(int page, std::vector<Page>& out) {
    built.push_back(page);
    if (auto it = pages.find(page); it != pages.end()) out = it->second;
  }
  // Replaces the items alone and keeps title and column. A title without a script leaves the
  // section as it came.
  void Fill(Page& section) {
    if (auto it = sections.find(section.title); it != sections.end()) section.items = it->second;
  }
  void BuildGraphicsPage(std::vector<Page>& out) override { Give(1, out); }
  void BuildMicrophoneTestPage(std::vector<Page>& out) override { Give(2, out); }
  void BuildLightingSection(std::vector<Page>& out) override { Give(3, out); }
  void BuildTexturesSection(std::vector<Page>& out) override { Give(4, out); }
  void BuildEffectsSections(std::vector<Page>& out) override { Give(5, out); }
  void BuildLoopBrowserPage(std::vector<Page>& out) override {
    loopBuildAudit.push_back(BuildingForAudit());
    Give(6, out);
  }
  void BuildModsPage(std::vector<Page>& out) override { Give(7, out); }
  void BuildExtrasPage(std::vector<Page>& out) override { Give(8, out); }
  void BuildStreetPage(std::vector<Page>& out) override { Give(9, out); }
  // One builder serves several pages, so the id comes from `currentPage` instead of a fixed
  // number.
  void BuildArchivePage(std::vector<Page>& out) override {
    if (currentPage == 11) archiveHallsBuilt.push_back(archiveEntry);
    Give(currentPage, out);
  }
  void BuildVrPage(std::vector<Page>& out) override { Give(12, out); }
  void BuildAccessibilityPage(std::vector<Page>& out) override { Give(14, out); }
  void BuildUpdatePage(std::vector<Page>& out) override { Give(18, out); }
  void BuildHdrPage(std::vector<Page>& out) override { Give(19, out); }
  // This one too takes its id from `currentPage`, so the page has to be set before the build.
  void BuildSurvivalPage(std::vector<Page>& out) override { Give(currentPage, out); }
  void BuildCrosshairPage(std::vector<Page>& out) override { Give(21, out); }
  void BuildKeyBindingsPage(std::vector<Page>& out) override {
    keyBuildAudit.push_back(BuildingForAudit());
    Give(22, out);
  }
  void BuildDisplaySection(Page& section) override { Fill(section); }
  void BuildUpscalingSection(Page& section) override { Fill(section); }
  void BuildFrameGenerationSection(Page& section) override { Fill(section); }
  void BuildDlss5Section(Page& section) override { Fill(section); }
  void BuildSoundSection(Page& section) override { Fill(section); }
  void BuildControlsSection(Page& section) override { Fill(section); }
};

// The model with its three fakes.
struct PcSettingsRig {
  // Members are constructed in the order of declaration, so the three fakes must stay above `pc`,
  // which is built from them.
  FakePcApp app;
  FakePcGame game;
  FakePcPads pads;
  ScriptedPcSettings pc{app, game, pads};

  std::vector<Page> Build() {
    std::vector<Page> out;
    pc.BuildSettingsUi(out);
    return out;
  }
};

}  // namespace hv::test
