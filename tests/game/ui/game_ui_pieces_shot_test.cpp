// The frame-rate counter, the support notice and the hint vignette as the
// recording draws them with the synthetic fonts (the support notice with
// its boxed support button), in a 1280 x 720 window with
// the 2.39 letterbox: both tops sit 12 units below the 92-pixel bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "support/formats/ftex_writer.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui_shot/ui_shot.h"
#include "text/localize.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

class GamePiecesOnScreen : public test::UiShotTest {
 protected:
  void SetUp() override {
    test::UiShotTest::SetUp();
    if (IsSkipped()) return;
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
    (void)assets.Init(&vfs, &textures);
    ui.ready = true;
    ui.drawList = &list;
    ui.assets = &assets;
    ui.trace = &trace;
    ui.letterboxAspect = 2.39f;
  }

  test::UiShotImage ShootWhole(const std::string& name) {
    Begin(kWidth, kHeight);
    return Shoot({0.0f, 0.0f, 0.0f, 1.0f}, name, [this](gpu::CommandList& cmd, gpu::Extent2D extent) {
      ui.Record(cmd, {}, extent, GameUi::Part::Whole);
    });
  }

  // Queues `text` as a notice and lets it show for `seconds` of play.
  void ShowNotice(const std::string& text, float seconds) {
    NoticeGate playing;
    playing.flowStep = NoticeGate::kPlayingStep;
    ui.QueueNotice(text);
    ui.UpdateNotice(playing, 0.0f);
    ui.UpdateNotice(playing, seconds);
    ASSERT_TRUE(ui.notices.shown());
  }

  // Lit pixels (red above 0.2) inside and outside a pixel rectangle.
  static std::pair<int, int> Lit(const test::UiShotImage& shot, glm::uvec4 box) {
    int inside = 0, outside = 0;
    for (std::uint32_t y = 0; y < shot.height; ++y) {
      for (std::uint32_t x = 0; x < shot.width; ++x) {
        if (shot.At(x, y).r < 0.2f) continue;
        (x >= box.x && x < box.z && y >= box.y && y < box.w ? inside : outside)++;
      }
    }
    return {inside, outside};
  }

  // The share of the lit pixels in a pixel rectangle whose eight neighbours
  // are all lit: small for letters of thin strokes, most of them for glyphs
  // drawn as solid boxes (an atlas not yet in the texture set).
  static double InteriorShare(const test::UiShotImage& shot, glm::uvec4 box) {
    const auto lit = [&](std::uint32_t x, std::uint32_t y) { return shot.At(x, y).r >= 0.2f; };
    int all = 0, interior = 0;
    for (std::uint32_t y = std::max(box.y, 1u); y < std::min(box.w, shot.height - 1); ++y) {
      for (std::uint32_t x = std::max(box.x, 1u); x < std::min(box.z, shot.width - 1); ++x) {
        if (!lit(x, y)) continue;
        ++all;
        bool inside = true;
        for (int dy = -1; dy <= 1 && inside; ++dy) {
          for (int dx = -1; dx <= 1 && inside; ++dx) inside = lit(x + dx, y + dy);
        }
        interior += inside ? 1 : 0;
      }
    }
    return all == 0 ? 1.0 : static_cast<double>(interior) / all;
  }

  // Lit pixels outside both pixel rectangles.
  static int LitOutside(const test::UiShotImage& shot, glm::uvec4 a, glm::uvec4 b) {
    int outside = 0;
    const auto in = [](glm::uvec4 r, std::uint32_t x, std::uint32_t y) {
      return x >= r.x && x < r.z && y >= r.y && y < r.w;
    };
    for (std::uint32_t y = 0; y < shot.height; ++y) {
      for (std::uint32_t x = 0; x < shot.width; ++x) {
        if (shot.At(x, y).r >= 0.2f && !in(a, x, y) && !in(b, x, y)) ++outside;
      }
    }
    return outside;
  }
  // The support button's box in pixels (canvas scale 1), one pixel wider.
  glm::uvec4 SupportBox() const {
    const glm::vec4 r = ui.supportRect;
    return {static_cast<std::uint32_t>(r.x - 1.0f), static_cast<std::uint32_t>(r.y - 1.0f),
            static_cast<std::uint32_t>(r.z + 1.0f), static_cast<std::uint32_t>(r.w + 1.0f)};
  }

  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  UiAssets assets;
  GameUi ui;
  GameUi::RecordTrace trace;
};

TEST_F(GamePiecesOnScreen, TheCounterSitsBelowTheLetterboxAtTheRight) {
  ui.frameRateShown = true;
  ui.renderedFps = 59;
  ui.outputFps = 118;
  const test::UiShotImage shot = ShootWhole("fps");
  const auto [inside, outside] = Lit(shot, {1096, 102, 1250, 140});
  EXPECT_GT(inside, 30);
  EXPECT_EQ(outside, 0);
  // Nothing of it above its top.
  EXPECT_EQ(Lit(shot, {1096, 0, 1250, 102}).first, 0);
}

