// The running demos (least form) and Play, which loads an indexed demo first.
#include "game/cutscenes/demo_player.h"

#include <algorithm>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/anim/help_bones.h"
#include "formats/anim/skeleton.h"
#include "formats/demo/demo_stream.h"
#include "formats/sim/sim_rig.h"

namespace hv::game {

namespace {

// The message names the demos post and the game answers, registered at
// construction so that the log can name them.
constexpr const char* kBuiltInNames[] = {"Play",
                                         "Start",
                                         "PlayInit",
                                         "Finish",
                                         "PlayEnd",
                                         "Interrupt",
                                         "Skip",
                                         "FinishMotion",
                                         "OpenDoor20",
                                         "hideOcho",
                                         "InvisibleStaticModel",
                                         "PadEnable",
                                         "DisableOption",
                                         "Endf120",
                                         "PlayRadio",
                                         "PlayGimmick",
                                         "enable_vfx_dust_glass",
                                         "enable_voice_breath",
                                         "GotoGameOver"};

// How long an indexed demo lingers at its end before it finishes.
constexpr float kEndLingerSeconds = 1.0f / 15.0f;

}  // namespace

DemoPlayer::DemoPlayer(Game* game, Vfs* vfs, ModelCache* models)
    : simulationEnabled(anim::SimEnabled()), game_(game), vfs_(vfs), models_(models) {
  for (const char* name : kBuiltInNames) eventNames[HashName48(name)] = name;
}

DemoPlayer::~DemoPlayer() = default;

void DemoPlayer::Tick(float tickLength) {
  for (DemoRecord& d : demos) {
    if (!d.started || d.finished || (d.sceneryFrame >= 0.0 && static_cast<double>(d.time) * 60.0 >= d.sceneryFrame))
      continue;
    d.time += tickLength;
    // An indexed demo ends with its length (until the demo clock lands, the
    // records a test fills end only when the test says so).
    if (d.info == nullptr || d.sceneryFrame >= 0.0 || d.time < d.length + kEndLingerSeconds) continue;
    if (d.loop && d.length > 0.0f) {
      d.time -= d.length;
    } else if (!d.loop) {
      d.finished = true;
    }
  }
}

void DemoPlayer::Skip(std::string_view name) {
  ++skips;
  for (DemoRecord& d : demos)
    if (d.started && (name.empty() || d.name == name)) d.finished = true;
}

void DemoPlayer::Interrupt() {
  ++interrupts;
  for (DemoRecord& d : demos) d.finished = d.finished || d.started;
}

const DemoRecord* DemoPlayer::DemoHoldingPlayer() const {
  for (const DemoRecord& d : demos)
    if (d.started && !d.finished && d.holdsPlayer) return &d;
  return nullptr;
}

bool DemoPlayer::IsPlaying(std::string_view name) const {
  for (const DemoRecord& d : demos)
    if (d.name == name && d.started && !d.finished) return true;
  return false;
}

double DemoPlayer::CurrentFrame(std::string_view name) const {
  for (const DemoRecord& d : demos)
    if (d.name == name && d.started && !d.finished) return static_cast<double>(d.time) * 60.0;
  return -1.0;
}

bool DemoPlayer::HoldAsScenery(std::string_view name, double frame) {
  if (!Play(name)) return false;
  FindRecord(name)->sceneryFrame = frame;
  return true;
}

bool DemoPlayer::SceneryReady() const {
  for (const DemoRecord& d : demos)
    if (d.started && !d.finished && d.sceneryFrame >= 0.0 && static_cast<double>(d.time) * 60.0 >= d.sceneryFrame)
      return true;
  return false;
}

float DemoPlayer::PlayTime(std::string_view name) const {
  for (const DemoRecord& d : demos)
    if (d.name == name && d.started && !d.finished) return d.time;
  return 0.0f;
}

void DemoPlayer::SkipToEnd(std::string_view name, float fadeSeconds) {
  lastSkipFade = fadeSeconds;
  Skip(name);
}

bool DemoPlayer::AnyPlaying() const {
  for (const DemoRecord& d : demos)
    if (d.started && !d.finished && d.time <= d.length) return true;
  return false;
}

bool DemoPlayer::MakeCamera(Camera& camera) const {
  for (auto it = demos.rbegin(); it != demos.rend(); ++it) {
    if (it->started && !it->finished && it->drivesCamera) {
      camera = it->camera;
      return true;
    }
  }
  return false;
}

DemoRecord* DemoPlayer::FindRecord(std::string_view name) {
  for (DemoRecord& d : demos)
    if (d.name == name && d.known) return &d;
  return nullptr;
}

bool DemoPlayer::Knows(std::string_view name) const {
  if (index.find(name) != index.end()) return true;
  return std::any_of(demos.begin(), demos.end(), [name](const DemoRecord& d) { return d.name == name && d.known; });
}

void DemoPlayer::SetTransform(std::string_view name, const glm::quat& rotation, const glm::vec3& position) {
  if (DemoRecord* d = FindRecord(name)) {
    d->rotation = rotation;
    d->position = position;
  } else {
    pendingPlacements[std::string(name)] = {rotation, position};
  }
}

bool DemoPlayer::Play(std::string_view name) {
  DemoRecord* d = FindRecord(name);
  const auto it = index.find(name);
  if (it != index.end()) {
    const std::shared_ptr<DemoInfo> info = it->second;
    std::shared_ptr<DemoStream> stream = LoadStream(*info);
    if (d == nullptr) {
      demos.push_back(DemoRecord{.name = std::string(name)});
      d = &demos.back();
      d->rotation = info->transformRotation;
      d->position = info->transformTranslation;
    }
    const std::uint32_t frames =
        stream != nullptr ? stream->frameLimit : static_cast<std::uint32_t>(std::max(info->length, 0));
    d->length = static_cast<float>(frames / kDemoFramesPerSecond);
    d->info = info;
    d->stream = std::move(stream);
    d->playerCharacterId.clear();
    for (const DemoControlCharacter& c : info->controlCharacters)
      if (c.characterId == "Player") d->playerCharacterId = c.key;
    if (const auto pending = pendingPlacements.find(name); pending != pendingPlacements.end()) {
      d->rotation = pending->second.first;
      d->position = pending->second.second;
      pendingPlacements.erase(pending);
    }
    PreloadModels(*d);
  } else if (d == nullptr) {
    LogWarn("demo: {} has no DemoData", name);
    return false;
  }
  d->started = true;
  d->finished = false;
  d->time = 0.0f;
  d->sceneryFrame = -1.0;
  d->loop = false;
  return true;
}

void DemoPlayer::SetLoop(std::string_view name, bool on) {
  if (DemoRecord* d = FindRecord(name)) d->loop = on;
}

void DemoPlayer::SetLensState(float focusDistance, float aperture, float shutter) {
  lensFocusDistance = focusDistance;
  lensAperture = aperture;
  lensShutter = shutter;
}

}  // namespace hv::game
