// The loop browser (page 6) over the fakes: its entries open or locked with
// their notes, the pick, the previews folder, the picture paths the menu
// gets, and the capture of the missing previews, whose program is our
// capture stub.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/common/log_capture.h"
#include "ui/pc_settings/page_rig.h"

namespace hv::test {
namespace {

// Checks how page 6 ties an entry n to its row id 1000 + n, its bit n in loopBits and its picture
// loop-n.png. Activating row 70 on page 8 asks for a capture of the missing pictures, and later
// builds of page 6 notice that the program has ended. The app, game and source are shared within a
// test, so locks, bits and the current page are set before the call under test. Tests that read
// the log create their LogCapture before the event they wait for.
class LoopBrowser : public ::testing::Test, public PageRig {
 protected:
  // The expected paths are built from this folder, so its name must change together with the one
  // the browser uses.
  std::filesystem::path Previews() { return app.dataDir / "loop-previews-v5"; }
  // The entry rows of page 6 as built now.
  std::vector<Item> Entries() {
    const std::vector<Page> pages = Build(6);
    // EXPECT, because the ASSERT macros cannot be used in a function that returns a value; the
    // next line covers an empty result.
    EXPECT_EQ(pages.size(), 2u);
    return pages.empty() ? std::vector<Item>{} : pages[0].items;
  }
  // The text written is no real picture; these tests depend on the file being there, not on its
  // content.
  static void Touch(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "png";
  }
  // Builds page 6 until the capture stub's end has been noticed `ends` times.
  void BuildUntilEnded(const LogCapture& log, std::size_t ends) {
    // The end is noticed while the page is built, so waiting without Build would not get further.
    // The loop has no time limit: the capture must be one that ends, and the log must have been
    // started before its end is noticed.
    while (log.LinesStartingWith("loop browser: preview generation finished").size() < ends) {
      Build(6);
      std::this_thread::yield();
    }
  }
};

TEST_F(LoopBrowser, PageHasEighteenEntriesAndAnEmptyPreviewSection) {
  const std::vector<Page> pages = Build(6);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].title, "pc_loop_choose");
  EXPECT_EQ(pages[0].column, 0);
  ASSERT_EQ(pages[0].items.size(), 18u);
  EXPECT_EQ(pages[1].title, "pc_loop_preview");
  EXPECT_EQ(pages[1].column, 1);
  EXPECT_TRUE(pages[1].items.empty());
  const Item& first = pages[0].items.front();
  const Item& last = pages[0].items.back();
  EXPECT_EQ(first.id, 1000);
  EXPECT_EQ(first.label, "pc_loop_f000");
  EXPECT_EQ(pages[0].items[7].label, "pc_loop_f050a");
  EXPECT_EQ(last.id, 1017);
  EXPECT_EQ(last.label, "pc_loop_street");
  EXPECT_TRUE(first.isAction);
  // An action row still has one choice, an empty text, selected by value 0.
  EXPECT_EQ(first.choices, std::vector<std::string>{""});
  EXPECT_EQ(first.value, 0);
}

