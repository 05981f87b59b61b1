// The checks of the player's game files: the archives' marks, the search for
// a game folder below a chosen folder, and what a chosen path holds.
#include "vfs/game_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "support/common/scratch.h"
#include "support/vfs/minimal_game.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes PackageBytes() { return test::MinimalPackageBytes(); }
void MakeGameFolder(const fs::path& folder) { test::WriteMinimalGameFolder(folder); }

struct FolderCase {
  const char* name;
  // Each row alters one thing in a folder that would pass, so a refusal can be put down to that
  // one change.
  std::function<void(const fs::path&)> change;  // applied to a good game folder
  bool isGameFolder;
};

class GameFolderCheck : public testing::TestWithParam<FolderCase> {};

TEST_P(GameFolderCheck, JudgesTheArchivesMarks) {
  test::ScratchDir dir;
  const fs::path game = dir / "game";
  // The good folder comes first, because the changes overwrite, rename or remove files that must
  // already be there.
  MakeGameFolder(game);
  GetParam().change(game);
  EXPECT_EQ(IsGameFolder(game), GetParam().isGameFolder);
}

// Replaces the whole file, length included; the rows about short files depend on that.
void Replace(const fs::path& file, Bytes bytes) { test::WriteFileBytes(file, bytes); }

INSTANTIATE_TEST_SUITE_P(
    Cases, GameFolderCheck,
    testing::Values(
        FolderCase{"Good", [](const fs::path&) {}, true},
        FolderCase{"ChunkWithoutMagic", [](const fs::path& g) { Replace(g / "chunk1.psarc", Bytes(64, 'x')); }, false},
        FolderCase{"ChunkOfThreeBytes", [](const fs::path& g) { Replace(g / "chunk1.psarc", {'P', 'S', 'A'}); }, false},
        FolderCase{"ChunkOfFourBytes", [](const fs::path& g) { Replace(g / "chunk1.psarc", {'P', 'S', 'A', 'R'}); },
                   true},
        FolderCase{"TextureWithoutMark", [](const fs::path& g) { Replace(g / "texture.qar", Bytes(64, 0)); }, false},
        FolderCase{"TextureOf35Bytes",
                   [](const fs::path& g) {
                     // The mark starts 14 bytes before the end, 35 - 14 = 21, just as in the
                     // 36-byte row (36 - 14 = 22). The two rows differ only in length, so it is
                     // the length that gets this one refused.
                     Bytes b(35, 0);
                     b[21] = 'a';
                     b[22] = 'q';
                     Replace(g / "texture.qar", b);
                   },
                   false},
        FolderCase{"TextureOf36Bytes",
                   [](const fs::path& g) {
                     // One byte longer than the refused row and zero apart from the mark: 36 bytes
                     // are enough, and the other bytes are not judged.
                     Bytes b(36, 0);
                     b[22] = 'a';
                     b[23] = 'q';
                     Replace(g / "texture.qar", b);
                   },
                   true},
        FolderCase{"TextureMissing", [](const fs::path& g) { fs::remove(g / "texture.qar"); }, false},
        FolderCase{"ChunkIsAFolder",
                   [](const fs::path& g) {
                     // The file has to go first, since a folder cannot be created under a name
                     // that a file holds.
                     fs::remove(g / "chunk1.psarc");
                     fs::create_directory(g / "chunk1.psarc");
                   },
                   false},
        FolderCase{"ChunkIsALink",
                   [](const fs::path& g) {
                     // The link leads to the good archive itself, so being a link is the only
                     // ground for refusing it.
                     fs::rename(g / "chunk1.psarc", g / "real.psarc");
                     fs::create_symlink(g / "real.psarc", g / "chunk1.psarc");
                   },
                   false},
        FolderCase{"TextureIsALink",
                   [](const fs::path& g) {
                     fs::rename(g / "texture.qar", g / "real.qar");
                     fs::create_symlink(g / "real.qar", g / "texture.qar");
                   },
                   false},
        // A FIFO must be refused without blocking the check.
        FolderCase{"ChunkIsAFifo",
                   [](const fs::path& g) {
                     // Opening a FIFO for reading normally waits until a writer appears, and none
                     // ever does here: a check that simply opened the file would hang the test.
                     fs::remove(g / "chunk1.psarc");
                     ASSERT_EQ(::mkfifo((g / "chunk1.psarc").c_str(), 0600), 0);
                   },
                   false}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// The arguments are the path, the number of bytes, the offset, and whether the offset is counted
// back from the end of the file.
TEST(ReadBytesAt, GivesExactlyTheBytesOrNothing) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "f", "0123456789");
  EXPECT_EQ(ReadBytesAt(dir / "f", 3, 2, false), (std::vector<std::uint8_t>{'2', '3', '4'}));
  // Four back from the end of ten bytes is position 6, so three bytes from there are 6, 7 and 8.
  EXPECT_EQ(ReadBytesAt(dir / "f", 3, 4, true), (std::vector<std::uint8_t>{'6', '7', '8'}));
  // Bytes 8 to 10 are asked for and the last one is 9: the result is nothing, not the two bytes
  // that exist.
  EXPECT_FALSE(ReadBytesAt(dir / "f", 3, 8, false));
  // Eleven back from the end of ten bytes would start before the file.
  EXPECT_FALSE(ReadBytesAt(dir / "f", 3, 11, true));
  EXPECT_FALSE(ReadBytesAt(dir / "missing", 1, 0, false));
  // A folder gives no value, the same as a missing file, and does not throw.
  EXPECT_FALSE(ReadBytesAt(dir.path(), 1, 0, false));
}

