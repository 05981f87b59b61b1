// The installation's game and data folders: title ids and title folders, the
// data folder's creation and write test, the copy of a dump's archives with
// source.txt (up to a start of the game on the copy), the install notes, the
// keep names and the folders of a portable copy that hold the archives.
#include "support/common/test_driver.h"
#include "updater/setup/game_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/vfs/minimal_game.h"
#include "support/updater/game_source_files.h"
#include "updater/entry/setup_hooks.h"
#include "updater/source/game_files.h"
#include "vfs/game_dir_record.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The error's text, or "passed".
template <typename Check>
std::string ResultOf(Check&& check) {
  // Anything not derived from std::exception passes through and fails the calling test.
  try {
    check();
    return "passed";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The order is whatever the file system gives, so a caller that expects more than one name sorts
// them first. A missing folder throws.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The process-wide setup hooks and counters for one test, cleared after it.
class HooksScope {
 public:
  // Clears at the start too, so a hook or count left by code that ran earlier in the process
  // cannot reach this test.
  HooksScope() { Clear(); }
  // Runs on an early return from an ASSERT and on an exception as well. The tests' hooks capture
  // local variables by reference, so none may stay set once the test is over.
  ~HooksScope() { Clear(); }
  // A copy would clear the hooks when it was destroyed, in the middle of the test that still needs
  // them.
  HooksScope(const HooksScope&) = delete;
  HooksScope& operator=(const HooksScope&) = delete;

 private:
  static void Clear() {
    LogHook = nullptr;
    CancelHook = nullptr;
    ProgressHook = nullptr;
    BeginProgress(0);
  }
};

TEST(TitleIdPrefix, FourLettersFiveDigitsThenNoLetterOrDigit) {
  // The result is in capitals whatever the case of the name. The character after the fifth digit
  // decides the near misses: '-', '_', '.' or the first byte of a UTF-8 letter ends the id, while
  // another ASCII letter or digit means that the name holds no id at all.
  const std::pair<const char*, const char*> cases[] = {
      {"CUSA58203", "CUSA58203"},
      {"cusa58203-old", "CUSA58203"},
      {"CuSa12345_dump", "CUSA12345"},
      {"ABCD00001.x", "ABCD00001"},
      {"CUSA58203\xC3\xA9", "CUSA58203"},
      {"CUSA5820", ""},
      {"CUSA582031", ""},
      {"CUSA58203a", ""},
      {"CUS558203", ""},
      {"1USA58203", ""},
      {"", ""},
      {"CUSA5820x", ""},
  };
  for (const auto& [name, prefix] : cases) EXPECT_EQ(TitleIdPrefix(name), prefix) << name;
  EXPECT_EQ(KnownTitleIds(), (std::vector<std::string>{"CUSA58203", "CUSA58214", "CUSA58298"}));
}

TEST(EnsureGameDataFolder, MakesOrKeepsTheFolderAndTellsTheCallback) {
  test::ScratchDir dir;
  std::vector<fs::path> told;
  // Collects the folders over several calls, so the checks below can show both which calls
  // reported one and in what order.
  const auto remember = [&](const fs::path& folder) { told.push_back(folder); };
  fs::create_directories(dir / "new");
  fs::create_directories(dir / "quiet");

  EnsureGameDataFolder(dir / "new", "updater-1", remember);
  EXPECT_TRUE(fs::is_directory(dir / "new" / "data"));
  EXPECT_TRUE(Entries(dir / "new" / "data").empty());  // no probe left behind

  // An installation that already has a save: the write test has to run beside it without changing
  // or removing anything.
  test::WriteFileText(dir / "old" / "data" / "saves" / "progress.dat", "player save");
  EnsureGameDataFolder(dir / "old", "updater-1", remember);
  EXPECT_EQ(test::ReadFileText(dir / "old" / "data" / "saves" / "progress.dat"), "player save");
  EXPECT_EQ(Entries(dir / "old" / "data"), std::vector<std::string>{"saves"});
  // The callback is told about the folder that was already there as well as the new one, so being
  // told does not mean that the folder was created by this call.
  EXPECT_EQ(told, (std::vector<fs::path>{dir / "new" / "data", dir / "old" / "data"}));

  // Without a callback the folder is still made and tested.
  EnsureGameDataFolder(dir / "quiet", "updater-1", nullptr);
  EXPECT_TRUE(fs::is_directory(dir / "quiet" / "data"));
  // The installation folder itself is not made here.
  EXPECT_EQ(ResultOf([&] { EnsureGameDataFolder(dir / "missing", "updater-1", remember); }),
            "Could not create the game's data folder.");
  // The failed call did not reach the callback, so the count is still that of the two calls that
  // succeeded.
  EXPECT_EQ(told.size(), 2u);
}

TEST(EnsureGameDataFolder, AFileOrLinkNamedDataIsKeptAndRefused) {
  test::ScratchDir dir;
  // A file takes the name the folder needs. It may be the player's, so it is refused and not
  // replaced.
  test::WriteFileText(dir / "file" / "data", "not a folder");
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "link");
  fs::create_directory_symlink(dir / "elsewhere", dir / "link" / "data");
  const std::string refused = "The game data folder must be a writable folder.";
  EXPECT_EQ(ResultOf([&] { EnsureGameDataFolder(dir / "file", "updater-1", nullptr); }), refused);
  EXPECT_EQ(test::ReadFileText(dir / "file" / "data"), "not a folder");
  EXPECT_EQ(ResultOf([&] { EnsureGameDataFolder(dir / "link", "updater-1", nullptr); }), refused);
  // Nothing was written through the link, not even a probe.
  EXPECT_TRUE(Entries(dir / "elsewhere").empty());
}

TEST(EnsureGameDataFolder, ReadOnlyInstallationOrDataFolder) {
  test::ScratchDir dir;
  fs::create_directories(dir / "readonly");
  fs::create_directories(dir / "locked" / "data");
  // Permission bits do not stop root, so both refusals need a process without its rights.
  test::RunUnprivileged(
      [&] {
        const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec;
        fs::permissions(dir / "readonly", readOnly);
        fs::permissions(dir / "locked" / "data", readOnly);
        // Two faults with two messages: in "readonly" the data folder cannot be created, while in
        // "locked" it exists and the write test inside it fails.
        EXPECT_EQ(ResultOf([&] { EnsureGameDataFolder(dir / "readonly", "updater-1", nullptr); }),
                  "Could not create the game's data folder.");
        EXPECT_EQ(ResultOf([&] { EnsureGameDataFolder(dir / "locked", "updater-1", nullptr); }),
                  "The game data folder is not writable.");
        // Gives the write permission back, without which the contents of these folders could not
        // be removed with the scratch folder.
        fs::permissions(dir / "readonly", fs::perms::owner_all);
        fs::permissions(dir / "locked" / "data", fs::perms::owner_all);
      },
      {dir.path()});
  EXPECT_TRUE(Entries(dir / "readonly").empty());
  EXPECT_TRUE(Entries(dir / "locked" / "data").empty());
}

// What data/game_dir.txt names before the setup records the installation's
// title folder, and what it names afterwards: the player's choice stays while
// the game would still find its archives there, any other record is replaced.
struct RecordCase {
  // Becomes the last part of the generated test's name, so it may hold letters, digits and
  // underscores but no spaces.
  const char* name;
  // Prepares the folder the record names below `dir`; nothing for no record.
  std::function<std::optional<fs::path>(const fs::path& dir)> prepare;
  // True when the recorded folder must still be named afterwards. A case without a record must say
  // false, because the test dereferences the recorded path when this is true.
  bool kept;
};

// Adds nothing to the base class; it gives the cases their parameter type and the suite its name.
class RecordInstalledGameFolderCase : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordInstalledGameFolderCase, KeepsOnlyARecordOfAGameFolder) {
  test::ScratchDir dir;
  const fs::path data = dir / "I" / "data";
  const fs::path titleFolder = dir / "I" / kTestedTitleFolder;
  fs::create_directories(data);
  // The installation's own title folder is a valid game folder in every case, so the outcome
  // depends on the earlier record alone.
  test::WriteMinimalGameFolder(titleFolder);
  // Runs before the call under test, since it may have to create the folder that the record names.
  const std::optional<fs::path> recorded = GetParam().prepare(dir.path());
  if (recorded) {
    ASSERT_TRUE(WriteGameDirRecord(data, *recorded, nullptr));
  }
  // Keeping the player's record counts as success too, so the return value does not tell whether
  // the record was rewritten; the check after it does.
  EXPECT_TRUE(RecordInstalledGameFolder(data, titleFolder));
  EXPECT_EQ(ReadGameDirRecord(data), GetParam().kept ? *recorded : titleFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordInstalledGameFolderCase,
    testing::Values(RecordCase{"NoRecord", [](const fs::path&) { return std::optional<fs::path>(); }, false},
                    RecordCase{"PlayersGameFolder",
                               [](const fs::path& dir) {
                                 // Lies outside the installation, like a dump the player picked by
                                 // hand.
                                 test::WriteMinimalGameFolder(dir / "dump");
                                 return std::optional<fs::path>(dir / "dump");
                               },
                               true},
                    RecordCase{"FolderWithoutGameFiles",
                               [](const fs::path& dir) {
                                 // The folder exists but holds no archives, so its existence alone
                                 // does not keep the record.
                                 fs::create_directories(dir / "emptied");
                                 return std::optional<fs::path>(dir / "emptied");
                               },
                               false},
                    RecordCase{"MissingFolder",
                               [](const fs::path& dir) { return std::optional<fs::path>(dir / "gone"); }, false},
                    RecordCase{"LinkToAGameFolder",
                               [](const fs::path& dir) {
                                 test::WriteMinimalGameFolder(dir / "dump");
                                 // The target is as valid as in PlayersGameFolder. The record is
                                 // replaced because the path it names is a link.
                                 fs::create_directory_symlink(dir / "dump", dir / "link");
                                 return std::optional<fs::path>(dir / "link");
                               },
                               false}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(FindTitleFolder, TheTestedTitleFirstThenByRank) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  // Each folder holds valid archives, so the names alone decide. CUSA5820 is a digit short and
  // CUSA582031 a digit too long, which leaves both without a title id.
  ASSERT_TRUE(files.Dump("CUSA99999")
                  .Dump("CUSA58214")
                  .Dump("CUSA58203-old")
                  .Dump("CUSA58203")
                  .Dump("CUSA5820")
                  .Dump("CUSA582031")
                  .Dump("sce_sys")
                  .Dump("other")
                  .Write());
  // Removing the winner each time brings out the next rank: the exact tested id, the tested id
  // with a suffix, another known id, then an id that is not in the known list.
  EXPECT_EQ(FindTitleFolder(dir.path()), "CUSA58203");
  fs::remove_all(dir / "CUSA58203");
  EXPECT_EQ(FindTitleFolder(dir.path()), "CUSA58203-old");
  fs::remove_all(dir / "CUSA58203-old");
  EXPECT_EQ(FindTitleFolder(dir.path()), "CUSA58214");
  fs::remove_all(dir / "CUSA58214");
  EXPECT_EQ(FindTitleFolder(dir.path()), "CUSA99999");
  fs::remove_all(dir / "CUSA99999");
  // Folders without a title id, and the system folders, are never taken.
  EXPECT_EQ(FindTitleFolder(dir.path()), "");
  EXPECT_EQ(FindTitleFolder(dir / "missing"), "");
}

TEST(FindTitleFolder, ArchivesThatAreNoGameFolder) {
  struct Case {
    const char* label;
    // Adds the faulty folder's files to the builder; nothing reaches the disk before Write.
    std::function<void(test::GameSourceFiles&)> make;
  };
  const Case cases[] = {
      {"chunk link",
       [](test::GameSourceFiles& f) {
         // In every row the other archive is valid, so the fault named in the label is the sole
         // reason for the refusal. Here the link's target is a good archive too, but its folder
         // "real" has no title id and cannot be taken itself.
         f.File("real/chunk1.psarc", "psarc:64").File("CUSA58214/texture.qar", "qar:64");
         f.Link("CUSA58214/chunk1.psarc", "real/chunk1.psarc");
       }},
      {"chunk folder",
       [](test::GameSourceFiles& f) { f.Folder("CUSA58214/chunk1.psarc").File("CUSA58214/texture.qar", "qar:64"); }},
      {"chunk of 3 bytes",
       [](test::GameSourceFiles& f) {
         // Three bytes stop short of the four letters PSAR that an archive starts with.
         f.File("CUSA58214/chunk1.psarc", "text:PSA").File("CUSA58214/texture.qar", "qar:64");
       }},
      {"texture of 35 bytes",
       [](test::GameSourceFiles& f) {
         f.File("CUSA58214/chunk1.psarc", "psarc:64").File("CUSA58214/texture.qar", "qar:35");
       }},
  };
  for (const Case& c : cases) {
    // A new folder for each row, so that one row's files cannot make another row pass.
    test::ScratchDir dir;
    test::GameSourceFiles files(dir.path());
    c.make(files);
    ASSERT_TRUE(files.Write()) << c.label;
    EXPECT_EQ(FindTitleFolder(dir.path()), "") << c.label;
    // The same archives made valid are taken, so only the fault refused them.
    fs::remove_all(dir / "CUSA58214");
    ASSERT_TRUE(files.Dump("CUSA58214").Write());
    EXPECT_EQ(FindTitleFolder(dir.path()), "CUSA58214") << c.label;
  }
}

TEST(ListTitleFolders, RealFoldersRankedAndLimited) {
  test::ScratchDir dir;
  // Created in mixed order, so the result cannot come out right just by following the order of
  // creation.
  for (const char* name : {"zzz", "CUSA99999", "cusa58214", "CUSA58214", "CUSA58203x", "CUSA58203-old", "CUSA58298",
                           "sce_sys", "sce_module", "aaa"}) {
    fs::create_directories(dir / name);
  }
  // This file and the link below carry the best-ranked id, so they would lead the list if anything
  // but real folders counted.
  test::WriteFileText(dir / "CUSA58203", "a file");
  fs::create_directory_symlink(dir / "zzz", dir / "CUSA58203-link");
  const auto names = [](const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& path : paths) out.push_back(path.filename().string());
    return out;
  };
  // Ranked first by title id and then by name. CUSA58214 and cusa58214 share a rank, and capitals
  // sort before small letters. CUSA58203x has no id because a letter follows the digits, so it
  // stands among the plain names, and the two sce_ folders are left out.
  EXPECT_EQ(names(ListTitleFolders(dir.path())),
            (std::vector<std::string>{"CUSA58203-old", "CUSA58214", "cusa58214", "CUSA58298", "CUSA99999", "CUSA58203x",
                                      "aaa", "zzz"}));
  EXPECT_EQ(ListTitleFolders(dir.path(), 3).size(), 3u);
  EXPECT_TRUE(ListTitleFolders(dir / "missing").empty());
}

// A dump folder with the three files, its archives of the given sizes.
GameSourceInfo WriteDump(test::GameSourceFiles& files, const std::string& folder, std::size_t chunkSize,
                         std::size_t textureSize, bool withPathList) {
  // Each file is described as kind and size, so a chunkSize of 64 becomes "psarc:64". The result
  // comes from FindGameFiles, so the copy tests start from the same kind of record as a real dump
  // and not from paths filled in by hand.
  files.File(folder + "/chunk1.psarc", "psarc:" + std::to_string(chunkSize))
      .File(folder + "/texture.qar", "qar:" + std::to_string(textureSize));
  if (withPathList) files.File(folder + "/pathid_list_ps4.bin", "fill:40");
  // An EXPECT because the function returns a value. If writing fails, the failure is recorded and
  // the search still runs.
  EXPECT_TRUE(files.Write());
  return FindGameFiles(files.root() / folder);
}

TEST(CopyGameFilesFromFolder, CopiesTheFilesAndWritesSourceText) {
  HooksScope hooks;
  std::vector<std::string> status;
  // Must be set before the copy, which reports each file through it.
  LogHook = [&](const std::string& line) { status.push_back(line); };
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  GameSourceInfo info = WriteDump(files, "dump", 64, 100, true);
  // Filled in by hand so that source.txt has every kind of line. The title id differs on purpose
  // from the target folder's name: the text must follow the info and not the folder.
  info.titleId = "CUSA58214";
  info.contentId = "EP1234-CUSA58214_00-HALVANE000000000";
  info.notes = {"first note", "second note"};

  // Neither "staging" nor the title folder exists yet; the copy creates both.
  CopyGameFilesFromFolder(info, dir / "staging" / "CUSA58203");
  const fs::path target = dir / "staging" / "CUSA58203";
  for (const char* name : {"chunk1.psarc", "texture.qar", "pathid_list_ps4.bin"}) {
    EXPECT_EQ(test::ReadFileBytes(target / name), test::ReadFileBytes(dir / "dump" / name)) << name;
  }
  // The notes follow as one warning line each, in their own order, after the four fixed lines.
  EXPECT_EQ(test::ReadFileText(target / "source.txt"),
            "content_id=EP1234-CUSA58214_00-HALVANE000000000\n"
            "title_id=CUSA58214\n"
            "region=Europe\n"
            "source=folder\n"
            "warning=first note\n"
            "warning=second note\n");
  // One line per file, which also fixes the order of the copy: chunk, texture, path list.
  EXPECT_EQ(status, (std::vector<std::string>{"Copying chunk1.psarc from your game folder...",
                                              "Copying texture.qar from your game folder...",
                                              "Copying pathid_list_ps4.bin from your game folder..."}));
}

TEST(CopyGameFilesFromFolder, WithoutAPathListTwoFilesAreCopied) {
  HooksScope hooks;
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  GameSourceInfo info = WriteDump(files, "dump", 64, 64, false);
  ASSERT_TRUE(info.pathListPath.empty());
  CopyGameFilesFromFolder(info, dir / "out");
  // Sorted because the folder lists its entries in no particular order. The comparison is exact,
  // so an unexpected extra file would fail it.
  std::vector<std::string> names = Entries(dir / "out");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"chunk1.psarc", "source.txt", "texture.qar"}));
  // Empty ids still get their lines, and without them the region is written as unknown.
  EXPECT_EQ(test::ReadFileText(dir / "out" / "source.txt"), "content_id=\ntitle_id=\nregion=unknown\nsource=folder\n");
}

