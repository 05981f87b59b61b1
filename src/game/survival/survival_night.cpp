// The survival night's construction, its media's load, start, night set-up,
// the retry after a fall and stop.
#include "game/survival/survival_night.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/local_date.h"
#include "core/log.h"
#include "game/scripts/random_seed.h"
#include "game/session/game.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/models/survival_props.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"

namespace hv::game {

namespace {

constexpr const char* kCatchPackage = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk";
constexpr const char* kWakePackage = "/Assets/qorv/level/promotion/hv_2014/start/hv14_start.fpk";
constexpr std::uint32_t kSeedFactor = 0x9E3779B1u;
constexpr const char* kDollModelPath = "/Assets/qorv/chara/dol/Scenes/dol0_main0_def.fmdl";

const char* StartPhrase(NightStart kind) {
  switch (kind) {
    case NightStart::Daily:
      return "the day's night";
    case NightStart::Checkpoint:
      return "from its checkpoint";
    default:
      return "from the first wave";
  }
}

// The steps of HV_SURVIVAL_SCRIPT: tokens split at single spaces, each with a
// ':' giving a time (a decimal number, 0 when none) and an act.
std::vector<ScriptStep> ParseScript(std::string_view value) {
  std::vector<ScriptStep> steps;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find(' ', start), value.size());
    const std::string_view token = value.substr(start, end - start);
    const std::size_t colon = token.find(':');
    if (!token.empty() && colon != std::string_view::npos) {
      const std::string time(token.substr(0, colon));
      ScriptStep step;
      step.time = std::strtof(time.c_str(), nullptr);
      if (!std::isfinite(step.time)) step.time = 0.0f;
      step.act = std::string(token.substr(colon + 1));
      steps.push_back(std::move(step));
    }
    start = end + 1;
  }
  // Due entries run in time order, whatever their order in the variable.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const ScriptStep& a, const ScriptStep& b) { return a.time < b.time; });
  return steps;
}

}  // namespace

