// The survival night: the action mode on the street, one object that the
// game makes at the first night start and keeps across nights
// (Game::EnsureSurvivalNight). The night owns its parts and runs the tick in
// its order; this file holds the night's entry points (what src/app and the
// tests call), its member functions by the file that defines them, and the
// parts it is made of:
//   rules/night_rules.h          the start, the waves, the score, the director, the progression
//   rules/night_waves.h          a wave's events, the next enemy's kind and affix, the spawn
//                                points and car perches (a class on the rules: NightWaves)
//   enemies/night_enemies.h      the enemies, their pose slots, bodies, ragdolls and poser, and
//                                the queries on them (a class: NightEnemies)
//   street/night_ways.h          the way graph enemies walk by, its build and search
//   street/night_stage_queries.h the floor, standing places, walls and sight lines, the eye's clearance
//   player/night_player.h        the player's body, the catch, the wake-up and the fall
//   player/night_weapons.h       the weapons, the trigger, melee and flare clocks, the held item
//   player/night_combat.h        the weapon table, the swap, the trigger, reloads and the shot, the
//                                gun's animation, the melee, the flashlight's burst, the chest light
//                                and its reach (a class on the weapons: NightCombat)
//   player/night_held_pose.h     the held item's pose and the hands' grips, from the eyes and
//                                from outside, and the camera mode (a class reading the others)
//   player/night_body_pose.h     the body and hands handed to the game each frame, and the view
//                                camera's kick, fall and wake-up steps (a class reading the others)
//   draws/night_street_things.h  pickups, bits, marks, tracers and delayed sounds, and what
//                                shots and blows leave: impacts, casings, wounds, blood, the
//                                bits' update, the kill's score (a class: NightStreetThings)
//   draws/night_arms.h           the armory and arm models, the arms' per-view state
//   media/night_media.h          the loaded sounds, the voice queue and the looping sounds;
//                                the sounds played, the tolls, the radio's voice, the sound stream
//   hud/night_look.h             what the frame's grade and look read
// and the parts that are classes of their own: the HUD (survival_hud.h), the
// wave's task (tasks/survival_tasks.h) with its things
// (taskdraws/survival_task_things.h), the boss (boss/survival_boss.h), the
// street's lamps (lamps/street_lamps.h), fear and phantoms
// (fear/survival_fear.h), the dark's count (dark/survival_dark.h), the
// notices (notices/survival_notices.h), the thrown flares
// (flares/survival_flares.h), the street's dressing and city
// (dressing/survival_dressing.h, street/survival_street.h). The night's files,
// the program and the tests call those members (`tasks`, `taskThings`,
// `boss`, `streetLamps`, `fearState`, `dark`, `notices`, `litFlares`)
// directly; their tick steps note themselves in tickSteps.
//
// The tick (survival_night_tick.cpp) runs in its full order with the
// enemies' own tick (survival_enemy_update.cpp); the night's effect quads
// (quads/survival_quads.h) and the wake-up camera (wake/wake_camera.h) are
// made each frame from the state the ticks leave.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/model/mesh_data.h"
#include "formats/model/submesh_mask.h"
#include "game/animation/player_animator.h"
#include "game/audio_interface/game_audio.h"
#include "game/save/progress_record.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/boss/survival_boss.h"
#include "game/survival/models/armory_models.h"
#include "game/survival/models/survival_files.h"
#include "game/survival/dressing/survival_dressing.h"
#include "game/survival/survival_arms.h"
#include "game/survival/survival_draw_tags.h"
#include "game/survival/dark/survival_dark.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/fear/survival_fear.h"
#include "game/survival/lamps/street_lamps.h"
#include "game/survival/notices/survival_notices.h"
#include "game/survival/street/survival_street.h"
#include "game/survival/tasks/survival_tasks.h"
#include "game/survival/taskdraws/survival_task_things.h"
#include "game/survival/poser/survival_poser.h"
#include "game/survival/sounds/shot_acoustics.h"
#include "game/survival/sounds/survival_sounds.h"
#include "game/survival/survival_media.h"
#include "game/survival/ragdoll/survival_ragdoll.h"
#include "game/survival/ragdoll/survival_point_body.h"
#include "game/survival/survival_waves.h"
#include "game/survival/survival_hud.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/hud/night_look.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_body_pose.h"
#include "game/survival/player/night_combat.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/rules/night_waves.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/street/night_ways.h"
#include "input/state/input_state.h"
#include "game/stages/collision_mesh.h"
#include "render/scene/camera.h"

