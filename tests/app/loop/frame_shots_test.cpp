// The frame's pictures: photo names, the drawn-frames range, the capture
// list's saving rules (photo crop, VR eyes, the selfie, the F9 report's HDR
// copy, the failed-photo notice) and the boot pictures of a whole run.
#include "app/loop/frame_shots.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

struct Written {
  std::string path;
  CropRect crop;
  bool background;
  bool hdr;
};

struct Recorder {
  std::vector<Written> calls;
  bool result = true;
  ShotWriter Writer() {
    return [this](const std::string& p, const CropRect& c, bool bg, bool hdr) {
      calls.push_back({p, c, bg, hdr});
      return result;
    };
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const Written& w : calls) out.push_back(w.path);
    return out;
  }
};

TEST(PhotoPath, TwoPhotosInOneSecondGetTheNumberTwo) {
  test::ScratchDir dir;
  const std::filesystem::path folder = dir.path() / "new" / "photos";
  const std::filesystem::path first = PhotoPathIn(folder, "20261218_050000");
  EXPECT_TRUE(std::filesystem::is_directory(folder));  // created
  EXPECT_EQ(first, folder / "hv_20261218_050000.png");
  std::ofstream(first) << "x";
  const std::filesystem::path second = PhotoPathIn(folder, "20261218_050000");
  EXPECT_EQ(second, folder / "hv_20261218_050000_2.png");
  std::ofstream(second) << "x";
  EXPECT_EQ(PhotoPathIn(folder, "20261218_050000"), folder / "hv_20261218_050000_3.png");
}

TEST(PhotoPath, PastNinetyNineTheCountGoesOn) {
  test::ScratchDir dir;
  std::ofstream(dir.path() / "hv_s.png") << "x";
  for (int n = 2; n <= 99; ++n) std::ofstream(dir.path() / ("hv_s_" + std::to_string(n) + ".png")) << "x";
  EXPECT_EQ(PhotoPathIn(dir.path(), "s"), dir.path() / "hv_s_100.png");
}

// A VR photo stands only as its eyes, and any picture may stand as its HDR
// copy, dump or temporary (named after the writing process and the write,
// or the fixed name of earlier versions): each of these takes the name, so
// a second photo in the same second never writes over the first.
TEST(PhotoPath, ANameIsTakenByAnyFileAPhotoIsWrittenAs) {
  for (const char* file : {"hv_S_left.png", "hv_S_right.png", "hv_S_HDR.png", "hv_S_left_HDR.png",
                           "hv_S_right_HDR.png", "hv_S.png.pfm", "hv_S.png.part", "hv_S_left.png.part",
                           "hv_S.png.part-4711-0", "hv_S_right_HDR.png.part-12-3"}) {
    test::ScratchDir dir;
    std::ofstream(dir.path() / file) << "x";
    EXPECT_EQ(PhotoPathIn(dir.path(), "S"), dir.path() / "hv_S_2.png") << file;
  }
  // A numbered name is taken the same way.
  test::ScratchDir dir;
  std::ofstream(dir.path() / "hv_S_left.png") << "x";
  std::ofstream(dir.path() / "hv_S_2_right.png") << "x";
  EXPECT_EQ(PhotoPathIn(dir.path(), "S"), dir.path() / "hv_S_3.png");
  // Another photo's name is no reason to pass this one by.
  std::ofstream(dir.path() / "hv_T_left.png") << "x";
  EXPECT_EQ(PhotoPathIn(dir.path(), "T2"), dir.path() / "hv_T2.png");
}

TEST(PhotoPath, ANameWhoseExistenceCannotBeReadIsNeverGiven) {
  test::ScratchDir dir;
  // Every candidate's name is longer than a file name may be: its state
  // cannot be read, so no candidate is free.
  const std::string stamp(300, 's');
  EXPECT_TRUE(PhotoPathIn(dir.path(), stamp).empty());
}

