/*
 * Checks the asset browser's text helpers with small inputs and its window through a headless
 * ImGui context. The fixture writes a synthetic game to a scratch directory, mounts it and picks
 * one archive name of each kind the tests need. The tests then change an AssetBrowserState, either
 * through the Choose functions or with mouse input, and read back its fields or the text of a
 * drawn frame. Frames of one test share an ImGui context and build on each other, so the order of
 * the Frame calls matters.
 */
#include "ui/dev/asset_browser.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "support/common/scratch.h"
#include "support/imgui/headless_imgui.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

using test::Squeezed;

TEST(ContainsNoCaseTest, Table) {
  struct Case {
    std::string text, needle;
    bool found;
  };
  // An empty needle is found in any text, even an empty one. Case folding covers ASCII letters
  // only: the two-byte UTF-8 pair C3 A9 and C3 89 differs just in case and must not match. In
  // "aab" the match starts at index 1, after a partial match at index 0 has failed.
  const Case cases[] = {
      {"abc", "", true},           {"", "", true},          {"ab", "abc", false},
      {"chunk1.psarc", "CHUNK", true}, {"a.fpkd", "FPKD", true}, {"\xC3\xA9", "\xC3\x89", false},
      {"aab", "ab", true},         {"abc", "abd", false},   {"xyz", "Z", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ContainsNoCase(c.text, c.needle), c.found) << c.text << " / " << c.needle;
}

TEST(HexViewTextTest, SixteenBytesALineAtMost256) {
  std::vector<std::uint8_t> bytes(20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  // The newline takes the place of the space after the 16th byte, while the unfinished second line
  // keeps its trailing space.
  EXPECT_EQ(HexViewText(bytes), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n10 11 12 13 ");
  std::vector<std::uint8_t> big(1000, 0xAB);
  const std::string text = HexViewText(big);
  // Each byte shown takes three characters, two digits and a separator, so the cap of 256 bytes
  // gives 768. Those are 16 full lines, and the last one ends in a newline too.
  EXPECT_EQ(text.size(), 256u * 3);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);
  EXPECT_EQ(text.substr(0, 3), "AB ");
  EXPECT_EQ(HexViewText({}), "");
}

class AssetBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir_.path(), &error)) << error;
    ASSERT_TRUE(vfs_.MountGame(dir_.path()));
    // The first name of each kind wins. The two package suffixes can't be confused, because a name
    // ending in ".fpkd" does not end in ".fpk". Empty names are passed over.
    for (const std::string& name : vfs_.MainArchive()->Names()) {
      if (name.ends_with(".fpk") && package_.empty()) package_ = name;
      if (name.ends_with(".fpkd") && dataPackage_.empty()) dataPackage_ = name;
      if (!name.ends_with(".fpk") && !name.ends_with(".fpkd") && !name.empty() && plain_.empty()) plain_ = name;
    }
    ASSERT_FALSE(package_.empty());
    ASSERT_FALSE(dataPackage_.empty());
    ASSERT_FALSE(plain_.empty());
  }

  // Draws one frame and returns its text. ImGui clips what lies outside a window, so the window is
  // made 7000 units tall, within the 8000 of the display, to leave room for long lists and the hex
  // view.
  std::string Frame(AssetBrowserState& state) {
    return imgui_.FrameText([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1800, 7000));
      DrawAssetBrowser(state);
    });
  }

  test::ScratchDir dir_;
  Vfs vfs_;
  test::HeadlessImGui imgui_{1920.0f, 8000.0f};
  std::string package_, dataPackage_, plain_;
};

