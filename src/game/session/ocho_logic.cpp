#include "game/session/ocho_logic.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "game/scripts/random_seed.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979f;

struct SpawnRow {
  float x, y, z, yaw, radius;
  std::uint8_t mirror, dash;
};
constexpr SpawnRow kSpawnTable[OchoLogic::kSpawnCount] = {
    {0.35f, 0.0f, -15.0f, kPi, 4.0f, 0, 1},          {-2.8f, 0.0f, -19.1f, kPi / 2, 1.7f, 0, 1},
    {-1.8f, 0.0f, -20.5f, 0.0f, 4.0f, 1, 0},         {-12.0f, 0.0f, -22.5f, kPi / 2, 4.0f, 0, 1},
    {-5.5f, 0.0f, -22.5f, kPi / 2, 4.0f, 0, 1},      {0.34f, 0.0f, -17.8f, 3.403392f, 4.0f, 0, 1},
    {0.065f, 0.0f, -10.35f, kPi, 4.0f, 0, 1},        {1.29f, -0.39f, -22.5f, 3 * kPi / 2, 4.0f, 0, 0},
    {1.29f, -0.39f, -19.4f, 3 * kPi / 2, 4.0f, 0, 0}};

constexpr std::uint32_t kWarning = 0xD567DD28, kWarpStart = 0x0D5C27DE, kStepsStart = 0x7B136101;
constexpr std::uint32_t kStepsStop = 0xFEB3DEB3, kBreath = 0xC910062E, kAfterSteps = 0x020ADF6C;
constexpr std::uint32_t kAppear[3] = {0xAD52F3C2, 0x0CB2A9B7, 0xC910062E};
constexpr std::uint32_t kEnd[3] = {0x3C3AAC9C, 0xEE4E7A5D, 0x020ADF6C};
constexpr float kLookBackLimit = 1.8325957f;  // 105 degrees
constexpr float kDashFacing = 2.6179938f;     // 150 degrees

float Wrap(float x) {
  const float t = x + kPi;
  return t >= 0.0f ? std::fmod(t, 2 * kPi) - kPi : kPi - std::fmod(-t, 2 * kPi);
}

float HeadingTo(float dx, float dz) { return std::abs(dx) + std::abs(dz) < 1e-6f ? 0.0f : std::atan2(dx, dz); }

bool StopMotionSpawn(int spawn) { return spawn == 7 || spawn == 8; }

}  // namespace

std::uint32_t OchoLogic::Random() {
  const auto a = static_cast<std::uint32_t>(NextSeed());
  std::uint32_t r = randomState ^ a;
  r ^= r << 13;
  r ^= r >> 7;
  r ^= r << 5;
  randomState = r;
  return r;
}

