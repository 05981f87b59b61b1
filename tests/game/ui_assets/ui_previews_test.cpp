// Preview pictures: the decoder worker, the hand-over to textures and the
// failure records, over PNG files written here and a data pack in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "game/ui_assets/ui_assets.h"
#include "png_fixture.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/synthetic_fonts.h"
#include "vfs/archive_source.h"
#include "vfs/data_pack.h"
#include "vfs/data_pack_writer.h"
#include "vfs/vfs.h"
#include "ui_assets_world.h"

namespace hv::game {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::vector<std::uint8_t> kPixels = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0, 1, 2, 3, 4};

std::vector<unsigned char> Png() {
  const std::vector<std::uint8_t> png = test::WriteRgbaPng(2, 2, kPixels);
  return {png.begin(), png.end()};
}

// A PNG header alone claiming 100,000 x 100,000 pixels.
std::vector<unsigned char> HugePngHeader() {
  std::vector<unsigned char> png = Png();
  for (int i = 16; i < 24; i += 4) {
    png[i] = 0;
    png[i + 1] = 0x01;
    png[i + 2] = 0x86;
    png[i + 3] = 0xA0;
  }
  png.resize(33);
  return png;
}

class PreviewTest : public UiAssetsWorld {
 protected:
  void SetUp() override {
    UiAssetsWorld::SetUp();
    PutUiFonts();
    assets = std::make_unique<UiAssets>();
    assets->Init(&vfs, &textures);

    test::WriteFileBytes(dir / "a.png", Png());
    test::WriteFileBytes(dir / "b.png", Png());
    test::WriteFileBytes(dir / "bad.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    test::WriteFileBytes(dir / "huge.png", HugePngHeader());
    DataPackWriter writer;
    const std::vector<unsigned char> png = Png();
    ASSERT_TRUE(writer.Add("ui/p.png", {png.begin(), png.end()}, nullptr));
    pack = DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "test pack"), nullptr);
    ASSERT_TRUE(pack.IsOpen());

    assets->SetPreviewPack(&pack);
    assets->SetPreviewFailureSwitch(0);
    assets->SetSteadyClock([this] { return now; });
    // The worker's loop is kept and run on this thread by RunWorker.
    assets->SetPreviewThreadStart([this](std::function<void()> loop) {
      ++starts;
      pending.push_back(std::move(loop));
      return std::thread();
    });
  }

  void TearDown() override { RunWorker(); }

  void RunWorker() {
    std::vector<std::function<void()>> loops;
    loops.swap(pending);
    for (auto& loop : loops) loop();
  }

  std::string Path(const char* name) const { return (dir / name).string(); }

  // The preview warnings (setting up the assets warns about the missing
  // console files).
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (std::string& line : log.Lines("warn")) {
      if (line.find("preview") != std::string::npos) out.push_back(std::move(line));
    }
    return out;
  }

  test::LogCapture log;
  test::ScratchDir dir;
  DataPack pack;
  std::unique_ptr<UiAssets> assets;
  std::int64_t now = 5'000'000'000;
  int starts = 0;
  std::vector<std::function<void()>> pending;
};

TEST_F(PreviewTest, DecodeReadsFilesAndPackEntries) {
  struct Case {
    std::string path;
    std::string error;  // empty: decodes to the fixture's pixels
  };
  const Case cases[] = {
      {Path("a.png"), ""},
      {"pack:ui/p.png", ""},
      {"pack:ui/absent.png", "not readable from the data pack"},
      {"pack:", "not readable from the data pack"},
      {Path("huge.png"), "100000 x 100000 is outside 1 to 8192 px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::int32_t w = 0, h = 0;
    std::string error;
    const std::vector<std::uint8_t> pixels = UiAssets::DecodePreview(&pack, c.path, w, h, error);
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(w, 2);
      EXPECT_EQ(h, 2);
      EXPECT_EQ(pixels, kPixels);
    } else {
      EXPECT_THAT(pixels, IsEmpty());
    }
  }
  std::int32_t w = 0, h = 0;
  std::string error;
  EXPECT_THAT(UiAssets::DecodePreview(&pack, Path("bad.png"), w, h, error), IsEmpty());
  EXPECT_FALSE(error.empty());  // the decoder's own reason

  EXPECT_TRUE(UiAssets::PreviewFileExists(&pack, "pack:ui/p.png"));
  EXPECT_FALSE(UiAssets::PreviewFileExists(&pack, "pack:ui/absent.png"));
  EXPECT_TRUE(UiAssets::PreviewFileExists(&pack, Path("bad.png")));
  EXPECT_FALSE(UiAssets::PreviewFileExists(&pack, Path("missing.png")));
}