SurvivalNight::SurvivalNight(Game& owner)
    : NightEnemies(owner, static_cast<const NightRulesState&>(*this), static_cast<const NightMediaState&>(*this)),
      NightDamage(static_cast<NightRulesState&>(*this), static_cast<NightEnemies&>(*this),
                  static_cast<NightStreetThings&>(*this), static_cast<NightMedia&>(*this),
                  static_cast<NightWeaponsState&>(*this), static_cast<NightPlayerState&>(*this), dark,
                  static_cast<NightPickups&>(*this), static_cast<NightServices&>(*this),
                  static_cast<const NightDirector&>(*this), static_cast<const NightProgression&>(*this),
                  NightDamage::Calls{[this](float amount) { AddFear(amount); }}),
      NightEnemyTick(owner, static_cast<NightRulesState&>(*this), static_cast<NightEnemies&>(*this),
                     static_cast<NightStageQueries&>(*this), static_cast<NightWays&>(*this),
                     static_cast<NightMedia&>(*this), static_cast<NightPlayerControl&>(*this),
                     static_cast<NightWeaponsState&>(*this), static_cast<NightStreetThings&>(*this), tasks, litFlares,
                     streetLamps, static_cast<NightWaves&>(*this)),
      NightStageQueries(owner, static_cast<const NightRulesState&>(*this),
                        static_cast<const NightEnemiesState&>(*this)),
      NightWays(owner, static_cast<const NightStageQueries&>(*this)),
      NightWaves(owner, static_cast<NightRulesState&>(*this), static_cast<NightEnemies&>(*this),
                 static_cast<const NightStageQueries&>(*this), static_cast<NightPlayerState&>(*this),
                 static_cast<NightMedia&>(*this), static_cast<NightServices&>(*this),
                 static_cast<NightPickups&>(*this), static_cast<NightProgression&>(*this), tasks, dark),
      NightPlayerControl(owner, static_cast<NightRulesState&>(*this), static_cast<NightWeaponsState&>(*this),
                         static_cast<NightLookState&>(*this), static_cast<NightEnemies&>(*this),
                         static_cast<const NightStageQueries&>(*this),
                         static_cast<const NightStreetThingsState&>(*this),
                         static_cast<NightMedia&>(*this), static_cast<const NightHeldPose&>(*this),
                         static_cast<const NightBodyPose&>(*this), hud, tasks, litFlares, tickSteps,
                         static_cast<NightCombat&>(*this), static_cast<NightProgression&>(*this),
                         static_cast<NightPickups&>(*this), static_cast<NightServices&>(*this),
                         static_cast<NightActs&>(*this),
                         NightPlayerControl::Calls{
                             .clearPadLock = [this](bool& held,
                                                    std::string_view reason) { ClearPadLock(held, reason); },
                             .retry = [this] { Retry(); },
                             .addFear = [this](float amount) { AddFear(amount); },
                             .logNightLength = [this] { LogNightLength(); },
                         }),
      NightCombat(owner, static_cast<NightRulesState&>(*this), static_cast<NightPlayerState&>(*this),
                  static_cast<NightEnemies&>(*this), static_cast<const NightStageQueries&>(*this),
                  static_cast<NightStreetThings&>(*this), static_cast<NightMedia&>(*this),
                  static_cast<const NightArmsState&>(*this), static_cast<const NightHeldPose&>(*this),
                  static_cast<const NightBodyPose&>(*this), hud, tickSteps, static_cast<NightDamage&>(*this),
                  static_cast<const NightProgression&>(*this), static_cast<NightPickups&>(*this), tasks),
      NightStreetThings(owner, static_cast<NightRulesState&>(*this), static_cast<const NightEnemies&>(*this),
                        static_cast<const NightStageQueries&>(*this), static_cast<NightMedia&>(*this),
                        static_cast<NightWeaponsState&>(*this)),
      NightMedia(owner, static_cast<NightRulesState&>(*this), static_cast<NightEnemiesState&>(*this),
                 static_cast<NightWeaponsState&>(*this), tickSteps, tickSoundSets),
      NightArmModels(owner, static_cast<const NightRulesState&>(*this)),
      NightHeldPose(owner, owner.walkCollision, static_cast<const NightRulesState&>(*this),
                    static_cast<const NightPlayerState&>(*this), static_cast<const NightWeaponsState&>(*this),
                    static_cast<const NightArmsState&>(*this)),
      NightBodyPose(owner, owner.walkCollision, static_cast<const NightHeldPose&>(*this),
                    static_cast<const NightRulesState&>(*this), static_cast<const NightPlayerState&>(*this),
                    static_cast<const NightWeaponsState&>(*this), static_cast<const NightArmsState&>(*this),
                    static_cast<const NightStageQueries&>(*this), playerRagdoll),
      NightDraws(owner, static_cast<const NightRulesState&>(*this), static_cast<NightEnemies&>(*this),
                 static_cast<const NightPlayerState&>(*this), static_cast<const NightWeaponsState&>(*this),
                 static_cast<const NightStreetThingsState&>(*this), static_cast<NightArmModels&>(*this),
                 static_cast<const NightHeldPose&>(*this), static_cast<const NightBodyPose&>(*this), street_,
                 fearState, taskThings, litFlares),
      NightServices(static_cast<NightRulesState&>(*this), hud, notices, static_cast<NightMedia&>(*this)),
      NightPickups(owner, static_cast<NightRulesState&>(*this), static_cast<NightPlayerState&>(*this),
                   static_cast<NightWeaponsState&>(*this), static_cast<NightStreetThingsState&>(*this),
                   static_cast<NightMedia&>(*this), static_cast<const NightStageQueries&>(*this), hud, tickSteps,
                   static_cast<NightCombat&>(*this), static_cast<const NightProgression&>(*this)),
      NightProgression(owner, static_cast<NightRulesState&>(*this), static_cast<NightPlayerState&>(*this),
                       static_cast<NightWeaponsState&>(*this), static_cast<NightArmsState&>(*this),
                       static_cast<NightMedia&>(*this), static_cast<NightPickups&>(*this), hud, lateNight,
                       tickSteps, static_cast<NightCombat&>(*this)),
      NightDirector(owner, static_cast<NightRulesState&>(*this), static_cast<const NightEnemiesState&>(*this),
                    static_cast<const NightPlayerState&>(*this), static_cast<NightMedia&>(*this),
                    static_cast<const NightStageQueries&>(*this), static_cast<NightServices&>(*this),
                    static_cast<NightProgression&>(*this), static_cast<NightPickups&>(*this), tasks, lateNight,
                    tickSteps, static_cast<NightDamage&>(*this), {[this](float amount) { AddFear(amount); }}),
      NightActs(owner, static_cast<NightRulesState&>(*this), static_cast<NightPlayerControl&>(*this),
                static_cast<NightCombat&>(*this), static_cast<NightEnemies&>(*this),
                static_cast<const NightStageQueries&>(*this), static_cast<NightStreetThingsState&>(*this),
                static_cast<NightWaves&>(*this), static_cast<NightProgression&>(*this),
                static_cast<NightPickups&>(*this), static_cast<NightServices&>(*this), hud, tasks, taskThings, notices,
                dark, streetLamps, litFlares, fear, lateNight),
      game(owner),
      tasks(owner, static_cast<NightRulesState&>(*this), static_cast<NightWaves&>(*this),
            static_cast<const NightStageQueries&>(*this), static_cast<const NightEnemies&>(*this),
            static_cast<NightMedia&>(*this), static_cast<NightPickups&>(*this), static_cast<NightDamage&>(*this),
            static_cast<NightStreetThingsState&>(*this), static_cast<const NightWeaponsState&>(*this),
            static_cast<NightPlayerState&>(*this), notices, fear, lateNight, tickSteps,
            SurvivalTasks::Calls{[this](float amount) { AddFear(amount); }}),
      taskThings(owner, static_cast<const NightRulesState&>(*this), static_cast<const NightArmsState&>(*this),
                 static_cast<const NightStageQueries&>(*this), tasks, lateNight, static_cast<NightActs&>(*this),
                 SurvivalTaskThings::Calls{[this](std::int32_t best, std::int32_t difficulty, NightStart kind) {
                   Start(best, difficulty, kind);
                 }}),
      boss(owner, static_cast<NightRulesState&>(*this), static_cast<NightEnemies&>(*this),
           static_cast<NightPlayerState&>(*this), static_cast<NightMedia&>(*this),
           static_cast<const NightStageQueries&>(*this), static_cast<NightWaves&>(*this),
           static_cast<NightServices&>(*this), static_cast<NightStreetThingsState&>(*this), bossesCome, tickSteps,
           SurvivalBoss::Calls{[this](float amount) { AddFear(amount); }}),
      streetLamps(static_cast<NightRulesState&>(*this), boss, litFlares, static_cast<NightMedia&>(*this), tickSteps),
      fearState(owner, static_cast<NightRulesState&>(*this), static_cast<const NightEnemies&>(*this),
                static_cast<const NightPlayerState&>(*this), static_cast<NightMedia&>(*this),
                static_cast<const NightStageQueries&>(*this), streetLamps, litFlares, fear, tickSteps),
      dark(owner, static_cast<NightRulesState&>(*this), static_cast<NightPlayerControl&>(*this), tasks, streetLamps,
           static_cast<NightMedia&>(*this), static_cast<NightWaves&>(*this),
           static_cast<const NightStageQueries&>(*this), static_cast<NightPickups&>(*this),
           static_cast<NightStreetThingsState&>(*this), static_cast<NightDamage&>(*this), notices, tickSteps,
           SurvivalDark::Calls{[this](float amount) { AddFear(amount); }}),
      notices(owner, static_cast<NightRulesState&>(*this), static_cast<NightPlayerState&>(*this), tasks,
              static_cast<NightMedia&>(*this), fear, tickSteps,
              SurvivalNotices::Calls{[this](float amount) { AddFear(amount); }}),
      today(TodayYmd),
      litFlares(owner, static_cast<NightRulesState&>(*this), static_cast<NightWeaponsState&>(*this),
                static_cast<const NightArmsState&>(*this), static_cast<const NightHeldPose&>(*this),
                static_cast<const NightStageQueries&>(*this), static_cast<NightMedia&>(*this),
                static_cast<NightStreetThingsState&>(*this), static_cast<NightEnemiesState&>(*this),
                static_cast<NightDamage&>(*this), flaresThrown, tickSteps) {
  models = owner.models;
  if (std::getenv("HV_SURVIVAL_AUTO") != nullptr) autoPlay = true;
  if (const char* physics = std::getenv("HV_SURVIVAL_PHYSICS"); physics != nullptr && physics[0] == '0')
    physicsOn = false;
  if (std::getenv("HV_SURVIVAL_PASSIVE") != nullptr) passive = true;
  if (const char* steps = std::getenv("HV_SURVIVAL_SCRIPT"); steps != nullptr) script = ParseScript(steps);
}