TEST_F(AssetBrowserTest, ChoosingNamesOpensPackagesAndEntries) {
  AssetBrowserState state(vfs_);
  ChooseArchiveEntry(state, dataPackage_);
  ASSERT_TRUE(state.package) << dataPackage_;
  EXPECT_EQ(state.archiveEntry, dataPackage_);
  ChooseArchiveEntry(state, package_);
  ASSERT_TRUE(state.package);
  ASSERT_FALSE(state.package->Entries().empty());
  const ZelkEntry& first = state.package->Entries().front();
  ChoosePackageEntry(state, first.name);
  EXPECT_EQ(state.packageEntry, first.name);
  EXPECT_EQ(state.entryBytes.size(), first.size);
  // An unknown entry must clear the bytes of the one chosen before, or the hex view would show
  // them under the wrong name.
  ChoosePackageEntry(state, "no such entry");
  EXPECT_TRUE(state.entryBytes.empty());

  ChooseArchiveEntry(state, plain_);  // only selected; the package goes
  EXPECT_EQ(state.archiveEntry, plain_);
  EXPECT_FALSE(state.package);
  ChooseArchiveEntry(state, "/Assets/missing.fpk");  // cannot be loaded: none
  EXPECT_FALSE(state.package);
}

TEST_F(AssetBrowserTest, DrawsTheArchiveThePackageAndTheHexView) {
  AssetBrowserState state(vfs_);
  (void)Frame(state);
  std::string text = Frame(state);
  const auto& names = vfs_.MainArchive()->Names();
  // Index 0 is skipped because the list starts at Names()[1], which is also the line the click
  // test below hits.
  for (std::size_t i = 1; i < names.size(); ++i) {
    EXPECT_NE(text.find(Squeezed(names[i])), std::string::npos) << names[i];
  }
  std::snprintf(state.archiveFilter, sizeof(state.archiveFilter), "%s", std::string(127, 'q').c_str());
  text = Frame(state);
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_EQ(text.find(Squeezed(names[i])), std::string::npos);
  state.archiveFilter[0] = '\0';

  ChooseArchiveEntry(state, package_);
  ASSERT_TRUE(state.package);
  const ZelkEntry& first = state.package->Entries().front();
  ChoosePackageEntry(state, first.name);
  (void)Frame(state);
  text = Frame(state);
  char line[512];
  std::snprintf(line, sizeof(line), "%s  %s  %zu files", state.package->Name().c_str(),
                std::string(state.package->Tag()).c_str(), state.package->Entries().size());
  EXPECT_NE(text.find(Squeezed(line)), std::string::npos) << line;
  // The list line shows the stored size, whereas the heading of the hex view shows the number of
  // bytes actually loaded.
  std::snprintf(line, sizeof(line), "%s%10u", first.name.c_str(), first.stored);
  EXPECT_NE(text.find(Squeezed(line)), std::string::npos) << line;
  std::snprintf(line, sizeof(line), "%s (%zu bytes)", first.name.c_str(), state.entryBytes.size());
  EXPECT_NE(text.find(Squeezed(line)), std::string::npos) << line;
  EXPECT_NE(text.find(Squeezed(HexViewText(state.entryBytes))), std::string::npos);
}

TEST_F(AssetBrowserTest, AClickOnTheFirstLineSelectsIt) {
  AssetBrowserState state(vfs_);
  (void)Frame(state);
  (void)Frame(state);
  const ImGuiWindow* archive = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    // ImGui builds a child window's name from its parent's name, its own and an id suffix, so only
    // the beginning can be compared.
    if (std::string_view(w->Name).starts_with("Assets/archive")) archive = w;
  }
  ASSERT_NE(archive, nullptr);
  const ImVec2 at(archive->Pos.x + 20.0f, archive->Pos.y + archive->WindowPadding.y + 4.0f);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  (void)Frame(state);
  // Move, press and release each get their own frame, since ImGui works out hovering and clicks
  // from the change between one frame and the next.
  io.MouseDown[0] = true;
  (void)Frame(state);
  io.MouseDown[0] = false;
  (void)Frame(state);
  EXPECT_EQ(state.archiveEntry, vfs_.MainArchive()->Names()[1]);
}

TEST_F(AssetBrowserTest, ACollapsedWindowDrawsNothing) {
  AssetBrowserState state(vfs_);
  (void)Frame(state);
  const std::string text = imgui_.FrameText([&] {
    ImGui::SetNextWindowCollapsed(true);
    DrawAssetBrowser(state);
  });
  EXPECT_EQ(text.find(Squeezed(vfs_.MainArchive()->Names()[1])), std::string::npos);
}

}  // namespace
}  // namespace hv
