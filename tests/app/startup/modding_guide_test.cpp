// The modding guides as a reader follows them: the quickstart's mod is built
// from the guide's own file listings (read out of the Markdown, so the guide
// and the test cannot drift apart), installed with --mods and run on the
// synthetic game; the log lines the guide shows must appear and its model
// must be drawn. And every docs/ page that the program's own texts name
// exists in the repository.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/launch/mods_folder.h"
#include "app/options.h"
#include "settings/settings_keys.h"
#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/formats/screenshot_picture.h"
#include "support/vfs/synthetic_game.h"
#include "text/localize.h"

namespace hv {
namespace {

const std::filesystem::path kSourceDir = HV_SOURCE_DIR;

// One file of a guide: the path the guide names ("File `a/b`:") and the text
// of the fenced block that follows it.
struct Listing {
  std::string path;
  std::string text;
};

// The fenced block that starts after line `from` (its first fence at or
// after it), without the fences; `end` gets the line after the closing fence.
std::optional<std::string> FencedBlockAfter(const std::vector<std::string>& lines, std::size_t from,
                                            std::size_t* end = nullptr) {
  std::size_t i = from;
  while (i < lines.size() && !lines[i].starts_with("```")) ++i;
  if (i == lines.size()) return std::nullopt;
  std::string text;
  for (++i; i < lines.size() && !lines[i].starts_with("```"); ++i) text += lines[i] + "\n";
  if (i == lines.size()) return std::nullopt;
  if (end != nullptr) *end = i + 1;
  return text;
}

std::vector<Listing> FileListings(const std::vector<std::string>& lines) {
  static const std::regex kFileLine(R"(^File `([^`]+)`:$)");
  std::vector<Listing> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, kFileLine)) continue;
    std::optional<std::string> text = FencedBlockAfter(lines, i + 1);
    EXPECT_TRUE(text.has_value()) << "no listing after " << lines[i];
    if (text) out.push_back({m[1].str(), *text});
  }
  return out;
}

// The lines of the guide's first "```text" block: the log lines it shows.
std::vector<std::string> ShownLogLines(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "```text") continue;
    std::optional<std::string> text = FencedBlockAfter(lines, i);
    if (text) return test::SplitLines(*text);
  }
  return {};
}

// The guide's run command: the first "bash scripts/run.sh" line that names --mods.
std::vector<std::string> RunCommandWords(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!line.starts_with("bash scripts/run.sh ") || line.find("--mods") == std::string::npos) continue;
    std::vector<std::string> words;
    std::size_t at = std::string("bash scripts/run.sh ").size();
    while (at < line.size()) {
      const std::size_t space = line.find(' ', at);
      words.push_back(line.substr(at, space == std::string::npos ? std::string::npos : space - at));
      if (space == std::string::npos) break;
      at = space + 1;
    }
    return words;
  }
  return {};
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Pixels that are plainly red: the quickstart's hallway has the only red
// material the synthetic game draws.
std::size_t RedPixels(const test::ScreenshotPicture& p) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
    const int r = p.rgba[i], g = p.rgba[i + 1], b = p.rgba[i + 2];
    if (r > 40 && r > 3 * g && r > 3 * b) ++n;
  }
  return n;
}

class ModdingGuide : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = test::InstallHvCopy(dir_ / "bin");
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), game_, &error)) << error;
  }

  test::RunResult Run(std::vector<std::string> args) {
    test::RunOptions options{dir_.path(), exe_};
    options.env = test::HeadlessRunEnv(dir_ / "appdata");
    options.env["VK_ICD_FILENAMES"] = test::TestVulkanIcd();
    return test::RunProgram(args, options);
  }

  test::ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

