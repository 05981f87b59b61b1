// The archive theater's replay session gets its sound as the main game does:
// its cutscene effect sounds take the sound's demo effect objects (so they
// can follow their effect and be stopped), and the stages the session loaded
// before its sound started get their sounds when it is attached.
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
#include "game/stages/stage_manager.h"
#include "support/common/scratch.h"
#include "support/game/recording_audio.h"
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

TEST(TheaterSound, StagesLoadedBeforeTheSoundGetTheirSoundsResidentFirst) {
  Vfs vfs;
  game::Game mainGame{vfs, nullptr};
  ProgramTheaterParts parts(mainGame);
  std::unique_ptr<game::TheaterSession> session = parts.MakeSession();
  game::Game& replay = TheaterGame(*session);
  // What the session's start loaded while it had no sound yet.
  replay.stages->residentStage = std::make_unique<game::Stage>();
  replay.stages->residentStage->name = "resident";
  auto current = std::make_unique<game::Stage>();
  current->name = "current";
  replay.stages->stages["current"] = std::move(current);

  test::RecordingAudio sound;
  const auto loads = [&sound] {
    std::vector<std::string> out;
    for (const std::string& call : sound.calls)
      if (call.starts_with("LoadStageSounds")) out.push_back(call);
    return out;
  };
  session->SetAudio(&sound);
  EXPECT_EQ(loads(), (std::vector<std::string>{"LoadStageSounds resident", "LoadStageSounds current"}));

  // Taking the sound away loads nothing more.
  sound.calls.clear();
  session->SetAudio(nullptr);
  EXPECT_TRUE(loads().empty());
}

}  // namespace
}  // namespace hv
