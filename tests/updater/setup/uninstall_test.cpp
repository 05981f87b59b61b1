// The uninstall entry, the removal of an installation, the size of a folder
// and the desktop shortcut.
#include "updater/setup/uninstall.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/updater/update_scratch.h"
#include "updater/setup/desktop_shortcut.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kNoInstall[] = "This folder does not contain an installation of Halvane PC Zeda.";

// Sets environment variables for one test and puts them back after it.
class EnvScope {
 public:
  // The value found at the first change of a name is the one kept, so a test may set the same
  // variable several times and still get the starting value back. Passing nullopt unsets the
  // variable, which differs from setting it to an empty string.
  void Set(const char* name, const std::optional<std::string>& value) {
    if (saved_.count(name) == 0) {
      // getenv returns a pointer into the environment, so its text has to be copied into saved_
      // before setenv or unsetenv below can invalidate it.
      const char* old = ::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Variables that did not exist before the test are unset again rather than left behind empty.
  // Running in the destructor, this also happens when a failed ASSERT leaves the test early.
  ~EnvScope() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // nullopt records that the variable was not set at the start; a missing key means Set has not
  // touched that name.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Keeps the file's order, which the order checks rely on. The split is at the first '=', so a
// value may hold further ones. A line without '=' yields the whole line as both name and value,
// since npos + 1 wraps to 0, and so still shows up as a difference.
std::vector<std::pair<std::string, std::string>> EntryLines(const fs::path& file) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& line : test::SplitLines(test::ReadFileText(file))) {
    const std::size_t equals = line.find('=');
    values.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return values;
}

// Returns the first match. The marker "(absent)" lets a test tell a missing name from one whose
// value is empty.
std::string Value(const fs::path& file, const std::string& name) {
  for (const auto& [key, value] : EntryLines(file)) {
    if (key == name) return value;
  }
  return "(absent)";
}

// An installation with its record; `bytes` the size of its one program file.
void MakeInstall(const fs::path& folder, std::size_t bytes = 10) {
  // The record names hv alone and is itself a file of the folder, so the folder's size is `bytes`
  // plus the record's length.
  test::WriteTree(folder, {{"hv", std::string(bytes, 'x')},
                           {"hv-install-manifest.txt", test::InstallRecordText("1", {"hv"})}});
}

class UninstallEntry : public ::testing::Test {
 protected:
  // Points the entry into the scratch folder, so that registering and deleting here leave the real
  // user's data folder alone.
  void SetUp() override { env_.Set("XDG_DATA_HOME", (dir_ / "share").string()); }
  fs::path Entry() const { return dir_ / "share/hv-updater/uninstall/HV_PC_Zeda.ini"; }

  EnvScope env_;
  test::ScratchDir dir_;
};

// Compares the complete list in order, so an additional, missing or moved line fails as well as a
// wrong value. No EstimatedSize is expected, because this installation stays below one KiB.
TEST_F(UninstallEntry, ValuesInTheirOrderQuotedOnlyWhereNeeded) {
  const fs::path plain = dir_ / "games" / "hv";
  MakeInstall(plain);
  RegisterUninstallEntry(plain);
  ASSERT_EQ(UninstallEntryPath(), Entry());
  const std::string p = plain.string();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DisplayName", "Halvane PC Zeda"},
      {"DisplayVersion", "1.1.3"},
      {"Publisher", "Halvane PC Zeda"},
      {"InstallLocation", p},
      {"DisplayIcon", p + "/hv,0"},
      {"UninstallString", p + "/hv-updater --uninstall " + p},
      {"QuietUninstallString", p + "/hv-updater --uninstall --silent " + p},
      {"NoModify", "1"},
      {"NoRepair", "1"},
  };
  EXPECT_EQ(EntryLines(Entry()), expected);

  // With a blank in the path, program and folder are quoted separately in the two command strings,
  // so that each remains one argument. DisplayIcon and InstallLocation hold a bare path and stay
  // unquoted even here.
  const fs::path blank = dir_ / "my games" / "hv b";
  MakeInstall(blank);
  RegisterUninstallEntry(blank);
  const std::string b = blank.string();
  EXPECT_EQ(Value(Entry(), "UninstallString"), "\"" + b + "/hv-updater\" --uninstall \"" + b + "\"");
  EXPECT_EQ(Value(Entry(), "QuietUninstallString"), "\"" + b + "/hv-updater\" --uninstall --silent \"" + b + "\"");
  EXPECT_EQ(Value(Entry(), "DisplayIcon"), b + "/hv,0");
  EXPECT_EQ(Value(Entry(), "InstallLocation"), b) << "the entry describes the installation registered last";
}

// The size is written in whole KiB: 1023 bytes give no line and 1024 bytes give "1". The two
// folders sit on either side of that boundary.
TEST_F(UninstallEntry, EstimatedSizeFromOneKibibyteOnAndKeptOtherwise) {
  const std::string record = test::InstallRecordText("1", {"hv"});
  const fs::path small = dir_ / "small";
  // The record counts towards the folder's size, so its length is taken off the program file to
  // make the total exactly 1023.
  test::WriteTree(small, {{"hv", std::string(1023 - record.size(), 'x')}, {"hv-install-manifest.txt", record}});
  // Checks the setup itself: if the folder were not exactly this size, the result below would say
  // nothing about the boundary.
  ASSERT_EQ(FolderSize(small), 1023u);
  RegisterUninstallEntry(small);
  EXPECT_EQ(Value(Entry(), "EstimatedSize"), "(absent)");

  const fs::path exact = dir_ / "exact";
  test::WriteTree(exact, {{"hv", std::string(1024 - record.size(), 'x')}, {"hv-install-manifest.txt", record}});
  ASSERT_EQ(FolderSize(exact), 1024u);
  RegisterUninstallEntry(exact);
  EXPECT_EQ(Value(Entry(), "EstimatedSize"), "1");

  // A registration that writes no size keeps the earlier one.
  RegisterUninstallEntry(small);
  EXPECT_EQ(Value(Entry(), "EstimatedSize"), "1");
  EXPECT_EQ(Value(Entry(), "InstallLocation"), small.string());
  // The retained size follows the newly written values, so it is still the last line although this
  // registration did not supply it.
  EXPECT_EQ(EntryLines(Entry()).back().first, "EstimatedSize");
}

// Uses its own EnvScope instead of the fixture because the path is worked out from different
// settings in turn. Nothing is written: the absolute folders named here need not exist.
TEST(UninstallEntryPath, UnderTheUsersDataFolder) {
  EnvScope env;
  env.Set("HOME", "/home/player");
  env.Set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(UninstallEntryPath(), fs::path("/home/player/.local/share/hv-updater/uninstall/HV_PC_Zeda.ini"));
  env.Set("XDG_DATA_HOME", "relative/share");  // not absolute: ignored
  EXPECT_EQ(UninstallEntryPath(), fs::path("/home/player/.local/share/hv-updater/uninstall/HV_PC_Zeda.ini"));
  env.Set("XDG_DATA_HOME", "/data");
  EXPECT_EQ(UninstallEntryPath(), fs::path("/data/hv-updater/uninstall/HV_PC_Zeda.ini"));
  // With neither variable there is no place for an entry. The path is then empty, and deleting
  // reports ENOENT, the same answer as for a file that is not there.
  env.Set("XDG_DATA_HOME", std::nullopt);
  env.Set("HOME", std::nullopt);
  EXPECT_EQ(UninstallEntryPath(), fs::path());
  EXPECT_EQ(DeleteUninstallEntry(), ENOENT);
}

// The result is an errno value, 0 for a deleted entry. A repeated deletion is thus recognisable as
// "already gone" and can be told from another failure.
TEST_F(UninstallEntry, DeletedOnceThenMissing) {
  MakeInstall(dir_ / "a");
  RegisterUninstallEntry(dir_ / "a");
  ASSERT_TRUE(fs::exists(Entry()));
  EXPECT_EQ(DeleteUninstallEntry(), 0);
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_EQ(DeleteUninstallEntry(), ENOENT);
}

TEST_F(UninstallEntry, AFolderThatCannotBeWrittenMeansNoEntry) {
  MakeInstall(dir_ / "a");
  fs::create_directories(dir_ / "share");
  ::chmod((dir_ / "share").c_str(), 0555);
  // Root is not held back by permission bits, so mode 0555 would not stop the write in a test run
  // as root. Dropping the privileges makes the refusal real.
  test::RunUnprivileged(
      [&] {
        RegisterUninstallEntry(dir_ / "a");
        EXPECT_FALSE(fs::exists(Entry()));
        // The folder on the way to the entry must not appear either, so a failed registration
        // leaves no trace in the data folder.
        EXPECT_FALSE(fs::exists(dir_ / "share/hv-updater"));
      },
      {dir_.path()});
}

TEST_F(UninstallEntry, AFolderNameWithALineBreakMeansNoEntry) {
  // The entry is made of lines, so writing this name would end InstallLocation after "a" and add a
  // separate line "Evil=1". No entry at all is expected instead of a damaged one.
  const fs::path odd = dir_ / "a\nEvil=1";
  MakeInstall(odd);
  RegisterUninstallEntry(odd);
  EXPECT_FALSE(fs::exists(Entry()));
}

TEST(FolderSize, FilesAndLinksToFilesCountFoldersAndTheirLinksDoNot) {
  test::ScratchDir dir;
  const fs::path folder = dir / "f";
  test::WriteTree(folder, {{"a", std::string(100, 'a')}, {"b/c/d", std::string(20, 'd')}});
  test::WriteTree(dir.path(), {{"outside/big", std::string(5000, 'o')}, {"target", std::string(7, 't')}});
  // 100 bytes of a plus 20 bytes of b/c/d: files at depth count, the folders themselves add
  // nothing.
  EXPECT_EQ(FolderSize(folder), 120u);
  // A link to a file counts with the size of its target, here 7 bytes: 120 + 7 = 127.
  fs::create_symlink(dir / "target", folder / "link");
  EXPECT_EQ(FolderSize(folder), 127u);
  // Following this link would add the 5000 bytes of outside/big. The dangling link made next has
  // no target to measure and adds 0, so the total stays 127.
  fs::create_symlink(dir / "outside", folder / "b/folder-link");
  fs::create_symlink(dir / "gone", folder / "dangling");
  EXPECT_EQ(FolderSize(folder), 127u);
  EXPECT_EQ(FolderSize(dir / "missing"), 0u);
  test::RunUnprivileged(
      [&] {
        ::chmod((folder / "b").c_str(), 0);
        // Closing b hides the 20 bytes of b/c/d, so 127 - 20 = 107 remain: the file a and the link
        // to target. An unreadable part lowers the sum instead of making the whole call fail.
        EXPECT_EQ(FolderSize(folder), 107u) << "a folder that cannot be opened is skipped";
        ::chmod(folder.c_str(), 0);
        EXPECT_EQ(FolderSize(folder), 0u);
      },
      {dir.path()});
}

class Removal : public ::testing::Test {
 protected:
  // A recorded installation: hv, shaders/a.spv and a/b/c/deep.bin in the
  // record, hv-files.json naming hv and listed.bin, the player's data and mods.
  void SetUp() override {
    // hv-files.json mixes names that may go with ones that need care: "../escape" leads out of the
    // folder and shows up in neither count, while the data/ and mods/ names are left alone unless
    // the flag is given.
    test::WriteTree(install_, {
                                  {"hv", "program"},
                                  {"hv-updater", "updater"},
                                  {"install-notes.txt", "notes"},
                                  {"shaders/a.spv", "a"},
                                  {"a/b/c/deep.bin", "deep"},
                                  {"listed.bin", "listed"},
                                  {"hv-files.json", R"({"files": [{"path": "hv"}, {"path": "listed.bin"},
                                     {"path": "../escape"}, {"path": "data/hv.log"}, {"path": "mods/m/init.lua"}]})"},
                                  {"hv-install-manifest.txt",
                                   test::InstallRecordText("1", {"hv", "shaders/a.spv", "a/b/c/deep.bin"})},
                                  {"data/hv.log", "log"},
                                  {"mods/m/init.lua", "mod"},
                              });
  }

  test::ScratchDir dir_;
  // Built from dir_, so dir_ has to be declared before it: members are initialised in the order of
  // their declaration.
  fs::path install_ = dir_ / "HV";
};