TEST(CopyGameFilesFromFolder, ProgressRisesToTheTotalAndNoFurther) {
  HooksScope hooks;
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  // The odd five bytes make the last block a partial one, so the progress cannot be a mere count
  // of whole blocks.
  const std::size_t chunk = 9 * 1024 * 1024 + 5;
  const GameSourceInfo info = WriteDump(files, "dump", chunk, 1000, false);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  ProgressHook = [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); };
  // The files together are chunk + 1000 bytes, so the last 500 have to be cut off and not counted.
  const std::uint64_t total = chunk + 500;  // less than both files: the counter stops at the total
  // HooksScope left the total at 0. It must be set before the copy starts, because the reports
  // carry it.
  BeginProgress(total);
  CopyGameFilesFromFolder(info, dir / "out");
  ASSERT_FALSE(reports.empty());
  std::uint64_t last = 0;
  for (const auto& [done, reportedTotal] : reports) {
    EXPECT_EQ(reportedTotal, total);
    // Starting from 0, the strict comparison also rejects a first report of zero bytes and a
    // second report at the total.
    EXPECT_GT(done, last);  // only changes are reported, and only upwards
    EXPECT_LE(done, total);
    last = done;
  }
  // The first report comes after one whole block and not at the end of the file.
  EXPECT_EQ(reports.front().first, kCopyBlockSize);
  EXPECT_EQ(last, total);
  EXPECT_EQ(ProgressDone.load(), total);
}