TEST_F(GamePiecesOnScreen, NoRenderedRateNoCounter) {
  ui.frameRateShown = true;
  ui.renderedFps = 0;
  ui.outputFps = 60;
  const test::UiShotImage shot = ShootWhole("fps_none");
  EXPECT_EQ(Lit(shot, {0, 0, kWidth, kHeight}).first, 0);
}

TEST_F(GamePiecesOnScreen, TheSupportNoticeAndItsButton) {
  ShowNotice("pc_notice_updated_support", 3.0f);
  ui.supportPlace = 2;
  const test::UiShotImage shot = ShootWhole("notice");
  // The line at 0.55 in (192, 104)-(1088, 130), the button boxed under it.
  const auto [inside, outside] = Lit(shot, {190, 102, 1090, 132});
  EXPECT_GT(inside, 50);
  EXPECT_GT(outside, 50);
  EXPECT_EQ(LitOutside(shot, {190, 102, 1090, 132}, SupportBox()), 0);
  EXPECT_NEAR((ui.supportRect.y + ui.supportRect.w) / 2.0f, 154.0f, 0.5f);
  EXPECT_EQ(ui.supportShownAt, 2);
  EXPECT_EQ(trace.supportAnchor, glm::vec2(640.0f, 154.0f));
  EXPECT_EQ(trace.supportMode, 1);
  EXPECT_FLOAT_EQ(trace.supportOpacity, 1.0f);
  EXPECT_EQ(trace.supportText, std::string(Localize("pc_support_zeda", 0)));
}

TEST_F(GamePiecesOnScreen, AQueuedNoticeShowsOnlyWhileItsLineShowsIt) {
  NoticeGate playing;
  playing.flowStep = NoticeGate::kPlayingStep;
  ui.QueueNotice("pc_credits_thanks");
  ui.UpdateNotice(NoticeGate{}, 0.5f);  // waiting: notices may not show yet
  EXPECT_EQ(Lit(ShootWhole("notice_waiting"), {0, 0, kWidth, kHeight}).first, 0);
  ui.UpdateNotice(playing, 0.0f);
  ui.UpdateNotice(playing, 1.5f);
  // The notice's font is made while this frame records, and draws in it.
  const test::UiShotImage shot = ShootWhole("notice_queued");
  const auto [inside, outside] = Lit(shot, {190, 102, 1090, 132});
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
  EXPECT_LT(InteriorShare(shot, {190, 102, 1090, 132}), 0.2) << "letters, not solid boxes";
  EXPECT_EQ(ui.supportShownAt, 0);
  ui.UpdateNotice(playing, 6.0f);  // at 7.5 s it has ended
  EXPECT_EQ(Lit(ShootWhole("notice_ended"), {0, 0, kWidth, kHeight}).first, 0);
}

TEST_F(GamePiecesOnScreen, TheSpeedrunTimerPushesTheNoticeDownWhileTheMenuIsClosed) {
  ShowNotice("pc_notice_updated_support", 3.0f);
  ui.supportPlace = 2;
  ui.speedrunShown = true;
  ui.speedrunPanelBottom = 200.0f;
  const test::UiShotImage shot = ShootWhole("notice_speedrun");
  EXPECT_EQ(trace.supportAnchor, glm::vec2(640.0f, 258.0f));
  const auto [inside, outside] = Lit(shot, {190, 206, 1090, 236});
  EXPECT_GT(inside, 50);
  EXPECT_GT(outside, 50);
  EXPECT_EQ(LitOutside(shot, {190, 206, 1090, 236}, SupportBox()), 0);
}

TEST_F(GamePiecesOnScreen, OtherMessagesShowNoButtonAndNeitherDoesAnotherPlace) {
  ShowNotice("pc_notice_updated_support", 3.0f);
  ui.supportPlace = 1;
  ShootWhole("notice_menu_place");
  EXPECT_EQ(ui.supportShownAt, 0);
  EXPECT_EQ(trace.supportMode, -1);
  ui.supportPlace = 2;
  ui.notices = NoticeLine();
  ShowNotice("pc_credits_thanks", 3.0f);
  ShootWhole("notice_other");
  EXPECT_EQ(ui.supportShownAt, 0);
  EXPECT_EQ(trace.supportMode, -1);
}

TEST_F(GamePiecesOnScreen, TheVignetteLeavesTheMiddleAndTintsTheCorners) {
  ui.letterboxAspect = 0.0f;
  ui.dateHintEdges = 1.0f;
  const test::UiShotImage shot = ShootWhole("vignette");
  EXPECT_TRUE(test::PixelNear(shot, 640, 360, {0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(test::PixelNear(shot, 0, 0, {0.85f, 0.85f * 0.42f, 0.85f * 0.66f, 1.0f}, 4.0f / 255.0f));
}

}  // namespace
}  // namespace hv::game