TEST_F(Removal, KeepsDataAndModsWithoutTheFlag) {
  const RemovalResult result = RemoveInstallation(install_, false);
  // hv, hv-updater, install-notes.txt, the record, shaders/a.spv, a/b/c/deep.bin, listed.bin
  EXPECT_EQ(result.removed, 7);
  EXPECT_EQ(result.failed, 0);
  EXPECT_FALSE(result.folderRemoved);
  // hv-files.json is read for names but is not itself one of the names removed, so it stays along
  // with the player's files and keeps the folder from being empty.
  EXPECT_EQ(test::ReadTree(install_),
            (test::FileTree{{"data/hv.log", "log"}, {"hv-files.json", test::ReadFileText(install_ / "hv-files.json")},
                            {"mods/m/init.lua", "mod"}}));
}

TEST_F(Removal, EverythingGoesWithTheFlag) {
  // The list would survive the removal and hold the folder open. With it gone nothing names
  // listed.bin any more, so that file would stay as a foreign one and has to go too.
  fs::remove(install_ / "hv-files.json");
  fs::remove(install_ / "listed.bin");
  const RemovalResult result = RemoveInstallation(install_, true);
  // The six are hv, hv-updater, install-notes.txt, the record, shaders/a.spv and a/b/c/deep.bin.
  // The files in data/ and mods/ go as well but are not counted here, as no list names them.
  EXPECT_EQ(result.removed, 6);
  EXPECT_EQ(result.failed, 0);
  EXPECT_TRUE(result.folderRemoved);
  EXPECT_FALSE(fs::exists(install_));
  EXPECT_TRUE(fs::exists(dir_.path()));
}

