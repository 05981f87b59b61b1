// The session's end with a survival night running: the night is paid as
// leaving it pays, and the profile line reaches the settings once.
#include "app/loop/night_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "support/common/log_capture.h"
#include "support/survival/night_street.h"

namespace hv {
namespace {

// The write-back's view of a real game's survival profile, as the program's
// session gives it; the rest of the progress stays unchanged.
class NightProgress final : public ProgressGame {
 public:
  explicit NightProgress(game::Game& game) : game_(game) {}
  bool HasSaveFolder() override { return true; }
  bool SaveRead() override { return false; }
  bool SaveFinished() override { return false; }
  int FinishedGames() override { return 0; }
  void UnlockAllLoops() override {}
  void RetroactiveArchiveUnlock(int) override {}
  bool NightEntryUnlocked() override { return true; }
  void UnlockNightEntry(std::string_view) override {}
  std::uint32_t LoopMask() override { return 0; }
  bool LoopBrowserFinished() override { return false; }
  bool ResetSinceFinish() override { return false; }
  int LoopBrowserChanges() override { return 0; }
  std::vector<std::string> ArchiveReached() override { return {}; }
  std::optional<std::string> TakeChangedProgressLine() override {
    if (!std::exchange(game_.survivalProfileChanged, false)) return std::nullopt;
    std::string line;
    game_.survivalProfile.ToLine(line);
    return line;
  }
  int TakeBestWave() override { return game_.TakeSurvivalBest(); }

 private:
  game::Game& game_;
};

TEST(NightEnd, ARunningNightIsPaidAndItsProfileWrittenOnce) {
  test::LogCapture log;
  test::NightStreet street;
  game::Game& game = street.game;
  Settings settings;
  const std::filesystem::path path = "hv.ini";
  int saves = 0;
  ProgressWriteBack back{settings, path, [&saves](const std::filesystem::path&, const Settings&) { ++saves; }};
  NightProgress progress(game);

  // No night made yet: nothing happens.
  EXPECT_FALSE(EndRunningNight(game, back, progress));
  EXPECT_EQ(saves, 0);

  game.survivalProfile.credits = 250;
  game::SurvivalNight& night = street.Night();
  night.Start(0, 1, game::NightStart::FirstWave);
  back.Frame(progress);  // the frame loop's last frame, mid-night
  const int before = saves;
  // Ten waves pay 59 x 10 + 6 x 9 x 8 - 12 = 1010 credits.
  night.wave = 10;
  night.score = 2000;

  EXPECT_TRUE(EndRunningNight(game, back, progress));
  EXPECT_FALSE(night.active);
  EXPECT_TRUE(night.paid);
  EXPECT_EQ(game.survivalProfile.credits, 1260);
  EXPECT_NE(settings.game.survival_profile.find("credits=1260;"), std::string::npos)
      << settings.game.survival_profile;
  EXPECT_NE(settings.game.survival_profile.find("score=0:2000:"), std::string::npos)
      << settings.game.survival_profile;
  EXPECT_EQ(saves, before + 1);
  EXPECT_TRUE(log.Contains("survival: the program ends during the night; the night is stopped and written back"))
      << log.Text();
  EXPECT_EQ(log.LinesStartingWith("survival: run payout").size(), 1u);

  // A stopped night is not stopped, paid or written again.
  EXPECT_FALSE(EndRunningNight(game, back, progress));
  EXPECT_EQ(game.survivalProfile.credits, 1260);
  EXPECT_EQ(saves, before + 1);
  EXPECT_EQ(log.LinesStartingWith("survival: run payout").size(), 1u);

  // A night the player fell in was paid at the fall: it is left standing.
  night.Start(0, 1, game::NightStart::FirstWave);
  night.wave = 10;
  night.dead = true;
  EXPECT_FALSE(EndRunningNight(game, back, progress));
  EXPECT_TRUE(night.active);
  EXPECT_EQ(game.survivalProfile.credits, 1260);
}

}  // namespace
}  // namespace hv