// The quickstart word for word: its files into a mods folder, its command
// (with this test's folders in place of the guide's), its log lines, and a
// picture in which the mod's red model stands where the hallway's own model
// drew none.
TEST_F(ModdingGuide, TheQuickstartsModLoadsRunsItsScriptAndIsDrawn) {
  const std::vector<std::string> guide =
      test::SplitLines(test::ReadFileText(kSourceDir / "docs" / "modding-quickstart.md"));
  const std::vector<Listing> files = FileListings(guide);
  ASSERT_FALSE(files.empty()) << "the quickstart lists no files";
  const std::filesystem::path mods = dir_ / "my mods";
  std::set<std::string> kinds;
  for (const Listing& f : files) {
    test::WriteFileText(mods / f.path, f.text);
    kinds.insert(std::filesystem::path(f.path).filename().string());
  }
  // The mod the guide promises: a manifest, a model and a script.
  EXPECT_TRUE(kinds.count("mod.json") && kinds.count("init.lua") && kinds.count("hall.gltf"))
      << "files listed: " << kinds.size();

  std::vector<std::string> args = RunCommandWords(guide);
  ASSERT_FALSE(args.empty()) << "the quickstart shows no run command with --mods";
  const std::map<std::string, std::string> folders = {{"build/synthetic-game", game_.string()},
                                                      {"build/my-mods", mods.string()},
                                                      {"build/red-hall.png", (dir_ / "red-hall.png").string()}};
  for (std::string& word : args)
    if (const auto it = folders.find(word); it != folders.end()) word = it->second;
  const test::RunResult r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string log = test::ReadFileText(dir_ / "hv.log");
  const std::vector<std::string> shown = ShownLogLines(guide);
  ASSERT_FALSE(shown.empty()) << "the quickstart shows no log lines";
  for (std::string line : shown) {
    ReplaceAll(line, "build/my-mods", mods.string());
    EXPECT_NE(log.find("] " + line), std::string::npos) << "the guide's log line is not in the log: " << line << "\n"
                                                         << log;
  }
  EXPECT_EQ(log.find("] warn  mods: "), std::string::npos) << log;
  EXPECT_EQ(log.find("] error"), std::string::npos) << log;

  const std::optional<test::ScreenshotPicture> withMod = test::ReadScreenshot(dir_ / "red-hall.png");
  ASSERT_TRUE(withMod.has_value()) << log;
  std::filesystem::copy_file(dir_ / "red-hall.png", std::filesystem::path(HV_BINARY_DIR) / "modding_quickstart.png",
                             std::filesystem::copy_options::overwrite_existing);
  // The same run without the mods folder draws the hallway without red.
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--mods") {
      ++i;
      continue;
    }
    plain.push_back(args[i] == (dir_ / "red-hall.png").string() ? (dir_ / "plain.png").string() : args[i]);
  }
  ASSERT_EQ(Run(plain).exitCode, 0);
  const std::optional<test::ScreenshotPicture> without = test::ReadScreenshot(dir_ / "plain.png");
  ASSERT_TRUE(without.has_value());
  const std::size_t pixels = std::size_t{withMod->width} * withMod->height;
  EXPECT_EQ(RedPixels(*without), 0u);
  EXPECT_GT(RedPixels(*withMod), pixels / 20) << "the red hallway covers a good part of the picture";
}

// The docs/ pages that the mods folder's README.txt, the usage text and the
// comments hv.ini is written with send a reader to are in the repository.
TEST(ProgramTexts, EveryDocsPageTheyNameExists) {
  std::string texts = ModsReadmeText(ProjectSourceUrl());
  for (const OptionRow& row : OptionTable()) texts += std::string(row.help) + "\n";
  for (const SettingKey& key : SettingsKeys()) texts += std::string(key.comment);
  static const std::regex kDocsPath(R"(docs/[A-Za-z0-9_./-]*[A-Za-z0-9_])");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(texts.begin(), texts.end(), kDocsPath); it != std::sregex_iterator(); ++it)
    named.insert(it->str());
  EXPECT_TRUE(named.count("docs/modding.md") && named.count("docs/modding-quickstart.md"))
      << "the mods folder's README names both guides";
  for (const std::string& path : named) EXPECT_TRUE(std::filesystem::is_regular_file(kSourceDir / path)) << path;
}

// The mods page is a tab of its own, the last one, and only once a mod is
// installed: the README and both guides send the reader to that tab by the
// label the tab shows, and not to a row on another page.
TEST(ProgramTexts, TheReadmeAndTheGuidesNameTheModsTab) {
  const std::string tab = std::string(Localize("pc_mods", kLanguageEnglish)) + " tab";
  const auto oneLine = [](std::string text) {
    std::string out;
    for (char c : text) {
      const bool space = c == ' ' || c == '\n' || c == '\r';
      if (space && (out.empty() || out.back() == ' ')) continue;
      out += space ? ' ' : c;
    }
    return out;
  };
  const std::pair<std::string, std::string> texts[] = {
      {"README.txt", oneLine(ModsReadmeText(ProjectSourceUrl()))},
      {"docs/modding.md", oneLine(test::ReadFileText(kSourceDir / "docs" / "modding.md"))},
      {"docs/modding-quickstart.md", oneLine(test::ReadFileText(kSourceDir / "docs" / "modding-quickstart.md"))},
  };
  for (const auto& [name, text] : texts) {
    EXPECT_NE(text.find(tab), std::string::npos) << name;
    EXPECT_NE(text.find("the last one"), std::string::npos) << name;
    EXPECT_EQ(text.find("Mods row"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace hv
