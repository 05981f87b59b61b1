// The bosses of a night's boss waves: the boss the wave asked for rises
// after the wave's fourth second (a giant, the dark Nerith or the final
// Nerith, stronger than their kind), retried every 0.5 s until a body and a
// slot let it come or forty tries have failed; each living boss then goes
// through three phases by its health (they only rise), each rise with its
// stun, sound, shake, warning, fear and log line; from the second phase it
// calls crawlers (perched ones for the final boss in her last phase), the
// final boss calls two weak mothers on her first rise and sets the frenzy on
// her last; Nerith vanishes in puffs and comes back elsewhere when a phase
// rises below two thirds, when the torch holds her too long, and when she
// has caught the player without killing.
//
// The night decides that a boss is due (`bossPending`, set by the wave's
// start) and which (its plan's `boss` and `bossWave`), and deals with the
// boss's death; this part makes it come and follows it. It owns the retry
// clock, the tries and the flash; it reads and writes the rules (the plan,
// the wave, the frenzy, the night stream of random numbers), the enemies,
// the player's shake and the street's bits, asks the stage's queries and the
// waves' spawn points and perches, raises the boss and its calls through the
// waves' RiseEnemy, plays through the media and shows through the services;
// the fear is the night's (its Calls). A boss's phase, its phase clock and
// Nerith's time in the beam live on its enemy record (`bossLevel`,
// `phaseTime`, `watchTime`). The same night stream gives the same bosses,
// phases and places. The night's tick and its wave's start call it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "game/survival/enemies/night_enemies.h"

namespace hv::game {

class Game;
class NightMedia;
class NightServices;
class NightStageQueries;
class NightWaves;
struct NightPlayerState;
struct NightRulesState;
struct NightStreetThingsState;

class SurvivalBoss {
 public:
  // The kinds of boss a wave asks for.
  static constexpr std::uint8_t kGiantBoss = 0, kDarkBoss = 1, kFinalBoss = 2;

  // The night's own step the boss calls.
  struct Calls {
    // Raises fear (AddFear, noted in the tick's steps): a phase's rise and
    // Nerith's return.
    std::function<void(float amount)> addFear;
  };

  // Keeps the references and the calls; uses none of them until a call.
  // `bossesCome` is the night's count of bosses come.
  SurvivalBoss(Game& game, NightRulesState& rules, NightEnemies& enemies, NightPlayerState& player, NightMedia& media,
               const NightStageQueries& stage, NightWaves& waves, NightServices& services,
               NightStreetThingsState& things, std::int32_t& bossesCome, std::vector<std::string_view>& tickSteps,
               Calls calls)
      : game_(game),
        rules_(rules),
        enemies_(enemies),
        player_(player),
        media_(media),
        stage_(stage),
        waves_(waves),
        services_(services),
        things_(things),
        bossesCome_(bossesCome),
        tickSteps_(tickSteps),
        calls_(std::move(calls)) {}
  SurvivalBoss(const SurvivalBoss&) = delete;
  SurvivalBoss& operator=(const SurvivalBoss&) = delete;

  // One tick of the night's fighting (dt in seconds): the retry clock, the
  // pending boss's try, every living boss's phase, Nerith's watch in the
  // beam, the reinforcements. Records "UpdateBoss" in the night's tick
  // steps. The flash it sets is counted down by FadeFlash, not here.
  void Update(float dt);
  // The flash's countdown by `dt` seconds, at 0 at the least. The night's
  // tick calls it once on every tick, after the waves (and so after Update
  // on the ticks that fight), whether or not the fight was reached: a
  // fallen player, a countdown or a break too, so that no flash outlives
  // its 0.35 s.
  void FadeFlash(float dt);
  // One try of the pending boss: at a spawn point 16 to 24 m from the
  // player (else 18 m up the street from the player), with a second giant
  // from wave 70. A try that finds no body or slot waits 0.5 s for the
  // next; the fortieth failure gives the boss up with a warning in the log.
  void Spawn();
  // The boss enemy `id` vanishes in puffs and comes back on a free spot
  // 7 m or more from the player, facing the player (in place when twelve
  // tries find none); nothing when no enemy has that id. Records
  // "VanishAndReturn" in the night's tick steps.
  void VanishAndReturn(std::uint32_t id);
  // Six puffs (spray bits) rising from `position`, with new ids.
  void SpawnPuff(const glm::vec3& position);
  // A new night: no retry, tries, flash, living boss or frenzy.
  void Reset();

  // The kind of boss of the wave being fought: its plan's boss (the dark or
  // the final Nerith), else the giant.
  std::uint8_t Kind() const;

  float bossRetry = 0.0f;      // s before the next spawn try
  std::int32_t bossTries = 0;  // failed spawn tries in a row
  bool bossAlive = false;      // a living boss was seen in the last Update
  float bossFlash = 0.0f;      // s: set to 0.35 when a boss calls its crawlers; the street dims while it runs

 private:
  // A reinforcement one Update calls: a crawler (1), a mother (3), or a
  // crawler on a perch (6), spawned after every boss was looked at.
  struct Call {
    std::uint8_t kind = 1;
    glm::vec3 position{0.0f};
  };
  // The boss at `index` of the night's enemies: its phase, watch and calls.
  void Follow(std::size_t index, float dt);
  // VanishAndReturn of the enemy at `index`.
  void Vanish(std::size_t index);
  // The boss rises once as `kind` at `spot` with the boss kind's strength;
  // false when no body or slot let it.
  bool Rise(std::uint8_t kind, const glm::vec3& spot);
  // One call rises: a perched crawler on a perch 5 to 16 m from the player,
  // else the called kind at its point, moved out around it while the spot
  // is taken; dropped silently when nothing lets it rise.
  void Answer(const Call& call);

  Game& game_;
  NightRulesState& rules_;
  NightEnemies& enemies_;
  NightPlayerState& player_;
  NightMedia& media_;
  const NightStageQueries& stage_;
  NightWaves& waves_;
  NightServices& services_;
  NightStreetThingsState& things_;
  std::int32_t& bossesCome_;
  std::vector<std::string_view>& tickSteps_;
  Calls calls_;
  std::vector<Call> called_;  // the Update's calls, kept for its storage
};

}  // namespace hv::game
