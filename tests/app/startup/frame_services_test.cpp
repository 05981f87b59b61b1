// The frame services' presence: the facts gathered from the game session
// and the program (the loop entry in play and photo mode among them) and
// the texts they give.
#include "app/frame_services.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

std::string Key(std::string_view key) { return std::string(key); }

TEST(FramePresence, TheFactsCarryTheLoopEntryInPlayAndPhotoMode) {
  Vfs vfs;
  game::Game game{vfs, nullptr};
  game.steps->currentStep = 20;
  game.floors->SetFloorName(0, "f040");
  game.floors->index = 0;
  game.loopEntryInPlay = 5;

  const PresenceFacts facts = PresenceFactsOf(game, true);
  EXPECT_EQ(facts.step, 20);
  EXPECT_EQ(facts.floor, "f040");
  EXPECT_EQ(facts.loopEntry, 5);
  EXPECT_TRUE(facts.photoMode);
  const PresenceTexts texts = PresenceFor(facts, Key);
  EXPECT_EQ(texts.details, "pc_loop_f040");
  EXPECT_EQ(texts.state, "Photo mode");

  const PresenceTexts outside = PresenceFor(PresenceFactsOf(game, false), Key);
  EXPECT_EQ(outside.details, "pc_loop_f040");
  EXPECT_EQ(outside.state, "");
}

}  // namespace
}  // namespace hv
