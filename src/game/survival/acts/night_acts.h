// The night's scripted acts as a part: one word of a small command language
// that changes a running night from outside (the timed HV_SURVIVAL_SCRIPT,
// the input script's "sact" and the automation agent), its timed script's
// step, and the agent's state line. Owns nothing of its own: it reads and
// writes the rules (the countdown, wave, limits, boons, offer, script), the
// player's presses, sights and view, the weapons' slots, the enemies, the
// street things' pickups and bits, the HUD, the task with its things, the
// notices, the dark, fear and the late night's level; it calls the player's
// control, the fight, the progression, the pickups, the services and the
// waves (which raise the enemies).
// SurvivalNight inherits it: the input script and the agent call it through
// the night, the player's tick (the script's step) and the task's things
// directly.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "game/survival/enemies/night_enemies.h"

namespace hv::game {

class Game;
class NightCombat;
class NightPickups;
class NightPlayerControl;
class NightProgression;
class NightServices;
class NightStageQueries;
class NightWaves;
class StreetLamps;
class SurvivalDark;
class SurvivalFlares;
class SurvivalNotices;
class SurvivalTaskThings;
class SurvivalTasks;
struct NightRulesState;
struct NightStreetThingsState;
struct SurvivalHud;

class NightActs {
 public:
  // Keeps the references; uses none of them until a call.
  // `fear` is the night's fear level, `lateNight` its late level.
  // The player's control holds the player's state, the fight the weapons'.
  NightActs(Game& game, NightRulesState& rules, NightPlayerControl& player, NightCombat& weapons, NightEnemies& enemies,
            const NightStageQueries& stage, NightStreetThingsState& things, NightWaves& waves,
            NightProgression& progression, NightPickups& pickups, NightServices& services, SurvivalHud& hud,
            SurvivalTasks& tasks, SurvivalTaskThings& taskThings, SurvivalNotices& notices, SurvivalDark& dark,
            const StreetLamps& lamps, const SurvivalFlares& flares, float& fear, float& lateNight)
      : game_(game),
        rules_(rules),
        player_(player),
        weapons_(weapons),
        enemies_(enemies),
        stage_(stage),
        things_(things),
        waves_(waves),
        progression_(progression),
        pickups_(pickups),
        services_(services),
        hud_(hud),
        tasks_(tasks),
        taskThings_(taskThings),
        notices_(notices),
        dark_(dark),
        lamps_(lamps),
        flares_(flares),
        fear_(fear),
        lateNight_(lateNight) {}
  NightActs(const NightActs&) = delete;
  NightActs& operator=(const NightActs&) = delete;

  // One act for the running night: logged, then applied with its presses
  // kept for the next player tick.
  void Act(const std::string& text);
  // The interpreter: presses go to `presses`.
  void ApplyAct(const std::string& act, std::uint32_t& presses);
  // The timed script's step in the player tick: the acts' pending presses
  // join the tick's pressed bits, then every entry due by `aliveTime` runs
  // once, its presses counting on this tick.
  void RunScript(std::uint32_t& pressed);
  // The acts' parts: "lay", "clear", "look=" and "spawn=".
  void LayOutPickups();
  void ClearAllEnemies();
  void LookAtTaskThing(float distance, float degrees);
  void SpawnByAct(std::string_view value);
  // The newest pickup put to rest at `point` with no motion.
  void RestLastPickup(const glm::vec3& point);

  // The agent's state line for step `sequence`: one JSON object on one line
  // ending in a newline, its keys always in the same order
  // (night_agent_line.cpp).
  std::string AgentStateLine(std::uint64_t sequence) const;

 private:
  Game& game_;
  NightRulesState& rules_;
  NightPlayerControl& player_;
  NightCombat& weapons_;
  NightEnemies& enemies_;
  const NightStageQueries& stage_;
  NightStreetThingsState& things_;
  NightWaves& waves_;
  NightProgression& progression_;
  NightPickups& pickups_;
  NightServices& services_;
  SurvivalHud& hud_;
  SurvivalTasks& tasks_;
  SurvivalTaskThings& taskThings_;
  SurvivalNotices& notices_;
  SurvivalDark& dark_;
  const StreetLamps& lamps_;
  const SurvivalFlares& flares_;
  float& fear_;
  float& lateNight_;
};

}  // namespace hv::game