// What the setup copied in, the title folder with the game's archives and
// pictures and the shortcut's icon, stays without the flag and goes with it;
// a title folder that is a link is the player's and stays, and so does what
// it leads to.
TEST_F(Removal, TheCopiedGameFilesGoOnlyWithTheFlag) {
  fs::remove(install_ / "hv-files.json");
  fs::remove(install_ / "listed.bin");
  const test::FileTree copied = {{"CUSA58203/chunk1.psarc", "archive"},
                                 {"CUSA58203/texture.qar", "textures"},
                                 {"CUSA58203/source.txt", "/games/dump"},
                                 {"CUSA58203/sce_sys/pic1.png", "picture"},
                                 {"icon0.png", "icon"}};
  test::WriteTree(install_, copied);
  RemovalResult result = RemoveInstallation(install_, false);
  EXPECT_EQ(result.failed, 0);
  for (const auto& [name, text] : copied) EXPECT_TRUE(fs::exists(install_ / name)) << name;

  // The first removal took the program and its record, and a folder without them is refused, so
  // both are put back before the second call.
  test::WriteTree(install_, {{"hv", "program"}, {"hv-install-manifest.txt", test::InstallRecordText("1", {"hv"})}});
  result = RemoveInstallation(install_, true);
  EXPECT_EQ(result.failed, 0);
  // Fixed names that are no longer there, such as hv-updater, count neither as removed nor as
  // failed.
  EXPECT_EQ(result.removed, 2 + 5);  // hv and the record, then the copied files
  EXPECT_TRUE(result.folderRemoved);
  EXPECT_FALSE(fs::exists(install_));

  test::WriteTree(dir_ / "dump", {{"chunk1.psarc", "the player's archive"}});
  test::WriteTree(install_, {{"hv", "program"}, {"hv-install-manifest.txt", test::InstallRecordText("1", {"hv"})}});
  fs::create_symlink(dir_ / "dump", install_ / "CUSA58203");
  result = RemoveInstallation(install_, true);
  // is_symlink looks at the link itself, so this holds only if the link was left in place; exists
  // would follow it to the dump folder.
  EXPECT_TRUE(fs::is_symlink(install_ / "CUSA58203")) << "the player's link, not what the setup copied";
  EXPECT_EQ(test::ReadFileText(dir_ / "dump/chunk1.psarc"), "the player's archive");
}