SurvivalNight::~SurvivalNight() {
  // The player's animators must not keep posing from a ragdoll that is gone.
  ReleasePlayerRagdoll();
  // The armory's and the street's own meshes hold GPU buffers that only the
  // scene renderer gives back.
  if (models == nullptr) return;
  SceneRenderer& scene = models->scene();
  bool idle = false;  // one wait for the GPU covers them all
  const auto release = [&](GpuMesh& mesh) {
    if (idle) {
      scene.ReleaseMeshAfterIdle(mesh);
    } else {
      scene.ReleaseMesh(mesh);
      idle = true;
    }
  };
  armory.ForEachOwnedMesh(release);
  street_.ForEachOwnedMesh(release);
}

void SurvivalNight::LoadMedia() {
  if (mediaLoaded) return;
  mediaLoaded = true;

  // The ghost's body from the game; a game without one keeps what the night has.
  const Game::GhostModelInfo ghost = game.GhostModel();
  ghostBodyName = ghost.name;
  ghostBodyPath = ghost.path;
  if (ghost.model != nullptr) ghostBody = ghost.model;
  if (ghost.model != nullptr && ghost.model->model != nullptr) {
    const std::vector<std::uint64_t> codes(ghost.hiddenBones.begin(), ghost.hiddenBones.end());
    ghostMask = SubmeshMaskUnderBones(*ghost.model->model, codes);
  }

  // The doll, its capsules, its poser and its walk.
  // The night keeps the doll's entry for its whole life and does not fetch it
  // again: a stage reference keeps a release of unused models from freeing it.
  if (models != nullptr) {
    if (const ModelEntry* doll = models->Get(kDollModelPath); doll != nullptr) {
      dollModel = doll;
      models->AddRef(kDollModelPath);
    }
  }
  if (dollModel != nullptr) dollCapsules = BodyCapsules(dollModel->skeleton);
  if (ghostBody != nullptr) ghostCapsules = BodyCapsules(ghostBody->skeleton);
  if (dollModel != nullptr && dollModel->skeleton.BoneCount() > 0) {
    poser = std::make_unique<SurvivalPoser>(dollModel->skeleton);
    dollPoserReady = poser->valid;
    if (!anim::PlayerAnimator::WalkStride(0, walkFrames, walkMetres, &dollModel->skeleton)) walkFrames = walkMetres = 0.0f;
  }
  LogInfo("survival: Nerith {} ({}), the doll dol0 {} (poser {}), the walk {:.0f} frames {:.2f} m", ghostBodyName,
          ghostBody != nullptr ? "loaded" : "missing", dollModel != nullptr ? "loaded" : "missing",
          dollPoserReady ? "ready" : "missing", walkFrames, walkMetres);

  // The weapons', props' and arms' materials are the night's own: the
  // street's dimming leaves them alone.
  const auto tableSize = [this] { return models != nullptr ? models->textures().MaterialsInUse() : 0u; };
  const std::uint32_t ownBegin = tableSize();
  if (models != nullptr) survival_props::BuildProps(armory, *models);
  MakeArms();
  streetLamps.SetOwnMaterials(ownBegin, tableSize());

  // The sounds come last.
  LoadSounds();
}