TEST(FindGameFolder, SearchesThreeLevelsBreadthFirst) {
  test::ScratchDir dir;
  const fs::path root = dir / "chosen";
  // The start counts as level one, so dump is level two and the game folder level three, the last
  // one searched by default.
  MakeGameFolder(root / "dump" / "CUSA58203-app");
  EXPECT_EQ(FindGameFolder(root), root / "dump" / "CUSA58203-app");
  // With two levels the walk ends at dump and never tests the folder inside it.
  EXPECT_FALSE(FindGameFolder(root, 2));

  test::ScratchDir deeper;
  // Seen from the scratch folder c is level four and out of reach; from a, as in the second check,
  // it is level three.
  MakeGameFolder(deeper / "a" / "b" / "c");
  EXPECT_FALSE(FindGameFolder(deeper.path()));
  EXPECT_EQ(FindGameFolder(deeper / "a"), deeper / "a" / "b" / "c");

  // A shallower game folder wins over a deeper one.
  MakeGameFolder(deeper / "a" / "top");
  EXPECT_EQ(FindGameFolder(deeper / "a"), deeper / "a" / "top");
}

TEST(FindGameFolder, SkipsSystemFoldersAndLinks) {
  test::ScratchDir dir;
  MakeGameFolder(dir / "sce_sys" / "x");
  MakeGameFolder(dir / "sce_module");
  MakeGameFolder(dir / "elsewhere" / "game");
  fs::create_symlink(dir / "elsewhere" / "game", dir / "linked");
  const fs::path chosen = dir / "chosen";
  fs::create_directories(chosen);
  // If the link were followed, x would be level three, within the limit; finding nothing therefore
  // shows that links are not entered.
  fs::create_symlink(dir / "sce_sys", chosen / "via-link");
  // The same trap with a link made as a folder link: it would lead to elsewhere's game folder at
  // level three.
  fs::create_directory_symlink(dir / "elsewhere", chosen / "other");
  fs::create_directories(chosen / "sce_sys");
  // A real game folder within the limit, hidden only by its parent's name: a system folder is
  // skipped with everything below it.
  MakeGameFolder(chosen / "sce_sys" / "inner");
  EXPECT_FALSE(FindGameFolder(chosen));

  // Only the exact lower-case names are system folders.
  MakeGameFolder(chosen / "SCE_SYS");
  EXPECT_EQ(FindGameFolder(chosen), chosen / "SCE_SYS");
}

TEST(FindGameFolder, LevelLimitBoundsTheSearch) {
  test::ScratchDir dir;
  // Each level below the start holds a single folder, so a limit of one is enough. The limit
  // applies to each level and not to the whole walk, which meets two folders.
  MakeGameFolder(dir / "only" / "game");
  EXPECT_EQ(FindGameFolder(dir.path(), 3, 1), dir / "only" / "game");
  // No room in the levels below the start: only the start is looked at.
  EXPECT_FALSE(FindGameFolder(dir.path(), 3, 0));
  // The start is itself the game folder here, and it is tested even when the limit is zero.
  EXPECT_EQ(FindGameFolder(dir / "only" / "game", 3, 0), dir / "only" / "game");
}