TEST_F(LoopBrowser, EntriesOpenOrLockedWithTheirNotes) {
  struct Case {
    const char* name;
    bool locks;
    bool finished;
    std::uint32_t bits;
    std::vector<int> open;
  };
  std::vector<int> all;
  for (int n = 0; n < 18; ++n) all.push_back(n);
  // With the locks off the bits do not matter. With them on, an entry needs both a finished game
  // and its own bit: bits 0 and 5 open entries 0 and 5, while all bits set without a finished game
  // open nothing.
  const Case cases[] = {
      {"release locks off, nothing reached", false, false, 0, all},
      {"locks on, finished, bits 0 and 5", true, true, (1u << 0) | (1u << 5), {0, 5}},
      {"locks on, not finished", true, false, 0xFFFFFFFFu, {}},
  };
  for (const Case& c : cases) {
    app.releaseLocks = c.locks;
    game.finishedOnce = c.finished;
    game.loopBits = c.bits;
    const std::vector<Item> rows = Entries();
    ASSERT_EQ(rows.size(), 18u) << c.name;
    for (int n = 0; n < 18; ++n) {
      const bool open = std::find(c.open.begin(), c.open.end(), n) != c.open.end();
      const Item& row = rows[static_cast<std::size_t>(n)];
      EXPECT_EQ(row.enabled, open) << c.name << " entry " << n;
      std::string note = "pc_note_loop_locked";
      // Entries 0, 16 and 17 have notes of their own and the other open ones share the hallway
      // note. A locked entry shows the locked note whatever its number.
      if (open) note = n == 0 ? "pc_note_loop_opening" : n == 16 ? "pc_note_loop_ending"
                     : n == 17 ? "pc_note_loop_street" : "pc_note_loop_hallway";
      EXPECT_EQ(row.note, note) << c.name << " entry " << n;
    }
  }
}

TEST_F(LoopBrowser, PressingAnOpenEntryPicksItsLoopALockedOneNothing) {
  app.releaseLocks = true;
  game.finishedOnce = true;
  game.loopBits = 1u << 5;
  // Row ids are looked up on the current page, so the page is set before the presses.
  pc.currentPage = 6;
  pc.ActivateRow(1005);
  pc.ActivateRow(1006);
  // Row 1005 is entry 5, whose bit is set. Row 1006 is locked and must leave no call behind.
  EXPECT_EQ(game.calls, std::vector<std::string>{"pick loop 5"});
}

TEST_F(LoopBrowser, ShippedPreviewsAreUsedOnlyWithVersionFiveAndEveryPicture) {
  app.releaseLocks = false;
  struct Case {
    const char* name;
    const char* version;  // null: version.txt is a folder, which opens but does not read
    int pictures;         // loop-0.png up to this one's count
    bool used;
  };
  const auto shipFolder = [this](const std::filesystem::path& work, const char* version, int pictures) {
    const std::filesystem::path shipped = work / "loop-previews";
    std::filesystem::create_directories(shipped);
    if (version != nullptr) {
      // The version is followed by a line break, which must not keep it from counting as 5.
      std::ofstream(shipped / "version.txt") << version << "\n";
    } else {
      std::filesystem::create_directory(shipped / "version.txt");
    }
    for (int n = 0; n < pictures; ++n) Touch(shipped / ("loop-" + std::to_string(n) + ".png"));
    return shipped;
  };
  for (const Case& c : {Case{"all pictures", "5", 18, true}, Case{"an older version", "4", 18, false},
                        Case{"no pictures", "5", 0, false}, Case{"only the first picture", "5", 1, false},
                        Case{"the last picture missing", "5", 17, false},
                        Case{"an unreadable version", nullptr, 18, false}}) {
    // A new folder for each case, so pictures from an earlier one cannot complete a later one.
    ScratchDir work;
    const std::filesystem::path shipped = shipFolder(work.path(), c.version, c.pictures);
    app.shippedLoopPreviews = ShippedLoopPreviewsIn(work.path());
    // An empty path is the sign that the shipped folder is not to be used.
    EXPECT_EQ(app.shippedLoopPreviews.empty(), !c.used) << c.name;
    pc.currentPage = 6;
    // Without usable shipped pictures the path leads to the data folder, and it is given even
    // though the test has put no picture there.
    const std::filesystem::path expected = (c.used ? shipped : Previews()) / "loop-3.png";
    EXPECT_EQ(pc.LoopPreviewPath(1003), PathUtf8(expected)) << c.name;
  }
  // With the shipped previews in use no capture is asked for.
  {
    ScratchDir work;
    shipFolder(work.path(), "5", 18);
    app.shippedLoopPreviews = ShippedLoopPreviewsIn(work.path());
    pc.currentPage = 8;
    pc.ActivateRow(70);
    EXPECT_TRUE(app.loopCaptureStarts.empty());
  }
  // A partial one, as a capture cut short after its first shot leaves it,
  // is not shipped: the browser captures its own pictures.
  ScratchDir work;
  shipFolder(work.path(), "5", 1);
  app.shippedLoopPreviews = ShippedLoopPreviewsIn(work.path());
  EXPECT_TRUE(app.shippedLoopPreviews.empty());
  pc.currentPage = 8;
  pc.ActivateRow(70);
  // The record holds the target folder and the number of missing pictures. The single shipped
  // picture does not lower it: all 18 are captured.
  EXPECT_EQ(app.loopCaptureStarts, std::vector<std::string>{Previews().string() + " 18"});
}