void SurvivalNight::Start(std::int32_t best, std::int32_t requestedDifficulty, NightStart kind) {
  LoadMedia();
  // The mothers' and Nerith's body: the game's ghost, when it has one.
  // (Tests hand the night a body of their own; a game without a ghost keeps it.)
  if (const ModelEntry* ghost = game.GhostModel().model; ghost != nullptr) ghostBody = ghost;
  const bool wasRunning = active;
  Stop();

  active = true;
  if (models != nullptr) {
    dressing_.PaveStreet(*models, true);
    dressing_.LiftProps(*models, true);
    dressing_.DressProps(*models, true);
    if (dressing_.StreetMaterial() != -1) street_.Build(*models, dressing_.StreetMaterial(), kRoadTile);
    street_.ShowBothSides(*models, true);
  }
  // The task things' models and the lanterns' glowing glass are the night's
  // own too: the lanterns burn whatever the street lamps do. Only the first
  // lookup adds to the table.
  const std::uint32_t taskBegin = models != nullptr ? models->textures().MaterialsInUse() : 0u;
  taskThings.LoadModels();
  streetLamps.AddOwnMaterials(taskBegin, models != nullptr ? models->textures().MaterialsInUse() : 0u);

  bestWave = best;
  startKind = kind;
  difficulty = kind == NightStart::Daily ? std::uint8_t{1}
                                         : static_cast<std::uint8_t>(std::clamp(requestedDifficulty, 0, 4));
  if (kind == NightStart::Checkpoint && !(game.survivalProfile.checkpoints[difficulty].wave > 0))
    startKind = NightStart::FirstWave;
  // The day is read once: a night begun before midnight stays that day's.
  nightDay = startKind == NightStart::Daily ? today() : 0;

  pendingBestWave = 0;
  SetUpNight();
  keptWave = 0;
  if (startKind == NightStart::Checkpoint) TakeUp(game.survivalProfile.checkpoints[difficulty]);
  if (wasRunning) PlacePlayerAfresh();

  ShowNotice("pc_survival_title", 0, 3.5f);
  if (startKind == NightStart::Daily) Warn(survival_armory::DailyMutatorById(dailyMutator).name_key, 4.5f);

  if (Stage* stage = game.stages->FindStage("current"); stage != nullptr) {
    const auto number = static_cast<std::int32_t>(stage->id);
    catchDemoReady = game.demos->Prepare(kCatchDemo, kCatchPackage, number);
    wakeDemoReady = game.demos->Prepare(kWakeDemo, kWakePackage, number);
  }
  if (game.player->handyLightEnabled == 0) game.ToggleFlashlight();
  flashlightOnPending = game.player->handyLightEnabled == 0;
  ApplyLooks(true);
  LogInfo("survival: started (best wave {}, difficulty {}, {})", bestWave, difficulty, StartPhrase(startKind));
}

