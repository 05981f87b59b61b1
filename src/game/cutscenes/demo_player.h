// Plays the game's cutscenes ("demos").
// Least form until the cutscene player lands: demos are records a test scripts
// (started, finished, holding the player, driving the camera); Tick advances their time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/camera.h"

namespace hv::anim {
struct Skeleton;
}

namespace hv::game {

// A character model of a running demo as the frame loop's render trace reads
// it: shown when both display bytes are 1; model-space bone matrices.
struct DemoModel {
  std::string name;
  std::uint8_t visible = 1;
  std::uint8_t drawn = 1;
  const anim::Skeleton* skeleton = nullptr;
  std::uint64_t modelKey = 0;
  glm::mat4 transform{1.0f};
  std::vector<glm::mat4> bones;
};

class Game;
class Stage;

struct DemoRecord {
  std::string name;
  bool known = true;
  bool started = false;
  bool finished = false;
  bool holdsPlayer = false;
  bool drivesCamera = false;
  Camera camera;
  float time = 0.0f;
  float length = 10.0f;
  bool loop = false;
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 position{0.0f};
  std::vector<DemoModel> models;
  double sceneryFrame = -1.0;  // held still at this frame as scenery; below 0 not held
};

class DemoPlayer {
 public:
  explicit DemoPlayer(Game* game) : game_(game) {}

  void Tick(float tickLength) {
    for (DemoRecord& d : demos)
      if (d.started && !d.finished && !(d.sceneryFrame >= 0.0 && static_cast<double>(d.time) * 60.0 >= d.sceneryFrame))
        d.time += tickLength;
  }
  // Skips the named demo, every running one for an empty name.
  void Skip(std::string_view name) {
    ++skips;
    for (DemoRecord& d : demos)
      if (d.started && (name.empty() || d.name == name)) d.finished = true;
  }
  void Interrupt() {
    ++interrupts;
    for (DemoRecord& d : demos) d.finished = d.finished || d.started;
  }
  const DemoRecord* DemoHoldingPlayer() const {
    for (const DemoRecord& d : demos)
      if (d.started && !d.finished && d.holdsPlayer) return &d;
    return nullptr;
  }
  bool IsPlaying(std::string_view name) const {
    for (const DemoRecord& d : demos)
      if (d.name == name && d.started && !d.finished) return true;
    return false;
  }
  // The frame (60 per second of its time) of the named demo while it plays; -1 otherwise.
  double CurrentFrame(std::string_view name) const {
    for (const DemoRecord& d : demos)
      if (d.name == name && d.started && !d.finished) return static_cast<double>(d.time) * 60.0;
    return -1.0;
  }
  // Plays the named demo and holds it still at `frame` as scenery.
  bool HoldAsScenery(std::string_view name, double frame) {
    if (!Play(name)) return false;
    DemoRecord* d = FindDemoInfo(name);
    d->sceneryFrame = frame;
    return true;
  }
  // A demo held as scenery has reached its hold frame.
  bool SceneryReady() const {
    for (const DemoRecord& d : demos)
      if (d.started && !d.finished && d.sceneryFrame >= 0.0 && static_cast<double>(d.time) * 60.0 >= d.sceneryFrame)
        return true;
    return false;
  }
  // The named demo's play time in seconds; 0 when it does not play.
  float PlayTime(std::string_view name) const {
    for (const DemoRecord& d : demos)
      if (d.name == name && d.started && !d.finished) return d.time;
    return 0.0f;
  }
  // Skips the named demo to its end with a fade of `fadeSeconds`.
  void SkipToEnd(std::string_view name, float fadeSeconds) {
    lastSkipFade = fadeSeconds;
    Skip(name);
  }
  bool AnyPlaying() const {
    for (const DemoRecord& d : demos)
      if (d.started && !d.finished && d.time <= d.length) return true;
    return false;
  }
  bool MakeCamera(Camera& camera) const {
    for (auto it = demos.rbegin(); it != demos.rend(); ++it) {
      if (it->started && !it->finished && it->drivesCamera) {
        camera = it->camera;
        return true;
      }
    }
    return false;
  }
  void RegisterStage(Stage&) {}
  void ForgetStage(Stage&) {}
  DemoRecord* FindDemoInfo(std::string_view name) {
    for (DemoRecord& d : demos)
      if (d.name == name && d.known) return &d;
    return nullptr;
  }
  void SetTransform(std::string_view name, const glm::quat& rotation, const glm::vec3& position) {
    if (DemoRecord* d = FindDemoInfo(name)) {
      d->rotation = rotation;
      d->position = position;
    }
  }
  bool Play(std::string_view name) {
    DemoRecord* d = FindDemoInfo(name);
    if (!d) return false;
    d->started = true;
    d->finished = false;
    d->time = 0.0f;
    d->sceneryFrame = -1.0;
    d->loop = false;
    return true;
  }
  // Turns looping on (or off) for the named demo; Play turns it off.
  void SetLoop(std::string_view name, bool on = true) {
    if (DemoRecord* d = FindDemoInfo(name)) d->loop = on;
  }
  // The frame's lens values, kept for the cutscenes' depth of field.
  void SetLensState(float focusDistance, float aperture, float shutter) {
    lensFocusDistance = focusDistance;
    lensAperture = aperture;
    lensShutter = shutter;
  }
  // The player's model and the meshes a demo hides on it (the mirror body's).
  const std::string& PlayerModelFile() const { return playerModelFile; }
  const std::vector<std::string>& PlayerInvisibleMeshes() const { return playerInvisibleMeshes; }

  std::vector<DemoRecord> demos;
  std::string playerModelFile;
  std::vector<std::string> playerInvisibleMeshes;
  int skips = 0;
  int interrupts = 0;
  float lastSkipFade = 0.0f;
  float lensFocusDistance = 0.0f;
  float lensAperture = 0.0f;
  float lensShutter = 0.0f;

 private:
  Game* game_;
};

}  // namespace hv::game
