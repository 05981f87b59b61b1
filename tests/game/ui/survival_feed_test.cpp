// The survival part of the game UI's tick over a real session and night
// without a GPU: the snapshot copy and its switch, the banner and dark-count
// flashes, the shake's static bars and the omen word's flash, each started by
// a change of the night's counters.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>

#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "survival_hud_fixture.h"
#include "game/ui/game_ui.h"
#include "game/ui_assets/ui_assets.h"
#include "render/textures/texture_manager.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/synthetic_fonts.h"
#include "text/localize.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// The HUD's fixture with a session and its night: the feed reads the night's
// counters and writes the UI's copy and flashes.
class SurvivalFeed : public test_survival_hud::SurvivalHudTest {
 protected:
  void SetUp() override {
    SurvivalHudTest::SetUp();
    if (HasFatalFailure()) return;
    // The notice textures are written in the HUD font.
    ui.handFontSource = [this](int, std::string_view) { return ui.assets->Font(1, 0); };
    game = std::make_unique<Game>(vfs, nullptr);
    night = game->EnsureSurvivalNight();
    ASSERT_NE(night, nullptr);
    night->active = true;
    night->hud.shown = true;
    night->hud.wave = 12;
  }
  void Tick(float dt = kDt) { ui.UpdateSurvivalFeed(*game, dt); }
  bool Cached(const std::string& key) const { return ui.noticeTextures.count(key) != 0; }

  std::unique_ptr<Game> game;
  SurvivalNight* night = nullptr;
};

TEST_F(SurvivalFeed, TheSnapshotIsCopiedWhileANightRunsAndTheSwitchIsOn) {
  struct Case {
    const char* name;
    bool active, hudOn;
    bool copied;
  };
  for (const Case c : {Case{"running, switch on", true, true, true}, Case{"running, switch off", true, false, false},
                       Case{"not running", false, true, false}}) {
    SCOPED_TRACE(c.name);
    night->active = c.active;
    ui.survivalHudOn = c.hudOn;
    ui.survivalHud.shown = true;
    Tick();
    EXPECT_EQ(ui.survivalHud.shown, c.copied);
    EXPECT_EQ(ui.survivalHud.wave, c.copied ? 12 : 0);
  }
  // Without a night at all.
  game->night.reset();
  ui.survivalHudOn = true;
  Tick();
  EXPECT_FALSE(ui.survivalHud.shown);
}

TEST_F(SurvivalFeed, TheGameUisTickCarriesTheCopyAndTheCrosshairSettings) {
  game->crosshairStyle.hitMarker = 0;
  game->crosshairStyle.behindSights = 1;
  game->crosshairStyle.shape = 3;
  InputState input;
  ui.Update(*game, input, kDt);
  EXPECT_TRUE(ui.survivalHud.shown);
  EXPECT_EQ(ui.survivalHud.wave, 12);
  EXPECT_EQ(ui.hitMarkers, 0);
  EXPECT_EQ(ui.crosshairWhileAiming, 1);
  EXPECT_EQ(ui.crosshairStyle.shape, 3);
}

TEST_F(SurvivalFeed, ABannerCounterChangeFlashesTheBannersText) {
  SurvivalUiRequests& requests = night->hud.requests;
  requests.bannerCounter = 1;
  requests.bannerKey = "pc_survival_title";
  requests.bannerExtra = "3";
  requests.bannerHold = 2.5f;
  Tick();
  const std::string text = std::string(Localize("pc_survival_title", 0)) + "  3";
  EXPECT_TRUE(Cached(fmt::format("ui:notice:0:{}", text)));
  EXPECT_NE(ui.noticeImage, 0u);
  EXPECT_EQ(ui.flash.kind(), SubliminalFlash::kFixedImageKind);
  EXPECT_FLOAT_EQ(ui.flash.image().hold.duration, 2.5f);
  EXPECT_TRUE(ui.flash.blipPending());
  EXPECT_EQ(ui.bannerCounter, 1u);

  // The same counter starts nothing again; a counter back at 0 or an empty
  // key shows nothing.
  ui.flash.Update(5.0f);
  ASSERT_FALSE(ui.flash.image().Running());
  Tick();
  EXPECT_FALSE(ui.flash.image().Running());
  requests.bannerCounter = 0;
  Tick();
  EXPECT_FALSE(ui.flash.image().Running());
  requests.bannerCounter = 2;
  requests.bannerKey.clear();
  Tick();
  EXPECT_FALSE(ui.flash.image().Running());
  EXPECT_EQ(ui.bannerCounter, 2u);
}

