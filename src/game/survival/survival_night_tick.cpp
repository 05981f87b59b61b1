// The survival night's tick: the ghost's catch and the wake-up resolved,
// the timers, the player, the street, the tasks, the events, the waves and
// the enemies in a fixed order, a cleared wave's rewards, and last the HUD
// snapshot.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "core/local_date.h"
#include "core/log.h"
#include "game/animation/pose_math.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"

namespace hv::game {

namespace {

constexpr float kCatchClear = 5.5f;  // enemies within this of the catch are pushed out to it
constexpr std::uint8_t kHurtSet = 23;
// The blackout shares the failing lamp's sets: the stutter, the lamp dying.
constexpr std::uint8_t kBlackoutFailSet = StreetLamps::kFailingSet, kBlackoutFlickerSet = StreetLamps::kDiesSet,
                       kBlackoutBackSet = 30;
constexpr std::uint8_t kFlarePouchBoon = 14, kLampsGraceBoon = 13;
constexpr std::uint32_t kFogEvent = 0x02, kSirenEvent = 0x04, kHellEvent = 0x80;
constexpr std::uint8_t kLampsTask = 4;
constexpr int kProfileTicks = 300;

// The process's switches, each read once.
bool FlashHold() {
  static const bool on = std::getenv("HV_SURVIVAL_FLASH_HOLD") != nullptr;
  return on;
}
bool Profiling() {
  static const bool on = std::getenv("HV_SURVIVAL_PROF") != nullptr;
  return on;
}

// The enemy update's timing, summed over kProfileTicks ticks.
struct EnemyProfile {
  double totalMs = 0.0;
  double worstMs = 0.0;
  std::size_t most = 0;
  int ticks = 0;
};
EnemyProfile& Profile() {
  static EnemyProfile profile;
  return profile;
}

bool IsDown(const SurvivalNight::Enemy& enemy) {
  return enemy.state == static_cast<std::uint8_t>(SurvivalNight::EnemyState::Dead);
}

void FallBy(float& value, float amount) { value = std::max(value - amount, 0.0f); }

// Whether a clock going from `before` to `after` passed `mark`.
bool Crossed(float before, float after, float mark) { return before <= mark && after > mark; }

glm::vec3 Ahead(float heading, float distance) {
  return {distance * std::sin(heading), 0.0f, distance * std::cos(heading)};
}

// The daily wins that own a reward: a weapon skin (with the reload style it
// carries) or a torch colour.
struct DailyReward {
  std::int32_t wins;
  std::int32_t skin;   // -1: none
  std::int32_t torch;  // -1: none
};
constexpr DailyReward kDailyRewards[] = {{1, 40, -1}, {2, -1, 3}, {3, 41, -1}, {5, -1, 4}, {7, 54, -1}};

}  // namespace

void SurvivalNight::Update(float dt, const InputState& input, const Camera& camera) {
  if (!active) return;
  ++nightTicks;
  tickSteps.clear();
  tickSoundSets.clear();
  enemySounds.clear();
  clock += dt;

  // The ghost's catch: the whole tick waits for its demo.
  if (caught) {
    if (game.demos->IsPlaying(kCatchDemo)) return;
    ResolveCatch();
  }

  // The wake-up demo: the chest light still runs while it plays.
  if (waking) {
    wakeThirdPerson = false;
    game.demos->KeepPlayerMeshes(kWakeDemo, false);
    if (game.demos->CurrentFrame(kWakeDemo) >= 740.0 && !wakeLightOn) {
      wakeLightOn = true;
      if (game.player->handyLightEnabled == 0) {
        game.player->handyLightEnabled = 1;
        PlayEvent("Play_sfx_light_on_01", nullptr);
      }
    }
    ChestLight(dt);
    if (game.demos->IsPlaying(kWakeDemo)) return;
    FinishWakeUp();
  }

  // Timers.
  FallBy(hitStop, dt);
  FallBy(meleeKick, 3.0f * dt);
  FallBy(hud.omenTime, dt);
  FallBy(hud.pickupLineTime, dt);
  FallBy(killStreakTime, dt);
  FallBy(hud.bannerTime, dt);
  FallBy(hitFlash, 4.0f * dt);
  FallBy(hud.hurtPulse, 1.5f * dt);
  FallBy(hud.healFlash, 0.85f * dt);
  FallBy(hud.hitIndicator, 0.8f * dt);
  if (!(FlashHold() && muzzleFlashTime > 0.0f)) FallBy(muzzleFlashTime, dt);
  FallBy(burstFlash, dt);

  // The player and the weapons; a scripted stop ends the tick here.
  ChestLight(dt);
  UpdatePlayer(dt, input, camera);
  if (!active) return;
  UpdateWeaponAnimation(dt);
  if (!dead) {
    UpdateMelee(dt, camera);
    litFlares.UpdateThrow(dt, camera);
    UpdateFlashlightReach(dt);
  }

  // The street's flares and the tasks.
  litFlares.Update(dt);
  // The use bit as the player tick held it: the pad's, the automatic
  // player's and the acts' held words.
  tasks.Update(dt, heldMask);
  dark.UpdateSupply();
  dark.UpdateCount(dt);
  notices.Update(dt);
  fearState.Update(dt, camera);

  UpdateWaveTime(dt);
  streetLamps.UpdateOutage(dt);
  UpdateHouseRadio(dt);
  UpdateRadioVoice(dt);
  UpdateBlackoutCues(dt);
  UpdateEventLevels(dt);

  if (!dead) {
    aliveTime += dt;
    UpdateTolls(dt);
    UpdateWaves(dt);
  }
  // The boss's flash counts down on every tick, after a call in the fight
  // may have set it: the street's dimming reads it whether or not the
  // fight was reached.
  boss.FadeFlash(dt);

  // The enemies, timed when profiling.
  if (Profiling()) {
    const auto began = std::chrono::steady_clock::now();
    UpdateEnemies(dt);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    EnemyProfile& profile = Profile();
    profile.totalMs += ms;
    profile.worstMs = std::max(profile.worstMs, ms);
    profile.most = std::max(profile.most, enemies.size());
    if (++profile.ticks >= kProfileTicks) {
      LogInfo("survival prof: enemies {:.3f} ms a tick ({:.3f} worst) with up to {} of them",
              profile.totalMs / profile.ticks, profile.worstMs, profile.most);
      profile = {};
    }
  } else {
    UpdateEnemies(dt);
  }
  UpdatePickups(dt);
  UpdateBits(dt);

  FillHud(dt, camera);
}

void SurvivalNight::ResolveCatch() {
  caught = false;
  inDemo = hud.inDemo = false;
  game.player->Warp(catchPos, catchYaw);

  const auto catcher = std::find_if(enemies.begin(), enemies.end(), [this](const Enemy& e) {
    return static_cast<std::int64_t>(e.id) == catcherId;
  });
  if (catcher != enemies.end()) {
    if (!catchLethal && catcher->boss) {
      boss.VanishAndReturn(catcher->id);
      catcher->attackCooldown = 2.5f;
    } else {
      if (game.gimmickAnim != nullptr) game.gimmickAnim->Release(static_cast<std::uint32_t>(catcherId));
      if (catcher->poseSlot < poseSlotUsed.size()) {
        poseSlotUsed[catcher->poseSlot] = 0;
        poseSlotFreeAt[catcher->poseSlot] = clock + 1.0f;
      }
      enemies.erase(catcher);
    }
  }

  if (catchLethal) {
    game.fade.FadeOut(0.0f);
    PlayerFell(catchCause, true);
    deathFall = 1.0f;
    return;
  }

  // Survived: a fifth of the maximum when the catch named no damage, and
  // never below 18 either way.
  hp = std::max(catchDamage > 0.0f ? hp - catchDamage : maxHp * 0.2f, 18.0f);
  catchDamage = 0.0f;
  game.player->viewPitch = game.player->targetPitch = 0.0f;
  hud.hurtPulse = 1.0f;
  shake = 0.7f;
  AddFear(0.35f);
  game.fade.FadeIn(0.85f);
  PlayRandomVariant(kHurtSet, nullptr, 0.0f, 1.0f);

  // The enemies around are pushed out of the catch's ring and held back.
  const glm::vec3 ahead(std::sin(catchYaw), 0.0f, std::cos(catchYaw));
  for (Enemy& enemy : enemies) {
    if (IsDown(enemy)) continue;
    glm::vec3 offset = enemy.position - catchPos;
    offset.y = 0.0f;
    const float distance = std::sqrt(offset.x * offset.x + offset.z * offset.z);
    if (distance >= kCatchClear) continue;
    const glm::vec3 direction = distance > 0.001f ? offset / distance : ahead;
    const float push = kCatchClear - distance;
    if (!WallAhead(enemy.position, direction, push)) {
      glm::vec3 moved = enemy.position + direction * push;
      moved.x = std::clamp(moved.x, -18.5f, 12.5f);
      moved.z = std::clamp(moved.z, 23.0f, std::max(north, 23.0f));
      moved.y = GroundHeight(moved, enemy.position.y);
      enemy.position = moved;
    }
    enemy.stunTime = std::max(enemy.stunTime, 2.0f);
    enemy.attackCooldown = std::max(enemy.attackCooldown, 2.0f);
  }
  LogInfo("survival: survived Nerith's catch on wave {} ({:.0f} hp left)", wave, hp);
}

void SurvivalNight::FinishWakeUp() {
  waking = false;
  wakeThirdPerson = false;
  inDemo = hud.inDemo = false;
  game.demos->ResetShownEntities();
  game.player->viewPitch = game.player->targetPitch = 0.0f;
  ClearPadLock(wakeLock, "SurvivalWake");
  if (game.player->handyLightEnabled == 0) {
    game.player->handyLightEnabled = 1;
    PlayEvent("Play_sfx_light_on_01", nullptr);
  }
  swapTimer = 0.85f;
  StartCountdown(4.0f);
  if (!wakeNotice.empty()) ShowNotice(wakeNotice, wakeNoticeArg, 3.0f);
  LogInfo("survival: wake-up complete, countdown started");
}

void SurvivalNight::UpdateWaveTime(float dt) {
  if (waveState == WaveState::Fighting) waveTime += dt;
  if (!(blackoutAt >= 0.0f && blackoutClock < 0.0f && waveTime >= blackoutAt)) return;
  const float oldAt = blackoutAt;
  blackoutAt = -1.0f;
  blackoutClock = 0.0f;
  LogInfo("survival: the street's lights go out on wave {} for {:.0f} s", wave, blackoutLength);
  const std::int32_t pouch = boonRanks[kFlarePouchBoon];
  if (flares < 2 + pouch && !dead) {
    const PlayerController& player = *game.player;
    AddPickup(player.body.position + Ahead(player.Heading(), 1.6f), 4, 1);
  }
  // A blackout at the wave's start with other events leaves their warning.
  if (oldAt > 0.0f || events <= 1u) Warn("pc_survival_omen_blackout", 3.5f);
}

void SurvivalNight::UpdateBlackoutCues(float dt) {
  if (blackoutClock < 0.0f) return;
  // A cleared wave brings the lights back (midnight keeps them out).
  if (waveState == WaveState::Break && midnightClock < 0.0f)
    blackoutClock = std::max(blackoutClock, blackoutLength + 1.2f);
  const float before = blackoutClock;
  blackoutClock += dt;
  if (Crossed(before, blackoutClock, 0.0f)) PlayRandomVariant(kBlackoutFailSet, nullptr, 0.0f, 1.0f);
  if (Crossed(before, blackoutClock, 0.9f) && blackoutClock < blackoutLength)
    PlayRandomVariant(kBlackoutFlickerSet, nullptr, 0.0f, 1.0f);
  if (Crossed(before, blackoutClock, blackoutLength + 1.2f))
    PlayRandomVariant(kBlackoutBackSet, nullptr, 0.0f, 1.0f);
  if (blackoutClock > blackoutLength + 2.7f) blackoutClock = -1.0f;
}

void SurvivalNight::UpdateEventLevels(float dt) {
  const bool fighting = waveState == WaveState::Fighting;
  if (fighting && (events & kFogEvent) != 0)
    fogLevel = std::min(fogLevel + dt / 6.0f, 1.0f);
  else
    fogLevel = std::max(fogLevel - dt / 5.0f, 0.0f);
  UpdateStreetLimits(dt);

  float hellTarget = 0.0f;
  if (fighting && (events & kSirenEvent) != 0 && waveTime > 3.0f)
    sirenLevel = std::min(sirenLevel + dt / 6.0f, 1.0f);
  else
    sirenLevel = std::max(sirenLevel - 0.25f * dt, 0.0f);
  if (fighting && (events & kHellEvent) != 0 && waveTime > 1.5f)
    hellTarget = wavePlan.task == kLampsTask ? tasks.DoneFraction() : 1.0f;
  if (hellLevel < hellTarget)
    hellLevel = std::min(hellLevel + 0.125f * dt, hellTarget);
  else
    hellLevel = std::max(hellLevel - 0.2f * dt, hellTarget);

  const glm::vec3 tint = streetLamps.StreetLampTint();
  DimStreetMaterials(std::min(streetLamps.LampsOnFraction(), streetLamps.OutageLevel()), tint);
}

void SurvivalNight::UpdateWaves(float dt) {
  switch (waveState) {
    case WaveState::Countdown:
    case WaveState::Break: {
      if (offerCards == 0) countdown -= dt;
      const auto shown = static_cast<std::int32_t>(std::ceil(countdown));
      if (shown != countdownShown && shown >= 0) {
        countdownShown = shown;
        if (shown >= 1 && shown <= 5 && PlayEvent("Play_sfx_digiclock_tick_solo", nullptr) == 0)
          PlaySound2D(tickSound);
      }
      if (countdown <= 0.0f) StartWave();
      break;
    }
    case WaveState::Fighting: {
      UpdateDirector(dt);
      boss.Update(dt);
      spawnTimer -= breathTime > 0.0f ? 0.4f * dt : dt;
      if (!quiet && enemiesLeft > 0 && spawnTimer <= 0.0f && LivingEnemies() < atOnce) {
        waveRngState = WaveSeed(static_cast<std::uint32_t>(wave), 256u + static_cast<std::uint32_t>(spawned));
        const bool lastWasNerith = nerithLast;
        const std::int32_t before = enemiesLeft;
        SpawnWaveEnemy(ChooseEnemyKind());
        if (enemiesLeft == before) {
          // Nothing rose: the same choice is made again at the next try.
          nerithLast = lastWasNerith;
          spawnTimer = 0.5f;
        } else {
          spawnTimer = spawnInterval;
          if (surgeSpawns > 0) {
            spawnTimer *= 0.3f;
            --surgeSpawns;
          }
        }
      }
      if (enemiesLeft <= 0 && LivingEnemies() == 0 && !bossPending && splitPoints.empty()) {
        if (IsFinalBossWave(wave))
          Midnight();
        else
          ClearWave();
      }
      break;
    }
    case WaveState::Fallen:
      break;
  }
}

void SurvivalNight::ClearWave() {
  waveState = WaveState::Break;
  StartCountdown(12.0f);
  ShowNotice("pc_survival_cleared", CycleWave(wave), 3.5f);

  const bool untouched = damageTaken <= 0.0f;
  const std::int64_t bonus = std::int64_t{wave} * 100 * (untouched ? 2 : 1);
  AddScore(bonus);
  damageTaken = 0.0f;
  LogInfo("survival: wave {} cleared{} (+{}, score {})", wave, untouched ? " untouched" : "", bonus, score);

  if (wave == 25) GrantUnlocks(1);
  if (wave == 50) GrantUnlocks(2);
  if (wave == 75) GrantUnlocks(4);
  if (daily && wave == 10) ClearDailyGoal();

  // A tuned radio counts as heard when its wave ends.
  if (tasks.task.kind == TaskKind::Radio && tasks.task.tunedIn && !tasks.task.done) tasks.Complete();
  // A day's night whose mutator sends the ghost every wave has the radio
  // offer its cards after every even wave as well.
  const bool evenWaveOffer =
      daily && wave % 2 == 0 && survival_armory::DailyMutatorById(dailyMutator).ghost_every_wave;
  const bool offers = tasks.task.offerEarned || evenWaveOffer || wavePlan.offerAfter != 0;

  tasks.Clear();
  AddFear(-0.3f);
  if (wavePlan.checkpoint != 0) KeepNight(false);
  if (offers) OfferCards();
  ScheduleTolls(1);
  LogInfo("survival: wave {} cleared ({} kills)", wave, kills);

  // The guns of the night come to the player once each.
  const PlayerController& player = *game.player;
  const glm::vec3 drop = player.body.position + Ahead(player.Heading(), 2.5f);
  struct GunDrop {
    std::int32_t wave;
    std::uint8_t slot;
  };
  static constexpr GunDrop kGunDrops[] = {{2, 2}, {4, 3}, {30, 4}, {57, 5}};
  for (const GunDrop& gun : kGunDrops) {
    if (wave != gun.wave || weapons[gun.slot].owned) continue;
    AddPickup(drop, 2, gun.slot);
    ShowNotice("pc_survival_weapon_near", 0, 3.5f);
  }
  if (wave == 6 && pipeUses <= 0) {
    AddPickup(drop + glm::vec3(0.6f, 0.0f, 0.0f), 3, 1);
    ShowNotice("pc_survival_pipe_near", 0, 3.5f);
  }
  AddPickup(player.body.position + glm::vec3(1.5f, 0.0f, -1.0f), 0, PickAmmoSlot());
}

void SurvivalNight::ClearDailyGoal() {
  ProgressRecord& record = game.survivalProfile;
  std::int32_t& wins = record.dwins[0];
  std::int32_t& streak = record.dwins[1];
  std::int32_t& lastDay = record.dwins[2];
  // The day the night began on, not the clock's: a clear after midnight
  // counts for the night's own day and leaves the next day's goal open.
  const std::int32_t day = nightDay;
  if (lastDay == day) return;  // the day's goal counts once, retries or not
  dailyCleared = true;
  streak = lastDay == PreviousDayYmd(day) ? streak + 1 : 1;
  lastDay = day;
  ++wins;
  for (const DailyReward& reward : kDailyRewards) {
    if (wins < reward.wins) continue;
    // A skin comes with its finish: the reload style it carries.
    if (reward.skin >= 0) {
      record.skins |= std::uint64_t{1} << reward.skin;
      record.reloads |= 1u << survival_armory::SkinById(reward.skin).reload_style;
    }
    if (reward.torch >= 0) record.torches |= 1u << reward.torch;
  }
  game.survivalProfileChanged = true;
  ShowPickupLine("pc_survival_daily_cleared", 0, 2.5f);
  LogInfo("survival: daily goal cleared (wins {}, streak {})", wins, streak);
}

void SurvivalNight::FillHud(float dt, const Camera& camera) {
  // The heart.
  if (dead) {
    hud.danger = 1.0f;
    hud.heartRate = 0.0f;
  } else {
    const float f = std::clamp(hp / maxHp, 0.0f, 1.0f);
    hud.danger = std::clamp((0.4f - f) / 0.4f, 0.0f, 1.0f);
    const float s = anim::Smoothstep(f);
    hud.heartRate = (1.0f - s) * 150.0f + s * 68.0f + RunLevel() * 25.0f;
  }
  beatClock += dt;
  beatPhase += hud.heartRate * dt / 60.0f;
  if (beatPhase >= 1.0f) {
    beatPhase -= std::floor(beatPhase);
    hud.lastBeat = aliveTime;
    std::rotate(hud.beats.begin(), hud.beats.begin() + 1, hud.beats.end());
    hud.beats.back() = aliveTime;
  }
  if (GameAudio* audio = game.Audio(); audio != nullptr) {
    if (!dead && hud.danger > 0.4f && heartbeatHandle == 0) {
      heartbeatHandle = PlayEvent("Play_sfx_heartbeat", nullptr);
    } else if (hud.danger <= 0.4f && heartbeatHandle != 0) {
      audio->StopPlaying(heartbeatHandle, 1.5f);
      heartbeatHandle = 0;
    }
  }

  // The weapon counters fade while the guns rest.
  idleTime += dt;
  labelTime += dt;
  if (sinceShot < 1.5f * dt || reloadTimer > 0.0f || swapPending || hud.pickupLineTime > 2.4f) idleTime = 0.0f;
  const WeaponRow& info = WeaponInfo(weapon);
  const WeaponSlot& held = weapons[std::min<std::size_t>(weapon, 5)];
  const std::int32_t quarter = info.capacity / 4;
  const std::int32_t lowMark = quarter < 2 ? 1 : quarter;
  if (weapon != 0 && held.clip <= lowMark)
    hud.ammoOpacity = 1.0f;
  else
    hud.ammoOpacity = 1.0f - 0.72f * anim::Smoothstep((idleTime - 3.0f) / 1.5f);
  hud.labelOpacity = 1.0f - anim::Smoothstep((labelTime - 1.8f) / 0.8f);

  // Copies.
  hud.waveState = static_cast<std::uint8_t>(waveState);
  hud.wave = wave;
  hud.countdown = countdown;
  hud.enemiesAlive = LivingEnemies();
  hud.enemiesLeft = enemiesLeft + hud.enemiesAlive;
  hud.hpFraction = hp / maxHp;
  hud.stamina = stamina;
  hud.winded = winded;
  hud.weapon = weapon;
  for (std::size_t i = 0; i < weapons.size(); ++i) hud.owned[i] = weapons[i].owned;
  hud.clip = held.clip;
  hud.magazine = info.capacity;
  hud.reserve = held.reserve;
  hud.reloading = reloadTimer > 0.0f;
  hud.pipeLeft = pipeUses > 0 ? std::min(pipeCondition / std::max(pipeMaxCondition, 1.0f),
                                         static_cast<float>(pipeUses) / static_cast<float>(std::max(pipeMaxUses, 1)))
                              : -1.0f;
  hud.flares = flares;
  hud.usePrompt = tasks.prompt;
  hud.useProgress = tasks.progress;
  hud.markers = tasks.marks;
  // The lamp's supply is the marked target; the dark's count its own flash.
  hud.hasTarget = dark.markerShown;
  hud.target = dark.markerPoint;
  hud.requests.darkCount = dark.darkCount;
  notices.Publish(hud);
  // The running step's own length: the handgun's change and the first shell
  // differ from the row's reload time.
  hud.reloadProgress = hud.reloading && reloadTotal > 0.0f ? 1.0f - reloadTimer / reloadTotal : 0.0f;

  // The offer cards: the shown cards go 1.2 s after one was taken.
  hud.offerTime += dt;
  hud.takenTime += dt;
  FallBy(hud.keptBanner, dt);
  if (offerCards == 0 && hud.offerTaken < 0) hud.offerShown = 0;
  if (hud.offerTaken >= 0 && hud.takenTime > 1.2f) {
    hud.offerShown = 0;
    hud.offerTaken = -1;
  }

  // Standing by a lit lamp heals with the boon for it.
  if (boonRanks[kLampsGraceBoon] > 0 && !dead && streetLamps.IsLitByStreetLamp(game.player->body.position, 4.5f))
    hp = std::min(hp + dt, maxHp);

  hud.aliveTime = aliveTime;
  hud.fear = fear;
  hud.caught = dead && outOfCatch;
  const float burstLength = WeaponStats(0).interval;
  // A boon taken mid cool-down shortens the burst below the time still left.
  hud.burstReady = burstLength > 0.0f ? std::clamp(1.0f - burstCooldown / burstLength, 0.0f, 1.0f) : 1.0f;
  hud.aim = aim;
  hud.sightsBlend = sightsBlend;
  hud.crosshairShown = !game.third.shown || !game.third.drawPose;
  hud.crosshairSpread = AimSpread();

  // The bosses' health bars.
  hud.nerithHealth = -1.0f;
  hud.giantsHealth = -1.0f;
  float giantsHealth = 0.0f, giantsMax = 0.0f;
  for (const Enemy& enemy : enemies) {
    if (IsDown(enemy)) continue;
    if (enemy.kind == 4) hud.nerithHealth = std::max(enemy.maxHp > 0.0f ? enemy.hp / enemy.maxHp : 0.0f, 0.0f);
    if (enemy.kind == 5) {
      giantsHealth += std::max(enemy.hp, 0.0f);
      giantsMax += enemy.maxHp;
    }
  }
  if (giantsMax > 0.0f) hud.giantsHealth = giantsHealth / giantsMax;

  hud.view = camera.ViewMatrix();
  hud.fov = camera.fieldOfView;
  hud.eye = camera.position;
}

}  // namespace hv::game
