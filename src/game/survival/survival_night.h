// A survival night.
// Least form until survival mode lands: no night ever runs; the object carries
// the interface the street walk, the armory showcase, the drawn body and the
// input script use, with fields a test may set. Its answers are those of a
// night that gives nothing: no chest, no held-light aim, no left-hand target,
// no clothing fit. Only its armory models are real: the guns and the chest
// flashlight that survival/guns.json gives.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/log.h"
#include "game/survival/models/armory_models.h"
#include "game/survival/models/survival_files.h"
#include "formats/model/mesh_data.h"
#include "render/scene/camera.h"

namespace hv {
class ModelCache;
struct GpuMesh;
struct ModelEntry;
}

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
  // Loads the armory models of a shown item (1 to 5 the weapon slots, 6 the
  // chest flashlight) into `armory`, once per slot: the slot is read from
  // survival/guns.json when the night has a model cache. Guns the file does
  // not give stay as they are (the stand-in builds none in code).
  void LoadArmoryModels(int shownItem) {
    ++armoryLoads;
    armoryItemLoaded = shownItem;
    const int slot = std::clamp(shownItem, 1, kFlashlightSlot);
    if (models == nullptr || (armory.read_flags & (1u << slot)) != 0) return;
    survival_files::ReadSurvivalFiles(survivalFolder(), *models, armory, true, false, slot);
  }

  // The armory: the weapon and flashlight models by armory slot, the
  // equipped skin per weapon slot 1 to 5 (index 0 to 4) and the owned skins
  // (bit per skin id).
  ModelCache* models = nullptr;  // the game's, for the armory models
  // Where survival/guns.json is, asked at each read (tests give a scratch folder).
  std::function<survival_files::SurvivalFolder()> survivalFolder = survival_files::DefaultSurvivalFolder;
  ArmoryModels armory;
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