namespace hv {
class ModelCache;
struct DrawItem;
struct ModelEntry;
}  // namespace hv

namespace hv::game {

class Game;

// The parts' state is public: the night's own files and the tests read and
// write it by name. The parts grown into classes (the enemies, the stage
// queries, the way graph, the waves, the fight, the street things, the
// media, the held and the body pose) take the references they read in their
// constructor; the others that are classes take the night.
class SurvivalNight : public NightRulesState,
                      public NightEnemies,
                      public NightStageQueries,
                      public NightWays,
                      public NightWaves,
                      public NightPlayerState,
                      public NightCombat,
                      public NightStreetThings,
                      public NightMedia,
                      public NightArmsState,
                      public NightLookState,
                      public NightHeldPose,
                      public NightBodyPose {
 public:
  // The idle night of `game`, which it keeps for its whole life. Reads
  // HV_SURVIVAL_AUTO, HV_SURVIVAL_PHYSICS, HV_SURVIVAL_PASSIVE and
  // HV_SURVIVAL_SCRIPT at each construction; a switch acts when set at all.
  explicit SurvivalNight(Game& game);
  // Releases the members; does not stop a running night (the game stops it
  // where it ends street mode).
  ~SurvivalNight();
  SurvivalNight(const SurvivalNight&) = delete;
  SurvivalNight& operator=(const SurvivalNight&) = delete;

  // Starts a night, stopping a running one first (with its log line and
  // payout); `difficulty` is clamped to 0..4 and a day's night runs at 1.
  void Start(std::int32_t best, std::int32_t difficulty, NightStart kind);
  // Ends the running night and gives the street and the game back their
  // normal state; on an idle night it only resets.
  void Stop();
  // One tick of a running night; nothing while idle.
  void Update(float dt, const InputState& input, const Camera& camera);
  // ---- the night's draw list (survival_night_draws.cpp)
  // The upper half of every tag the night's draws carry: "SURV". The lower
  // half is a group and an index inside it (survival_draw_tags.h), naming
  // one thing from frame to frame.
  static constexpr std::uint64_t kDrawTag = kNightDrawTag;
  // Appends the night's draws for the frame's main camera (only its position
  // and angles are read): the street's city shell, the enemies and their
  // wounds, the phantoms, the task's things, props, debris, decals, tracers,
  // the chest flashlight, the arms, the gun a fallen player dropped, the
  // thrown flares. Nothing while idle.
  void AddNightDraws(std::vector<DrawItem>& out, const Camera& camera);
  // The thrown flares (`litFlares`) in throw order, each with its burning
  // tip until its last second; none without the flare model.
  void AddFlareDraws(std::vector<DrawItem>& out) const;
  // The view hide mask of the player's own items: that of the body they
  // hang on (0 shown, 1 hidden from the main view).
  std::uint8_t FirstPersonHideMask() const;

  // ---- read-outs the game takes after every tick
  // The smoothed run level while running and standing, else 0.
  float PlayerBodyLevel() const;
  // PlayerBodyLevel between 10/33 and 1, eased to 0..1.
  float PlayerBodyBlend() const;
  // clamp((moveSpeed - 1) / 1.65, 0, 1) while running and standing, else 0.
  float RunLevel() const;
  // The highest wave started since the last call; 0 afterwards.
  std::int32_t TakePendingBestWave() { return std::exchange(pendingBestWave, 0); }
  // A count of the night as the input script's "snightwait" and "sexpect
  // survival" read it: "started" and "fallen" (0 or 1), "wave" (the wave
  // begun last), "risen", "kills", "shots", "pickups", "flares" (thrown)
  // and "boss" (bosses come) since the night started; none for any other
  // word.
  std::optional<std::int32_t> Count(std::string_view fact) const;

  // ---- services
  // The countdown to the next wave; a break stays a break.
  void StartCountdown(float seconds);
  // The HUD's notice; its voice line is said when one exists.
  void ShowNotice(std::string_view key, std::int32_t argument, float seconds);
  // The HUD's warning, pushed as a notice with the key's task code (a fuse
  // or lamps code only while the wave's task is that kind) and logged.
  void Warn(std::string_view key, float seconds);
  // Drops a pickup with a hop near `position`; a ninth ammunition pickup on
  // the street is refused.
  void AddPickup(const glm::vec3& position, std::uint8_t kind, std::uint8_t weapon);
  // Puts the player on a free spot of the street and plays the wake-up demo
  // there; without the demo a plain fade-in shows the notice.
  void WakeOnStreet(std::string_view noticeKey, std::int32_t noticeArgument);
  // The weapon's base row as the night's boons and mutator leave it.
  WeaponRow WeaponStats(std::uint8_t slot) const;

  // ---- Waves (survival_waves.cpp; the events' roll, the next kind and
  // affix, the spawn points, the perches and the reset are the waves part's,
  // rules/night_waves.h)
  // The next wave begins: its plan, counts, events, blackout, notice, cue,
  // warning and task. The tick calls it when the countdown runs out.
  void StartWave();
  // One enemy of the wave: its body, affix and place; null when none rose.
  Enemy* SpawnWaveEnemy(std::uint8_t kind);
  // A new enemy at `point`; `rise` 1 plays the whole rise, 0 starts risen;
  // `counted` counts it against the wave. Null without its body models or a
  // free pose slot. The pointer holds until the next change of `enemies`.
  Enemy* RiseEnemy(std::uint8_t kind, const glm::vec3& point, float rise, std::uint8_t affixes, bool counted);
  // The offer's card taken (the progression's) and the HUD's pickup line
  // (survival_pickups.cpp). The siren, the clock's tolls and a rise's sound
  // are the media's (media/night_media.h).
  void TakeCard(std::int32_t card);
  void ShowPickupLine(std::string_view key, std::int32_t value, float seconds);

  // ---- Enemies (survival_enemies.cpp): the posing, which plays the steps
  // and thuds; the bodies' queries are the enemies' part
  // (enemies/night_enemies.h).
  // Poses one enemy for this tick into its pose slot: the ghost's motions
  // for the mother and Nerith, the poser for the other kinds.
  void PoseEnemy(Enemy& enemy, float dt);
  // The physical body of a living posed enemy, the ragdoll of a dead one.
  void ApplyPhysical(Enemy& enemy, SurvivalPoser& enemyPoser, float dt);
  // The screamer's scream: its sounds, the enemies it rouses, the shake.
  void Scream(const Enemy& screamer);

  // ---- Enemy update (survival_enemy_update.cpp)
  // Every enemy through its states once per tick: rising, approaching,
  // attacking, staggered and dead; the blows that reach the player, the
  // spacing between enemies and around the player, the street's bounds, the
  // posing, the crawlers that split enemies leave and the removal of corpses.
  void UpdateEnemies(float dt);
  // Nerith's catch: the catch demo with the player placed facing her, or,
  // when it cannot play, a blow that takes all the player's health. Nothing
  // for a fallen, unhurt or already caught player.
  void CatchPlayer(const Enemy& enemy);

  // ---- what the program reads of the night between nights too (the house
  // door's opening is the task's, tasks/survival_tasks.h)
  // Builds the armory models of a shown item (1 to 5 the weapon slots, 6 the
  // chest flashlight; any other number all of them) once per game, logging
  // the time it took; nothing without a model cache. The entries the builds
  // add to the cache are the night's own (ownModelsBegin..ownModelsEnd).
  void PrepareArmoryModels(int shownItem);
  // Puts the armory's looks that the profile chooses and owns on the night's
  // guns and torch (`on`), or the plain ones back (the night's end).
  void ApplyLooks(bool on);
  // ---- Scripted acts (survival_acts.cpp)
  // One act for the running night: logged, then applied with its presses
  // kept for the next player tick.
  void Act(const std::string& text);
  // The interpreter: presses go to `presses`.
  void ApplyAct(const std::string& act, std::uint32_t& presses);
  // The timed script's step in the player tick: the acts' pending presses
  // join the tick's pressed bits, then every entry due by `aliveTime` runs
  // once, its presses counting on this tick.
  void RunScript(std::uint32_t& pressed);
  // The late night's level (0..1), which "wave=" sets straight.
  float lateNight = 0.0f;
  // The acts' parts: "lay", "clear", "look=" and "spawn=".
  void LayOutPickups();
  void ClearAllEnemies();
  void LookAtTaskThing(float distance, float degrees);
  void SpawnByAct(std::string_view value);
  // The newest pickup put to rest at `point` with no motion.
  void RestLastPickup(const glm::vec3& point);

  // ---- Automation agent (survival_agent.cpp)
  // The agent's state line for step `sequence`: one JSON object on one line
  // ending in a newline, its keys always in the same order.
  std::string AgentStateLine(std::uint64_t sequence) const;

  // ---- later steps of the tick: the player (the held weapon's animation
  // and the chest light's reach are the fight's, player/night_combat.h; the
  // wave's task, the lamp's supply and the dark's count update themselves:
  // tasks/survival_tasks.h, dark/survival_dark.h)
  void UpdatePlayer(float dt, const InputState& input, const Camera& camera);
  void UpdateHouseRadio(float dt);
  void UpdateStreetLimits(float dt);
  void UpdateDirector(float dt);
  void UpdatePickups(float dt);
  // ---- The director, the street's limits, the retry, midnight, the house
  // radio and the pickups (survival_director.cpp, survival_pickups.cpp);
  // their tick steps above record their names in tickSteps as they run.
  // The difficulty tier of the wave fought or fallen in (wave 1 at least),
  // else of the next wave.
  std::int32_t CurrentTier() const;
  // 18 sparks (bit kind 8) rising around `position`, seven draws of the
  // night stream each.
  void SpawnHealSparks(const glm::vec3& position);
  // The director's state for a new night: all of it 0, its noise stopped.
  void ResetDirector();
  // Takes `pickup` for the player when its kind allows it now; false leaves
  // it lying.
  bool TakePickup(const Pickup& pickup);
  float intensity = 0.0f;       // the director's smoothed intensity, 0..1
  float highTime = 0.0f;        // seconds above 0.72
  float lowTime = 0.0f;         // seconds below 0.15 with room to spawn
  float surgeNoiseTime = 0.0f;  // seconds before surgeSound is stopped
  // The street's glowing materials dimmed to a level and tint by the
  // street's lamps (lamps/street_lamps.h), in the night's model cache's
  // table and sparing the hand-held light's lens.
  void DimStreetMaterials(float level, const glm::vec3& tint);
  // Fear raised by `amount` (fear/survival_fear.h's Add), noted in tickSteps.
  void AddFear(float amount);
  // The player's fall; `fromCatch` when the ghost's catch killed.
  void PlayerFell(std::int32_t fallCause, bool fromCatch);
  // A blow of `amount` health from `from`; `cause` the kind that dealt it.
  void HitPlayer(float amount, const glm::vec3& from, std::int32_t cause);
  void Midnight();
  // The progression's (survival_progression.cpp): unlock bits granted, the
  // night kept at its checkpoint (`again`: a second keep in the break), the
  // radio's offer of boon cards.
  void GrantUnlocks(std::uint32_t bits);
  void KeepNight(bool again);
  void OfferCards();

  // ---- Damage, kills and the boss (survival_damage.cpp); what shots and
  // blows leave on the street, the blood and the kill's score are the street
  // things' (draws/night_street_things.h).
  // The one way anything harms an enemy: `amount` from `from` at `point`
  // along the unit `direction`; `byPlayer` when the player's held weapon
  // dealt it (else the handgun's row stands in). Armour, health, knockback,
  // the body's recoil and sway, the body push, stun, the hit freeze, the
  // record of the last hit, blood, and the death at 0 health. Nothing
  // happens to a dead enemy.
  void Damage(Enemy& enemy, float amount, const glm::vec3& from, const glm::vec3& point, const glm::vec3& direction,
              bool head, bool byPlayer);
  // The death: the fall, a split, the kill's count and score, the boss's
  // bonus and the drops.
  void EnemyDown(Enemy& enemy, const glm::vec3& direction);
  // The weapon slot (1 to 5) whose rounds a drop carries.
  std::uint8_t PickAmmoSlot();

  // ---- the night's own members: its game, the parts that are classes
  // (each takes the night) and the record of what the last tick did
  Game& game;
  // What the night has seen happen since it started, for the input script's
  // waits and checks (Count).
  std::int32_t risenCount = 0, pickupsTaken = 0, flaresThrown = 0, bossesCome = 0;
  // The night's ticks and the wall clock's time since it started, logged
  // where it ends ("survival night: N frames in S s"), so that its growth
  // shows in a test run's log.
  std::uint64_t nightTicks = 0;
  std::chrono::steady_clock::time_point nightBegan{};
  void LogNightLength() const;
  SurvivalHud hud;
  // The wave's task: its record, its things and what the HUD reads of it.
  SurvivalTasks tasks{*this};
  // What the task's things look like, their draws and lights, the studio.
  SurvivalTaskThings taskThings{*this};
  // The later steps the last tick called, in order, and the sound sets it
  // played (they show the tick's order until those steps land).
  std::vector<std::string_view> tickSteps;
  std::vector<std::uint8_t> tickSoundSets;
  // The blows HitPlayer was handed, oldest first (until the player's hits land).
  struct PlayerHit {
    float amount = 0.0f;
    glm::vec3 from{0.0f};
    std::int32_t cause = 0;
  };
  std::vector<PlayerHit> playerHits;
  SurvivalBoss boss{*this};  // the boss waves' bosses and the flash the street dims by
  StreetLamps streetLamps{*this};  // the street's light and its glowing materials
  // Fear, the dark's count and the lamp's supply, the notices.
  float fear = 0.0f;
  SurvivalFear fearState{*this};  // the phantoms, the whispers and the flicker fear brings
  SurvivalDark dark{*this};
  SurvivalNotices notices{*this};
  // Today's date as yyyymmdd; tests give a day of their own.
  std::function<std::int32_t()> today;

  // ---- Progression (survival_progression.cpp): the radio's offers and the
  // boons taken, the weapons' statistics, keeping a night and taking it up,
  // unlocks, looks, reload styles and the run's payout. GrantUnlocks,
  // KeepNight, OfferCards, TakeCard, WeaponStats and ApplyLooks are declared
  // with their callers above; the held gun's reload style is the held pose's
  // (player/night_held_pose.h).
  // The offer's card `card` taken by a pointer click: refused outside the
  // offer and while the offer is younger than 0.35 s.
  void TakeCardWithPointer(std::int32_t card);
  // Resumes a run from a kept night; a record below wave 2 does nothing.
  void TakeUp(const SurvivalCheckpoint& record);
  // Records the best results and pays the run's credits once per run.
  void PayOut();
  // A slot's base row changed by boon ranks and, on a day's night, by the
  // day's mutator (null on other nights).
  static WeaponRow StatsFor(std::uint8_t slot, const std::array<std::uint8_t, 20>& ranks,
                            const survival_armory::DailyMutator* mutator);

  // ---- Flares (flares/survival_flares.h): the throw, its flare out of the
  // hand and the flares in the world (`flares` is the count carried, the
  // throw's clock `flareTimer`, -1 idle), whose steps note their call; the
  // hands' fingers during a throw and a pipe strike.
  SurvivalFlares litFlares{*this};
  void FlareThrowFingers(FingerPose& out) const;
  void PipeStrikeFingers(FingerPose& out) const;

  // ---- the player (survival_player.cpp)
  // One tick of the player: input masks, the automatic player, look, sway,
  // aim and sights, sprint and stamina, walking, head bob, weapon choice,
  // the radio cards, the dead state; last the trigger.
  void AutoPlay(std::uint32_t& held, std::uint32_t& pressed, const Camera& camera);
  // The player's state for a new night (the set-up calls it).
  void ResetPlayer();
  // The retry after the player fell: the night set up afresh (a checkpoint
  // start falls back to the first wave); recorded in tickSteps.
  void Retry();

  // Arms (survival_arms.cpp)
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
  // material's name (survival_fit.cpp); nothing when HV_BODY_NOFIT is set.
  void FitBodyVertex(Vertex& vertex, const FmdlMaterial& material) const;
  // The first MakeArms' work.
  void BuildArms();

  // ---- Media (survival_night.cpp; the sounds are media/night_media.h's)
  // Loads the night's media once per night object: the ghost's and the
  // doll's bodies with their capsules and the doll's poser, the arms, last
  // the sounds (LoadSounds). Later calls do nothing.
  void LoadMedia();

  // ---- Body and hands each frame (survival_body_hands.cpp): what the night
  // hands the game for the player's body seen from outside and for the
  // hands in both views; the rest is the body pose's
  // (player/night_body_pose.h).
  // The finger poses: the right hand's (the pipe's or the gun's grip) and
  // the left hand's (the chest switch, the shove, the flare or the support
  // grip).
  void RightHandFingers(FingerPose& out) const;
  void LeftHandFingers(FingerPose& out) const;
  // Writes this tick's body parameters, hand directions, right-hand
  // override and finger poses into `animator` (`outside`: the body is seen
  // from outside the eyes); `body` the player's body matrix.
  void HandOverBody(anim::PlayerAnimator& animator, bool outside, const glm::mat4& body, const Camera& camera) const;

  // ---- View camera (survival_view.cpp): the rest of what a running night
  // does to the camera the game renders is the body pose's.
  // The run bob (side sway, vertical bob, roll, pitch): zero while standing,
  // walking at 1 m/s or slower and after the fall.
  glm::vec4& ViewBob(glm::vec4& out) const;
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

  // ---- First-person arms each frame (survival_arm_draws.cpp)
  // Poses the player's arms for one drawn view under `camera`, holding the
  // item whose world matrix `item` is (PoseArms'), and appends the draws of
  // the reload item, a flare in the left hand and the two arms. Nothing is
  // drawn or changed when no right arm was made or the player has fallen.
  void AddArmDraws(std::vector<DrawItem>& out, const Camera& camera, const glm::mat4& item);
  ArmActions GatherArmActions(const Camera& camera) const;
  // AddArmDraws with the actions given.
  void AddArmDraws(std::vector<DrawItem>& out, const Camera& camera, const glm::mat4& item, const ArmActions& actions);
  // The thing the feeding hand carries during a reload (magazine, shells,
  // rounds, a cartridge), from the hand frame `hand` toward its seat on the
  // gun at `item`; `mode` 1 for the first-person arms.
  void ReloadItemDraws(std::vector<DrawItem>& out, const Camera& camera, const glm::mat4& hand, const glm::mat4& item,
                       int mode);
  // The player's body model under the camera: its eye point `eyeInBody`
  // (body space) on the camera less armShift, facing the camera's yaw,
  // turned by armTwist about the neck point.
  glm::mat4 ArmRig(const Camera& camera, const glm::vec3& eyeInBody) const;
  // Turns and moves `item` by the flourish of reload style 2 (a flip late in
  // the reload) or 3 (a twirl through it); returns the flourish weight, 0
  // for other styles and when no reload of more than 0.05 s runs.
  static float ReloadFlourish(glm::mat4& item, int style, float timer, float total, bool longGun,
                              const glm::vec3& forward, const glm::vec3& up);
  // ---- Arm diagnostics (survival_arm_log.cpp)
  // HV_SURVIVAL_ARM_LOG's wrist and arm lines and HV_SURVIVAL_HAND_DUMP's
  // files for one view; nothing without the switches. Changes neither the
  // pose nor the draws.
  void WriteArmDiagnostics(const ArmView& view);
  static WristAngles MeasureWrist(const glm::mat4& forearm, const glm::mat4& hand, bool left);
  // The hand dump's state name for this frame ("r…" during a reload or a
  // melee action, "sights", "ads" or "hip"), empty when nothing is dumped.
  std::string HandDumpState() const;
  // The hand dump's files under `base` (".parts", ".obj", ".bones", ".rig",
  // ".joints"); a file that cannot be opened is skipped.
  void WriteHandDump(const std::string& base, const ArmView& view);
  // ---- The left hand's target (survival_arm_draws.cpp): the arms' left-hand
  // function (game/survival/arms/left_hand_target.h) for the frame's camera,
  // held item and rig, counted in leftHandTargetsMade.
  anim::LightProvider LeftHandTargetFunction(const Camera& camera, const glm::mat4& item, const glm::mat4& rig,
                                             float flareWeight, const glm::mat4& flareHand, float reachWeight,
                                             const glm::mat4& reachHand, float supportWeight,
                                             const glm::mat4& supportFrame) const;

  // ---- Held item and hand draws (survival_held_draws.cpp)
  // The held weapon at its world matrix `grip` with its moving parts as the
  // weapon's animation has them, the muzzle flash while it burns, and an
  // animated skin's next frame. `view` 0..2 is the items' view hide mask; 2
  // makes them first-person items. Missing models leave their items out.
  void AddHeldItemDraws(std::vector<DrawItem>& out, const glm::mat4& grip, std::uint8_t view);
  // What the hands carry: the pipe during its swing and, seen from outside
  // (`firstPerson` false), the reload item and the flare in the body's left
  // hand with its burning tip. Clears flareTipValid, and sets it with
  // flareTipPoint while the flare is drawn in the hand. Missing models and
  // bones leave their items out.
  void AddHandDraws(std::vector<DrawItem>& out, const Camera& camera, bool firstPerson);
  // A bone of the posed player body in the world (the body matrix times the
  // bone); false without a player or the bone.
  bool HandBoneInWorld(const char* bone, glm::mat4& out) const;

 private:
  // The draw list's steps, in the order AddNightDraws runs them.
  void AddEnemyDraws(std::vector<DrawItem>& out, const Camera& camera);
  void AddPropDraws(std::vector<DrawItem>& out) const;
  void AddDebrisDraws(std::vector<DrawItem>& out) const;
  void AddDecalDraws(std::vector<DrawItem>& out) const;
  void AddTracerDraws(std::vector<DrawItem>& out) const;
  void AddChestFlashlightDraws(std::vector<DrawItem>& out) const;
  void AddPlayerDraws(std::vector<DrawItem>& out, const Camera& camera);
  void AddDroppedGunDraws(std::vector<DrawItem>& out) const;

  // The tick's own steps.
  void ResolveCatch();
  void FinishWakeUp();
  void UpdateWaveTime(float dt);
  void UpdateBlackoutCues(float dt);
  void UpdateEventLevels(float dt);
  void UpdateWaves(float dt);
  void ClearWave();
  void ClearDailyGoal();
  void FillHud(float dt, const Camera& camera);
  // The fallen player's tick (survival_player.cpp).
  void UpdateFallen(float dt, std::uint32_t pressed);

  void SetUpNight();
  void PlacePlayerAfresh();
  void ResetHud();
  void ClearShotMarks();
  // A dead mother or Nerith handed to her ragdoll on the game's skeleton;
  // false when it cannot start.
  bool PoseGhostRagdoll(Enemy& enemy, const anim::Skeleton& skeleton, float dt);
  void ClearPadLock(bool& held, std::string_view reason);
  // ---- Enemy update (survival_enemy_update.cpp)
  // One enemy's tick up to its posing; the player's feet and the view camera
  // read once per tick.
  void UpdateEnemy(Enemy& e, float dt, const glm::vec3& player, const Camera& view);
  void DripWounds(Enemy& e, float dt);
  void StepApproaching(Enemy& e, float dt, const glm::vec3& player, const Camera& view);
  void StepCrawlerLeap(Enemy& e, float dt, const glm::vec3& player);
  void StepAttack(Enemy& e, float dt, const glm::vec3& player);
  void StepCorpse(Enemy& e, float dt, const glm::vec3& player);
  void RaiseSplitCrawlers();
  void PushFromPlayerBody(float dt, const glm::vec3& player);
  void RemoveCorpses();
  // The armory's builds of one weapon slot (6 the chest flashlight) and of all.
  void BuildArmorySlot(int slot);
  void BuildArmoryModels();
  // The street's asphalt and props while the night runs, and the city
  // around the street.
  SurvivalDressing dressing_;
  SurvivalStreet street_;
  bool ownModelsMarked_ = false;  // ownModelsBegin holds the first build's start
};

// One reload item between the hand frame `hand` and its seat on the weapon
// `seat`: the rotation turned from the hand's toward the seat's by `weight`
// (the shorter way), the position moved linearly, the axes scaled by
// `scale`; tagged by `index` (0 or 1). A null model adds nothing.
void AddBlendedItemDraw(float weight, bool firstPerson, std::vector<DrawItem>& out, const GpuMesh* model,
                        const glm::mat4& hand, const glm::mat4& seat, const glm::vec3& scale, int index);

}  // namespace hv::game