void SurvivalNight::SetUpNight() {
  // 1-2. The task and the per-night state of the rest of the mode. The
  // studio's set-up belongs to the night it staged: a retry lights the street
  // and spawns the waves again (the studio stages itself, its dark and its
  // quiet, after its own start).
  tasks.Clear();
  taskThings.studioOn = false;
  quiet = false;
  fearState.Reset();
  dark.Reset();
  notices.Reset();
  bossPending = false;
  boss.Reset();
  ReleaseEnemies();
  ResetPoser();
  hitFlags = {};
  pickups.clear();
  ClearShotMarks();
  splitPoints.clear();
  poseSlotUsed = {};
  poseSlotFreeAt = {};
  // The night clock starts afresh with every night: summed as a float over
  // all the nights of a long session it would stop moving by a tick. What
  // waits on a time of it is set up again with it: the pose slots above, the
  // radio's queue (SilenceRadio below) and the aim ray's stamp.
  clock = 0.0f;
  aimRayStamp = -1.0f;

  // 3-4. The wave and the seed.
  wave = 0;
  events = 0;
  ResetWaves();
  daily = startKind == NightStart::Daily;
  if (daily) {
    nightSeed = static_cast<std::uint32_t>(nightDay) * kSeedFactor;
  } else {
    nightSeed = game.survivalSeed != 0 ? game.survivalSeed * kSeedFactor : static_cast<std::uint32_t>(NextSeed());
    nightSeed |= 1u;
  }
  waveRngState = nightSeed ^ 0x6E164Bu;

  // 6. The street.
  blackoutClock = blackoutAt = -1.0f;
  hellLevel = fogLevel = sirenLevel = 0.0f;
  lampsOut = 0;
  lampFailAt = lampFailClock = -1.0f;
  north = NorthLimitForTier(1);
  limitBlend = 0.0f;
  StopHouseRadio();
  aliveTime = 0.0f;

  // 7. The counts.
  kills = headshots = score = 0;
  risenCount = pickupsTaken = flaresThrown = bossesCome = 0;
  nightTicks = 0;
  nightBegan = std::chrono::steady_clock::now();
  killStreak = bestKillStreak = 0;
  killStreakTime = 0.0f;
  damageTaken = hurtFlash = hitFlash = 0.0f;
  shotsFired = shotsHit = 0;
  ResetDirector();

  // 8-10. The player and the weapons.
  const DifficultyRow& row = DifficultyRowOf(difficulty);
  maxHp = hp = row.playerHealth;
  stamina = 1.0f;
  winded = sprinting = sightsUp = false;
  sightsBlend = 0.0f;
  aimHoldTime = -1.0f;
  weapons = {};
  weapons[0].owned = weapons[1].owned = true;
  const WeaponRow& handgun = WeaponInfo(1);
  weapons[1].clip = handgun.capacity;
  weapons[1].reserve = std::min(static_cast<std::int32_t>(std::lround(static_cast<float>(handgun.startRounds) *
                                                                      std::max(row.ammunition, 1.0f))),
                                handgun.maxRounds);
  weapon = 1;
  sinceShot = 10.0f;
  moveSpeed = 1.0f;
  runBlend = 0.0f;
  swapTimer = 1.0f;
  swapPending = false;
  reloadTimer = 0.0f;
  deathFall = 0.0f;
  ResetPlayer();
  // The trigger, the kick springs and the shot cues afresh; SetWeapon clears
  // the gun's own animation.
  shotTimer = triggerBuffer = bloom = hitMarker = reloadTotal = 0.0f;
  viewKick = viewKickVelocity = gunKick = gunKickVelocity = glm::vec2(0.0f);
  hitWasHead = hitKilled = reloadFromEmpty = false;
  // The trace of the handling sounds is the night's own.
  handlingSoundsPlayed.clear();
  SetWeapon(1);

  // 11-12. The catch and the wake-up, and the demo either plays.
  caught = false;
  inDemo = hud.inDemo = false;
  catchLethal = true;
  catcherId = 0;
  if (waking && game.demos->IsPlaying(kWakeDemo)) {
    game.demos->Skip(kWakeDemo);
    game.demos->ResetShownEntities();
  }
  waking = wakeThirdPerson = wakeLightOn = false;
  wakeNotice.clear();
  wakeNoticeArg = 0;
  ClearPadLock(wakeLock, "SurvivalWake");

  // 13-14. The HUD and the progression; the day's mutator.
  ResetHud();
  hud.shown = true;
  boonRanks = {};
  paid = false;
  tasksDone = bossesDowned = 0;
  payoutCredits = payoutBonus = paidBefore = 0;
  dailyCleared = false;
  // The score to beat: the best of the night's own day, or the difficulty's.
  const ProgressRecord& record = game.survivalProfile;
  scoreToBeat = daily ? (record.daily[0] == nightDay ? record.daily[2] : 0)
                      : record.score[std::min<std::size_t>(difficulty, 4)];
  hud.daily = daily;
  if (daily) {
    const survival_armory::DailyMutator& mutator = survival_armory::DailyMutatorForDay(nightDay);
    dailyMutator = mutator.id;
    hud.mutator = mutator.id;
    maxHp = hp = std::max(maxHp * mutator.player_health, 30.0f);
    if (mutator.start_boon >= 0 && mutator.start_boon < 20) ++boonRanks[static_cast<std::size_t>(mutator.start_boon)];
    if (mutator.start_with_revolver_and_shotgun) {
      for (std::uint8_t slot : {std::uint8_t{2}, std::uint8_t{3}}) {
        const WeaponRow stats = WeaponStats(slot);
        weapons[slot] = {true, stats.capacity, stats.startRounds};
      }
      weapon = 3;
    }
    if (mutator.half_lamps_out) lampsOut = 3;
  } else {
    dailyMutator = 0;
    hud.mutator = -1;
  }

  // 15-19.
  flareTimer = meleeTime = -1.0f;
  // No reach for the chest switch is carried over from an earlier night.
  flashlightReachTime = -1.0f;
  flashlightReachPressed = false;
  flashlightOnPending = false;
  pipeUses = pipeMaxUses = 0;
  pipeCondition = pipeMaxCondition = 0.0f;
  meleeWindup = meleeKick = 0.0f;
  meleeSoundPlayed = meleePipe = meleeHitDone = windedWarned = shoveHintShown = false;
  flares = 0;
  flareReleased = false;
  litFlares.Clear();
  burstCooldown = 0.0f;
  StopSound(radioNoise, 0.3f);
  hud.bestWave = bestWave;
  hud.difficulty = difficulty;
  ClearPadLock(deadLock, "SurvivalDead");
  ClearPadLock(offerLock, "SurvivalOffer");
  dead = false;
  keptWave = 0;
  keptThisBreak = false;
  SilenceRadio();
  StopSound(fallSound, 1.0f);
  StopSound(heartbeatHandle, 1.0f);
  hud.secondIdleTime = 0.0f;

  // 20. The first wave begins after 6 s.
  StartCountdown(6.0f);
}