TEST(CopyGameFilesFromFolder, CancelIsHonouredBetweenBlocks) {
  HooksScope hooks;
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  // Two blocks and one byte need three rounds of copying, so a stop at the second question falls
  // well inside the file.
  const GameSourceInfo info = WriteDump(files, "dump", 2 * kCopyBlockSize + 1, 64, false);
  int asked = 0;
  // True for the second question alone. If the copy ignored that answer and asked again, the count
  // checked below would pass 2.
  CancelHook = [&] { return ++asked == 2; };
  EXPECT_EQ(ResultOf([&] { CopyGameFilesFromFolder(info, dir / "out"); }), "Installation cancelled.");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(fs::file_size(dir / "out" / "chunk1.psarc"), kCopyBlockSize);  // one whole block, then the stop
  // The texture comes after the chunk and source.txt is written last, so a cancelled copy has no
  // source.txt.
  EXPECT_FALSE(fs::exists(dir / "out" / "texture.qar"));
  EXPECT_FALSE(fs::exists(dir / "out" / "source.txt"));
}

TEST(CopyGameFilesFromFolder, UnreadableSourceOrFullDisk) {
  HooksScope hooks;
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  // The texture's 5000 bytes exceed the limit of 2000 set below, while the chunk's 64 stay under
  // it. The failure therefore falls on the second file.
  const GameSourceInfo info = WriteDump(files, "dump", 64, 5000, false);
  fs::create_directories(dir / "out");
  test::RunUnprivileged(
      [&] {
        // Without root's rights a file with no permission bits cannot be opened, which stands for
        // an unreadable source. The message names the file but does not mention free space.
        fs::permissions(info.psarcPath, fs::perms::none);
        EXPECT_EQ(ResultOf([&] { CopyGameFilesFromFolder(info, dir / "out" / "a"); }), "Could not copy chunk1.psarc.");
        // The second part has to read this file again.
        fs::permissions(info.psarcPath, fs::perms::owner_read | fs::perms::owner_write);

        // A file size limit stands in for a full disk: the write fails with
        // EFBIG once the limit is reached (the signal is ignored).
        ::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is lowered too, and a process without root's rights cannot raise it
        // again. It therefore lasts for the rest of the process that runs this body, and no step
        // after it may write a larger file.
        const rlimit limit = {2000, 2000};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(ResultOf([&] { CopyGameFilesFromFolder(info, dir / "out" / "b"); }),
                  "Could not copy texture.qar (check free space).");
        // The first file was copied completely before the second one failed.
        EXPECT_EQ(fs::file_size(dir / "out" / "b" / "chunk1.psarc"), 64u);
      },
      {dir.path()});
}

