// Where the game folder is looked for before the first-run screen: each
// source on scratch folders, with the folder and the how-found text it gives.
#include "vfs/game_dir_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vfs/minimal_game.h"
#include "vfs/game_dir_record.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// A scratch installation: the program folder, its data folder and the
// default game folder inside it.
struct Install {
  // Has to stay the first member: the paths below are built from it, and members are initialised
  // in the order they are declared.
  test::ScratchDir dir;
  fs::path program = dir / "install";
  fs::path data = program / "data";
  // Places() does not pass this path on. The search has to arrive at it from programFolder and its
  // own default, which is what the default-folder cases check.
  fs::path defaultGame = program / "game" / "CUSA58203";
  // Leaves gameDir and gameDirGiven at their defaults; a case that needs them sets them on the
  // object it gets by reference.
  GameDirPlaces Places() const {
    GameDirPlaces places;
    places.programFolder = program;
    places.dataFolder = data;
    return places;
  }
  // Writes through the real writer, so the record has the form the search reads; the writer also
  // has to create the data folder, which nothing here does. A failed assertion leaves only this
  // function: the case goes on, but the test counts as failed.
  void Record(const fs::path& folder) const {
    std::string error;
    ASSERT_TRUE(WriteGameDirRecord(data, folder, &error)) << error;
  }
};

struct SearchCase {
  // Used as the test's name suffix, so it must be unique within the table and made of letters and
  // digits.
  const char* name;
  // Prepares the installation; may change the places; returns the folder
  // that must be found (the default folder when nothing is found).
  std::function<fs::path(Install&, GameDirPlaces&)> prepare;
  // False does not mean that the folder is empty: the search still gives the default folder, or
  // the given one when that was refused.
  bool found;
  const char* howFound;
};

class GameDirSearchTable : public testing::TestWithParam<SearchCase> {};

