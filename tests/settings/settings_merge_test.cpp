// Two processes saving one hv.ini: a save keeps what another process wrote
// since this one last read or wrote the file, key by key, and without
// another writer writes exactly the record's text. The other process is a
// child of the test: it starts from the same hv.ini, as a second copy of the
// game started beside this one does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings_fixtures.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// Loads hv.ini at `path` in a child process, applies `change` and saves it there.
void SaveInAnotherProcess(const fs::path& path, const std::function<void(Settings&)>& change) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Settings theirs;
    bool ok = LoadSettings(path, theirs);
    change(theirs);
    ok = ok && SaveSettings(path, theirs);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's save failed";
}

// The lines of `got`'s hv.ini text missing from `want`'s ("+ line") and those of
// `want`'s missing from `got`'s ("- line"): empty when both write the same file.
std::vector<std::string> TextDifference(const Settings& got, const Settings& want) {
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> a = lines(ComposeSettingsText(got));
  const std::vector<std::string> b = lines(ComposeSettingsText(want));
  std::vector<std::string> onlyA, onlyB, out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  for (const std::string& line : onlyA) out.push_back("+ " + line);
  for (const std::string& line : onlyB) out.push_back("- " + line);
  return out;
}

Settings OnDisk(const fs::path& path) {
  Settings read;
  EXPECT_TRUE(LoadSettings(path, read));
  return read;
}

TEST(SettingsMerge, ASaveKeepsWhatAnotherProcessWroteSinceTheLoad) {
  using Change = std::function<void(Settings&)>;
  struct Case {
    const char* name;
    Change start;  // hv.ini before either process loads it
    Change theirs;  // the other process's change, saved first
    Change ours;   // this process's change to the record it loaded before
    Change expected;  // applied to the start's record: what both the file and this record hold after
  };
  const Case cases[] = {
      {"another copy's unlocks and best wave stay",
       [](Settings& s) {
         s.progress.archive = "a";
         s.game.survival_best_wave = 10;
       },
       [](Settings& s) {
         s.progress.archive = "a,b";
         s.progress.loops_reached = 0x5;
         s.progress.night_unlocked = true;
         s.game.survival_best_wave = 30;
         s.game.survival_profile = "P1";
       },
       [](Settings& s) { s.audio.volume = 0.5f; },
       [](Settings& s) {
         s.progress.archive = "a,b";
         s.progress.loops_reached = 0x5;
         s.progress.night_unlocked = true;
         s.game.survival_best_wave = 30;
         s.game.survival_profile = "P1";
         s.audio.volume = 0.5f;
       }},
      {"a reset in another copy stays",
       [](Settings& s) {
         s.progress.archive = "a,b";
         s.progress.loops_reached = 0x3FFFF;
         s.progress.game_finished = true;
         s.progress.save_progress_taken = true;
       },
       [](Settings& s) {
         s.progress.archive.clear();
         s.progress.loops_reached = 0;
         s.progress.game_finished = false;
         s.progress.reset_since_finish = true;
       },
       [](Settings& s) { s.display.fullscreen = 1; },
       [](Settings& s) {
         s.progress.archive.clear();
         s.progress.loops_reached = 0;
         s.progress.game_finished = false;
         s.progress.save_progress_taken = true;
         s.progress.reset_since_finish = true;
         s.display.fullscreen = 1;
       }},
      {"a reset here stays over another copy's older unlock",
       [](Settings& s) { s.progress.archive = "a"; },
       [](Settings& s) { s.progress.archive = "a,b"; },
       [](Settings& s) {
         s.progress.archive.clear();
         s.progress.reset_since_finish = true;
       },
       [](Settings& s) {
         s.progress.archive.clear();
         s.progress.reset_since_finish = true;
       }},
      {"a key both changed keeps this process's value",
       [](Settings& s) { s.audio.volume = 1.0f; },
       [](Settings& s) {
         s.audio.volume = 0.25f;
         s.crosshair.gap = 5;
       },
       [](Settings& s) { s.audio.volume = 0.75f; },
       [](Settings& s) {
         s.audio.volume = 0.75f;
         s.crosshair.gap = 5;
       }},
      {"open sections merge entry by entry",
       [](Settings& s) {
         s.mods = {{"x", false}, {"y", true}};
         s.keys = {{"jump", "key:Space"}, {"use", "key:E"}};
       },
       [](Settings& s) {
         s.mods["x"] = true;
         s.keys.erase("jump");
       },
       [](Settings& s) {
         s.mods["y"] = false;
         s.mods["z"] = true;
         s.keys["use"] = "key:F";
       },
       [](Settings& s) {
         s.mods = {{"x", true}, {"y", false}, {"z", true}};
         s.keys = {{"use", "key:F"}};
       }},
      {"the other pipeline's block is merged where this record keeps it",
       [](Settings& s) { s.enhancedGraphics.deband = false; },
       [](Settings& s) { s.enhancedGraphics.deband = true; },
       [](Settings& s) {
         // This run switched to the enhanced pipeline: `graphics` holds its block.
         s.originalGraphics = s.graphics;
         s.graphics = s.enhancedGraphics;
         s.pipelineMode = 1;
         s.graphics.bloom = false;
       },
       [](Settings& s) {
         s.enhancedGraphics.deband = true;
         s.enhancedGraphics.bloom = false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const fs::path path = dir / "hv.ini";
    Settings start;
    c.start(start);
    {
      Settings written = start;
      ASSERT_TRUE(SaveSettings(path, written));
    }
    Settings ours;
    ASSERT_TRUE(LoadSettings(path, ours));
    SaveInAnotherProcess(path, c.theirs);
    c.ours(ours);
    ASSERT_TRUE(SaveSettings(path, ours));

    Settings expected = start;
    c.expected(expected);
    EXPECT_EQ(TextDifference(OnDisk(path), expected), std::vector<std::string>{});
    // The record in memory holds what was written, so the next save starts from it.
    EXPECT_EQ(TextDifference(ours, expected), std::vector<std::string>{});
  }
}

TEST(SettingsMerge, WithoutAnotherWriterASaveWritesTheRecordsTextExactly) {
  test::ScratchDir dir;
  const fs::path path = dir / "hv.ini";
  Settings first;
  first.progress.archive = "a";
  ASSERT_TRUE(SaveSettings(path, first));
  Settings record;
  ASSERT_TRUE(LoadSettings(path, record));
  for (const float volume : {0.5f, 1.0f, 0.25f}) {
    SCOPED_TRACE(volume);
    record.audio.volume = volume;
    record.progress.archive += ",x";
    const Settings before = record;
    ASSERT_TRUE(SaveSettings(path, record));
    EXPECT_EQ(test::ReadFileText(path), ComposeSettingsText(before));
    EXPECT_EQ(record, before);
  }
}

}  // namespace
}  // namespace hv
