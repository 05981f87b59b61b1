// A survival night.
// Least form until survival mode lands: no night ever runs; the object carries
// the interface the street walk, the drawn body and the input script use,
// with fields a test may set. Its answers are those of a night that gives
// nothing: no chest, no held-light aim, no left-hand target, no clothing fit.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "app/core/log.h"
#include "formats/model/mesh_data.h"
#include "render/scene/camera.h"

namespace hv::game {

class SurvivalNight {
 public:
  void Start(std::int32_t /*best*/, std::int32_t difficulty, std::uint8_t mode) {
    ++starts;
    startedDifficulty = difficulty;
    startedMode = mode;
  }
  void Stop() { active = false; }
  // The night's result since the last call; 0 afterwards.
  std::int32_t TakeResult() { return std::exchange(result, 0); }
  // The flashlight input during a night; the stand-in never holds the light.
  template <typename Toggle>
  void PressFlashlight(Toggle&& toggle) {
    toggle();
  }
  // The house door's opening the night wants: 0.48 while its conditions hold.
  float HouseDoorOpening() const { return houseDoorOpen ? 0.48f : 0.0f; }

  // While a demo plays the player character: its chest bone in the world.
  bool DemoChestMatrix(glm::mat4& out) const {
    if (!active || !demoChest) return false;
    out = *demoChest;
    return true;
  }
  // Where the held light is and where it points, while the arm pose is valid.
  bool HeldLightAim(const Camera& /*camera*/, glm::vec3& point, glm::vec3& direction) const {
    if (!active || !heldLightAim) return false;
    point = heldLightAim->first;
    direction = heldLightAim->second;
    return true;
  }
  // The left hand's world target in the night's arm pose.
  bool LeftHandTarget(const Camera& /*camera*/, glm::mat4& out) const {
    ++leftHandAsked;
    if (!leftHand) return false;
    out = *leftHand;
    return true;
  }
  // Moves one vertex of the player model for the night's clothing; the
  // stand-in has no clothing and only notes the material. Nothing at all
  // with HV_BODY_NOFIT set.
  void FitBodyVertex(Vertex& /*vertex*/, const FmdlMaterial& material) const {
    static const bool noFit = std::getenv("HV_BODY_NOFIT") != nullptr;
    if (noFit) return;
    fittedMaterials.push_back(material.name);
  }
  // A scripted action for the running night.
  void ScriptAct(const std::string& text) {
    LogInfo("survival: act {}", text);
    acts.push_back(text);
  }

  bool active = false;
  bool fallen = false;
  bool wakingUp = false;
  bool backdropHidden = false;
  bool houseDoorOpen = false;
  std::int32_t result = 0;
  int starts = 0;
  std::int32_t startedDifficulty = 0;
  std::uint8_t startedMode = 0;
  // What a night would give; empty in the stand-in.
  std::optional<glm::mat4> demoChest;
  std::optional<std::pair<glm::vec3, glm::vec3>> heldLightAim;
  std::optional<glm::mat4> leftHand;
  mutable int leftHandAsked = 0;
  mutable std::vector<std::string> fittedMaterials;
  std::vector<std::string> acts;
};

}  // namespace hv::game