void SurvivalNight::PlacePlayerAfresh() {
  PlayerController& player = *game.player;
  player.Warp(FindStandingPlace(player.body.position, 0.55f, 0.1f), 0.0f);
  player.viewPitch = player.targetPitch = 0.0f;
  player.handyLightEnabled = 1;
  game.fade.SetColor(0, 0, 0, 255);
  game.fade.FadeOut(0.01f);
  game.fade.FadeIn(0.45f);
}

void SurvivalNight::Retry() {
  tickSteps.push_back("Retry");
  LogInfo("survival: retry (difficulty {})", difficulty);
  // The checkpoint was taken up once; the retry starts from the first wave.
  if (startKind == NightStart::Checkpoint) startKind = NightStart::FirstWave;
  // A retry is a new night: a day's night retried after midnight is the new
  // day's, with its seed and mutator (a running night keeps the day it began).
  if (startKind == NightStart::Daily) nightDay = today();
  ReleasePlayerRagdoll();
  SetUpNight();
  PlacePlayerAfresh();
  ApplyLooks(true);
  ShowNotice("pc_survival_title", 0, 3.0f);
}

void SurvivalNight::ClearShotMarks() {
  bits.clear();
  marks.clear();
  tracers.clear();
  delayedSounds.clear();
}

void SurvivalNight::LogNightLength() const {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - nightBegan).count();
  LogInfo("survival night: {} frames in {:.1f} s", nightTicks, seconds);
}