TEST_F(LoopBrowser, PreviewPathsFollowThePageAndTheLocks) {
  app.releaseLocks = false;
  pc.currentPage = 6;
  // Row 79 stands for the street entry, number 17, while page 6 is current; on page 8 it gives
  // nothing.
  EXPECT_EQ(pc.LoopPreviewPath(79), PathUtf8(Previews() / "loop-17.png"));
  EXPECT_EQ(pc.LoopPreviewPath(1000), PathUtf8(Previews() / "loop-0.png"));
  // Entries end at 1017 and begin at 1000, so ids on either side give an empty path.
  EXPECT_EQ(pc.LoopPreviewPath(1020), "");
  EXPECT_EQ(pc.LoopPreviewPath(999), "");
  EXPECT_EQ(pc.RowPreview(1004).picture, PathUtf8(Previews() / "loop-4.png"));
  pc.currentPage = 8;
  EXPECT_EQ(pc.LoopPreviewPath(79), "");
  app.releaseLocks = true;
  game.finishedOnce = true;
  // Just entry 2 is open from here on, so 1003 loses the path it would have with the locks off.
  game.loopBits = 1u << 2;
  pc.currentPage = 6;
  EXPECT_EQ(pc.LoopPreviewPath(1003), "") << "locked";
  EXPECT_EQ(pc.LoopPreviewPath(1002), PathUtf8(Previews() / "loop-2.png"));
}

TEST_F(LoopBrowser, PreviewPicturesListTheSelectedFirstAndNeverTwice) {
  app.releaseLocks = true;
  game.finishedOnce = true;
  game.loopBits = (1u << 1) | (1u << 4) | (1u << 9);
  pc.currentPage = 6;
  // The selected entry 4 comes first, then the other open ones in rising order, without 4 a second
  // time.
  const std::vector<std::string> expected = {PathUtf8(Previews() / "loop-4.png"), PathUtf8(Previews() / "loop-1.png"),
                                             PathUtf8(Previews() / "loop-9.png")};
  EXPECT_EQ(pc.PreviewPictures(1004), expected);
  EXPECT_EQ(pc.PreviewPictures(1005).size(), 3u) << "a locked selection adds nothing";
  pc.currentPage = 8;
  EXPECT_TRUE(pc.PreviewPictures(1004).empty());
}

TEST_F(LoopBrowser, CaptureThatCannotStartLeavesTheEntriesOwnNotes) {
  LogCapture log;
  app.releaseLocks = false;
  pc.currentPage = 8;
  pc.ActivateRow(70);
  EXPECT_TRUE(log.Contains("loop browser: preview generation could not start (no capture program)"));
  // All pictures are missing, but with no capture running the entries must not claim to be
  // generating.
  for (const Item& row : Entries()) EXPECT_NE(row.note, "pc_note_loop_generating") << row.id;
}

TEST_F(LoopBrowser, HeadlessRunStartsNoCaptureAndSaysSoOnce) {
  LogCapture log;
  app.headless = true;
  pc.currentPage = 8;
  pc.ActivateRow(70);
  // Puts the page back so that the second press meets the same row, wherever the first one led.
  pc.currentPage = 8;
  pc.ActivateRow(70);
  EXPECT_TRUE(app.loopCaptureStarts.empty());
  EXPECT_EQ(log.LinesStartingWith("loop browser: preview generation could not start").size(), 1u);
}