TEST_P(GameDirSearchTable, FindsTheRightFolder) {
  Install install;
  GameDirPlaces places = install.Places();
  // Runs before the search because it both writes the files and edits places; the search sees the
  // result of both.
  const fs::path expected = GetParam().prepare(install, places);
  const GameDirSearch search = SearchGameDir(places);
  EXPECT_EQ(search.found, GetParam().found);
  EXPECT_EQ(search.folder, expected);
  EXPECT_EQ(search.howFound, GetParam().howFound);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameDirSearchTable,
    testing::Values(
        // --game and HV_GAME_DIR both arrive as a given folder: taken as it
        // is, even one without game files (the mount tells what is wrong).
        SearchCase{"GivenFolder",
                   [](Install& i, GameDirPlaces& p) {
                     // A usable default folder stands by as a decoy. The given folder is never
                     // created, so getting it back shows that it wins without being checked for
                     // game files.
                     test::WriteMinimalGameFolder(i.defaultGame);
                     p.gameDir = i.dir / "given";
                     // This flag is what makes gameDir the player's choice. AbsoluteDefaultFolder
                     // sets gameDir without it and is reported as the default folder.
                     p.gameDirGiven = true;
                     return i.dir / "given";
                   },
                   true, "--game"},
        // ... but not a link, even to a game folder: the player named it, so
        // nothing else is looked at either.
        SearchCase{"GivenFolderIsALink",
                   [](Install& i, GameDirPlaces& p) {
                     test::WriteMinimalGameFolder(i.dir / "real");
                     test::WriteMinimalGameFolder(i.defaultGame);
                     fs::create_directory_symlink(i.dir / "real", i.dir / "given");
                     p.gameDir = i.dir / "given";
                     p.gameDirGiven = true;
                     return i.dir / "given";
                   },
                   false, "not found"},
        SearchCase{"DefaultFolder",
                   [](Install& i, GameDirPlaces&) {
                     test::WriteMinimalGameFolder(i.defaultGame);
                     return i.defaultGame;
                   },
                   true, "the default folder"},
        SearchCase{"NestedFolder",
                   [](Install& i, GameDirPlaces&) {
                     // With the default folder counted as level one, CUSA58203-app is level two
                     // and dump level three, the deepest level that is searched.
                     test::WriteMinimalGameFolder(i.defaultGame / "CUSA58203-app" / "dump");
                     return i.defaultGame / "CUSA58203-app" / "dump";
                   },
                   true, "the default folder"},
        SearchCase{"TooDeeplyNested",
                   [](Install& i, GameDirPlaces&) {
                     // Counted the same way, a is level two, b level three and c level four, one
                     // too deep, so the result falls back to the default folder.
                     test::WriteMinimalGameFolder(i.defaultGame / "a" / "b" / "c");
                     return i.defaultGame;
                   },
                   false, "not found"},
        SearchCase{"ValidRecord",
                   [](Install& i, GameDirPlaces&) {
                     test::WriteMinimalGameFolder(i.dir / "picked");
                     i.Record(i.dir / "picked");
                     return i.dir / "picked";
                   },
                   true, "game_dir.txt, the folder picked at an earlier start"},
        SearchCase{"DefaultFolderBeforeRecord",
                   [](Install& i, GameDirPlaces&) {
                     // Both folders are usable, so only the order of the sources decides between
                     // them.
                     test::WriteMinimalGameFolder(i.defaultGame);
                     test::WriteMinimalGameFolder(i.dir / "picked");
                     i.Record(i.dir / "picked");
                     return i.defaultGame;
                   },
                   true, "the default folder"},
        SearchCase{"StaleRecord",
                   [](Install& i, GameDirPlaces&) {
                     // The recorded folder exists but holds no archives. The record is passed
                     // over, and the default folder comes back although it was never created.
                     fs::create_directories(i.dir / "emptied");
                     i.Record(i.dir / "emptied");
                     return i.defaultGame;
                   },
                   false, "not found"},
        SearchCase{"Nothing", [](Install& i, GameDirPlaces&) { return i.defaultGame; }, false, "not found"},
        SearchCase{"DefaultFolderIsALink",
                   [](Install& i, GameDirPlaces&) {
                     test::WriteMinimalGameFolder(i.dir / "real");
                     // Only the parent is made: creating the link throws if the parent is missing
                     // or if something already has the link's name.
                     fs::create_directories(i.defaultGame.parent_path());
                     fs::create_directory_symlink(i.dir / "real", i.defaultGame);
                     return i.defaultGame;
                   },
                   false, "not found"},
        SearchCase{"RecordNamesALink",
                   [](Install& i, GameDirPlaces&) {
                     test::WriteMinimalGameFolder(i.dir / "real");
                     fs::create_directory_symlink(i.dir / "real", i.dir / "link");
                     // The writer accepts a link, as Record asserts; it is the search that refuses
                     // it when it reads the record.
                     i.Record(i.dir / "link");
                     return i.defaultGame;
                   },
                   false, "not found"},
        SearchCase{"AbsoluteDefaultFolder",
                   [](Install& i, GameDirPlaces& p) {
                     test::WriteMinimalGameFolder(i.dir / "elsewhere");
                     // An absolute gameDir is not looked for below the program folder. As
                     // gameDirGiven stays unset, it is still reported as the default folder.
                     p.gameDir = i.dir / "elsewhere";
                     return i.dir / "elsewhere";
                   },
                   true, "the default folder"}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// Puts a link to a good game folder in each of the three sources in turn and expects one warning
// that names the link and its source.
TEST(GameDirSearch, LinkIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    // The path must be spelled as the search sees it, because the expected warning is built from
    // its text.
    std::function<fs::path(Install&, GameDirPlaces&)> prepare;  // returns the link
    // The text in parentheses in the warning, which differs from the howFound text of the table
    // above.
    const char* source;
  };
  const std::vector<Case> cases = {
      {"given",
       [](Install& i, GameDirPlaces& p) {
         fs::create_directory_symlink(i.dir / "real", i.dir / "given");
         // With the separator at the end the system resolves the link, so a link check on the path
         // as it stands would see a real folder.
         p.gameDir = i.dir / "given/";  // a trailing separator changes nothing
         p.gameDirGiven = true;
         return p.gameDir;
       },
       "--game or HV_GAME_DIR"},
      {"default",
       [](Install& i, GameDirPlaces&) {
         fs::create_directories(i.defaultGame.parent_path());
         fs::create_directory_symlink(i.dir / "real", i.defaultGame);
         return i.defaultGame;
       },
       "the default folder"},
      {"record",
       [](Install& i, GameDirPlaces&) {
         fs::create_directory_symlink(i.dir / "real", i.dir / "link");
         // No default folder exists in this case, so the search gets as far as the record.
         i.Record(i.dir / "link");
         return i.dir / "link";
       },
       "game_dir.txt"},
  };
  for (const Case& c : cases) {
    // A new installation for each round, so that one source's link cannot be met while another
    // source is tested.
    Install install;
    test::WriteMinimalGameFolder(install.dir / "real");
    GameDirPlaces places = install.Places();
    const fs::path link = c.prepare(install, places);
    // Opened after the preparation and just before the search, so that only what the search logs
    // is compared.
    test::LogCapture log;
    EXPECT_FALSE(SearchGameDir(places).found) << c.name;
    // Compares the whole list, so a second warning or a repeated one fails as well as a wrong
    // text.
    EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"game folder: " + link.string() + " (" + c.source +
                                                          ") is a link, not a real folder; it is not used: give the "
                                                          "folder it points to"})
        << c.name;
  }
}