TEST_F(Removal, AForeignFileKeepsTheFolderAndASecondRemovalIsRefused) {
  fs::remove(install_ / "hv-files.json");
  fs::remove(install_ / "listed.bin");
  // Placed in the middle of a recorded path: removing a/b/c/deep.bin empties a/b/c, which goes,
  // while a/b and a have to stay for this file.
  test::WriteFileText(install_ / "a/b/notes-of-mine.txt", "mine");
  const RemovalResult result = RemoveInstallation(install_, true);
  EXPECT_FALSE(result.folderRemoved);
  EXPECT_EQ(test::ReadTree(install_), (test::FileTree{{"a/b/notes-of-mine.txt", "mine"}}));
  EXPECT_FALSE(fs::exists(install_ / "a/b/c")) << "emptied folders go, the deepest first";
  try {
    // hv and the record went in the first call, so what is left no longer counts as an
    // installation. Even with the flag set, the folder is refused with an exception rather than
    // emptied.
    RemoveInstallation(install_, true);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "This folder holds something else. Choose a new installation folder, or a folder with a "
                           "Halvane install to update it.");
  }
  // Once nothing at all is left, the folder is no installation.
  fs::remove_all(install_ / "a");
  // Changes nothing if the folder is still there; it makes sure that the next call meets an empty
  // folder and not a missing one.
  fs::create_directories(install_);
  // The inner handler checks the text and throws again, so that EXPECT_THROW sees the exception
  // too and the test fails if none comes.
  EXPECT_THROW(
      {
        try {
          RemoveInstallation(install_, true);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), kNoInstall);
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(Removal, ANameThatBecameAFolderFailsAndNamesCountOnce) {
  // Turns the recorded file name into a folder with content, which cannot be deleted as a file.
  fs::remove(install_ / "shaders/a.spv");
  test::WriteFileText(install_ / "shaders/a.spv/inside", "x");
  const RemovalResult result = RemoveInstallation(install_, true);
  // hv, in the record, in hv-files.json and a fixed name, counts once; with
  // the flag the listed data/ and mods/ names count too.
  EXPECT_EQ(result.removed, 8);
  // The one failure is shaders/a.spv. The eight removed are hv, hv-updater, install-notes.txt, the
  // record, deep.bin, listed.bin, data/hv.log and mods/m/init.lua, so a failure does not stop the
  // remaining removals.
  EXPECT_EQ(result.failed, 1);
  EXPECT_FALSE(result.folderRemoved);
  EXPECT_EQ(test::ReadTree(install_),
            (test::FileTree{{"hv-files.json", test::ReadFileText(install_ / "hv-files.json")},
                            {"shaders/a.spv/inside", "x"}}));
}

TEST_F(Removal, ALinkGoesAndItsTargetStays) {
  fs::remove(install_ / "listed.bin");
  test::WriteFileText(dir_ / "outside.bin", "outside bytes");
  fs::create_symlink(dir_ / "outside.bin", install_ / "listed.bin");
  // A recorded name below a linked folder leads outside: not touched.
  fs::remove_all(install_ / "shaders");
  test::WriteFileText(dir_ / "elsewhere/a.spv", "outside shader");
  // The recorded name shaders/a.spv now resolves to elsewhere/a.spv, outside the installation.
  fs::create_symlink(dir_ / "elsewhere", install_ / "shaders");
  const RemovalResult result = RemoveInstallation(install_, false);
  // A name passed over because it lies behind a linked folder is not reported as a failure.
  EXPECT_EQ(result.failed, 0);
  EXPECT_FALSE(fs::is_symlink(install_ / "listed.bin"));
  EXPECT_EQ(test::ReadFileText(dir_ / "outside.bin"), "outside bytes");
  EXPECT_EQ(test::ReadFileText(dir_ / "elsewhere/a.spv"), "outside shader");
}

TEST(DesktopShortcut, ExecQuotingSplitsBackToThePath) {
  // The Desktop Entry rules, read back: the string escapes first, then the
  // quoted argument.
  auto split = [](const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) {
        const char next = value[++i];
        // After a backslash, s, n, t and r stand for white space; another character stands for
        // itself, so a doubled backslash becomes one.
        unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
      } else {
        unescaped += value[i];
      }
    }
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
      const char c = unescaped[i];
      // This second pass works on the result of the first. A backslash inside the quotes therefore
      // takes four in the file: the first pass leaves two, this one leaves one.
      if (quoted && c == '\\' && i + 1 < unescaped.size()) {
        current += unescaped[++i];
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
        current += '%';
        ++i;
      } else if (c == ' ' && !quoted) {
        // A blank separates arguments only outside quotes. Runs of blanks add no empty arguments,
        // because an empty `current` is not stored.
        if (!current.empty()) args.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    if (!current.empty()) args.push_back(current);
    return args;
  };
  for (const char* folder : {"/games/hv", "/my games/\"quoted\" $HOME `x` 100% \\back\\"}) {
    SCOPED_TRACE(folder);
    const std::string text = DesktopEntryText(folder);
    // The leading line break ties the match to the start of a line, so a key that merely ends in
    // "Exec" is not taken. The 6 skips the line break and "Exec=".
    const std::size_t exec = text.find("\nExec=") + 6;
    const std::string value = text.substr(exec, text.find('\n', exec) - exec);
    // Comparing the whole list also catches a path that falls apart at its blanks, or an
    // additional argument after the program.
    EXPECT_EQ(split(value), std::vector<std::string>{std::string(folder) + "/hv"});
  }
}