TEST_F(LoopBrowser, OldPreviewFoldersAreRemovedBeforeACapture) {
  for (const char* old : {"loop-previews", "loop-previews-v2", "loop-previews-v3", "loop-previews-v4"})
    Touch(app.dataDir / old / "loop-0.png");
  // A picture in the current folder must survive the clean-up.
  Touch(Previews() / "loop-0.png");
  pc.currentPage = 8;
  pc.ActivateRow(70);
  for (const char* old : {"loop-previews", "loop-previews-v2", "loop-previews-v3", "loop-previews-v4"})
    EXPECT_FALSE(std::filesystem::exists(app.dataDir / old)) << old;
  EXPECT_TRUE(std::filesystem::exists(Previews() / "loop-0.png"));
  // One of the 18 pictures is there already, so 17 are asked for.
  EXPECT_EQ(app.loopCaptureStarts, std::vector<std::string>{Previews().string() + " 17"});
}

TEST_F(LoopBrowser, CaptureEndsAreNoticedAndRetriedOnce) {
  LogCapture log;
  app.releaseLocks = false;
  app.loopCaptureProgram = HV_PC_CAPTURE_STUB;
  // The stub writes just this one picture and then ends with code 3, so the first capture makes
  // some progress and still reports a failure.
  app.loopCaptureArguments = {"--out", PathUtf8(Previews() / "loop-0.png"), "--exit", "3"};
  std::filesystem::create_directories(Previews());
  pc.currentPage = 8;
  pc.ActivateRow(70);
  ASSERT_TRUE(log.Contains("loop browser: generating 18 preview(s)"));

  BuildUntilEnded(log, 1);
  EXPECT_TRUE(log.Contains("loop browser: preview generation finished (exit 3)"));
  // The build that notices the first end also starts the retry.
  ASSERT_EQ(app.loopCaptureStarts.size(), 2u) << "one more capture after the first end";
  // Missing pictures are counted anew for the retry: 18 - 1 = 17.
  EXPECT_TRUE(log.Contains("loop browser: generating 17 preview(s)")) << "loop-0.png was written";

  BuildUntilEnded(log, 2);
  EXPECT_EQ(app.loopCaptureStarts.size(), 2u) << "none after the second end";
  for (const Item& row : Entries()) EXPECT_NE(row.note, "pc_note_loop_generating") << row.id;
  // Pictures are still missing, so what stops a third capture is the limit, not a lack of work.
  pc.currentPage = 8;
  pc.ActivateRow(70);
  EXPECT_EQ(app.loopCaptureStarts.size(), 2u) << "two captures a run at most";
}

TEST_F(LoopBrowser, RunningCaptureMarksOnlyMissingPicturesAsGenerating) {
  app.releaseLocks = false;
  Touch(Previews() / "loop-2.png");
  // The stub runs until the test lets it end.
  const std::filesystem::path release = app.dir.path() / "release";
  app.loopCaptureProgram = HV_PC_CAPTURE_STUB;
  app.loopCaptureArguments = {"--wait", PathUtf8(release)};
  pc.currentPage = 8;
  pc.ActivateRow(70);
  ASSERT_EQ(app.loopCaptureStarts.size(), 1u);
  const std::vector<Item> rows = Entries();
  // Entry 2 has its picture and keeps its ordinary note, while 0 and 3 are still waiting for
  // theirs.
  EXPECT_EQ(rows[2].note, "pc_note_loop_hallway");
  EXPECT_EQ(rows[3].note, "pc_note_loop_generating");
  EXPECT_EQ(rows[0].note, "pc_note_loop_generating");
  LogCapture log;
  // The file stays in place, so the retry finds it as well and can end. Waiting for both ends
  // keeps the test from finishing while a stub is still running.
  std::ofstream(release) << "go";
  BuildUntilEnded(log, 2);  // the capture and its retry
}

}  // namespace
}  // namespace hv::test