void SurvivalNight::Stop() {
  ReleasePlayerRagdoll();
  if (active) {
    LogInfo("survival: stopped on wave {} ({} kills)", wave, kills);
    if (!dead) {
      PayOut();
      LogNightLength();
    }
    ApplyLooks(false);
  }
  tasks.Clear();
  // The studio's set-up belongs to the night it staged.
  taskThings.studioOn = false;
  StopHouseRadio();
  SilenceRadio();
  fearState.Reset();
  StopSound(radioNoise, 0.3f);

  blackoutClock = -1.0f;
  hellLevel = 0.0f;
  DimStreetMaterials(1.0f, glm::vec3(1.0f));
  if (active) streetLamps.TraceGlow(models != nullptr ? &models->textures() : nullptr, "at the stop");
  if (models != nullptr) {
    dressing_.PaveStreet(*models, false);
    dressing_.LiftProps(*models, false);
    street_.ShowBothSides(*models, false);
    dressing_.DressProps(*models, false);
  }

  if (active) {
    // The chest light's hold on the game's flashlight ends with the night.
    game.handyAim.explicitOn = false;
    for (anim::PlayerAnimator* animator : {&game.player->walkAnimator, &game.player->bodyAnimator}) {
      animator->bodyParameters = {};
      animator->survivalHold = {};
    }
  }
  if (caught) {
    if (game.demos->IsPlaying(kCatchDemo)) game.demos->Skip(kCatchDemo);
    caught = false;
  }
  if (waking) {
    if (game.demos->IsPlaying(kWakeDemo)) game.demos->Skip(kWakeDemo);
    game.demos->ResetShownEntities();
    waking = wakeThirdPerson = wakeLightOn = false;
    ClearPadLock(wakeLock, "SurvivalWake");
  }
  // The demo the night was in ends with it: a catch or a wake-up cut short
  // leaves no later night in a cutscene (without notices or accusations).
  inDemo = hud.inDemo = false;

  const bool hadFallen = dead;
  active = false;
  ResetHud();
  deathFall = 0.0f;
  if (hadFallen) {
    game.player->viewPitch = game.player->targetPitch = 0.0f;
    game.fade.SetColor(0, 0, 0, 255);
  }

  ReleaseEnemies();
  ResetPoser();
  hitFlags = {};
  pickups.clear();
  ClearShotMarks();
  litFlares.Clear();
  flareTimer = meleeTime = -1.0f;
  flashlightReachTime = -1.0f;
  flashlightReachPressed = false;
  flashlightOnPending = false;
  pipeUses = 0;
  poseSlotUsed = {};
  poseSlotFreeAt = {};
  moveSpeed = 1.0f;
  fovOffset = 0.0f;
  shake = recoil = 0.0f;
  swapTimer = 0.0f;
  swapPending = false;
  game.viewFovScale = 1.0f;

  ClearPadLock(deadLock, "SurvivalDead");
  ClearPadLock(offerLock, "SurvivalOffer");
  offerCards = 0;
  StopSound(fallSound, 0.5f);
  StopSound(surgeSound, 0.3f);
  StopSound(heartbeatHandle, 0.5f);
}