TEST(HandOverScreenshot, OnlyThePendingSelfieReachesTheDate) {
  std::vector<std::pair<std::string, bool>> handed;
  const SelfieHandler date = [&](const std::string& p, bool ok) { handed.emplace_back(p, ok); };
  std::string pending = "photos/hv_1.png";
  HandOverScreenshot(pending, date, "other.png", true);
  EXPECT_EQ(pending, "photos/hv_1.png");  // another shot leaves it waiting
  EXPECT_TRUE(handed.empty());
  HandOverScreenshot(pending, date, "photos/hv_1.png", false);
  EXPECT_EQ(handed, (std::vector<std::pair<std::string, bool>>{{"photos/hv_1.png", false}}));
  EXPECT_TRUE(pending.empty());
  HandOverScreenshot(pending, date, "", true);  // nothing pending
  EXPECT_EQ(handed.size(), 1u);
  // Without a date the request is still taken.
  pending = "photos/hv_2.png";
  HandOverScreenshot(pending, SelfieHandler{}, "photos/hv_2.png", true);
  EXPECT_TRUE(pending.empty());
}

TEST(PhotoPath, PhotoDirReplacesTheFolder) {
  test::ScratchDir dir;
  setenv("HV_PHOTO_DIR", (dir.path() / "mine").c_str(), 1);
  const std::filesystem::path path = PhotoPath();
  unsetenv("HV_PHOTO_DIR");
  EXPECT_EQ(path.parent_path(), dir.path() / "mine");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "mine"));
  EXPECT_EQ(path.filename().string().substr(0, 3), "hv_");
}

// The photos go below the desktop's pictures folder as user-dirs.dirs names
// it; without that entry below the home's Pictures; HV_PHOTO_DIR is the
// whole folder.
TEST(PhotoFolder, IsBelowTheDesktopsPicturesFolder) {
  test::ScratchDir dir;
  const std::filesystem::path home = dir / "home";
  test::WriteFileText(dir / "cfg" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  test::WriteFileText(dir / "bare" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  struct Case {
    std::filesystem::path configHome;
    const char* photoDir;
    std::filesystem::path folder;
  };
  const Case cases[] = {
      {dir / "cfg", nullptr, home / "Bilder" / "HV Photos"},
      {dir / "bare", nullptr, home / "Pictures" / "HV Photos"},
      {dir / "cfg", "/elsewhere/mine", "/elsewhere/mine"},
  };
  for (const Case& c : cases) {
    test::ScopedEnv env("HV_PHOTO_DIR", c.photoDir);
    env.Set("HOME", home.string()).Set("XDG_CONFIG_HOME", c.configHome.string()).Unset("USERPROFILE");
    EXPECT_EQ(PhotoFolder(), c.folder) << c.configHome;
  }
}

TEST(DrawnShots, RangeWritesItsFramesOnly) {
  ASSERT_FALSE(ParseDrawnShots("10 out").has_value());
  ASSERT_FALSE(ParseDrawnShots(nullptr).has_value());
  const auto range = ParseDrawnShots("10 12 out dir");
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->folder, "out dir");
  EXPECT_FALSE(DrawnShots{}.Contains(0));
  EXPECT_FALSE(DrawnShots{}.Contains(1));
  std::vector<std::string> all;
  for (std::uint64_t frame = 8; frame <= 14; ++frame) {
    FrameShots shots;
    std::vector<std::string> queue;
    shots.Gather(queue, frame, *range);
    for (const std::string& p : shots.list()) all.push_back(p);
  }
  EXPECT_EQ(all, (std::vector<std::string>{"out dir/drawn_00010.png", "out dir/drawn_00011.png",
                                           "out dir/drawn_00012.png"}));
}

TEST(FrameShots, QueueIsMovedInAndSavedWithThePhotoCrop) {
  test::LogCapture log;
  FrameShots shots;
  std::vector<std::string> queue = {"a.png", "b/c.png"};
  shots.Gather(queue, 3, DrawnShots{});
  EXPECT_TRUE(queue.empty());
  Recorder rec;
  PhotoNotice notice;
  const CropRect square = LetterboxRect(16.0f / 9.0f, 1.0f);
  shots.SaveQueuedShots("", rec.Writer(), square, false, "", ShotFacts{}, notice, "failed");
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[0].crop, square);
  EXPECT_FALSE(rec.calls[0].background);
  EXPECT_TRUE(rec.calls[0].hdr);
  EXPECT_EQ(log.LinesStartingWith("screenshot ev").size(), 2u);
  // At the photo size the whole frame is the photo.
  rec.calls.clear();
  shots.SaveQueuedShots("", rec.Writer(), square, true, "", ShotFacts{}, notice, "failed");
  EXPECT_EQ(rec.calls[0].crop, CropRect{});
}