TEST(CopyGameFilesFromFolder, TheGameStartsOnACopyOfTheSyntheticGame) {
  HooksScope hooks;
  test::ScratchDir dir;
  const fs::path game = dir / "synthetic";
  test::RunOptions make;
  make.workDir = dir.path();
  // The game's files come from a tool in the build folder, so the test needs no real dump.
  make.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  const test::RunResult made = test::RunProgram({game.string()}, make);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  const GameSourceInfo info = FindGameFiles(game);
  // An empty path here means that the search did not accept the tool's output. Stopping now keeps
  // that apart from a fault in the copy.
  ASSERT_FALSE(info.psarcPath.empty());
  ASSERT_FALSE(info.qarPath.empty());
  const fs::path copy = dir / "install" / "CUSA58203";
  CopyGameFilesFromFolder(info, copy);
  for (const char* name : {"chunk1.psarc", "texture.qar"}) {
    EXPECT_EQ(test::ReadFileBytes(copy / name), test::ReadFileBytes(game / name)) << name;
  }
  fs::remove_all(game);  // the run can only read the copy

  // On Mesa's software driver, which leaks objects of its own, no leak check.
  test::RunOptions run;
  run.workDir = dir.path();
  run.program = test::InstallHvCopy(dir / "program");
  // getenv returns null for an unset variable, and a std::string must not be built from null,
  // hence the fallback to empty text below. The leak setting is appended after a colon so that the
  // options already set stay in force.
  const char* asan = std::getenv("ASAN_OPTIONS");
  run.env = {{"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
             {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir / "runtime").string()},
             {"HV_MEMORY_GATE", "0"},
             {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
  // Three frames without a window are enough to show that the game accepts the copied archives;
  // the exit code is the result.
  const test::RunResult started = test::RunProgram({"--headless", "--game", copy.string(), "--frames", "3"}, run);
  EXPECT_EQ(started.exitCode, 0) << started.err;
}

TEST(CollectInstallNotes, SourceNotesThenTheLogsWarnings) {
  test::ScratchDir dir;
  GameSourceCheck check;
  check.kind = SourceKind::Package;
  check.info.notes = {"from the source"};
  // Four lines, two of which count: "warning:x" lacks the space after the colon and "other" has no
  // prefix. The carriage returns are dropped, and the last line counts although no line end
  // follows it.
  test::WriteFileText(dir / "install-extraction.log",
                      "warning: text\r\nwarning:x\r\nother\r\nwarning: last without end");
  EXPECT_EQ(CollectInstallNotes(check, dir.path()),
            (std::vector<std::string>{"from the source", "text", "last without end"}));
  // Holds the same notes as the returned list, in the same order, each closed with a plain line
  // feed, even the one that had no line end in the log.
  EXPECT_EQ(test::ReadFileText(dir / "install-notes.txt"), "from the source\ntext\nlast without end\n");

  // A dump's check reads no log.
  test::ScratchDir folderDir;
  test::WriteFileText(folderDir / "install-extraction.log", "warning: not read\n");
  // The same notes with another kind of source: the log exists but must not add its warning.
  check.kind = SourceKind::GameFolder;
  EXPECT_EQ(CollectInstallNotes(check, folderDir.path()), std::vector<std::string>{"from the source"});

  // Without notes no file is written.
  test::ScratchDir emptyDir;
  // Looks like a warning, but without the space it does not match the prefix, so there is nothing
  // to note.
  test::WriteFileText(emptyDir / "install-extraction.log", "warning:none\nother\n");
  check.kind = SourceKind::Package;
  check.info.notes.clear();
  EXPECT_TRUE(CollectInstallNotes(check, emptyDir.path()).empty());
  EXPECT_FALSE(fs::exists(emptyDir / "install-notes.txt"));
  // A missing folder has no log to read and, without notes, nothing to write, so the call returns
  // an empty list and does not throw.
  EXPECT_TRUE(CollectInstallNotes(check, dir / "missing").empty());
}

TEST(ExtractionLogWarnings, LinesOfTheWarningPrefix) {
  // The prefix is "warning: " with its space, in small letters, at the very start of the line.
  // That leaves out "warning:c", "WARNING: d" and " warning: e". The last line is the bare prefix
  // and gives an empty note, which is kept.
  EXPECT_EQ(ExtractionLogWarnings("warning: a\nwarning: b\r\n\r\nwarning:c\nWARNING: d\n warning: e\nwarning: "),
            (std::vector<std::string>{"a", "b", ""}));
  // One carriage return belongs to the line end and is removed; the other is part of the text and
  // stays.
  EXPECT_EQ(ExtractionLogWarnings("warning: one\r\r\n"), std::vector<std::string>{"one\r"});
  EXPECT_TRUE(ExtractionLogWarnings("").empty());
}

TEST(KeepNames, NormalizedAndEmptyForUnknownTools) {
  // Backslashes become slashes and letters become small, so two spellings of the same Windows path
  // give one key.
  EXPECT_EQ(NormalizeKey("Fonts\\Case.TTF"), "fonts/case.ttf");
  EXPECT_EQ(NormalizeKey("\xC3\x89t\xC3\xA9/A"), "\xC3\x89t\xC3\xA9/a");  // only ASCII letters change
  test::ScratchDir dir;
  // A settings file in the folder must not by itself add a name to the set.
  test::WriteFileText(dir / "reshade.ini", "another tool's settings");
  EXPECT_TRUE(KeepSetOfOtherTools(dir.path()).empty());
}

TEST(FindGameDataFolders, FoldersDownToTwoLevelsThatHoldTheArchives) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  // The archives in "portable" are plain text and still count, because this search goes by names
  // and file types and does not look at the contents, unlike FindTitleFolder.
  ASSERT_TRUE(files.File("portable/hv", "text:program")
                  .File("portable/extractor/chunk1.psarc", "text:any")
                  .File("portable/extractor/texture.qar", "text:any")
                  .Dump("all")
                  .Dump("all/b")
                  .Dump("all/a/deep")
                  .Dump("all/a/deep/deeper")
                  .Dump("real")
                  .Link("all/linked", "real")
                  .File("all/onlychunk/chunk1.psarc", "psarc:64")
                  .Folder("all/qarfolder/texture.qar")
                  .File("all/qarfolder/chunk1.psarc", "psarc:64")
                  .Write());
  // The paths are relative to the searched folder and end in a slash, so a file name can be
  // appended directly.
  EXPECT_EQ(FindGameDataFolders(dir / "portable"), std::vector<std::string>{"extractor/"});
  // The empty string is the searched folder itself. "a/deep" is two levels down and counts, while
  // "deeper" is a third level and does not. The link, the folder without a texture and the one
  // whose texture.qar is a folder are left out.
  EXPECT_EQ(FindGameDataFolders(dir / "all"), (std::vector<std::string>{"", "a/deep/", "b/"}));
  EXPECT_TRUE(FindGameDataFolders(dir / "missing").empty());
}

}  // namespace
}  // namespace hv::setup