// The walk asks the caller's test at each folder, level by level, and the
// test's exception ends it.
TEST(FindGameFolder, TakesThePerFolderTest) {
  test::ScratchDir dir;
  fs::create_directories(dir / "a" / "deep");
  fs::create_directories(dir / "b");
  std::vector<fs::path> asked;
  // Notes each folder and refuses it, so the walk has to go through the whole tree.
  const auto none = [&asked](const fs::path& folder) {
    asked.push_back(folder);
    return false;
  };
  EXPECT_FALSE(FindGameFolder(dir.path(), none));
  // The start, a, b and deep make four. This must be an ASSERT, because the lines below index into
  // the list.
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0], dir.path());
  // Coming last shows that a and b were both asked before anything below them. The order of a and
  // b themselves is left open.
  EXPECT_EQ(asked[3], dir / "a" / "deep");

  // b holds no archives, so the caller's test replaces the check for game files and does not add
  // to it.
  EXPECT_EQ(FindGameFolder(dir.path(), [](const fs::path& f) { return f.filename() == "b"; }), dir / "b");
  const auto refuse = [](const fs::path& f) -> bool {
    if (f.filename() == "a") throw std::runtime_error("refused");
    // If the exception were swallowed and the walk went on, deep would match and the call would
    // return a folder.
    return f.filename() == "deep";
  };
  EXPECT_THROW(FindGameFolder(dir.path(), refuse), std::runtime_error);
  // The choice of a file's folder takes the same test.
  test::WriteFileText(dir / "b" / "x.txt", "x");
  // For a chosen file the test is put to the folder that holds it; b passes, so the text file
  // counts as a choice of its folder.
  EXPECT_EQ(InspectChosenSource(dir / "b" / "x.txt", [](const fs::path& f) { return f.filename() == "b"; }).kind,
            GameSourceKind::GameFolder);
  // With the usual test b is no game folder, so the file itself is judged, and it is no package.
  EXPECT_EQ(InspectChosenSource(dir / "b" / "x.txt").kind, GameSourceKind::NotPackage);
}

struct SourceCase {
  const char* name;
  std::function<fs::path(const fs::path&)> make;  // builds the case below a scratch folder, returns the choice
  GameSourceKind kind;
  const char* expectedPath;  // relative to the scratch folder; null: the choice itself
};

class ChosenSource : public testing::TestWithParam<SourceCase> {};

TEST_P(ChosenSource, IsJudged) {
  test::ScratchDir dir;
  const fs::path chosen = GetParam().make(dir.path());
  const GameSource source = InspectChosenSource(chosen);
  EXPECT_EQ(source.kind, GetParam().kind);
  // The path moves away from the choice only when the game folder or the package lies elsewhere
  // than at the chosen path.
  EXPECT_EQ(source.path, GetParam().expectedPath ? dir / GetParam().expectedPath : chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChosenSource,
    testing::Values(
        SourceCase{"DumpFolder",
                   [](const fs::path& d) {
                     // The folder picked is level one and dump level three, so this is the deepest
                     // dump a choice can still reach.
                     MakeGameFolder(d / "pick" / "CUSA58203-app" / "dump");
                     return d / "pick";
                   },
                   GameSourceKind::GameFolder, "pick/CUSA58203-app/dump"},
        SourceCase{"ArchiveInsideADump",
                   [](const fs::path& d) {
                     MakeGameFolder(d / "dump");
                     // The folder around the file is considered as well as the file, so picking
                     // one archive of a dump gives the whole dump.
                     return d / "dump" / "chunk1.psarc";
                   },
                   GameSourceKind::GameFolder, "dump"},
        SourceCase{"PackageByItsMagicWhateverItsName",
                   [](const fs::path& d) {
                     test::WriteFileBytes(d / "game.bin", PackageBytes());
                     return d / "game.bin";
                   },
                   GameSourceKind::Package, nullptr},
        SourceCase{"FolderWithOnePackage",
                   [](const fs::path& d) {
                     // The name has no extension and a text file lies beside it: the contents
                     // decide what counts as a package, and other files do not disturb the search.
                     test::WriteFileBytes(d / "pick" / "anything", PackageBytes());
                     test::WriteFileText(d / "pick" / "readme.txt", "hello");
                     return d / "pick";
                   },
                   GameSourceKind::Package, "pick/anything"},
        SourceCase{"FolderWithTwoPackages",
                   [](const fs::path& d) {
                     // With two packages there is no single answer, so the path stays the chosen
                     // folder.
                     test::WriteFileBytes(d / "pick" / "a.pkg", PackageBytes());
                     test::WriteFileBytes(d / "pick" / "b.pkg", PackageBytes());
                     return d / "pick";
                   },
                   GameSourceKind::SeveralPackages, nullptr},
        SourceCase{"PackageInASubfolderIsNotFound",
                   [](const fs::path& d) {
                     // Packages are looked for directly in the chosen folder only, while game
                     // folders are also searched for in the levels below it.
                     test::WriteFileBytes(d / "pick" / "sub" / "a.pkg", PackageBytes());
                     return d / "pick";
                   },
                   GameSourceKind::NotFound, nullptr},
        SourceCase{"OtherFile",
                   [](const fs::path& d) {
                     // The file exists but is no package, which is told apart from a path where
                     // nothing exists.
                     test::WriteFileText(d / "notes.txt", "not a game");
                     return d / "notes.txt";
                   },
                   GameSourceKind::NotPackage, nullptr},
        SourceCase{"Nothing", [](const fs::path& d) { return d / "gone"; }, GameSourceKind::Missing, nullptr},
        SourceCase{"EmptyPath", [](const fs::path&) { return fs::path(); }, GameSourceKind::Missing, nullptr}),
    [](const testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace hv
