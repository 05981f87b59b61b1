// The player's body moving through the stage collision: a sphere whose centre
// rides `centreHeight` above the feet. Each Move sweeps it along the request,
// stops it at the first wall (0.008 short of it), keeps it on the ground,
// pushes it out of what it overlaps and lets it fall; a smoothed height rises
// gently over steps and drops at once.
//
// Two movement modes: single-cast (the default: one sweep per move, a cast
// radius that shrinks near walls) and slide (up to four sweeps sliding along
// each wall, radius 0.3). The process-wide choice comes from the environment
// (HV_CONTROLLER_SLIDE, read once); tests hand a controller its own settings.
// Main thread only, like the mesh queries it runs.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "game/stages/collision_mesh.h"

namespace hv::game {

// The movement switches of the environment, read once per process.
struct MovementSettings {
  bool singleCast = true;        // HV_CONTROLLER_SLIDE not beginning with "1"
  bool controllerEveryTick = false;  // HV_CONTROLLER_TICK beginning with "1": the body moves every tick
  bool traceCollision = false;   // HV_TRACE_COLLISION set: corrections are logged
};
// Read from the environment at the first call (thread-safe), then kept.
const MovementSettings& ProcessMovementSettings();
bool UseSingleCastMode();

class CharacterController {
 public:
  struct Plane {
    glm::vec3 normal{0.0f};
    float d = 0.0f;  // dot(normal, x) = d on the plane
  };
  struct PlaneSet {
    static constexpr int kMax = 32;
    Plane planes[kMax];
    int count = 0;
    int touchingCount = 0;
  };

  explicit CharacterController(const MovementSettings& settings = ProcessMovementSettings());

  // Re-synchronises after `position` was written from outside.
  void Reset();
  // One step: `displacement` the requested move, `dt` the step's length (0
  // for an instant push), `gravityDt` the time gravity acts (0 for none).
  void Move(CollisionMesh& mesh, const glm::vec3& displacement, float dt, float gravityDt);

  // The steps of Move, open to tests.
  float Depenetrate(CollisionMesh& mesh, glm::vec3& centre);
  void GatherPlanes(CollisionMesh& mesh, const glm::vec3& centre, PlaneSet& out);
  bool SolvePush(const glm::vec3& centre, const PlaneSet& planes, glm::vec3& direction, float& length,
                 float& backOff, bool& hasBackOff);
  void SnapToGround(CollisionMesh& mesh, glm::vec3& centre);
  void MoveSingle(CollisionMesh& mesh, const glm::vec3& start, glm::vec3& target, const glm::vec3& requested);
  void MoveSlide(CollisionMesh& mesh, const glm::vec3& start, glm::vec3& target, const glm::vec3& requested);

  MovementSettings settings;
  glm::vec3 position{0.0f};  // the feet
  float verticalSpeed = 0.0f;
  std::uint8_t grounded = 0;
  float radius = 0.4f;
  float centreHeight = 0.8f;
  float probeFactor = 0.5f;
  float gravity = 9.8f;
  float riseGain = 0.25f;
  float riseAccel = 0.005f;
  float castRadius = 0.4f;
  glm::vec3 contactNormal{0.0f};
  glm::vec3 previousContactNormal{0.0f};
  std::uint8_t touching = 0;
  std::uint8_t touchedThisMove = 0;
  float groundHeight = -100.0f;
  float smoothedHeight = 0.0f;
  float riseSpeed = 0.0f;
  glm::vec3 lastPosition{0.0f};
  std::uint8_t synced = 0;
  std::vector<Contact> contacts;

 private:
  void FinishMove(CollisionMesh& mesh, glm::vec3& target);
  void BackOff(const glm::vec3& from, glm::vec3& stop, const glm::vec3& normal) const;
};

}  // namespace hv::game