TEST_F(SurvivalFeed, TheDarksCountFlashesAndACountRunningOnExtendsIt) {
  SurvivalUiRequests& requests = night->hud.requests;
  requests.darkCount = 3;
  Tick();
  const std::string three = fmt::format("{}  3", Localize("pc_survival_dark", 0));
  EXPECT_TRUE(Cached(fmt::format("ui:notice:0:{}", three)));
  // A new flash: the noise first, the banner held 1.05 s.
  EXPECT_TRUE(ui.flash.noise().Running());
  EXPECT_FLOAT_EQ(ui.flash.image().hold.duration, 1.05f);
  ui.flash.Update(0.5f);
  ASSERT_FALSE(ui.flash.noise().Running());

  // 3 to 2: the banner is extended, no new noise flash.
  requests.darkCount = 2;
  Tick();
  EXPECT_FALSE(ui.flash.noise().Running());
  EXPECT_FLOAT_EQ(ui.flash.image().attack.duration, 0.001f);
  EXPECT_FLOAT_EQ(ui.flash.image().hold.duration, 1.05f);
  EXPECT_EQ(ui.flash.kind(), SubliminalFlash::kFixedImageKind);

  // Stopping at 0 shows nothing; counting again from 0 is a new flash.
  ui.flash.Update(5.0f);
  requests.darkCount = 0;
  Tick();
  EXPECT_FALSE(ui.flash.image().Running());
  requests.darkCount = 5;
  Tick();
  EXPECT_TRUE(ui.flash.noise().Running());
}

TEST_F(SurvivalFeed, AShakeOnlyAfterAChangeFromANonZeroCounter) {
  SurvivalUiRequests& requests = night->hud.requests;
  requests.shakeCounter = 5;  // the first value seen
  Tick();
  EXPECT_EQ(ui.shakeTime, 0.0f);
  requests.shakeCounter = 6;
  Tick();
  EXPECT_FLOAT_EQ(ui.shakeTime, 0.2f - kDt);
  EXPECT_EQ(ui.shakeSeed, 6u);
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_EQ(ui.shakeTime, 0.0f);
  // Paused: the counter is taken, no shake starts and none runs down.
  game->paused = true;
  requests.shakeCounter = 7;
  Tick();
  EXPECT_EQ(ui.shakeTime, 0.0f);
  EXPECT_EQ(ui.shakeCounter, 7u);
}

// The night's very first glitch, from a count of 0, is a burst of static:
// the first look at a night takes its count without one, the next glitch
// shows.
TEST_F(SurvivalFeed, TheNightsFirstGlitchShowsItsStatic) {
  night->notices.glitches = 0;
  night->notices.Publish(night->hud);
  Tick();
  EXPECT_EQ(ui.shakeTime, 0.0f);
  night->notices.glitches = 1;
  night->notices.Publish(night->hud);
  Tick();
  EXPECT_FLOAT_EQ(ui.shakeTime, 0.2f - kDt);
}