TEST(FrameShots, FailedPhotoInPhotoModeChangesTheNotice) {
  struct Case {
    const char* name;
    CropRect crop;
    bool result;
    std::string notice;
  };
  const Case cases[] = {
      {"photo mode, failed", {0.2f, 0.0f, 0.6f, 1.0f}, false, "Photo could not be saved. See hv.log."},
      {"photo mode, written", {0.2f, 0.0f, 0.6f, 1.0f}, true, "Saved"},
      {"not in photo mode, failed", CropRect{}, false, "Saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameShots shots;
    std::vector<std::string> queue = {"p.png"};
    shots.Gather(queue, 1, DrawnShots{});
    Recorder rec;
    rec.result = c.result;
    PhotoNotice notice{"Saved", 2.0f};
    shots.SaveQueuedShots("", rec.Writer(), c.crop, false, "", ShotFacts{}, notice,
                          "Photo could not be saved. See hv.log.");
    EXPECT_EQ(notice.text, c.notice);
  }
}

TEST(FrameShots, ReportFramesAreWrittenInTheBackgroundWithOneHdrCopy) {
  FrameShots shots;
  std::vector<std::string> queue = {"reports/f9-20261218-050000/f00.png", "reports/f9-20261218-050000/f01.png",
                                    "other/f00.png"};
  shots.Gather(queue, 1, DrawnShots{});
  Recorder rec;
  PhotoNotice notice;
  shots.SaveQueuedShots("", rec.Writer(), CropRect{}, false, "reports/f9-20261218-050000", ShotFacts{}, notice, "");
  ASSERT_EQ(rec.calls.size(), 3u);
  EXPECT_TRUE(rec.calls[0].background);
  EXPECT_TRUE(rec.calls[0].hdr);
  EXPECT_TRUE(rec.calls[1].background);
  EXPECT_FALSE(rec.calls[1].hdr);
  EXPECT_FALSE(rec.calls[2].background);  // outside the report
  EXPECT_TRUE(rec.calls[2].hdr);
}

TEST(FrameShots, VrEyesGetSuffixedFilesAndTheSelfieOnlyTheNormalView) {
  test::ScratchDir dir;
  setenv("HV_PHOTO_DIR", dir.path().c_str(), 1);
  FrameShots shots;
  std::vector<std::string> queue = {"out/a.png"};
  const CropRect selfieCrop{0.25f, 0.25f, 0.5f, 0.5f};
  shots.Gather(queue, 1, DrawnShots{}, selfieCrop);
  unsetenv("HV_PHOTO_DIR");
  const std::string selfie = shots.selfiePath();
  ASSERT_FALSE(selfie.empty());
  Recorder rec;
  PhotoNotice notice;
  std::vector<std::pair<std::string, bool>> handed;
  const auto handOver = [&](const std::string& p, bool ok) { handed.emplace_back(p, ok); };
  shots.SaveQueuedShots("_left", rec.Writer(), CropRect{}, false, "", ShotFacts{}, notice, "", handOver);
  shots.SaveQueuedShots("_right", rec.Writer(), CropRect{}, false, "", ShotFacts{}, notice, "", handOver);
  EXPECT_EQ(rec.Paths(), (std::vector<std::string>{"out/a_left.png", "out/a_right.png"}));
  EXPECT_TRUE(handed.empty());
  rec.calls.clear();
  shots.SaveQueuedShots("", rec.Writer(), CropRect{}, false, "", ShotFacts{}, notice, "", handOver);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[1].path, selfie);
  EXPECT_EQ(rec.calls[1].crop, selfieCrop);
  EXPECT_EQ(handed, (std::vector<std::pair<std::string, bool>>{{selfie, true}}));
  EXPECT_EQ(SuffixedShotPath("d.x/shot", "_left"), "d.x/shot_left");
  EXPECT_EQ(ShotFileName("a\\b/c.png"), "c.png");
}

