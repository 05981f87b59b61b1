/*
 * Places a camera before hand-made box models and lights and checks the text that the inspector
 * and the capture write to the log. The fixture starts a session and offers helpers that build a
 * stage from copies of one box; a test stores the stage, then calls LogModInspect or
 * LogCapturePose and compares lines.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "render/models/model_cache.h"
#include "session_fixture.h"

namespace hv::test {
namespace {

class InspectTest : public SessionTest {
 protected:
  void SetUp() override {
    Mount();
    session = Started();
    // The box reaches 1 m from its centre on each side, so a model placed at z -5 is met at z -4,
    // which is the 4.0 m in the log.
    box.boundsMin = glm::vec3(-1.0f);
    box.boundsMax = glm::vec3(1.0f);
    camera.position = glm::vec3(0.0f);  // yaw 0: looking along -z
  }
  // A mod's added model (no entity) of the 2 m box at `at`.
  game::Stage::ModelInstance At(const glm::vec3& at) {
    game::Stage::ModelInstance m;
    m.model = &box;
    m.transform = glm::translate(glm::mat4(1.0f), at);
    return m;
  }
  game::Stage Stage(std::vector<game::Stage::ModelInstance> models) {
    game::Stage stage;
    stage.path = "/stage.fpk";
    stage.models = std::move(models);
    return stage;
  }
  std::vector<std::string> Lines(const LogCapture& log, const std::string& prefix) {
    return log.LinesStartingWith(prefix);
  }

  std::unique_ptr<game::Game> session;
  ModelEntry box;
  Camera camera;
};

TEST_F(InspectTest, TheBoxAroundTheCameraIsSkippedForTheModelBehindIt) {
  // The first box encloses the camera and is listed first, yet the inspector must pass over it and
  // report the one behind.
  Store(*session->stages, Stage({At({0, 0, 0}), At({0, 0, -5})}), "other");
  LogCapture log;
  session->LogModInspect(camera);
  EXPECT_TRUE(log.Contains("mods inspector: looking at model \"(a mod's added model)\" (4.0 m away) in stage /stage.fpk"));
  EXPECT_TRUE(log.Contains("mods inspector:   full name (a mod's added model), model file -, at [0.00, 0.00, -5.00]"));
  // No stage "current": no line on where the player stands.
  EXPECT_FALSE(log.Contains("you stand in"));
}

TEST_F(InspectTest, AtEqualDistancesTheFirstFoundIsReported) {
  // Shifted by half a metre to either side, both boxes still cover x = 0, so the view ray meets
  // both at 4 m.
  Store(*session->stages, Stage({At({0.5f, 0, -5}), At({-0.5f, 0, -5})}), "current");
  LogCapture log;
  session->LogModInspect(camera);
  EXPECT_TRUE(log.Contains("at [0.50, 0.00, -5.00]"));
  EXPECT_TRUE(log.Contains("mods inspector: you stand in stage /stage.fpk at ["));
}

TEST_F(InspectTest, TheFourNearestLightsByTheirShortNames) {
  game::Stage stage = Stage({At({0, 0, -5})});
  auto content = std::make_unique<game::StageContent>();
  // The ray meets the box at (0, 0, -4) and lamp i hangs 7 - i metres above that point, so the
  // last lamp added is the nearest: lamp6 at 1 m. Of seven lights four are listed, each by the
  // part of its name after the last bar.
  for (int i = 0; i < 7; ++i) {
    game::StageContent::Light light;
    light.name = fmt::format("room|lamps|lamp{}", i);
    light.className = "PointLight";
    light.transform = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, static_cast<float>(7 - i), -4.0f));
    content->lights.push_back(light);
  }
  stage.contents.push_back(std::move(content));
  Store(*session->stages, std::move(stage), "other");
  LogCapture log;
  session->LogModInspect(camera);
  EXPECT_EQ(Lines(log, "mods inspector:   light"),
            (std::vector<std::string>{"mods inspector:   light \"lamp6 (PointLight)\" 1.0 m from that point",
                                      "mods inspector:   light \"lamp5 (PointLight)\" 2.0 m from that point",
                                      "mods inspector:   light \"lamp4 (PointLight)\" 3.0 m from that point",
                                      "mods inspector:   light \"lamp3 (PointLight)\" 4.0 m from that point"}));
}

TEST_F(InspectTest, NothingInFront) {
  LogCapture log;
  session->LogModInspect(camera);
  EXPECT_EQ(Lines(log, "mods inspector:"),
            (std::vector<std::string>{"mods inspector: ---- (F8) ----", "mods inspector: no model in front of the camera"}));
}

TEST_F(InspectTest, TheCaptureLines) {
  // The goto line takes x and z from here, and the lookat point lies 3 m ahead: z -2 becomes -5.
  // The field of view of 1 radian is logged as 57.2957802 degrees, with enough digits to restore a
  // float exactly.
  camera.position = {1.0f, 1.6f, -2.0f};
  camera.fieldOfView = 1.0f;
  session->player->body.position = {1.0f, 0.0f, -2.0f};
  LogCapture log;
  session->LogCapturePose(camera);
  EXPECT_TRUE(log.Contains("capture route: goto 1.000 -2.000 240 0.1"));
  EXPECT_TRUE(log.Contains("capture route: lookat 1.000 1.600 -5.000 60"));
  EXPECT_TRUE(log.Contains("capture camera: scamera 1 1.60000002 -2 -0 0 -1 57.2957802 0 1 0 (roll 0.0000, frame 0)"));
  EXPECT_TRUE(log.Contains("capture state: handy light off colour (1.00 1.00 1.00), third person off, demos []"));
  EXPECT_TRUE(log.Contains("capture pose: floor f000 loop 1 step "));
}

}  // namespace
}  // namespace hv::test
