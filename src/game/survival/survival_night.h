// A survival night.
// Least form until survival mode lands: no night ever runs; the object carries
// the interface the street walk, the armory showcase, the drawn body and the
// input script use, with fields a test may set. Its answers are those of a
// night that gives nothing: no chest, no held-light aim, no left-hand target,
// no clothing fit.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/log.h"
#include "formats/model/mesh_data.h"
#include "render/scene/camera.h"

namespace hv {
struct GpuMesh;
struct ModelEntry;
}

namespace hv::game {

// The models of one weapon slot as the armory shows it (each may be null;
// a model carries its bounds) with the slot's motion values.
struct ArmorySlotModels {
  const GpuMesh* body = nullptr;
  const GpuMesh* moving = nullptr;  // the slide, bolt, pump or hammer
  const GpuMesh* fixed = nullptr;
  const GpuMesh* magazine = nullptr;
  float slideTravel = 0.0f;
  glm::vec3 swing{0.0f};
  std::array<glm::vec3, 2> pivots{};  // the first turns the moving part
  glm::vec3 magazineDrop{0.0f};
};

// The torch as the armory shows it.
struct ArmoryTorchModels {
  const GpuMesh* body = nullptr;
  const GpuMesh* lens = nullptr;
  glm::vec3 lensPosition{0.0f};
};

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
  // Loads the armory models of a shown item (1 to 5 the weapon slots, 6 the
  // torch) into armorySlots and armoryTorch. The stand-in has no weapon
  // data: the records stay as they are (empty unless a test fills them).
  void LoadArmoryModels(int shownItem) {
    ++armoryLoads;
    armoryItemLoaded = shownItem;
  }

  // The armory: models per weapon slot 1 to 5 (index 0 to 4) and the torch,
  // the equipped skin per slot and the owned skins (bit per skin id).
  std::array<ArmorySlotModels, 5> armorySlots{};
  ArmoryTorchModels armoryTorch;
  std::array<int, 5> equippedSkins{};
  std::uint64_t skinOwnership = 0;
  int torchColour = 0;         // the equipped flashlight colour 0..4
  bool modelsPresent = false;  // the night's weapon and torch models are loaded
  bool looksApplied = false;   // the night wears the equipped looks

  // Applies the equipped skins and flashlight colour to the night's weapons.
  // The stand-in has no weapons: it notes the flag and logs the looks.
  void ApplyLooks(bool flag) {
    looksApplied = flag;
    ++looksApplications;
    LogInfo("survival: looks applied (skins {}/{}/{}/{}/{}, torch {})", equippedSkins[0], equippedSkins[1],
            equippedSkins[2], equippedSkins[3], equippedSkins[4], torchColour);
  }
  int looksApplications = 0;
  int armoryLoads = 0;
  int armoryItemLoaded = 0;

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

  // The first-person body and arm models the night makes from the player's
  // model; the stand-in makes none (a test may set them).
  const ModelEntry* firstPersonBody = nullptr;
  const ModelEntry* firstPersonArms = nullptr;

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
