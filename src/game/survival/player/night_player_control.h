// The player on the night's street and what moves it: the player's tick
// (input masks, the automatic player, look, sway, aim and sights, sprint and
// stamina, walking, head bob, weapon choice, the radio cards), the blows
// that reach the player, the fall with its summary and dropped gun, the
// fallen body's ragdoll and the wake-up on the street. It owns the player's
// state, the fallen player's ragdoll and the record of the blows; it writes
// the rules', weapons' and look state, the media's sounds, the HUD, the
// task's hold and the flares' throw, and reads the enemies, the stage
// queries, the street's pickups, the held and the body pose and the game;
// it calls the fight's weapon steps (NightCombat), the progression's cards
// and payout, the pickups' HUD line, the services' notices and the acts'
// timed script, and the night's own steps through its Calls.
// SurvivalNight inherits it: the night's tick, set-up and stop, the enemies'
// blows and the catch call it; the body pose reads its ragdoll.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/animation/player_animator.h"
#include "game/survival/player/night_player.h"
#include "game/survival/ragdoll/survival_ragdoll.h"

namespace hv {
struct Camera;
struct InputState;
}  // namespace hv

namespace hv::game {

class Game;
class NightActs;
class NightBodyPose;
class NightCombat;
class NightEnemies;
class NightHeldPose;
class NightMedia;
class NightPickups;
class NightProgression;
class NightServices;
class NightStageQueries;
class SurvivalFlares;
class SurvivalTasks;
struct NightLookState;
struct NightRulesState;
struct NightStreetThingsState;
struct NightWeaponsState;
struct SurvivalHud;

class NightPlayerControl : public NightPlayerState {
 public:
  // The night's own steps that the player's steps call.
  struct Calls {
    std::function<void(bool& held, std::string_view reason)> clearPadLock;  // a pad lock let go (ClearPadLock)
    std::function<void()> retry;                                            // the night afresh (Retry)
    std::function<void(float amount)> addFear;                              // fear raised (AddFear)
    std::function<void()> logNightLength;  // the night's length logged (LogNightLength)
  };

  // Reads and writes the parts and the night's members it is given; none of
  // them needs to be built yet when this is, and the calls are made only
  // from the player's steps.
  NightPlayerControl(Game& game, NightRulesState& rules, NightWeaponsState& weapons, NightLookState& look,
                     NightEnemies& enemies, const NightStageQueries& stage, const NightStreetThingsState& things,
                     NightMedia& media, const NightHeldPose& held, const NightBodyPose& body, SurvivalHud& hud,
                     SurvivalTasks& tasks, SurvivalFlares& flares, std::vector<std::string_view>& tickSteps,
                     NightCombat& combat, NightProgression& progression,
                     NightPickups& pickups, NightServices& services, NightActs& acts, Calls calls);

  // ---- the player (night_player_control.cpp)
  // One tick of the player: input masks, the automatic player, look, sway,
  // aim and sights, sprint and stamina, walking, head bob, weapon choice,
  // the radio cards, the dead state; last the trigger.
  void UpdatePlayer(float dt, const InputState& input, const Camera& camera);
  void AutoPlay(std::uint32_t& held, std::uint32_t& pressed, const Camera& camera);
  // The player's state for a new night (the set-up calls it).
  void ResetPlayer();
  // The player's fall; `fromCatch` when the ghost's catch killed.
  void PlayerFell(std::int32_t fallCause, bool fromCatch);
  // A blow of `amount` health from `from`; `cause` the kind that dealt it.
  void HitPlayer(float amount, const glm::vec3& from, std::int32_t cause);
  // Puts the player on a free spot of the street and plays the wake-up demo
  // there; without the demo a plain fade-in shows the notice.
  void WakeOnStreet(std::string_view noticeKey, std::int32_t noticeArgument);

  // The blows HitPlayer was handed, oldest first (until the player's hits land).
  struct PlayerHit {
    float amount = 0.0f;
    glm::vec3 from{0.0f};
    std::int32_t cause = 0;
  };
  std::vector<PlayerHit> playerHits;

  SurvivalRagdoll playerRagdoll;   // the fallen player's body
  // Poses the player's body from `playerRagdoll` in place of the player
  // animators' own chain while the fallen body lies on the street.
  struct PlayerRagdollPoser final : anim::ExternalPoser {
    SurvivalRagdoll* ragdoll = nullptr;
    void PoseBones(std::vector<glm::mat4>& boneMatrices, const glm::mat4& bodyWorld) override;
  };
  PlayerRagdollPoser playerRagdollPoser;
  // Builds the fallen player's ragdoll from the body's current pose and hands
  // the player's animators to it; false (and no ragdoll) without the player's
  // skeleton or a pose.
  bool StartPlayerRagdoll(const glm::vec3& push);
  // Steps the fallen player's ragdoll, with the body-fall sound once.
  void StepPlayerRagdoll(float dt);
  // Resets the player's ragdoll and gives the animators back their own chain.
  void ReleasePlayerRagdoll();

 private:
  // The fallen player's tick.
  void UpdateFallen(float dt, std::uint32_t pressed);

  Game& game_;
  NightRulesState& rules_;
  NightWeaponsState& weapons_;
  NightLookState& look_;
  NightEnemies& enemies_;
  const NightStageQueries& stage_;
  const NightStreetThingsState& things_;
  NightMedia& media_;
  const NightHeldPose& held_;
  const NightBodyPose& body_;
  SurvivalHud& hud_;
  SurvivalTasks& tasks_;
  SurvivalFlares& flares_;
  std::vector<std::string_view>& tickSteps_;
  NightCombat& combat_;
  NightProgression& progression_;
  NightPickups& pickups_;
  NightServices& services_;
  NightActs& acts_;
  Calls calls_;
};

}  // namespace hv::game