TEST_F(PreviewTest, QueuedPicturesBecomeTexturesOnALaterCall) {
  const std::size_t images = device.imageDescs.size();
  assets->QueuePreviews({Path("a.png"), Path("a.png"), "", Path("missing.png"), "pack:ui/absent.png", "pack:ui/p.png"});
  EXPECT_EQ(starts, 1);
  // In flight: not decoded on the spot, and not queued again; the worker
  // runs, so no second one starts.
  EXPECT_EQ(assets->Preview(Path("a.png")), 0);
  assets->QueuePreviews({Path("a.png"), Path("b.png")});
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(device.imageDescs.size(), images);

  RunWorker();
  const int a = assets->Preview(Path("a.png"));
  EXPECT_GT(a, 0);
  EXPECT_EQ(assets->TextureFlags(static_cast<std::uint32_t>(a)), 0xC0000000u);
  EXPECT_GT(assets->Preview("pack:ui/p.png"), 0);
  EXPECT_GT(assets->Preview(Path("b.png")), 0);
  EXPECT_EQ(device.imageDescs.size(), images + 3);  // each path decoded and uploaded once
  EXPECT_EQ(device.imageDescs.back().width, 2u);
  EXPECT_EQ(assets->Texture(Path("a.png")), a);  // the shared texture cache

  // Cached pictures are not queued; the worker ended with its queue, so new
  // work starts a new one.
  assets->QueuePreviews({Path("a.png"), "pack:ui/p.png"});
  EXPECT_EQ(starts, 1);
  test::WriteFileBytes(dir / "c.png", Png());
  assets->QueuePreviews({Path("c.png")});
  EXPECT_EQ(starts, 2);
  EXPECT_THAT(Warnings(), IsEmpty());
}

TEST_F(PreviewTest, PreviewDecodesOnTheSpotAndSkipsMissingFiles) {
  EXPECT_GT(assets->Preview(Path("a.png")), 0);
  EXPECT_EQ(assets->Preview(Path("missing.png")), 0);
  EXPECT_EQ(assets->Preview("pack:ui/absent.png"), 0);
  EXPECT_EQ(starts, 0);
  EXPECT_THAT(Warnings(), IsEmpty());
}

// Preview runs every frame while the page shows: a picture that cannot be
// decoded is not read again for a few seconds.
TEST_F(PreviewTest, CorruptPictureIsLoggedOnceAndTriedAgainAfterFiveSeconds) {
  const std::string bad = Path("bad.png");
  EXPECT_EQ(assets->Preview(bad), 0);
  const std::vector<std::string> warnings = Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], ::testing::StartsWith("ui: preview " + bad + " not shown ("));
  EXPECT_THAT(warnings[0], ::testing::EndsWith("); tried again in 5 seconds"));
  // Mended on disk: the next frames do not read it, so it stays unshown
  // until the delay has passed.
  test::WriteFileBytes(dir / "bad.png", Png());
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(assets->Preview(bad), 0);
  assets->QueuePreviews({bad});
  EXPECT_EQ(starts, 0);  // not queued either
  now += UiAssets::kPreviewFailedRetryNanoseconds - 1;
  EXPECT_EQ(assets->Preview(bad), 0);
  now += 1;
  EXPECT_GT(assets->Preview(bad), 0);
  EXPECT_EQ(Warnings().size(), 1u);
}