void OchoLogic::BuildSpawns() {
  const glm::mat4 origin = game_->floors->loopOrigin;
  const glm::quat originRotation = glm::quat_cast(glm::mat3(origin));
  for (int i = 0; i < kSpawnCount; ++i) {
    const SpawnRow& row = kSpawnTable[i];
    Spawn& s = spawns[static_cast<std::size_t>(i)];
    s.position = glm::vec3(origin * glm::vec4(row.x, row.y, row.z, 1.0f));
    s.rotation = originRotation * glm::angleAxis(row.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    s.dashRadius = row.radius;
    s.mirror = row.mirror;
    s.dash = row.dash;
  }
}

void OchoLogic::SamplePlayer(float dt) {
  const PlayerController& player = *game_->player;
  playerPosition = player.body.position;
  yaw = player.bodyYaw;
  forward = {std::sin(yaw), 0.0f, std::cos(yaw)};
  halfYaw = glm::quat(std::cos(yaw / 2), 0.0f, std::sin(yaw / 2), 0.0f);
  stateTimer += dt;
  stepTimer += dt;
  ghostPosition = glm::vec3(world[3]);
  const glm::vec3 d = playerPosition - ghostPosition;
  distanceSquared = glm::dot(d, d);
  facing = std::abs(Wrap(HeadingTo(d.x, d.z) - yaw));
}

int OchoLogic::PickSpawn() {
  const bool f090 = game_->floors->IsCurrentFloor("f090");
  std::array<int, kSpawnCount> candidates{};
  std::uint32_t count = 0;
  for (int i = 0; i < kSpawnCount; ++i) {
    if (i == spawn || (f090 && (i == 0 || i == 5 || i == 6))) continue;
    const Spawn& s = spawns[static_cast<std::size_t>(i)];
    const glm::vec3 d = s.position - playerPosition;
    const float squared = glm::dot(d, d);
    if (squared <= 30.25f) continue;
    const bool ahead = std::abs(Wrap(yaw - HeadingTo(d.x, d.z))) <= kPi / 2;
    if (squared <= 289.0f && ahead && s.mirror == 0) continue;
    candidates[count++] = i;
  }
  if (count == 0) return 2;
  return candidates[Random() % count];
}

void OchoLogic::SetTransform(const glm::vec3& position, const glm::quat& rotation) {
  world = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
  game_->objects->records[kGhostIndex].world = world;
}

void OchoLogic::ApplyRootDelta(const glm::vec3& move, const glm::quat& turn) {
  world = world * glm::translate(glm::mat4(1.0f), move) * glm::mat4_cast(turn);
  game_->objects->records[kGhostIndex].world = world;
}

void OchoLogic::SetShown(bool on) {
  shown = on;
  GimmickRecord& record = game_->objects->records[kGhostIndex];
  record.shown = on;
  record.views = 0;
}

void OchoLogic::ApplySpawnViews() {
  game_->objects->records[kGhostIndex].views =
      static_cast<std::uint8_t>(2 - spawns[static_cast<std::size_t>(spawn)].mirror);
}

void OchoLogic::PutAtSpawn(int index) {
  const Spawn& s = spawns[static_cast<std::size_t>(index)];
  SetTransform(s.position, s.rotation);
}

void OchoLogic::StopSounds() { game_->PlaySoundId(kEnd[variant]); }

void OchoLogic::PlayMotion(const char* motion) { PlayGimmickMotion(*game_->objects, kGhostIndex, motion, false); }

void OchoLogic::Control(int k) {
  if (k == kDash && state != kDash) game_->NoteNerithRush("dash");
  stateTimer = 0.0f;
  StopSounds();
  Reset();
  game_->objects->SetEnabled(kGhostIndex, k != kNone);
  const char* motion = "Ocho";
  if (k == kWarp) {
    BuildSpawns();
    SamplePlayer(0.0f);
    PutAtSpawn(spawn);
    warpPhase = 2;
    stateTimer = 0.0f;
    wait = 40.0f + static_cast<float>(Random() % 50);
    SetShown(false);
    game_->PlaySoundId(kWarpStart);
    StopSounds();
    state = kWarp;
    motion = StopMotionSpawn(spawn) ? "OchoStop" : "Ocho";
  } else if (k == kKill) {
    dashStep = 0.5f;
    state = kKill;
  } else {
    state = k;
    motion = k == kChase || k == kKillChase ? "OchoStop" : k == kDash ? "OchoDash" : "Ocho";
  }
  PlayMotion(motion);
  LogInfo("ocho: LogicControl {} (wait {:.0f} s)", k, wait);
}

void OchoLogic::Tick(float dt) {
  if (state == kNone) {
    accumulated = 0.0f;
    dashOffset = glm::vec3(0.0f);
    return;
  }
  accumulated += dt;
  if (!game_->step30) {
    if (state == kDash && dashOffset != glm::vec3(0.0f)) {
      world[3] += glm::vec4(dashOffset, 0.0f);
      game_->objects->records[kGhostIndex].world = world;
      dashOffset = glm::vec3(0.0f);
    }
    return;
  }
  const float frameTime = accumulated;
  accumulated = 0.0f;
  SamplePlayer(frameTime);
  switch (state) {
    case kWarp:
      TickWarp();
      break;
    case kChase:
      TickChase();
      break;
    case kKillChase:
      TickChase();
      if (WatchLookBack()) {
        if (killed) {
          Control(kChase);
        } else {
          Kill();
        }
      }
      break;
    case kDash:
      TickDash(frameTime);
      break;
    case kKill:
      Kill();
      break;
    default:
      break;
  }
}

void OchoLogic::TickWarp() {
  if (warpPhase == 2) {
    if (stateTimer > wait) {
      warpPhase = 0;
      stateTimer = 0.0f;
      game_->PlaySoundId(kWarning);
      ambienceMarker = 1;
    }
  } else if (warpPhase == 0) {
    if (stateTimer > 8.0f) {
      warpPhase = 1;
      stateTimer = 0.0f;
      shownLimit = 30.0f;
      appearPending = true;
      game_->PlaySoundId(kWarning);
      ambienceMarker = 1;
    }
  } else {
    if (appearPending) {
      Appear();
      appearPending = false;
      SamplePlayer(0.0f);
    }
    if (DashTriggered()) {
      Control(kDash);
    } else if (stateTimer > shownLimit) {
      warpPhase = 2;
      stateTimer = 0.0f;
      wait = 40.0f + static_cast<float>(Random() % 50);
      SetShown(false);
      StopSounds();
    }
  }
}

void OchoLogic::Appear() {
  spawn = PickSpawn();
  PutAtSpawn(spawn);
  SetShown(true);
  ApplySpawnViews();
  PlayMotion(StopMotionSpawn(spawn) ? "OchoStop" : "Ocho");
  variant = static_cast<int>(Random() % 3);
  const glm::vec3 at(world[3]);
  game_->PlaySoundIdAt(kAppear[variant], at);
  breathMarker = 1;
  LogInfo("ocho: appears at spawn {} ({:.2f} {:.2f} {:.2f})", spawn, at.x, at.y, at.z);
}

bool OchoLogic::DashTriggered() const {
  const Spawn& s = spawns[static_cast<std::size_t>(spawn)];
  return shown && s.dash != 0 && distanceSquared < s.dashRadius * s.dashRadius && facing >= kDashFacing;
}

void OchoLogic::TickChase() {
  SetTransform(playerPosition - 3.0f * forward, halfYaw);
  const glm::vec3 at(world[3]);
  if (game_->player->standing != 0) {
    stepTimer = 0.0f;
    if (stepsPlaying != 0) {
      game_->PlaySoundId(kStepsStop);
      stepsPlaying = 0;
      LogInfo("ocho: steps stopped, their sound followed her {:.2f} m", glm::length(stepsLast - stepsStart));
    }
    if (stateTimer > 2.5f && !game_->IsSoundPlaying(breathMarker)) {
      breathMarker = game_->PlaySoundIdOnNerith(kBreath, ghostPosition);
    }
    return;
  }
  if (stepsPlaying != 0) {
    game_->PlaceNerithEmitter(at);
    stepsLast = at;
  } else if (stepTimer > 0.5f) {
    const std::uint32_t id = game_->PlaySoundIdOnNerith(kStepsStart, at);
    stepsPlaying = id != 0 ? id : 1;  // a marker even without sound, so that the steps stop once
    stepsStart = stepsLast = at;
    game_->PlaySoundId(kAfterSteps);
  }
  stateTimer = 0.0f;
}

void OchoLogic::FillHistory(float value) { yawHistory.fill(std::isnan(value) ? 0.0f : value); }

bool OchoLogic::WatchLookBack() {
  yawHistory[static_cast<std::size_t>(yawSamples % 180)] = yaw;
  ++yawSamples;
  float sum = 0.0f;
  for (const float v : yawHistory) sum += v;
  const float d = std::abs(Wrap(yaw - sum / 180.0f));
  if (d <= kLookBackLimit) {
    if (lookBackPhase != 0 && stateTimer > 5.0f) {
      lookBackPhase = 0;
      stateTimer = 0.0f;
    }
    return false;
  }
  if (lookBackPhase == 1) {
    lookBackPhase = 2;
    return true;
  }
  if (lookBackPhase == 2) {
    stateTimer = 0.0f;
    return false;
  }
  lookBackPhase = 1;
  FillHistory(yaw);
  stateTimer = 0.0f;
  LogInfo("ocho: look back armed");
  return false;
}

void OchoLogic::TickDash(float dt) {
  dashStep += 1.2f * dt;
  const glm::vec3 r = glm::vec3(world[3]) + dashOffset;
  const glm::vec3 toPlayer = playerPosition - r;
  const float squared = glm::dot(toPlayer, toPlayer);
  const glm::vec3 n = squared < 1e-8f ? glm::vec3(0.0f, 0.0f, 1.0f) : toPlayer / std::sqrt(squared);
  const glm::vec3 s = dashStep * n;
  const glm::quat turn = std::abs(n.x) + std::abs(n.z) < 1e-6f
                             ? glm::quat(1.0f, 0.0f, 0.0f, 0.0f)
                             : glm::angleAxis(std::atan2(n.x, n.z), glm::vec3(0.0f, 1.0f, 0.0f));
  SetTransform(r + s * 0.5f, turn);
  dashOffset = s * 0.5f;
  ++dashFrames;
  if (distanceSquared < 0.64000005f) {
    LogInfo("ocho: dash reached the player in {} game frames (step {:.3f} m per frame)", dashFrames, dashStep);
    Control(killed ? kChase : kKillChase);
  }
}

void OchoLogic::Kill() {
  game_->NoteNerithRush("kill");
  killed = true;
  game_->floors->ghostKilledPlayer = true;
  game_->demos->SetTransform("gc_p07_030", halfYaw, playerPosition);
  game_->demos->Play("gc_p07_030");
  LogInfo("ocho: kill");
  Reset();
}

void OchoLogic::Reset() {
  state = kNone;
  spawn = 4;
  variant = 0;
  warpPhase = 0;
  stateTimer = stepTimer = 0.0f;
  wait = 40.0f;
  shownLimit = 30.0f;
  appearPending = false;
  yawSamples = 0;
  dashOffset = glm::vec3(0.0f);
  dashFrames = 0;
  yaw = game_->player->bodyYaw;
  FillHistory(yaw);
  lookBackPhase = 0;
  BuildSpawns();
  SetShown(false);
  if (ambienceMarker != 0) {
    game_->PlaySoundId(kWarpStart);
    ambienceMarker = 0;
  }
  if (stepsPlaying != 0) {
    game_->PlaySoundId(kStepsStop);
    stepsPlaying = 0;
  }
  if (breathMarker != 0) {
    game_->PlaySoundId(kAfterSteps);
    breathMarker = 0;
  }
}

void OchoLogic::ResetAll() {
  Reset();
  killed = false;
  game_->floors->ghostKilledPlayer = false;
  dashStep = 0.0f;
  world = glm::mat4(1.0f);
  game_->objects->records[kGhostIndex].world = world;
}

void OchoLogic::Place() {
  if (state != kWarp) return;
  BuildSpawns();
  SamplePlayer(0.0f);
  PutAtSpawn(spawn);
}

}  // namespace hv::game