TEST_F(SurvivalFeed, TheFirstRunningTicksOmenIsNotShownALaterOneFlashes) {
  night->Warn("pc_survival_omen_fog", 3.0f);  // before the UI looked
  const std::uint32_t first = night->hud.requests.omenCounter;
  EXPECT_EQ(first, 1u);
  Tick();
  EXPECT_EQ(ui.omenFlashId, first);
  EXPECT_EQ(ui.omenFlashTime, -1.0f);
  Tick();
  EXPECT_EQ(ui.omenFlashTime, -1.0f);

  night->Warn("pc_survival_omen_hunt", 3.0f);
  Tick();
  const std::string text(Localize("pc_survival_omen_hunt", 0));
  EXPECT_EQ(ui.omenFlashId, 2u);
  EXPECT_EQ(ui.omenFlashText, text);
  EXPECT_TRUE(Cached(fmt::format("ui:notice:2048x320:0:{}", text)));
  EXPECT_NE(ui.omenFlashImage, 0u);
  EXPECT_FLOAT_EQ(ui.omenFlashTime, kDt);
  EXPECT_FLOAT_EQ(ui.shakeTime, 0.2f);
  EXPECT_EQ(ui.shakeSeed, 2u * 7919u);
  // Gone once it passes 0.55 s.
  for (int i = 0; i < 30; ++i) Tick();
  EXPECT_GT(ui.omenFlashTime, 0.5f);
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(ui.omenFlashTime, -1.0f);
  // Paused, the flash stands still.
  night->Warn("pc_survival_omen_fog", 3.0f);
  Tick();
  game->paused = true;
  const float at = ui.omenFlashTime;
  Tick();
  EXPECT_EQ(ui.omenFlashTime, at);
}

TEST_F(SurvivalFeed, AnAccusationFlashesItsTextWithAGlitchTheFirstSeenDoesNot) {
  SurvivalHud& hud = night->hud;
  hud.accusations = 4;  // the last night's, before the UI looked
  hud.accusationKey = "pc_survival_accuse_02";
  Tick();
  EXPECT_EQ(ui.omenFlashTime, -1.0f);
  EXPECT_EQ(ui.shakeTime, 0.0f);

  hud.accusations = 5;
  hud.accusationKey = "pc_survival_accuse_07";
  Tick();
  const std::string text(Localize("pc_survival_accuse_07", 0));
  EXPECT_EQ(ui.omenFlashText, text);
  EXPECT_TRUE(Cached(fmt::format("ui:notice:2048x320:0:{}", text)));
  EXPECT_NE(ui.omenFlashImage, 0u);
  EXPECT_FLOAT_EQ(ui.omenFlashTime, kDt);
  EXPECT_FLOAT_EQ(ui.shakeTime, 0.2f);
  EXPECT_EQ(ui.shakeSeed, 5u * 7919u);
  // The same counter starts nothing again.
  for (int i = 0; i < 40; ++i) Tick();
  EXPECT_EQ(ui.omenFlashTime, -1.0f);
  EXPECT_EQ(ui.shakeTime, 0.0f);

  // A night that stops and starts again learns the counter anew.
  night->active = false;
  Tick();
  hud.accusations = 6;
  night->active = true;
  Tick();
  EXPECT_EQ(ui.omenFlashTime, -1.0f);
  EXPECT_EQ(ui.accusationsSeen, 6);
}

TEST_F(SurvivalFeed, NoNightRunningClearsTheCounters) {
  SurvivalUiRequests& requests = night->hud.requests;
  requests.bannerCounter = 4;
  requests.shakeCounter = 2;
  requests.darkCount = 1;
  Tick();
  night->Warn("pc_survival_omen_fog", 3.0f);
  Tick();
  ASSERT_GE(ui.omenFlashTime, 0.0f);
  night->active = false;
  Tick();
  EXPECT_EQ(ui.bannerCounter, 0u);
  EXPECT_EQ(ui.shakeCounter, 0u);
  EXPECT_EQ(ui.darkCount, 0);
  EXPECT_FALSE(ui.omenPrimed);
  EXPECT_EQ(ui.omenFlashTime, -1.0f);
  // Running again, the omen counter's value is learnt first, not flashed.
  night->active = true;
  Tick();
  EXPECT_EQ(ui.omenFlashTime, -1.0f);
  EXPECT_EQ(ui.omenFlashId, night->hud.requests.omenCounter);
}

}  // namespace
}  // namespace hv::game