TEST(GameDirSearch, StaleRecordIsLogged) {
  Install install;
  fs::create_directories(install.dir / "emptied");
  install.Record(install.dir / "emptied");
  test::LogCapture log;
  // The result is left unused here; the StaleRecord row of the table checks it.
  SearchGameDir(install.Places());
  EXPECT_TRUE(log.Contains((install.dir / "emptied").string() + ", which holds no game files now")) << log.Text();
}

TEST(GameDirRecord, RoundTripAndOddContents) {
  test::ScratchDir dir;
  // No record has been written yet, which reads as no value and not as an error.
  EXPECT_FALSE(ReadGameDirRecord(dir.path()));
  std::string error;
  // The data folder does not exist yet, so the write has to create it. The space and the non-ASCII
  // letter must come back unchanged.
  ASSERT_TRUE(WriteGameDirRecord(dir / "data", dir / "game folder ü", &error)) << error;
  EXPECT_EQ(ReadGameDirRecord(dir / "data"), dir / "game folder ü");
  EXPECT_EQ(test::ReadFileText(dir / "data" / "game_dir.txt"), (dir / "game folder ü").string() + "\n");
  // The text is first written under this partial name; after a good write nothing may be left of
  // it.
  EXPECT_TRUE(test::NamesStartingWith(dir / "data", "game_dir.txt.partial").empty());

  // A record written by hand with CR LF, and an empty one.
  test::WriteFileText(dir / "data" / "game_dir.txt", "/some/where\r\nmore\n");
  // Only the first line counts, and the CR before its line feed is dropped:
  // "/some/where\r\nmore\n" gives "/some/where".
  EXPECT_EQ(ReadGameDirRecord(dir / "data"), fs::path("/some/where"));
  test::WriteFileText(dir / "data" / "game_dir.txt", "\n");
  EXPECT_FALSE(ReadGameDirRecord(dir / "data"));

  // A folder name that would break the one-line record, or whose CR the
  // reader would take for a CR LF ending, is refused and the record kept.
  ASSERT_TRUE(WriteGameDirRecord(dir / "data", dir / "kept", &error)) << error;
  // Written as it is, "two\nlines" would read back as a folder ending in "two", which is a
  // different folder.
  for (const char* name : {"two\nlines", "ends in cr\r", "cr\rinside"}) {
    // Cleared so that the text compared below comes from this round and not from the one before.
    error.clear();
    EXPECT_FALSE(WriteGameDirRecord(dir / "data", dir / name, &error)) << name;
    EXPECT_EQ(error, "a folder name with a line break cannot be recorded") << name;
    EXPECT_EQ(ReadGameDirRecord(dir / "data"), dir / "kept") << name;
    EXPECT_TRUE(test::NamesStartingWith(dir / "data", "game_dir.txt.partial").empty());
  }
}

// The system calls of the record's write, counting the flushes; the file's
// flush fails when `failFlush` is set.
class FlushCalls : public FileCalls {
 public:
  int Fsync(int fd) override {
    // Counted before the failure check, so a flush that is made to fail counts too.
    ++fileFlushes;
    if (failFlush) {
      // Set as a failing system call would set it, because the writer's error message is built
      // from this code.
      errno = EIO;
      return -1;
    }
    return FileCalls::Fsync(fd);
  }
  int SyncFolder(const fs::path& folder) override {
    flushedFolders.push_back(folder);
    return FileCalls::SyncFolder(folder);
  }

  bool failFlush = false;
  int fileFlushes = 0;
  std::vector<fs::path> flushedFolders;
};

TEST(GameDirRecord, IsFlushedToDiskAndAFailedFlushKeepsTheOldRecord) {
  test::ScratchDir dir;
  std::string error;
  FlushCalls calls;
  ASSERT_TRUE(WriteGameDirRecord(dir / "data", dir / "kept", &error, calls)) << error;
  EXPECT_EQ(calls.fileFlushes, 1);
  // Flushing the file alone does not secure its name; the folder's flush makes the new entry last
  // through a power cut.
  EXPECT_EQ(calls.flushedFolders, std::vector<fs::path>{dir / "data"});
  EXPECT_EQ(ReadGameDirRecord(dir / "data"), dir / "kept");

  // Switched on only after a good write, so that there is an old record to keep.
  calls.failFlush = true;
  EXPECT_FALSE(WriteGameDirRecord(dir / "data", dir / "other", &error, calls));
  // The message names the partial file: the write fails before the new text can take the record's
  // name.
  EXPECT_EQ(error, "cannot write " + (dir / "data" / "game_dir.txt.partial").string() + ": " +
                       std::generic_category().message(EIO));
  // Reads the raw file, not just the parsed path, to show that the old record is untouched to the
  // byte.
  EXPECT_EQ(test::ReadFileText(dir / "data" / "game_dir.txt"), (dir / "kept").string() + "\n");
  EXPECT_TRUE(test::NamesStartingWith(dir / "data", "game_dir.txt.partial").empty());
}

}  // namespace
}  // namespace hv
