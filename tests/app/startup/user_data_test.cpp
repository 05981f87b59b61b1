// Where the old profile folder is, the guard that keeps test runs away from
// the player's real one, the texts about it, the move question's answers and
// the settings file of a run.
#include "app/user_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/startup_prompts.h"
#include "guard_test_support.h"
#include "platform/env.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using platform::LegacyQuestion;
using test::GuardLog;
using test::ScopedEnv;
using test::ScratchDir;
using testing::ElementsAre;
using testing::HasSubstr;

// Stands in for the machine's environment and account data, so a case depends on its map and home
// alone. The lambdas own moved copies, so callers may pass temporaries.
ProfileLookup FakeLookup(std::map<std::string, std::string> env, std::string home) {
  ProfileLookup lookup;
  lookup.env = [env = std::move(env)](const char* name) {
    const auto it = env.find(name);
    // A name absent from the map yields an empty string, so OldProfileFolder sees unset and empty
    // variables alike. The "no APPDATA" case below relies on this.
    return it == env.end() ? std::string() : it->second;
  };
  lookup.accountHome = [home = std::move(home)] { return home; };
  return lookup;
}

TEST(OldProfileFolder, FromTheEnvironmentOfANormalStart) {
  struct Case {
    std::map<std::string, std::string> env;
    std::filesystem::path folder;
  };
  // The cases fix the precedence: APPDATA beats XDG_CONFIG_HOME, which beats HOME plus .config.
  // Each result gets hv-port/hv appended, and with none of the three set the result is an empty
  // path.
  const Case cases[] = {
      {{{"APPDATA", "/w/roaming"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/w/roaming/hv-port/hv"},
      {{{"XDG_CONFIG_HOME", "/x/config"}, {"HOME", "/h"}}, "/x/config/hv-port/hv"},
      // A relative value would name a folder below the working folder.
      {{{"XDG_CONFIG_HOME", ".config"}, {"HOME", "/h"}}, "/h/.config/hv-port/hv"},
      {{{"HOME", "/home/p"}}, "/home/p/.config/hv-port/hv"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // The empty first argument is a start without the test switch. The account home "/account"
    // must not replace a missing HOME, or the last case would return a folder.
    EXPECT_EQ(OldProfileFolder("", FakeLookup(c.env, "/account")), c.folder);
  }
}

// With the switch on, the folder must come from APPDATA and lie outside both the account home's
// .config and the configured XDG folder. Every refusal gives an empty path and one warning.
TEST(OldProfileFolder, TestRunsNeverReachTheRealProfile) {
  ScratchDir dir;
  const auto home = dir / "home";
  std::filesystem::create_directories(home / ".config" / "deeper");
  std::filesystem::create_directories(dir / "xdg" / "inner");
  // The folder "later" is deliberately not created here: the last case needs a configured folder
  // that does not exist on disk yet.
  std::filesystem::create_directories(dir / "testdata");
  struct Case {
    const char* name;
    std::string appdata;
    std::string xdg;
    std::filesystem::path folder;  // empty: refused
  };
  // The comparison must work on resolved paths, not on text. testdata/../home/.config/deeper
  // starts like the test folder but ends inside the real one, and the last case adds a trailing
  // slash on a folder that is not there.
  const Case cases[] = {
      {"a test folder", (dir / "testdata").string(), "", dir / "testdata" / "hv-port" / "hv"},
      {"the real folder", (home / ".config").string(), "", ""},
      {"inside the real folder", (home / ".config" / "deeper").string(), "", ""},
      {"inside the configured folder", (dir / "xdg" / "inner").string(), (dir / "xdg").string(), ""},
      {"through a dot-dot path", (dir / "testdata" / ".." / "home" / ".config" / "deeper").string(), "", ""},
      {"no APPDATA", "", "", ""},
      {"inside a real folder not made yet", (dir / "later" / "config" / "x").string(), (dir / "later" / "config/").string(),
       ""},
  };
  for (const auto& c : cases) {
    GuardLog log;
    // HOME points elsewhere on purpose. The refusals below home/.config can then come only from
    // the account home, which shows that changing HOME does not get past the guard.
    std::map<std::string, std::string> env = {{"APPDATA", c.appdata}, {"HOME", (dir / "elsewhere").string()}};
    if (!c.xdg.empty()) env["XDG_CONFIG_HOME"] = c.xdg;
    EXPECT_EQ(OldProfileFolder("yes", FakeLookup(env, home.string())), c.folder) << c.name;
    // The log is new for each case, so the count is this case's own: one warning for a refusal,
    // none when the test folder is accepted.
    EXPECT_EQ(log.Count("warn user data: HV_TEST_SAVE_MOVE needs APPDATA set to a test folder; the old profile is "
                        "ignored"),
              c.folder.empty() ? 1 : 0)
        << c.name;
  }
}

// Without an account home the real profile cannot be located, so nothing proves that /tmp/x lies
// outside it. Even an absolute folder is refused then.
TEST(OldProfileFolder, NoAccountHomeRefusesTheTestFolder) {
  GuardLog log;
  EXPECT_TRUE(OldProfileFolder("yes", FakeLookup({{"APPDATA", "/tmp/x"}}, "")).empty());
}

TEST(OldProfileFolder, RelativeTestFolderWithoutAWorkingFolderIsRefused) {
  // A relative APPDATA needs the working folder; when that was removed the
  // folder cannot be checked and must be refused, not thrown over.
  ScratchDir dir;
  const auto gone = dir / "gone";
  std::filesystem::create_directories(gone);
  // Read before the folder is removed, because current_path() throws once the working folder is
  // gone.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(gone);
  std::filesystem::remove(gone);
  GuardLog log;
  // Declared outside the macro so that the result can be checked after the working folder is
  // restored.
  std::filesystem::path folder;
  EXPECT_NO_THROW(folder = OldProfileFolder("yes", FakeLookup({{"APPDATA", "testdata"}}, (dir / "home").string())));
  // The working folder belongs to the whole process, so it is put back before the remaining
  // checks. StartHangMessage below calls current_path() and would throw if this were skipped.
  std::filesystem::current_path(previous);
  EXPECT_TRUE(folder.empty()) << folder;
  EXPECT_EQ(log.Count("warn user data: HV_TEST_SAVE_MOVE needs APPDATA set to a test folder; the old profile is "
                      "ignored"),
            1);
}

TEST(SaveMoveTexts, PlaceholdersAreFilledOnceAndNeverAgain) {
  EXPECT_EQ(FillFolderPlaceholders("from {1} to {2}, again {1}", "/old", "/new"), "from /old to /new, again /old");
  // Inserted folders may contain placeholder text themselves. Replacing {1} first and {2} in a
  // second pass would give "from /odd/n{1}{1} to /n{1}"; a single pass over the template leaves
  // the inserted text alone.
  EXPECT_EQ(FillFolderPlaceholders("from {1} to {2}", "/odd{2}{1}", "/n{1}"), "from /odd{2}{1} to /n{1}");
  EXPECT_EQ(FillFolderPlaceholders("no places", "/a", "/b"), "no places");
}

TEST(SaveMoveTexts, NewerQuestionPutsTheNewFolderFirst) {
  ScopedEnv english("HV_SYSTEM_LANGUAGE", "en-US");
  const std::string text = SaveMoveText("pc_save_move_newer", 0, "/old/profile");
  const std::string data = CurrentDataDir().string();
  // rfind with position 0 can match only at the start, so this checks the opening of the text and
  // leaves what follows the old folder open.
  EXPECT_EQ(text.rfind("An earlier version copied your saves to:\n" + data + "\n\nbut the old folder has newer saves "
                       "or settings:\n/old/profile\n\n",
                       0),
            0u)
      << text;
}

TEST(SaveMoveTexts, HoldTime) {
  struct Case {
    const char* value;
    int ms;
  };
  // Unset, empty and non-numeric values all mean 0. Leading digits count up to the first other
  // character, so "12ms" gives 12, and a negative number is passed on unchanged.
  for (const Case c : {Case{nullptr, 0}, Case{"", 0}, Case{"0", 0}, Case{"-5", -5}, Case{"abc", 0}, Case{"250", 250},
                       Case{"12ms", 12}}) {
    EXPECT_EQ(SaveMoveHoldMs(c.value), c.ms) << (c.value ? c.value : "unset");
  }
  GuardLog log;
  platform::MigrationHooks hooks;
  // A hold of 0 ms still installs a hook, and calling it logs its line without delaying the test.
  SetSaveMoveHoldHook(hooks, 0);
  ASSERT_TRUE(hooks.hold);
  hooks.hold();
  EXPECT_THAT(log.Texts("user data: "),
              ElementsAre("user data: holding the old folder's lock for 0 ms (HV_TEST_SAVE_MOVE_HOLD_MS)"));
}

TEST(SaveMoveTexts, SwitchIsHonouredOnlyInHeadlessRuns) {
  GuardLog log;
  ScopedEnv value("HV_TEST_SAVE_MOVE", "yes");
  Options options;
  options.headless = true;
  EXPECT_EQ(HonouredTestSaveMove(options), "yes");
  EXPECT_TRUE(TestSaveMoveSet());
  options.headless = false;
  EXPECT_EQ(HonouredTestSaveMove(options), "");
  // The count covers both calls above, so it also shows that the headless call did not warn.
  EXPECT_EQ(log.Count("warn user data: HV_TEST_SAVE_MOVE is a switch of headless test runs; this start ignores it"),
            1);
  // Removes the variable rather than emptying it. TestSaveMoveSet takes no options: it was true
  // above whatever the run's mode and turns false only now.
  ScopedEnv unset("HV_TEST_SAVE_MOVE", std::nullopt);
  EXPECT_EQ(HonouredTestSaveMove(options), "");
  EXPECT_FALSE(TestSaveMoveSet());
}

TEST(SettingsFile, PathOfARun) {
  struct Case {
    bool headless;
    const char* settings;
    const char* headlessUserData;
    std::filesystem::path path;
  };
  // A settings file named in the options wins in both modes and is kept as written, even when
  // relative. Without one, a headless run gets an empty path, meaning no file, unless
  // HV_HEADLESS_USER_DATA is non-empty.
  const Case cases[] = {
      {false, "", nullptr, CurrentDataDir() / "hv.ini"},
      {true, "", nullptr, ""},
      {true, "", "", ""},
      {true, "", "1", CurrentDataDir() / "hv.ini"},
      {true, "/s/my.ini", nullptr, "/s/my.ini"},
      {false, "rel.ini", nullptr, "rel.ini"},
  };
  for (const auto& c : cases) {
    // The null check keeps "unset" apart from "set but empty", and a std::string must not be built
    // from a null pointer.
    ScopedEnv env("HV_HEADLESS_USER_DATA",
                  c.headlessUserData ? std::optional<std::string>(c.headlessUserData) : std::nullopt);
    Options options;
    options.headless = c.headless;
    options.settingsFile = c.settings;
    EXPECT_EQ(SettingsPathFor(options), c.path) << c.headless << " " << c.settings;
  }
}

// A settings file that stands but cannot be read is never written over: the
// run keeps the defaults in memory, its path is cleared and the player is
// told that this run's changes are not kept.
TEST(SettingsFile, OneThatCannotBeReadIsLeftAsItIs) {
  ScratchDir dir;
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is loaded.
    std::ofstream(dir / "good.ini") << "[display]\nvsync = 0\n";
  }
  // Larger than any settings file (sparse: no disk space is taken).
  std::filesystem::resize_file((std::ofstream(dir / "huge.ini"), dir / "huge.ini"), (64ull << 20) + 1);
  // A folder under a settings name exists but cannot be read as a file.
  std::filesystem::create_directory(dir / "folder.ini");
  struct Case {
    const char* name;
    bool loaded, pathKept;
  };
  // An absent file is not an unreadable one: nothing is loaded, yet the path is kept and no notice
  // is given.
  for (const Case& c : {Case{"absent.ini", false, true}, Case{"good.ini", true, true}, Case{"huge.ini", false, false},
                        Case{"folder.ini", false, false}}) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    // LoadRunSettings clears the path it is given when the file is unreadable, so each case needs
    // its own variable.
    std::filesystem::path path = dir / c.name;
    Settings settings;
    std::vector<std::string> notices;
    EXPECT_EQ(LoadRunSettings(path, settings, notices), c.loaded);
    EXPECT_EQ(path.empty(), !c.pathKept);
    EXPECT_EQ(log.Contains("this run uses the default settings and writes none over it"), !c.pathKept) << log.Text();
    EXPECT_EQ(notices, c.pathKept ? std::vector<std::string>{}
                                  : std::vector<std::string>{"pc_notice_settings_unreadable"});
    if (c.loaded) {
      EXPECT_FALSE(settings.display.vsync);
    }
  }
  // Still 67108865 bytes, so nothing was written over it. Loading must not create the absent file
  // either.
  EXPECT_EQ(std::filesystem::file_size(dir / "huge.ini"), (64ull << 20) + 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.ini"));
  // An empty path, as SettingsPathFor gives a plain headless run, loads nothing and is no reason
  // for a notice.
  std::filesystem::path none;
  Settings settings;
  std::vector<std::string> notices;
  EXPECT_FALSE(LoadRunSettings(none, settings, notices));
  EXPECT_TRUE(notices.empty());
}

// ---------------------------------------------------------------- the move question

TEST(MoveQuestion, AnsweredByTheTestSwitchWithoutAsking) {
  ScopedEnv english("HV_SYSTEM_LANGUAGE", "en-US");
  struct Case {
    const char* value;
    bool answer;
  };
  // Only the exact, lower-case "yes" agrees. Any other non-empty value is a definite No, not a
  // missing answer.
  for (const Case c : {Case{"yes", true}, Case{"Yes", false}, Case{"y", false}, Case{"no", false}, Case{"1", false}}) {
    GuardLog log;
    Options options;
    options.headless = true;
    int boxes = 0;
    // The box would press Yes, so if it were wrongly asked, the No cases would fail on the answer
    // as well as on the count.
    const auto answer = AskLegacyMove(LegacyQuestion::Move, "/old", c.value, options,
                                      [&](auto&&...) -> std::optional<int> {
                                        ++boxes;
                                        return 1;
                                      });
    EXPECT_EQ(answer, std::optional<bool>(c.answer)) << c.value;
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(log.Count(std::string("info user data: question pc_save_move_prompt (language 0) answered '") + c.value +
                        "' by HV_TEST_SAVE_MOVE:"),
              1);
  }
}

TEST(MoveQuestion, UnattendedRunsGetNoAnswer) {
  struct Case {
    bool headless;
    const char* script;
  };
  // Either condition alone makes a run unattended: headless, or driven by an input script in a
  // window.
  for (const Case c : {Case{true, ""}, Case{false, "moves.txt"}}) {
    GuardLog log;
    Options options;
    options.headless = c.headless;
    options.inputScript = c.script;
    int boxes = 0;
    const auto answer = AskLegacyMove(LegacyQuestion::UseNewer, "/old", "", options,
                                      [&](auto&&...) -> std::optional<int> {
                                        ++boxes;
                                        return 1;
                                      });
    // No answer differs from No: the optional stays empty instead of holding false, and nothing is
    // logged.
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(boxes, 0);
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST(MoveQuestion, ThePlayersAnswer) {
  ScopedEnv english("HV_SYSTEM_LANGUAGE", "en-US");
  struct Case {
    LegacyQuestion question;
    std::optional<int> pressed;
    std::optional<bool> answer;
    const char* line;
  };
  // Only 1 means Yes; 0 and -1 both mean No. An empty optional means the box could not be shown,
  // which leaves the question unanswered. The out-of-range question 7 falls back to the
  // pc_save_move_newer text.
  const Case cases[] = {
      {LegacyQuestion::Move, 1, true, "info user data: the player answered Yes to pc_save_move_prompt"},
      {LegacyQuestion::Move, 0, false, "info user data: the player answered No to pc_save_move_prompt"},  // or Escape
      {LegacyQuestion::UseNewer, -1, false, "info user data: the player answered No to pc_save_move_newer"},
      {static_cast<LegacyQuestion>(7), 1, true, "info user data: the player answered Yes to pc_save_move_newer"},
      {LegacyQuestion::Move, std::nullopt, std::nullopt,
       "warn user data: the move question could not be shown ("},
  };
  for (const auto& c : cases) {
    GuardLog log;
    Options options;
    std::vector<std::string> seen;
    const auto answer = AskLegacyMove(c.question, "/old/profile", "", options,
                                      [&](const std::string& title, const std::string& text, const std::string& yes,
                                          const std::string& no) {
                                        seen = {title, text, yes, no};
                                        return c.pressed;
                                      });
    EXPECT_EQ(answer, c.answer) << c.line;
    EXPECT_EQ(log.Count(c.line), 1) << c.line;
    // Also proves that the box was asked, even in the case where it could not be shown, and guards
    // the indexing below.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "Halvane saves");
    EXPECT_THAT(seen[1], HasSubstr("/old/profile"));
    EXPECT_EQ(seen[2], "Yes");
    EXPECT_EQ(seen[3], "No");
  }
}

TEST(StartHangMessage, TitleAndText) {
  ScopedEnv english("HV_SYSTEM_LANGUAGE", "en-US");
  EXPECT_EQ(StartHangTitle(), "Halvane could not start");
  EXPECT_EQ(StartHangText(30, "device", "/logs/hv.log"),
            "Halvane has been waiting 30 seconds for the graphics driver (step: device).\n\nThe log is\n/logs/hv.log\n"
            "A crash dump was saved next to it. Please attach both when you report this.\n\nOK keeps waiting. Cancel "
            "closes Halvane.");
  // The seconds are printed as given, without clamping, and an empty log path leaves its line
  // blank.
  EXPECT_THAT(StartHangText(-5, "window", ""), HasSubstr("waiting -5 seconds"));
  EXPECT_THAT(StartHangText(1, "window", ""), HasSubstr("The log is\n\nA crash dump"));
  // Returns a callable that keeps the log path and takes the seconds and the step later. The
  // relative "hv.log" must appear as a full path, so the player can find the file.
  const auto text = MakeStartHangText("hv.log");
  EXPECT_THAT(text(2, "instance"), HasSubstr("\n" + (std::filesystem::current_path() / "hv.log").string() + "\n"));
}

}  // namespace
}  // namespace hv
