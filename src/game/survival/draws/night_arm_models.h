// The player's arms and body made from the player's model and the body's
// fit: the first-person arms, the gun-gripping arm copies, the body, the
// shirt, the hood's point lists and the arm dump meshes, and the armory's
// builds of the guns' models, kept in the arms' state (draws/night_arms.h)
// it owns. It reads the game (its demos' player model) and the rules
// (whether a night runs). SurvivalNight inherits it: the night's media load
// and draws, the game's body draw, mirror body and armory screens and the
// tests call it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include "formats/model/mesh_data.h"
#include "game/survival/draws/night_arms.h"

namespace hv {
struct GpuMesh;
}  // namespace hv

namespace hv::game {

class Game;
struct NightRulesState;

class NightArmModels : public NightArmsState {
 public:
  // Reads `game` (its demos' player model) and `rules` (whether a night
  // runs); neither needs to be built yet when this is.
  NightArmModels(const Game& game, const NightRulesState& rules);

  // Arms (night_arm_models.cpp)
  // Makes the first-person arms, the gun-gripping arm copies, the body, the
  // shirt, the hood's point lists and, under HV_SURVIVAL_HAND_DUMP, the arm
  // dump meshes from the player's model; once per night object (later calls
  // return at once, also when the first made nothing). Logs whether the arm
  // was made.
  void MakeArms();
  // The night's body for the body draw: null on an idle night (nothing is
  // built then), else MakeArms' body.
  const GpuMesh* BodyModel();
  // Moves one vertex of the player model for the night's clothing by its
  // material's name (night_body_fit.cpp); nothing when HV_BODY_NOFIT is set.
  void FitBodyVertex(Vertex& vertex, const FmdlMaterial& material) const;
  // The first MakeArms' work.
  void BuildArms();

  // The armory's builds (night_armory_builds.cpp)
  // Builds the armory models of a shown item (1 to 5 the weapon slots, 6 the
  // chest flashlight; any other number all of them) once per game, logging
  // the time it took; nothing without a model cache. The entries the builds
  // add to the cache are the night's own (ownModelsBegin..ownModelsEnd).
  void PrepareArmoryModels(int shownItem);

 private:
  // The armory's builds of one weapon slot (6 the chest flashlight) and of all.
  void BuildArmorySlot(int slot);
  void BuildArmoryModels();

  const Game& game_;
  const NightRulesState& rules_;
  bool ownModelsMarked_ = false;  // ownModelsBegin holds the first build's start
};

}  // namespace hv::game
