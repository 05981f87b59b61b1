// The archive theater's replay session takes the main game's display
// options: its own game's captions follow the main game's switch, so the
// replay's sound shows captions while the UI reads the replay's state.
#include "app/theater_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/session/game.h"
#include "support/game/recording_audio.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

TEST(TheaterDisplay, TheReplaysCaptionsFollowTheMainGamesSwitch) {
  Vfs vfs;
  game::Game mainGame{vfs, nullptr};
  ProgramTheaterParts parts(mainGame);
  std::unique_ptr<game::TheaterSession> session = parts.MakeSession();
  ASSERT_NE(session, nullptr);
  game::Game& replay = TheaterGame(*session);
  test::RecordingAudio sound;
  session->SetAudio(&sound);
  sound.calls.clear();
  ASSERT_FALSE(replay.soundCaptions.Enabled());  // a new session starts without

  game::TheaterDisplay display;
  display.soundCaptions = true;
  session->SetDisplay(display);
  EXPECT_TRUE(replay.soundCaptions.Enabled());
  EXPECT_EQ(sound.calls, std::vector<std::string>{"SetCaptionCallback set"});
  // The display is copied every tick: an unchanged switch leaves the hook be.
  session->SetDisplay(display);
  EXPECT_EQ(sound.calls.size(), 1u);
  display.soundCaptions = false;
  session->SetDisplay(display);
  EXPECT_FALSE(replay.soundCaptions.Enabled());
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"SetCaptionCallback set", "SetCaptionCallback empty"}));
}

}  // namespace
}  // namespace hv
