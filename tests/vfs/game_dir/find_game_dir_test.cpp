// FindGameDir with the first-run screen behind the search: which source wins,
// the how-found text, the quit flag, and a picked folder found again at the
// next start.
#include "vfs/game_dir/find_game_dir.h"

#include <gtest/gtest.h>

#include "fake_first_run_ui.h"
#include "support/common/scratch.h"
#include "support/vfs/minimal_game.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// Runs FindGameDir on scratch installations and checks the folder, the how-found text and the quit
// flag together. Install sets the program and data paths without creating those folders, so a test
// decides which sources exist by writing folders or changing the request. Find gathers the three
// outputs of one search into a Found. Two searches on the same Install share its disk state, which
// is how the recorded folder is tested.
struct Install {
  test::ScratchDir dir;
  GameDirRequest request;
  Install() {
    request.places.programFolder = dir / "install";
    request.places.dataFolder = dir / "install" / "data";
  }
  fs::path DefaultFolder() const { return dir / "install" / "game" / "CUSA58203"; }
};

struct Found {
  fs::path folder;
  std::string howFound;
  // Starts as true so that an EXPECT_FALSE holds only if FindGameDir has written the flag.
  bool playerQuit = true;
};

Found Find(const GameDirRequest& request) {
  Found f;
  FindGameDir(f.folder, request, f.howFound, f.playerQuit);
  return f;
}

TEST(FindGameDir, PickedFolderIsFoundAgainAtTheNextStart) {
  Install install;
  test::WriteMinimalGameFolder(install.dir / "my dump");
  test::FakeFirstRunUi ui;
  ui.choices = {FirstRunUi::Choice::Folder};
  ui.picks.push_back(FirstRunUi::Pick{true, install.dir / "my dump"});
  install.request.screen = &ui;
  const Found first = Find(install.request);
  EXPECT_EQ(first.folder, install.dir / "my dump");
  EXPECT_EQ(first.howFound, "the first-run screen");
  EXPECT_FALSE(first.playerQuit);

  // Without a screen, and with no default folder on disk, the record left by the first search is
  // what leads back to the dump.
  install.request.screen = nullptr;
  const Found second = Find(install.request);
  EXPECT_EQ(second.folder, install.dir / "my dump");
  EXPECT_EQ(second.howFound, "game_dir.txt, the folder picked at an earlier start");
  EXPECT_FALSE(second.playerQuit);
}

TEST(FindGameDir, QuitScreenGivesTheDefaultFolderAndTheFlag) {
  Install install;
  test::FakeFirstRunUi ui;
  // No choices are queued, so the fake answers the first question with Quit.
  install.request.screen = &ui;
  const Found found = Find(install.request);
  EXPECT_EQ(found.folder, install.DefaultFolder());
  EXPECT_EQ(found.howFound, "not found");
  EXPECT_TRUE(found.playerQuit);
}

TEST(FindGameDir, WithoutAScreenNothingWaits) {
  Install install;
  const Found found = Find(install.request);
  EXPECT_EQ(found.folder, install.DefaultFolder());
  EXPECT_EQ(found.howFound, "not found");
  EXPECT_FALSE(found.playerQuit);
}

TEST(FindGameDir, FoundFolderNeverShowsTheScreen) {
  Install install;
  test::WriteMinimalGameFolder(install.DefaultFolder());
  test::FakeFirstRunUi ui;
  install.request.screen = &ui;
  const Found found = Find(install.request);
  EXPECT_EQ(found.folder, install.DefaultFolder());
  EXPECT_EQ(found.howFound, "the default folder");
  EXPECT_FALSE(found.playerQuit);
  EXPECT_TRUE(ui.questions.empty());

  // A given folder is taken without looking, even one that holds nothing.
  install.request.places.gameDir = install.dir / "given";
  install.request.places.gameDirGiven = true;
  // The default folder still holds a game here, so this also shows that the given folder wins over
  // it. The screen is still set, and its empty question list covers both searches.
  const Found given = Find(install.request);
  EXPECT_EQ(given.folder, install.dir / "given");
  EXPECT_EQ(given.howFound, "--game");
  EXPECT_TRUE(ui.questions.empty());
}

TEST(FindGameDir, GivenFolderThatIsALinkEndsTheSearchWithoutTheScreen) {
  // The player named the folder: its refusal is the answer, the first-run
  // screen does not ask for another one.
  Install install;
  test::WriteMinimalGameFolder(install.dir / "real");
  fs::create_directory_symlink(install.dir / "real", install.dir / "given");
  install.request.places.gameDir = install.dir / "given";
  install.request.places.gameDirGiven = true;
  test::FakeFirstRunUi ui;
  install.request.screen = &ui;
  const Found found = Find(install.request);
  // The refused link is still returned as the folder, not the default one; howFound is what tells
  // that the search failed.
  EXPECT_EQ(found.folder, install.dir / "given");
  EXPECT_EQ(found.howFound, "not found");
  EXPECT_FALSE(found.playerQuit);
  EXPECT_TRUE(ui.questions.empty());
}

}  // namespace
}  // namespace hv
