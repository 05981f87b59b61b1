// A started session with an input script on it, ticked call by call as the
// frame loop ticks it; the script's clock is the test's own. Stages with
// named entities come from our zelk2 writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/entity/zelk2.h"
#include "game/session/game_steps.h"
#include "game/stages/stage_content.h"
#include "game/session/session_fixture.h"
#include "game/input_script/input_script.h"
#include "support/common/log_capture.h"
#include "support/formats/zelk2_writer.h"

namespace hv::test {

// A stage entity: a name, a position and a turn (quaternion x, y, z, w).
struct ScriptEntity {
  std::string name;
  glm::vec3 position{0.0f};
  glm::vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

class ScriptTest : public SessionTest {
 public:
  void SetUp() override {
    Mount();
    game = Started();
    game->steps->currentStep = 15;
    script.SetClock([this] { return seconds; });
    log.emplace();  // the script's lines only, not the session's start
  }
  // A stage of one entity file holding `entities`, stored under `label`.
  game::Stage& StoreScriptStage(const std::string& label, const std::vector<ScriptEntity>& entities) {
    Zelk2Writer w;
    std::uint64_t address = 0x100;
    for (const ScriptEntity& e : entities) {
      Zelk2Entity& transform = w.AddEntity("TransformEntity", address + 1);
      transform.staticProperties.push_back(
          w.Vectors("transform_translation", {{e.position.x, e.position.y, e.position.z, 0}}));
      transform.staticProperties.push_back(
          w.Vectors("transform_rotation_quat", {{e.rotation.x, e.rotation.y, e.rotation.z, e.rotation.w}}));
      transform.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
      Zelk2Entity& locator = w.AddEntity("Locator", address);
      locator.staticProperties.push_back(w.Strings("name", {e.name}));
      locator.staticProperties.push_back(w.Refs("transform", {address + 1}));
      address += 0x10;
    }
    auto set = std::make_shared<zelk2::DataSetFile>();
    EXPECT_TRUE(set->Load(label + ".zelk2", w.Write().bytes));
    game::Stage stage;
    stage.contents.push_back(game::BuildStageContent(set, "/Assets/" + label + ".fpk"));
    return Store(*game->stages, std::move(stage), label);
  }

  // A stage whose riddle data calls the entity `entity` (a locator at `at`,
  // turned by `rotation`) by the asset name `asset`; storing it registers it
  // with the riddles.
  game::Stage& StoreRiddleStage(const std::string& label, const std::string& asset, const std::string& entity,
                                const glm::vec3& at, const glm::vec4& rotation) {
    return StoreAssetStage(*game->stages, asset, at, label, entity, rotation);
  }

  // One call at `frame` with a fresh input record; the record is kept.
  InputState& Call(std::uint64_t frame) {
    input = InputState{};
    script.Apply(frame, *game, input);
    return input;
  }
  // Calls at frames first..last, one each.
  void Calls(std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t f = first; f <= last; ++f) Call(f);
  }

  std::optional<LogCapture> log;
  std::unique_ptr<game::Game> game;
  game::InputScript script;
  InputState input;
  double seconds = 0.0;
};

}  // namespace hv::test
