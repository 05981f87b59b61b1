// The survival pages' and the armory's side of the PC settings seam over the
// program's game session: the progress record copied out and the armory's
// fields put back, its line, the catalogue and the next night's choices, and
// a purchase through the model that reaches hv.ini once.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/pc_settings_parts.h"
#include "game/session/game.h"
#include "game/survival/armory/armory_catalogue.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "ui/pc_settings/pc_settings.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

class SurvivalSeam : public ::testing::Test {
 protected:
  Vfs vfs;
  game::Game game{vfs, nullptr};
  App app;
  ProgramPcGame pc{game, app.textures};
};

TEST_F(SurvivalSeam, TheProgressRecordIsCopiedOutAndTheArmorysFieldsGoBack) {
  game::ProgressRecord& record = game.survivalProfile;
  record.checkpoints[2].wave = 120;
  record.checkpoints[2].counters[1] = 5000;  // the kept night's score
  record.score = {1, 2, 3, 4, 5};
  record.daily = {20260105, 7, 900};
  record.dwins = {3, 2, 20260104};
  record.unlocks = 0b101;
  record.credits = 400;
  record.skins = 0b11;
  record.wskins = {0, 1, 0, 0, 0, 0};
  const PcSurvivalProgress progress = pc.SurvivalProgress();
  EXPECT_EQ(progress.checkpointWave[2], 120);
  EXPECT_EQ(progress.checkpointScore[2], 5000);
  EXPECT_EQ(progress.checkpointWave[1], 0);
  EXPECT_EQ(progress.score, record.score);
  EXPECT_EQ(progress.dailyDay, 20260105);
  EXPECT_EQ(progress.dailyBestWave, 7);
  EXPECT_EQ(progress.daysCleared, 3);
  EXPECT_EQ(progress.streak, 2);
  EXPECT_EQ(progress.lastWinDay, 20260104);
  EXPECT_EQ(progress.unlocks, 0b101u);
  EXPECT_EQ(progress.credits, 400);
  EXPECT_EQ(progress.wskins[1], 1);

  // Only what the armory and the night page change goes back; the record's
  // own scores, days and checkpoints stay, and so does the changed flag.
  PcSurvivalProgress changed = progress;
  changed.credits = 100;
  changed.skins = 0b111;
  changed.wskins[3] = 2;
  changed.wreloads[2] = 4;
  changed.reloads = 0b1001;
  changed.torches = 0b101;
  changed.torch = 2;
  changed.finish = 3;
  changed.score = {};
  changed.daysCleared = 0;
  changed.checkpointWave = {};
  pc.StoreSurvivalProgress(changed);
  EXPECT_FALSE(game.survivalProfileChanged);
  EXPECT_EQ(record.credits, 100);
  EXPECT_EQ(record.skins, 0b111u);
  EXPECT_EQ(record.wskins[3], 2);
  EXPECT_EQ(record.wreloads[2], 4);
  EXPECT_EQ(record.reloads, 0b1001u);
  EXPECT_EQ(record.torches, 0b101u);
  EXPECT_EQ(record.torch, 2);
  EXPECT_EQ(record.finish, 3);
  EXPECT_EQ(record.score, (std::array<std::int32_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(record.dwins[0], 3);
  EXPECT_EQ(record.checkpoints[2].wave, 120);
  pc.MarkSurvivalProgressChanged();
  EXPECT_TRUE(game.survivalProfileChanged);
  std::string line;
  record.ToLine(line);
  EXPECT_EQ(pc.SurvivalProfileLine(), line);
}

TEST_F(SurvivalSeam, TheCatalogueAndTheNextNight) {
  const PcArmorySkin blued = pc.ArmorySkin(1);
  EXPECT_EQ(blued.name, "Blued Steel");
  EXPECT_EQ(blued.price, 300);
  EXPECT_EQ(pc.ArmorySkin(99).id, 63);
  EXPECT_EQ(pc.ArmorySkin(26).reloadStyle, 2);
  EXPECT_EQ(pc.ArmorySkin(55).rarity, 4);
  const PcArmoryTorch red = pc.ArmoryTorch(2);
  EXPECT_EQ(red.nameKey, "pc_torch_red");
  EXPECT_EQ(red.price, 1500);
  const PcDailyMutator mutator = pc.DailyMutator(20260105);
  EXPECT_EQ(mutator.nameKey, game::survival_armory::DailyMutatorForDay(20260105).name_key);
  EXPECT_EQ(mutator.noteKey, mutator.nameKey + "_note");
  for (const auto& [wave, night] : {std::pair{100, 1}, {101, 2}, {125, 2}, {126, 3}}) {
    EXPECT_EQ(pc.DifficultyTier(wave), night) << wave;
  }
  EXPECT_GT(pc.TodayYmd(), 20240101);
  pc.SetSurvivalDifficulty(3);
  pc.SetSurvivalNightMode(2);
  EXPECT_EQ(game.survivalDifficulty, 3);
  EXPECT_EQ(game.survivalMode, 2);
}

// A skin bought through the model over the program's seam: hv.ini's
// survival_profile is the record's line, written once; the frame loop then
// finds the same line and writes nothing more.
TEST_F(SurvivalSeam, APurchaseReachesHvIniOnce) {
  test::ScratchDir dir;
  app.settingsPath = dir / "hv.ini";
  ProgramPcApp pcApp(app);
  ProgramPcPads pads(nullptr);
  PcSettings settings(pcApp, pc, pads);
  game.survivalProfile.credits = 400;
  settings.armory.weapon = 2;
  settings.armory.skin = 1;
  test::LogCapture log;
  settings.BuyOrEquip(false);
  EXPECT_TRUE(log.Contains("armory: bought 'Blued Steel' ($300, remaining $100)"));
  EXPECT_TRUE(log.Contains("armory: equipped 'Blued Steel' on weapon 2"));
  std::string line;
  game.survivalProfile.ToLine(line);
  EXPECT_NE(line.find("credits=100;skins=3;"), std::string::npos) << line;
  EXPECT_NE(line.find("wskins=0:0:1:0:0:0"), std::string::npos) << line;
  EXPECT_EQ(app.settings.game.survival_profile, line);
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.settingsPath, reread));
  EXPECT_EQ(reread.game.survival_profile, line);
  EXPECT_EQ(log.LinesStartingWith("settings: ").size(), 1u) << log.Text();
  EXPECT_TRUE(game.survivalProfileChanged) << "the frame loop sees the change";
}

}  // namespace
}  // namespace hv