TEST_F(PreviewTest, HugeHeaderIsRefusedOnce) {
  const std::string huge = Path("huge.png");
  assets->QueuePreviews({huge});
  RunWorker();
  EXPECT_EQ(assets->Preview(huge), 0);
  EXPECT_EQ(assets->Preview(huge), 0);
  EXPECT_THAT(Warnings(), ElementsAre("ui: preview " + huge +
                                      " not shown (100000 x 100000 is outside 1 to 8192 px); tried again in 5 seconds"));
}

TEST_F(PreviewTest, OutOfMemoryDelaysThePictureForASecond) {
  const std::string a = Path("a.png");
  assets->SetPreviewFailureSwitch(1);
  assets->QueuePreviews({a});
  RunWorker();
  EXPECT_EQ(assets->Preview(a), 0);
  EXPECT_THAT(Warnings(), ElementsAre("ui: preview " + a + " not shown (out of memory); tried again in a second"));

  assets->SetPreviewFailureSwitch(0);
  now += 999'999'999;
  EXPECT_EQ(assets->Preview(a), 0);
  assets->QueuePreviews({a});
  EXPECT_EQ(starts, 1);  // delayed: not queued either
  now += 1;
  EXPECT_GT(assets->Preview(a), 0);
  EXPECT_EQ(Warnings().size(), 1u);
}

TEST_F(PreviewTest, OutOfMemoryOnTheSpotIsDelayedToo) {
  const std::string a = Path("a.png");
  assets->SetPreviewFailureSwitch(1);
  EXPECT_EQ(assets->Preview(a), 0);
  EXPECT_EQ(assets->Preview(a), 0);
  EXPECT_THAT(Warnings(), ElementsAre("ui: preview " + a + " not shown (out of memory); tried again in a second"));
  assets->SetPreviewFailureSwitch(0);
  EXPECT_EQ(assets->Preview(a), 0);
  now += 1'000'000'000;
  EXPECT_GT(assets->Preview(a), 0);
}

TEST_F(PreviewTest, UploadOutOfMemoryLeavesTheCacheAndRetriesAfterASecond) {
  const std::string a = Path("a.png");
  assets->QueuePreviews({a});
  RunWorker();
  assets->SetPreviewFailureSwitch(1);  // decoded already; now the upload fails
  EXPECT_EQ(assets->Preview(a), 0);
  EXPECT_THAT(Warnings(),
              ElementsAre("ui: preview " + a + " not shown (out of memory for its texture); tried again in a second"));
  assets->SetPreviewFailureSwitch(0);
  EXPECT_EQ(assets->Preview(a), 0);
  now += 1'000'000'000;
  EXPECT_GT(assets->Preview(a), 0);
}

// The texture manager making no texture (index 0: no video memory, or its
// table full) is a failed upload: nothing is cached and the picture is tried
// again a second later, from the worker and on the spot alike.
TEST_F(PreviewTest, TextureNotMadeIsTriedAgainAfterASecond) {
  const std::string a = Path("a.png");
  const std::string b = Path("b.png");
  assets->QueuePreviews({a});
  RunWorker();
  device.failImageCreates = 1;
  EXPECT_EQ(assets->Preview(a), 0);
  EXPECT_THAT(Warnings(),
              ElementsAre("ui: preview " + a + " not shown (out of memory for its texture); tried again in a second"));
  assets->QueuePreviews({a});
  EXPECT_EQ(starts, 1);  // delayed: not queued again

  device.failImageCreates = 1;
  EXPECT_EQ(assets->Preview(b), 0);
  EXPECT_EQ(assets->Preview(b), 0);  // delayed: not decoded again

  now += 1'000'000'000;
  EXPECT_GT(assets->Preview(a), 0);
  EXPECT_GT(assets->Preview(b), 0);
  EXPECT_THAT(Warnings(),
              ElementsAre("ui: preview " + a + " not shown (out of memory for its texture); tried again in a second",
                          "ui: preview " + b + " not shown (out of memory); tried again in a second"));
}

