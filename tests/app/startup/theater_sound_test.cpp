// The archive theater's replay session gets its sound as the main game does:
// its cutscene effect sounds take the sound's demo effect objects, so they
// can follow their effect and be stopped with it.
#include "app/theater_parts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "display/scoped_env.h"
#include "game/cutscenes/demo_effects.h"
#include "game/cutscenes/demo_player.h"
#include "game/session/game.h"
#include "game/sound/game_sound.h"
#include "support/common/scratch.h"
#include "support/game/running_demos.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

TEST(TheaterSound, TheReplaysEffectSoundsPlayOnTheSoundsDemoEffectObjects) {
  test::ScopedEnv env;
  env.Set("SDL_AUDIODRIVER", "dummy");
  test::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(dir.path()));
  game::Game mainGame{vfs, nullptr};
  ProgramTheaterParts parts(mainGame);
  std::unique_ptr<game::TheaterSession> session = parts.MakeSession();
  game::Game& replay = TheaterGame(*session);
  EXPECT_TRUE(static_cast<bool>(replay.demos->hooks.effectSoundSystem));
  EXPECT_TRUE(static_cast<bool>(replay.demos->hooks.moveSoundObject));
  EXPECT_TRUE(static_cast<bool>(replay.demos->hooks.applyZoneSends));

  std::unique_ptr<game::TheaterSound> sound = parts.MakeSound(*session);
  ASSERT_TRUE(sound->Init(false, "Eng", false));
  session->SetAudio(&sound->Audio());
  auto& gameSound = dynamic_cast<game::GameSound&>(sound->Audio());

  game::RunningDemo& demo = test::AddRunningDemo(*replay.demos, test::StartedDemo("d", 20.0));
  game::DemoEffect& effect = demo.effects.emplace_back();
  effect.demoName = demo.name;
  effect.soundEvent = "Play_steam";
  effect.world = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  replay.demos->StartEffectSound(demo, effect);
  // The effect took the first demo effect object, which the replay's own
  // sound now holds (not a one-shot emitter of the game's post).
  EXPECT_EQ(replay.demos->effectSoundCounter, 1u);
  const auto* object = gameSound.System().FindGameObject(game::kDemoEffectSoundObjectBase);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->name, "DemoEffect");

  session->SetAudio(nullptr);
  sound->Shutdown();
}

}  // namespace
}  // namespace hv