// A selfie that gets no photo name (the folder's name is longer than a file
// name may be, so no candidate's state can be read) cannot be written: the
// date hears of it once, as of a failed write, as soon as the frame gathers
// it, and no picture is written for it.
TEST(FrameShots, ASelfieWithNoFreeNameReachesTheDateAsFailed) {
  test::ScratchDir dir;
  test::ScopedEnv env("HV_PHOTO_DIR", (dir.path() / std::string(300, 'p')).string());
  test::LogCapture log;
  std::vector<std::pair<std::string, bool>> handed;
  const SelfieHandler handOver = [&](const std::string& p, bool ok) { handed.emplace_back(p, ok); };
  FrameShots shots;
  std::vector<std::string> queue;
  shots.Gather(queue, 1, DrawnShots{}, CropRect{0.25f, 0.25f, 0.5f, 0.5f}, handOver);
  EXPECT_EQ(handed, (std::vector<std::pair<std::string, bool>>{{PhotoFolder().string(), false}}));
  EXPECT_TRUE(shots.list().empty());
  Recorder rec;
  PhotoNotice notice;
  shots.SaveQueuedShots("", rec.Writer(), CropRect{}, false, "", ShotFacts{}, notice, "failed", handOver);
  shots.DropQueuedShots(notice, "failed", handOver);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(handed.size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("screenshot: the selfie has no free name in ").size(), 1u);
}

TEST(BootShots, FourPicturesOnceEachAndTheRunEnds600FramesAfterGameplay) {
  Recorder rec;
  BootShots boot("shots");
  std::map<std::string, int> counts;
  bool failOnce = true;
  const ShotWriter writer = [&](const std::string& p, const CropRect& c, bool bg, bool hdr) {
    EXPECT_EQ(c, CropRect{});
    EXPECT_FALSE(bg);
    EXPECT_TRUE(hdr);
    if (p == "shots/title_picture.png" && failOnce) {  // retried on the next frame
      failOnce = false;
      return false;
    }
    ++counts[p];
    return true;
  };
  std::uint64_t stopFrame = 0;
  for (std::uint64_t frame = 1; frame < 2000 && stopFrame == 0; ++frame) {
    BootShotFrame f;
    f.frame = frame;
    f.nowSeconds = static_cast<double>(frame) / 60.0;
    f.shaderScreen = frame <= 20;
    f.titleShown = frame > 20 && frame <= 200;
    f.loadingScreen = frame > 200 && frame <= 300;
    f.step = frame > 300 ? 10 : 2;
    if (boot.Frame(f, writer)) stopFrame = frame;
  }
  EXPECT_EQ(counts, (std::map<std::string, int>{{"shots/shader_screen.png", 1},
                                                {"shots/title_picture.png", 1},
                                                {"shots/loading_screen.png", 1},
                                                {"shots/first_play.png", 1}}));
  EXPECT_EQ(stopFrame, 301u + 601u);  // gameplay began at frame 301
}

}  // namespace
}  // namespace hv