TEST_F(PreviewTest, WorkerThatCannotStartLeavesThePicturesToPreview) {
  assets->SetPreviewThreadStart([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no threads");
  });
  const std::string a = Path("a.png");
  assets->QueuePreviews({a, "pack:ui/p.png"});
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_THAT(Warnings()[0], ::testing::StartsWith("ui: preview decoder thread not started (no threads"));
  EXPECT_THAT(Warnings()[0], ::testing::EndsWith("); previews are decoded when they show"));
  EXPECT_GT(assets->Preview(a), 0);
  EXPECT_GT(assets->Preview("pack:ui/p.png"), 0);
}

TEST_F(PreviewTest, PicturesLostInTheWorkerAreFreedForPreview) {
  const std::string a = Path("a.png");
  const std::string b = Path("b.png");
  assets->SetPreviewWorkerHook([a](const std::string& path) {
    if (path == a) throw std::runtime_error("injected");
  });
  assets->QueuePreviews({a, b});
  RunWorker();
  EXPECT_GT(assets->Preview(b), 0);
  EXPECT_THAT(Warnings(), ElementsAre("ui: 1 previews not handed over by the decoder (1 lost); they are decoded "
                                      "when they show"));
  EXPECT_GT(assets->Preview(a), 0);
  EXPECT_EQ(Warnings().size(), 1u);
}

// ---- the worker on its own thread (run under ThreadSanitizer too) ----

class PreviewThreadTest : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    assets->SetPreviewThreadStart({});
  }
};

TEST_F(PreviewThreadTest, PicturesArriveFromTheWorker) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string name = "r" + std::to_string(round) + ".png";
    test::WriteFileBytes(dir / name, Png());
    assets->QueuePreviews({Path(name.c_str()), Path("a.png")});
    // Each arrives when the worker hands it over: the second may still be
    // in flight when the first shows (a preview in flight answers 0).
    while (assets->Preview(Path(name.c_str())) == 0) std::this_thread::yield();
    while (assets->Preview(Path("a.png")) == 0) std::this_thread::yield();
    EXPECT_GT(assets->Preview(Path(name.c_str())), 0);
  }
  EXPECT_THAT(Warnings(), IsEmpty());
}

TEST_F(PreviewThreadTest, DestructorWaitsForTheQueueToDrain) {
  for (int round = 0; round < 10; ++round) {
    auto decoded = std::make_shared<std::atomic<int>>(0);
    assets->SetPreviewWorkerHook([decoded](const std::string&) { ++*decoded; });
    assets->QueuePreviews({Path("a.png"), Path("b.png"), "pack:ui/p.png"});
    assets.reset();
    EXPECT_EQ(decoded->load(), 3);
    assets = std::make_unique<UiAssets>();
    assets->Init(&vfs, &textures);
    assets->SetPreviewPack(&pack);
    assets->SetPreviewFailureSwitch(0);
  }
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// ---- HV_TEST_PREVIEW_FAIL, read once per process: checked in children ----

// Run by the test below in a child process: prints the switch, then shows
// that a later change of the variable is not seen.
TEST(PreviewSwitchChild, PrintsTheSwitch) {
  const bool first = ui::PreviewFailureTest();
  setenv("HV_TEST_PREVIEW_FAIL", first ? "off" : "alloc", 1);
  EXPECT_EQ(ui::PreviewFailureTest(), first);
  std::printf("preview switch %d\n", first ? 1 : 0);
}

TEST(PreviewSwitch, OnlyAllocTurnsItOn) {
  test::ScratchDir dir;
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"alloc", "preview switch 1"}, {std::nullopt, "preview switch 0"}, {"ALLOC", "preview switch 0"},
      {"alloc ", "preview switch 0"}, {"1", "preview switch 0"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    test::RunOptions options;
    options.workDir = dir.path();
    options.program = "/proc/self/exe";
    options.env["HV_TEST_PREVIEW_FAIL"] = value;
    const test::RunResult r = test::RunProgram({"--gtest_filter=PreviewSwitchChild.PrintsTheSwitch"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace hv::game
