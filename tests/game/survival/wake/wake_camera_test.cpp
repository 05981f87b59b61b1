// The wake-up camera: low beside the lying body, then behind the standing
// player looking down the heading; the body's bones, a wall behind it.
#include "game/survival/wake/wake_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "render/scene/camera.h"

namespace hv::game {
namespace {

constexpr glm::vec3 kWake{1.0f, 0.5f, 10.0f};

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The camera at `position` looking at `aim`: yaw and pitch as the camera keeps them.
void ExpectLooksAt(const Camera& camera, const glm::vec3& position, const glm::vec3& aim, const std::string& what) {
  ExpectNear(camera.position, position, 1e-4f, what + ": position");
  const glm::vec3 d = glm::normalize(aim - position);
  EXPECT_NEAR(camera.yaw, std::atan2(-d.x, -d.z), 1e-4f) << what;
  EXPECT_NEAR(camera.pitch, std::asin(d.y), 1e-4f) << what;
  EXPECT_EQ(camera.roll, 0.0f) << what;
  EXPECT_NEAR(camera.fieldOfView, 0.8727f, 1e-6f) << what;
  // Its forward points at the aim.
  ExpectNear(camera.Forward(), d, 1e-4f, what + ": forward");
}

Camera Place(const WakeView& view, const WakeRayCast& cast = {}) {
  Camera camera;
  camera.roll = 0.4f;
  camera.fieldOfView = 1.2f;
  camera.nearPlane = 0.07f;
  PlaceWakeCamera(view, cast, camera);
  EXPECT_EQ(camera.nearPlane, 0.07f);  // left as it was
  return camera;
}

struct FrameCase {
  const char* what;
  double frame;
  float heading;
  std::optional<glm::vec3> chest, head;
  glm::vec3 position, aim;
};

TEST(WakeCamera, FollowsTheDemosFrameFromTheLyingBodyToTheStandingEye) {
  const glm::vec3 chest(1.1f, 0.7f, 10.2f), head(1.0f, 0.6f, 10.7f);
  const glm::vec3 mix = 0.55f * chest + 0.45f * head;
  // Before the get-up (frame 160 and earlier): the body point 0.32 m over
  // the wake point, the camera 0.78 m aside, 2.05 m back, 0.68 m up; the aim
  // 0.25 m ahead of the body point.
  const glm::vec3 lying = kWake + glm::vec3(0.0f, 0.32f, 0.0f);
  const glm::vec3 low(kWake.x - 0.78f, kWake.y + 0.68f, kWake.z - 2.05f);
  // From frame 855: 0.36 m aside and 1.6 m back at wake y + 1.7, looking 14 m
  // ahead at wake y + 1.6.
  const glm::vec3 standing(kWake.x - 0.36f, kWake.y + 1.7f, kWake.z - 1.6f);
  const glm::vec3 ahead(kWake.x, kWake.y + 1.6f, kWake.z + 14.0f);
  const std::vector<FrameCase> cases = {
      {"frame 0", 0.0, 0.0f, {}, {}, low, lying + glm::vec3(0.0f, 0.0f, 0.25f)},
      {"not running (-1) counts as 0", -1.0, 0.0f, {}, {}, low, lying + glm::vec3(0.0f, 0.0f, 0.25f)},
      {"frame 160", 160.0, 0.0f, {}, {}, low, lying + glm::vec3(0.0f, 0.0f, 0.25f)},
      {"frame 80, chest and head", 80.0, 0.0f, chest, head,
       glm::vec3(mix.x - 0.78f, kWake.y + 0.68f, mix.z - 2.05f), mix + glm::vec3(0.0f, 0.0f, 0.25f)},
      {"frame 80, the chest alone", 80.0, 0.0f, chest, {},
       glm::vec3(chest.x - 0.78f, kWake.y + 0.68f, chest.z - 2.05f), chest + glm::vec3(0.0f, 0.0f, 0.25f)},
      {"frame 80, the head alone is not used", 80.0, 0.0f, {}, head, low, lying + glm::vec3(0.0f, 0.0f, 0.25f)},
      {"frame 855", 855.0, 0.0f, {}, {}, standing, ahead},
      {"frame 1200, the bones do not matter", 1200.0, 0.0f, chest, head, standing, ahead},
      {"frame 900, heading east", 900.0, 1.5707964f, {}, {},
       glm::vec3(kWake.x - 1.6f, kWake.y + 1.7f, kWake.z + 0.36f), glm::vec3(kWake.x + 14.0f, kWake.y + 1.6f, kWake.z)},
  };
  for (const FrameCase& c : cases) {
    WakeView view;
    view.point = kWake;
    view.heading = c.heading;
    view.frame = c.frame;
    view.chest = c.chest;
    view.head = c.head;
    ExpectLooksAt(Place(view), c.position, c.aim, c.what);
  }
}

TEST(WakeCamera, TheGetUpRaisesTheCameraBetweenTheEnds) {
  WakeView view;
  view.point = kWake;
  float last = 0.0f;
  for (double frame : {160.0, 300.0, 450.0, 600.0, 720.0, 800.0, 855.0}) {
    view.frame = frame;
    const float y = Place(view).position.y;
    EXPECT_GE(y, last) << frame;
    last = y;
  }
  view.frame = 720.0;  // the get-up is over, the hand-over runs
  const float handOver = Place(view).position.y;
  EXPECT_GT(handOver, kWake.y + 1.56f);
  EXPECT_LT(handOver, kWake.y + 1.7f);
  EXPECT_NEAR(last, kWake.y + 1.7f, 1e-4f);
}

TEST(WakeCamera, AWallBehindTheBodyPullsTheCameraInButNotNearerThanAThirdOfAMetre) {
  WakeView view;
  view.point = kWake;
  view.frame = 0.0;
  const glm::vec3 target = kWake + glm::vec3(0.0f, 0.32f + 0.15f, 0.0f);
  const glm::vec3 free = Place(view).position;
  const float reach = glm::distance(free, target);
  const glm::vec3 ray = (free - target) / reach;

  struct Call {
    glm::vec3 origin, direction;
    float maxDistance;
  };
  std::vector<Call> calls;
  struct WallCase {
    const char* what;
    std::optional<float> hit;
    float distance;  // of the camera from the target
  };
  for (const WallCase& c : {WallCase{"no wall", std::nullopt, reach}, WallCase{"a wall at 1.2 m", 1.2f, 1.02f},
                            WallCase{"a wall at 0.4 m", 0.4f, 0.35f}, WallCase{"a wall at 0.1 m", 0.1f, 0.35f}}) {
    calls.clear();
    const WakeRayCast cast = [&](const glm::vec3& origin, const glm::vec3& direction, float maxDistance) {
      calls.push_back({origin, direction, maxDistance});
      return c.hit;
    };
    const Camera camera = Place(view, cast);
    ASSERT_EQ(calls.size(), 1u) << c.what;
    ExpectNear(calls[0].origin, target, 1e-5f, c.what);
    ExpectNear(calls[0].direction, ray, 1e-5f, c.what);
    EXPECT_NEAR(calls[0].maxDistance, reach + 0.15f, 1e-4f) << c.what;
    ExpectNear(camera.position, target + ray * c.distance, 1e-4f, c.what);
  }
}

}  // namespace
}  // namespace hv::game