class Shortcut : public ::testing::Test {
 protected:
  // Keeps the shortcut off the real desktop. The Desktop folder has to be made first, because
  // without one no shortcut is written.
  void SetUp() override {
    env_.Set("HOME", (dir_ / "home").string());
    env_.Set("XDG_CONFIG_HOME", std::nullopt);
    fs::create_directories(dir_ / "home/Desktop");
  }
  fs::path File() const { return dir_ / "home/Desktop/Halvane PC Zeda.desktop"; }

  EnvScope env_;
  test::ScratchDir dir_;
};

TEST_F(Shortcut, TheEntryValidatesAndPointsAtTheGame) {
  const fs::path validator = "/usr/bin/desktop-file-validate";
  if (!fs::exists(validator)) GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
  for (const std::string name : {"hv", "my \"games\" $HOME 100% \\ here"}) {
    SCOPED_TRACE(name);
    // The folder is not created: the shortcut is written from the path alone, without a game in
    // it.
    const fs::path folder = dir_ / name;
    CreateDesktopShortcut(folder);
    ASSERT_TRUE(fs::exists(File()));
    const std::string text = test::ReadFileText(File());
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=Halvane PC Zeda\n"), std::string::npos) << text;
    test::RunOptions run;
    run.workDir = dir_.path();
    run.program = validator;
    const test::RunResult result = test::RunProgram({File().string()}, run);
    // Accepted: no error. Its one hint, a comment that repeats the name, is
    // what the shortcut is meant to say.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err << text;
    EXPECT_EQ(result.out.find("error"), std::string::npos) << result.out << text;
  }
}

TEST_F(Shortcut, ASecondInstallReplacesItAndNoDesktopMeansNone) {
  CreateDesktopShortcut(dir_ / "first");
  CreateDesktopShortcut(dir_ / "second");
  const std::string text = test::ReadFileText(File());
  EXPECT_NE(text.find("Path=" + (dir_ / "second").string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=" + (dir_ / "second/icon0.png").string() + "\n"), std::string::npos) << text;
  // No mention of the earlier folder may remain, which rules out an entry that was added to or
  // only partly rewritten.
  EXPECT_EQ(text.find("first"), std::string::npos) << text;
  EXPECT_EQ(test::ReadTree(dir_ / "home/Desktop").size(), 1u) << "no temporary stays";

  fs::remove_all(dir_ / "home/Desktop");
  CreateDesktopShortcut(dir_ / "third");
  // A missing desktop folder is not created for the shortcut's sake, and the call returns without
  // an error.
  EXPECT_FALSE(fs::exists(dir_ / "home/Desktop"));
}

}  // namespace
}  // namespace hv::setup
