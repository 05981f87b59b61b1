// The frame services' presence: which runs show it, the facts gathered from
// the game session and the program (the loop entry in play and photo mode
// among them) and the texts they give.
#include "app/frame_services.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

std::string Key(std::string_view key) { return std::string(key); }

// Presence is the player's windowed play only; each row takes one condition
// away from a run that shows it.
TEST(FramePresence, OnlyAWindowedRunOutsideVrWithoutAScriptShowsIt) {
  struct Case {
    const char* name;
    void (*change)(App&);
    bool wanted;
  };
  const Case cases[] = {
      {"a window, presence on", [](App&) {}, true},
      {"no window (headless)", [](App& app) { app.window = nullptr; }, false},
      {"--vr", [](App& app) { app.options.vr = true; }, false},
      {"--input-script", [](App& app) { app.options.inputScript = "walk.txt"; }, false},
      {"--input", [](App& app) { app.options.inputInline = "20 squit"; }, false},
      {"presence off", [](App& app) { app.settings.network.discord_presence = false; }, false},
  };
  std::array<std::uint8_t, 64> windowStandIn{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    app.window = reinterpret_cast<SDL_Window*>(windowStandIn.data());
    app.settings.network.discord_presence = true;
    c.change(app);
    EXPECT_EQ(PresenceWanted(app), c.wanted);
    app.window = nullptr;
  }
}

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