void SurvivalNight::ResetHud() {
  std::array<std::int32_t, 3> sequences{};
  for (std::size_t i = 0; i < sequences.size(); ++i) sequences[i] = hud.taskNotices[i].sequence;
  // Of the UI's requests only the counters go on: the UI flashes on a change
  // of one, so a counter begun again could match the UI's last value and a
  // flash be lost. The dark's count is a state, the night's own: a new HUD
  // starts with no count (the UI flashes any count it sees change). The
  // banner's text goes with the banner it was asked for.
  const SurvivalUiRequests& requests = hud.requests;
  const std::uint32_t bannerCounter = requests.bannerCounter, shakeCounter = requests.shakeCounter,
                      omenCounter = requests.omenCounter;
  const std::int32_t noticesShown = hud.noticesShown, accusations = hud.accusations, glitches = hud.glitches;
  hud = SurvivalHud{};
  for (std::size_t i = 0; i < sequences.size(); ++i) hud.taskNotices[i].sequence = sequences[i];
  hud.requests.bannerCounter = bannerCounter;
  hud.requests.shakeCounter = shakeCounter;
  hud.requests.omenCounter = omenCounter;
  hud.noticesShown = noticesShown;
  hud.accusations = accusations;
  hud.glitches = glitches;
}

void SurvivalNight::ClearPadLock(bool& held, std::string_view reason) {
  if (!held) return;
  game.player->padLocks.Clear('B', reason);
  held = false;
}

// The night's own fear step, noted in its tickSteps (the fear's own rises
// and reliefs in Update are not).
void SurvivalNight::AddFear(float amount) {
  tickSteps.push_back("AddFear");
  fearState.Add(amount);
}

void SurvivalNight::DimStreetMaterials(float level, const glm::vec3& tint) {
  streetLamps.DimMaterials(models != nullptr ? &models->textures() : nullptr, game.mirrorBody.lensMaterial, level,
                           tint);
}

}  // namespace hv::game
