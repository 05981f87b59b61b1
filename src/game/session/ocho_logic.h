// The ghost's logic: on the game's 30 Hz game frames she appears at one of
// nine spots of the hallway and vanishes again (Warp), follows the player
// unseen with her steps audible (Chase, KillChase), kills the player who looks
// back, rushes at the player who faces her from close by (Dash), and places
// the kill cutscene (Kill). It moves the ghost record, switches its shown flag
// and views byte, starts its motions and posts its sounds. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv::game {

class Game;

class OchoLogic {
 public:
  enum State : int { kNone = 0, kWarp = 1, kChase = 2, kKillChase = 3, kDash = 4, kKill = 5 };
  static constexpr int kSpawnCount = 9;
  static constexpr int kGhostIndex = 1;  // the ghost's game-object record

  struct Spawn {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float dashRadius = 4.0f;
    std::uint8_t mirror = 0;
    std::uint8_t dash = 0;
  };

  explicit OchoLogic(Game* game) : game_(game) {}

  void Control(int state);
  void Tick(float dt);
  void Place();
  void Reset();
  void ResetAll();
  // A new session: everything back as at the start.
  void ResetSession() { ResetAll(); }

  // The steps, open to tests.
  void BuildSpawns();
  void SamplePlayer(float dt);
  int PickSpawn();
  bool DashTriggered() const;
  // True when the player looked back.
  bool WatchLookBack();
  std::uint32_t Random();
  void SetTransform(const glm::vec3& position, const glm::quat& rotation);
  // Appends one step of her motion's root travel (in her own frame) to her
  // transform; the record's world follows.
  void ApplyRootDelta(const glm::vec3& move, const glm::quat& turn);
  void SetShown(bool shown);

  std::array<Spawn, kSpawnCount> spawns{};
  int state = kNone;
  int spawn = 4;
  int variant = 0;
  int warpPhase = 0;
  float stateTimer = 0.0f;
  float stepTimer = 0.0f;
  float wait = 40.0f;
  float shownLimit = 30.0f;
  bool shown = false;
  bool appearPending = false;
  bool killed = false;
  float dashStep = 0.0f;
  std::array<float, 180> yawHistory{};
  int yawSamples = 0;
  int lookBackPhase = 0;
  std::uint32_t stepsPlaying = 0;
  glm::vec3 stepsStart{0.0f}, stepsLast{0.0f};
  std::uint32_t breathMarker = 0;
  std::uint32_t ambienceMarker = 0;
  glm::mat4 world{1.0f};
  // The player as sampled on the last game frame.
  glm::vec3 playerPosition{0.0f};
  glm::vec3 forward{0.0f, 0.0f, 1.0f};
  glm::quat halfYaw{1.0f, 0.0f, 0.0f, 0.0f};
  float yaw = 0.0f;
  float accumulated = 0.0f;
  glm::vec3 dashOffset{0.0f};
  int dashFrames = 0;
  glm::vec3 ghostPosition{0.0f};
  float distanceSquared = 0.0f;
  float facing = 0.0f;
  std::uint32_t randomState = 0x2545F491u;

 private:
  void PutAtSpawn(int index);
  void StopSounds();
  void PlayMotion(const char* motion);
  void TickWarp();
  void TickChase();
  void TickDash(float dt);
  void Appear();
  void Kill();
  void FillHistory(float value);
  void ApplySpawnViews();

  Game* game_;
};

}  // namespace hv::game
