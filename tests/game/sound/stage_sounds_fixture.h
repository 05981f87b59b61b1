// The fixture of the stage sound tests: the game sound front end over the
// real sound system, rendered offline, on writer-made banks in a synthetic
// game folder, with stages built in memory from zelk2 writer entities and
// effect files from the vfx writer.
//
// Events (bg_common): sounds of a two-second 440 Hz sine at half scale
// ("Play_hum", "Play_amb_x", "Play_amb_y", "Play_fx_spark", "Play_fx_drip",
// "Play_creak", "Play_probe"), of a 10 ms blip ("Play_blip", "Play_fx_emit")
// and of silence ("Stop_fx_spark"); the ambient sounds' volume follows game
// parameter "amb_volume" (-40 dB at 0 to 0 dB at 1), the probe's
// "room_tone" the same way. The footstep events play a switch container on
// the material group: wood (the default) the sine, tile silence. The
// dialogue event "gimmick_talk" plays the sine.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "formats/entity/zelk2.h"
#include "game/session/game.h"
#include "game/sound/game_sound.h"
#include "game/stages/stage.h"
#include "support/common/scratch.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::game::test_support {

using Bytes = std::vector<std::uint8_t>;

// Entities of one stage data set, addressed from 0x100 upwards.
struct StageScene {
  hv::test::Zelk2Writer w;
  std::uint64_t next = 0x100;
  std::uint64_t last = 0;

  // An entity with a name and a transform (translation, scale, rotation
  // quaternion x y z w). The reference lasts until the next entity is added.
  hv::test::Zelk2Entity& Placed(std::string_view cls, std::string_view name, std::array<float, 3> at,
                                std::array<float, 3> scale = {1, 1, 1}, std::array<float, 4> rotation = {0, 0, 0, 1});
  hv::test::Zelk2Entity& Plain(std::string_view cls, std::string_view name);
  std::shared_ptr<zelk2::DataSetFile> Load() const;
};

class StageSoundTest : public ::testing::Test {
 protected:
  // Effect files added to the game before it is written.
  std::vector<std::pair<std::string, Bytes>> effectFiles;

  void SetUp() override;
  // Writes and mounts the game; the front end is built over it.
  void Mount();
  void Start();
  // A loaded, active stage of `id` under `label`, with one data set.
  Stage& AddStage(const std::string& label, std::uint32_t id, const StageScene& scene,
                  const glm::mat4& placement = glm::mat4(1.0f));
  void Listen(Vec3 at) { sound->SetListener(at, {0, 0, -1}, {0, 1, 0}); }
  std::vector<float> Render(std::uint32_t frames);
  static float Peak(const std::vector<float>& samples);
  const audio::SoundSystem::GameObjectRecord* Object(std::uint64_t id) const {
    return sound->System().FindGameObject(id);
  }

  hv::test::ScopedEnv env;
  hv::test::ScratchDir dir;
  Vfs vfs;
  std::unique_ptr<Game> game;
  std::unique_ptr<GameSound> sound;
};

}  // namespace hv::game::test_support
