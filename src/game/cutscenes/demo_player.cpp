// Playing demos: Play, the per-tick Update with its stream wait, lead-in,
// tick and audio clocks, parent follow, loops and ends, the ordered event
// dispatch, skips and interrupts, and the queries over the running demos.
#include "game/cutscenes/demo_player.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/anim/help_bones.h"
#include "formats/anim/skeleton.h"
#include "formats/demo/demo_stream.h"
#include "formats/sim/sim_rig.h"
#include "game/audio_interface/game_audio.h"
#include "game/cutscenes/demo_effects.h"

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

constexpr double kEpsilon = 1e-4;
constexpr double kEndLingerSeconds = 1.0 / 15.0;
constexpr double kLeadInSeconds = 1.0 / 30.0;
constexpr double kWaitUnitSeconds = 1.0 / 30.0;
constexpr double kSaveWaitSeconds = 0.2;
constexpr double kSceneryStepFrames = 240.0;
// The audio clock: a jump beyond this many frames snaps; a smoothed error
// within the dead band is left alone; the correction per tick is at most
// this share of the tick's advance.
constexpr double kAudioSnapFrames = 6.0;
constexpr double kAudioDeadBand = 1.5;
constexpr double kAudioSmoothing = 0.05;
constexpr double kAudioCorrectionShare = 0.05;
constexpr float kSoundStopFade = 0.2f;

constexpr char kEndingDemo[] = "gc_p06_010_final";
constexpr std::uint32_t kEndingCaption = 0x7d33e7df;

// Functor kinds the player itself looks at.
constexpr std::uint64_t kPriorityEffectKind = 0x62b47a5b81ecull;
constexpr std::uint64_t kFadeInKind = 0xfa384e14ab0eull;
constexpr std::uint64_t kFadeOutKind = 0xdcb1edce2762ull;
constexpr std::uint64_t kSetFadeColorKind = 0x2210363b6ed3ull;
int EventPriority(const DemoEvent& node) {
  if (node.type != kEventExecCommand) return 0;
  if (node.functorCode == kPriorityEffectKind) return 400;
  return IsEffectKind(node.functorCode) ? 300 : 0;
}

double FramesToSeconds(double frames) { return frames / kDemoFrameRate; }

}  // namespace

std::int32_t EventStartFrame(const DemoEvent& node) { return node.sections.empty() ? 0 : node.sections[0].start; }

float FunctorFloat(const DemoEvent& node, std::uint32_t key, float fallback, float t) {
  const DemoEventParam* p = node.FindParam(key);
  if (p == nullptr || p->paramType != kParamFloat) return fallback;
  const float a = node.GetFloat(key, fallback, false);
  if (!p->interpolated) return a;
  const float b = node.GetFloat(key, fallback, true);
  return a + (b - a) * t;
}

glm::vec4 FunctorVector(const DemoEvent& node, std::uint32_t key, const glm::vec4& fallback, float t) {
  const DemoEventParam* p = node.FindParam(key);
  if (p == nullptr) return fallback;
  const glm::vec4 a = node.GetVector(key, fallback, false);
  if (!p->interpolated) return a;
  const glm::vec4 b = node.GetVector(key, fallback, true);
  if (p->paramType != kParamVec4b) return a + (b - a) * t;
  // A rotation: the shorter arc, linear (then normalised) when nearly equal.
  const glm::quat qa(a.w, a.x, a.y, a.z);
  glm::quat qb(b.w, b.x, b.y, b.z);
  float dot = glm::dot(qa, qb);
  if (dot < 0.0f) {
    qb = -qb;
    dot = -dot;
  }
  glm::quat q;
  if (dot > 0.9995f) {
    q = glm::normalize(glm::quat(qa.w + (qb.w - qa.w) * t, qa.x + (qb.x - qa.x) * t, qa.y + (qb.y - qa.y) * t,
                                 qa.z + (qb.z - qa.z) * t));
  } else {
    const float theta = std::acos(std::min(dot, 1.0f));
    const float s = std::sin(theta);
    const float wa = std::sin((1.0f - t) * theta) / s;
    const float wb = std::sin(t * theta) / s;
    q = glm::normalize(glm::quat(qa.w * wa + qb.w * wb, qa.x * wa + qb.x * wb, qa.y * wa + qb.y * wb,
                                 qa.z * wa + qb.z * wb));
  }
  return glm::vec4(q.x, q.y, q.z, q.w);
}

DemoPlayer::DemoPlayer(Game* game, Vfs* vfs, ModelCache* models)
    : simulationEnabled(anim::SimEnabled()), game_(game), vfs_(vfs), models_(models) {
  for (const char* name : kBuiltInNames) eventNames[HashName48(name)] = name;
}

DemoPlayer::~DemoPlayer() = default;

// ---- Playing ------------------------------------------------------------------

bool DemoPlayer::Play(std::string_view name, bool quiet) {
  for (const auto& d : demos) {
    if (d->name == name && !d->finished) {
      LogInfo("demo: {} is already playing, Play ignored", name);
      return true;
    }
  }
  const auto it = index.find(name);
  if (it == index.end()) {
    LogWarn("demo: {} has no DemoData", name);
    return false;
  }
  if (hooks.markReached) hooks.markReached("demo:" + std::string(name));
  auto demo = std::make_unique<RunningDemo>();
  RunningDemo& d = *demo;
  d.name = std::string(name);
  d.quiet = quiet;
  d.info = it->second;
  d.stream = LoadStream(*d.info);
  d.frameCount =
      d.stream != nullptr ? d.stream->frameLimit : static_cast<std::uint32_t>(std::max(d.info->length, 0));
  d.durationSeconds = FramesToSeconds(d.frameCount);
  d.placement = {d.info->transformRotation, d.info->transformTranslation};
  if (const auto pending = pendingPlacements.find(name); pending != pendingPlacements.end()) {
    d.placement = pending->second;
    pendingPlacements.erase(pending);
  }
  for (const DemoControlCharacter& c : d.info->controlCharacters)
    if (c.characterId == "Player") d.playerCharacterId = c.key;
  for (std::size_t i = 0; i < 3; ++i) d.cameraParams[1 + i] = cameraParamDefaults[i];
  if (hooks.floorRow) {
    if (const float* row = hooks.floorRow()) {
      d.cameraParams[4] = row[2];
      d.cameraParams[5] = row[0];
      d.cameraParams[6] = row[1];
    }
  }
  std::erase_if(demos, [name](const std::unique_ptr<RunningDemo>& r) { return r->name == name; });
  const glm::vec3& p = d.placement.position;
  const glm::quat& q = d.placement.rotation;
  LogInfo("demo: {} playing ({} frames, {:.2f} s) at ({:.3f} {:.3f} {:.3f}) rot ({:.3f} {:.3f} {:.3f} {:.3f}), game "
          "frame {}",
          d.name, d.frameCount, d.durationSeconds, p.x, p.y, p.z, q.x, q.y, q.z, q.w,
          hooks.gameFrame ? hooks.gameFrame() : 0);
  PreloadModels(d);
  PostMessage(d, "PlayInit");
  demos.push_back(std::move(demo));
  return true;
}

void DemoPlayer::SetTransform(std::string_view name, const glm::quat& rotation, const glm::vec3& position) {
  for (const auto& d : demos) {
    if (d->name == name && !d->finished) {
      d->placement = {rotation, position};
      return;
    }
  }
  pendingPlacements[std::string(name)] = {rotation, position};
}

void DemoPlayer::SetLoop(std::string_view name) {
  for (const auto& d : demos) {
    if (d->name != name) continue;
    d->looping = !d->looping;
    LogInfo("demo: {} loop {}", d->name, d->looping ? "on" : "off");
  }
}

void DemoPlayer::Interrupt() {
  GameAudio* audio = hooks.audio ? hooks.audio() : nullptr;
  for (const auto& d : demos) {
    if (d->finished) continue;
    LogInfo("demo: {} interrupted", d->name);
    PostMessage(*d, "Interrupt");
    ReleasePlayer(*d, "interrupt");
    if (d->streamSoundId != 0 && audio != nullptr) audio->StopPlaying(d->streamSoundId, kSoundStopFade);
    for (DemoEffect& e : d->effects) StopEffectSound(e, kSoundStopFade);
    d->finished = true;
  }
  demos.clear();
  GatherLightsAndEffects();
  KeepLastCamera();
}

void DemoPlayer::Skip(std::string_view name) {
  for (const auto& d : demos) {
    if (d->finished || d->skipping || (!name.empty() && d->name != name)) continue;
    LogInfo("demo: skip {} at frame {:.1f}", d->name, d->frame);
    d->skipping = true;
    PostMessage(*d, "Skip");
  }
}

bool DemoPlayer::SkipToEnd(std::string_view name, float fadeSeconds) {
  RunningDemo* demo = nullptr;
  for (const auto& d : demos) {
    if (d->name == name && !d->finished && !d->skipping) {
      demo = d.get();
      break;
    }
  }
  if (demo == nullptr) return false;
  std::uint64_t lastFade = 0;
  bool colourSet = false;
  int colour[4] = {0, 0, 0, 0};
  if (demo->stream != nullptr) {
    static const std::uint32_t kColorKey = HashName32("color");
    const std::vector<const DemoEvent*>& events = demo->stream->orderedEvents;
    for (std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(demo->nextEvent, events.size()));
         i < events.size(); ++i) {
      const DemoEvent& node = *events[i];
      if (node.type != kEventExecCommand) continue;
      if (node.functorCode == kFadeInKind || node.functorCode == kFadeOutKind) lastFade = node.functorCode;
      if (node.functorCode != kSetFadeColorKind) continue;
      const glm::vec4 c = FunctorVector(node, kColorKey, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
      for (int k = 0; k < 4; ++k)
        colour[k] = std::isnan(c[k]) ? 0 : static_cast<int>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
      colourSet = true;
    }
  }
  if (colourSet && hooks.setFadeColor) hooks.setFadeColor(colour[0], colour[1], colour[2], colour[3]);
  if (lastFade == kFadeInKind && hooks.fadeIn) hooks.fadeIn(fadeSeconds);
  if (lastFade == kFadeOutKind && hooks.fadeOut) hooks.fadeOut(fadeSeconds);
  if (demo->name == kEndingDemo && hooks.currentCaption && hooks.setCaptionTime &&
      hooks.currentCaption() == kEndingCaption)
    hooks.setCaptionTime(static_cast<float>(FramesToSeconds(demo->frameCount)));
  const char* fade = lastFade == kFadeOutKind ? "out" : lastFade == kFadeInKind ? "in" : "kept";
  LogInfo("demo: {} skipped to its end at frame {:.1f} of {} (fade {}{})", demo->name, demo->frame, demo->frameCount,
          fade, colourSet ? ", colour of its end" : "");
  Skip(demo->name);
  return true;
}

bool DemoPlayer::HoldAsScenery(std::string_view name, double frame) {
  if (!Play(name)) return false;
  for (const auto& d : demos) {
    if (d->name == name && !d->finished) {
      // A demo shows no frame past its end: a later hold holds its last one.
      d->holdFrame = std::clamp(frame, 0.0, static_cast<double>(d->frameCount));
      LogInfo("demo: {} held as scenery at frame {:.0f}", d->name, d->holdFrame);
      break;
    }
  }
  return true;
}

void DemoPlayer::Update(float dt) {
  // By index, reading the size again: demos appended during the pass (by a
  // Play from a message answer) run in the same pass. Each record is owned
  // through a unique pointer, so `demo` stays valid across appends.
  for (std::size_t i = 0; i < demos.size(); ++i) {
    RunningDemo& demo = *demos[i];
    if (demo.finished) continue;
    if (demo.skipping) {
      Finish(demo, true);
      continue;
    }
    const double d = static_cast<double>(rate) * dt;
    if (demo.cameraLinger > 0.0) {
      demo.cameraLinger -= d;
      if (demo.cameraLinger <= kEpsilon) {
        demo.cameraLinger = 0.0;
        demo.cameraActive = false;
      }
    }
    if (demo.reachedEnd) {
      demo.endLinger += d;
      if (demo.endLinger + kEpsilon >= kEndLingerSeconds) Finish(demo, false);
      continue;
    }
    if (!demo.started) {
      demo.startWait += d;
      if (demo.startWaitFrames * kWaitUnitSeconds > demo.startWait + kEpsilon) continue;
      if (!demo.saveWaitChecked) {
        demo.saveWaitChecked = true;
        const double clock = hooks.gameClock ? hooks.gameClock() : 0.0;
        const double saved = hooks.lastSaveTime ? hooks.lastSaveTime() : -1e9;
        if (clock - saved < kSaveWaitSeconds) {
          demo.startWaitFrames += 1.0;
          LogInfo("demo: {} stream wait +1 frame, save in progress", demo.name);
          continue;
        }
      }
      StartPlayback(demo);
    } else if (demo.holdFrame >= 0.0) {
      if (demo.holdFrame <= demo.frame + 1e-6) continue;
      demo.frame = std::min(demo.frame + kSceneryStepFrames, demo.holdFrame);
    } else if (demo.leadIn + kEpsilon < kLeadInSeconds) {
      demo.leadIn += d;
      if (demo.leadIn + kEpsilon < kLeadInSeconds) continue;
      demo.frame += demo.leadIn * kDemoFrameRate;
    } else {
      demo.frame += d * kDemoFrameRate;
      if (demo.audioClock) FollowAudio(demo, d);
    }
    // Parent follow.
    if (!demo.parentName.empty()) {
      const RunningDemo* parent = FirstDemo(demo.parentName);
      if (parent != nullptr && !parent->finished && parent->frame > demo.parentFrameOffset)
        demo.frame = parent->frame - demo.parentFrameOffset;
    }
    if (demo.frame >= demo.frameCount && demo.frameCount != 0 && demo.looping) {
      ProcessEvents(demo);
      Loop(demo);
    }
    demo.frame = std::min(demo.frame, static_cast<double>(demo.frameCount));
    demo.seconds = FramesToSeconds(demo.frame);
    ProcessEvents(demo);
    std::erase_if(demo.skippableFunctors,
                  [&demo](const DemoEvent* node) { return static_cast<double>(node->length) <= demo.frame; });
    // A caption the demo showed keeps the demo's time, which may jump to
    // follow the audio; the ending's caption runs from the demo's start.
    if (hooks.currentCaption && hooks.setCaptionTime) {
      const std::uint32_t shown = hooks.currentCaption();
      if (demo.name == kEndingDemo && shown == kEndingCaption) {
        hooks.setCaptionTime(static_cast<float>(demo.seconds));
      } else if (demo.captionId != 0 && shown == demo.captionId) {
        hooks.setCaptionTime(static_cast<float>(std::max(0.0, demo.seconds - demo.captionStart)));
      }
    }
    UpdateRangedFunctors(demo);
    UpdatePoses(demo);
    UpdateCamera(demo);
    UpdatePlayerFollow(demo);
    demo.previousFrame = demo.frame;
    // Scenery stays until it is interrupted or skipped, even at the end.
    demo.reachedEnd = demo.holdFrame < 0.0 && demo.frame >= demo.frameCount;
  }
  std::erase_if(demos, [](const std::unique_ptr<RunningDemo>& d) { return d->finished; });
  std::vector<QueuedDemoPlay> queued = std::move(queuedPlays);
  queuedPlays.clear();
  for (const QueuedDemoPlay& q : queued) {
    if (!Play(q.name)) continue;
    RunningDemo& last = *demos.back();
    if (last.name == q.name && !last.started) {
      last.parentName = q.parentName;
      last.parentFrameOffset = q.parentFrameOffset;
    }
  }
  GatherLightsAndEffects();
  KeepLastCamera();
  PushCameraHistory(dt);
}

void DemoPlayer::FollowAudio(RunningDemo& demo, double d) {
  GameAudio* audio = hooks.audio ? hooks.audio() : nullptr;
  if (rate != 1.0f || audio == nullptr) return;
  const std::optional<std::uint64_t> played = audio->OutputFramesPlayed();
  if (!played) return;
  const std::uint64_t n = *played;
  double e = demo.audioError;
  double f = demo.frame;
  if (n != demo.audioLastFrames) {
    if (n < demo.audioLastFrames) {
      // The output restarted its count (a reopened device): start the audio
      // clock again from here and keep this tick's own advance.
      demo.audioBaseFrames = n;
      demo.audioLastFrames = n;
      demo.audioStartFrame = demo.frame;
      return;
    }
    demo.audioLastFrames = n;
    const double heard = static_cast<double>(static_cast<std::int64_t>(n - demo.audioBaseFrames));
    const double a = heard / kAudioFrameRate * kDemoFrameRate + demo.audioStartFrame;
    if (std::abs(a - demo.frame) > kAudioSnapFrames) {
      demo.frame = std::max(a, demo.previousFrame);
      demo.audioError = 0.0;
      e = 0.0;
      f = demo.frame;
    } else {
      e = (a - demo.frame - demo.audioError) * kAudioSmoothing + demo.audioError;
      demo.audioError = e;
      f = demo.frame;
    }
  }
  const double excess = e - std::clamp(e, -kAudioDeadBand, kAudioDeadBand);
  const double step = d * kAudioCorrectionShare * kDemoFrameRate;
  const double correction = std::clamp(excess, -step, step);
  demo.frame = f + correction;
  demo.audioError = e - correction;
}

void DemoPlayer::MoveSound(std::string_view name) {
  GameAudio* audio = hooks.audio ? hooks.audio() : nullptr;
  if (audio == nullptr) return;
  for (const auto& d : demos) {
    if (d->name != name || !d->started || d->finished || d->streamSoundId == 0) continue;
    audio->SeekPlaying(d->streamSoundId, static_cast<float>(FramesToSeconds(d->frame)));
    if (const std::optional<std::uint64_t> played = audio->OutputFramesPlayed()) {
      d->audioClock = true;
      d->audioStartFrame = d->frame;
      d->audioLastFrames = d->audioBaseFrames = *played;
      d->audioError = 0.0;
    }
    LogInfo("demo: {} sound moved to frame {:.1f}", d->name, d->frame);
  }
}

void DemoPlayer::KeepPlayerMeshes(std::string_view name, bool keep) {
  for (const auto& d : demos) {
    if (d->name != name || d->finished) continue;
    d->keepPlayerMeshes = keep;
    if (!keep) continue;
    LoadPlayerParts();
    d->bodyVisible = true;
  }
}

void DemoPlayer::SetCameraParamDefaults(float first, float aperture, float shutterSpeed) {
  cameraParamDefaults = {first, aperture, shutterSpeed};
}

// ---- Steps of a demo ----------------------------------------------------------

void DemoPlayer::PostMessage(RunningDemo& demo, std::string_view message) {
  LogInfo("demo: {} message {} at frame {:.1f}{}", demo.name, message, demo.frame,
          demo.quiet ? " (quiet: not posted)" : "");
  if (!demo.quiet && hooks.postMessage) hooks.postMessage(demo.name, message);
}

void DemoPlayer::StartPlayback(RunningDemo& demo) {
  demo.started = true;
  demo.seconds = 0.0;
  demo.frame = 0.0;
  demo.previousFrame = -1.0;
  PostMessage(demo, "Play");
  PostMessage(demo, "Start");
  GameAudio* audio = hooks.audio ? hooks.audio() : nullptr;
  if (demo.stream != nullptr && !demo.stream->audio.empty() && audio != nullptr && demo.holdFrame < 0.0) {
    demo.streamSoundId = audio->PlayWav(demo.stream->audio, nullptr);
    double offset = 0.0;
    bool seeked = false;
    const RunningDemo* parent = demo.parentName.empty() ? nullptr : FirstDemo(demo.parentName);
    if (parent != nullptr && !parent->finished) {
      offset = std::max(0.0, parent->frame - demo.parentFrameOffset);
      if (offset > 0.0 && demo.streamSoundId != 0) {
        audio->SeekPlaying(demo.streamSoundId, static_cast<float>(FramesToSeconds(offset)));
        seeked = true;
      }
    }
    const std::optional<std::uint64_t> played = audio->OutputFramesPlayed();
    if (played && demo.streamSoundId != 0) {
      demo.audioClock = true;
      demo.audioError = 0.0;
      demo.audioLastFrames = *played;
      const double lead = std::trunc(FramesToSeconds(offset) * kAudioFrameRate);
      const double base = static_cast<double>(*played) - lead;
      demo.audioBaseFrames = base > 0.0 ? static_cast<std::uint64_t>(base) : 0;
    }
    LogInfo("demo: {} sound stream playing id {}{}{}", demo.name, demo.streamSoundId,
            demo.audioClock ? ", clock follows the audio output" : "",
            seeked ? fmt::format(", from {:.3f} s (parent {} frame {:.1f})", FramesToSeconds(offset), demo.parentName,
                                 demo.parentFrameOffset + offset)
                   : std::string());
  }
  if (demo.name == kEndingDemo && demo.holdFrame < 0.0 && hooks.showCaption) hooks.showCaption(kEndingCaption);
}

void DemoPlayer::Finish(RunningDemo& demo, bool skipped) {
  if (demo.finished) return;
  GameAudio* audio = hooks.audio ? hooks.audio() : nullptr;
  if (skipped) {
    const std::vector<const DemoEvent*> skippable = std::move(demo.skippableFunctors);
    demo.skippableFunctors.clear();
    for (const DemoEvent* node : skippable) {
      LogInfo("demo: {} skip event functor {:#x} (until frame {})", demo.name, node->functorCode, node->length);
      RunFunctor(demo, *node, 1.0f, true);
    }
    ReleasePlayer(demo, "skip");
    HandBackCamera(demo);
    PostMessage(demo, "Finish");
    PostMessage(demo, "PlayEnd");
    if (demo.streamSoundId != 0 && audio != nullptr) audio->StopPlaying(demo.streamSoundId, kSoundStopFade);
  } else {
    ProcessEvents(demo);
    if (!demo.finishMotionPosted) {
      demo.finishMotionPosted = true;
      PostMessage(demo, "FinishMotion");
    }
    ReleasePlayer(demo, "end");
    HandBackCamera(demo);
    PostMessage(demo, "Finish");
    PostMessage(demo, "PlayEnd");
  }
  for (DemoEffect& e : demo.effects) StopEffectSound(e, skipped ? kSoundStopFade : -1.0f);
  LogInfo("demo: {} finished at frame {:.1f}{}, game frame {}", demo.name, demo.frame, skipped ? " (skipped)" : "",
          hooks.gameFrame ? hooks.gameFrame() : 0);
  demo.finished = true;
  finishedNames.insert(demo.name);
}

void DemoPlayer::Loop(RunningDemo& demo) {
  demo.frame = std::max(0.0, demo.frame - demo.frameCount);
  demo.seconds = FramesToSeconds(demo.frame);
  demo.previousFrame = -1.0;
  demo.nextEvent = 0;
  demo.rangedFunctors.clear();
  demo.rangedStartValues.clear();
  demo.skippableFunctors.clear();
  demo.audioClock = false;
  // A camera blend-in still running ends here: its start frame belongs to the
  // last pass, and measured from the wrapped frame it would pull the camera
  // back to the pose it blended from.
  demo.blendActive = false;
  for (DemoEffect& e : demo.effects) StopEffectSound(e, -1.0f);
  demo.effects.clear();
  // The lights start again too: the pass's light commands create them anew,
  // and a light kept from the last pass would show before its creation with
  // the colour and place it ended with.
  demo.lights.clear();
  // So does the caption: it belongs to the last pass, and following the
  // wrapped clock would restart it and hold its first line until the
  // subtitle shows it again.
  demo.captionId = 0;
  demo.captionStart = 0.0;
  LogInfo("demo: {} loops", demo.name);
}

void DemoPlayer::ProcessEvents(RunningDemo& demo) {
  if (demo.stream == nullptr) return;
  const std::vector<const DemoEvent*>& events = demo.stream->orderedEvents;
  std::vector<const DemoEvent*> due;
  while (demo.nextEvent < events.size() &&
         EventStartFrame(*events[static_cast<std::size_t>(demo.nextEvent)]) <= demo.frame + 1e-6) {
    due.push_back(events[static_cast<std::size_t>(demo.nextEvent)]);
    ++demo.nextEvent;
  }
  if (due.empty()) return;
  std::stable_sort(due.begin(), due.end(), [](const DemoEvent* a, const DemoEvent* b) {
    const std::int32_t fa = EventStartFrame(*a);
    const std::int32_t fb = EventStartFrame(*b);
    if (fa != fb) return fa < fb;
    return EventPriority(*a) > EventPriority(*b);
  });
  for (const DemoEvent* node : due) {
    const std::int32_t start = EventStartFrame(*node);
    // Ranged functors that ended by this event's frame run to their end first.
    for (std::size_t k = 0; k < demo.rangedFunctors.size();) {
      if (demo.rangedFunctors[k].endFrame > start) {
        ++k;
        continue;
      }
      const RangedFunctor ended = demo.rangedFunctors[k];
      demo.rangedFunctors.erase(demo.rangedFunctors.begin() + static_cast<std::ptrdiff_t>(k));
      RunFunctor(demo, *ended.node, 1.0f, false);
    }
    RunEvent(demo, *node);
  }
}

void DemoPlayer::UpdateRangedFunctors(RunningDemo& demo) {
  // By index: a functor may add ranged entries while it runs.
  for (std::size_t k = 0; k < demo.rangedFunctors.size(); ++k) {
    const RangedFunctor r = demo.rangedFunctors[k];
    // A file's section may start far below 0: the length in 64 bits.
    const std::int64_t length = std::int64_t{r.endFrame} - r.startFrame;
    const double span = length < 2 ? 1.0 : static_cast<double>(length);
    const double t = std::clamp((demo.frame - r.startFrame) / span, 0.0, 1.0);
    RunFunctor(demo, *r.node, static_cast<float>(t), false);
  }
  std::erase_if(demo.rangedFunctors, [&demo](const RangedFunctor& r) { return r.endFrame <= demo.frame; });
}

void DemoPlayer::GatherLightsAndEffects() {
  currentLights.clear();
  currentEffects.clear();
  for (const auto& d : demos) {
    for (const DemoLight& light : d->lights)
      if (light.endFrame < 0 || light.endFrame > d->frame) currentLights.push_back(light);
    currentEffects.insert(currentEffects.end(), d->effects.begin(), d->effects.end());
  }
}

// ---- Queries ------------------------------------------------------------------

RunningDemo* DemoPlayer::FirstDemo(std::string_view name) const {
  for (const auto& d : demos)
    if (d->name == name) return d.get();
  return nullptr;
}

RunningDemo* DemoPlayer::FindRecord(std::string_view name) { return FirstDemo(name); }

bool DemoPlayer::Knows(std::string_view name) const { return index.find(name) != index.end(); }

bool DemoPlayer::IsPlaying(std::string_view name) const {
  for (const auto& d : demos)
    if (d->name == name && !d->finished) return true;
  return false;
}

bool DemoPlayer::AnyPlaying() const {
  for (const auto& d : demos)
    if (d->started && !d->finished && d->frame <= d->frameCount) return true;
  return false;
}

double DemoPlayer::DemoDuration(std::string_view name) const {
  const RunningDemo* d = FirstDemo(name);
  return d != nullptr ? d->seconds : 0.0;
}

double DemoPlayer::CurrentFrame(std::string_view name) const {
  for (const auto& d : demos)
    if (d->name == name && !d->finished) return d->frame;
  return -1.0;
}

const RunningDemo* DemoPlayer::DemoHoldingPlayer() const {
  for (const auto& d : demos)
    if (!d->finished && d->holdsPlayer) return d.get();
  return nullptr;
}

const RunningDemo* DemoPlayer::HeldSceneryDemo() const {
  for (const auto& d : demos)
    if (d->started && !d->finished && d->holdFrame >= 0.0 && d->holdFrame <= d->frame + 1e-6) return d.get();
  return nullptr;
}

bool DemoPlayer::IsHeldAsScenery(std::string_view name) const {
  for (const auto& d : demos)
    if (d->name == name && !d->finished && d->holdFrame >= 0.0) return true;
  return false;
}

const DemoCameraParams* DemoPlayer::HeldSceneryCameraParams() const {
  for (const auto& d : demos)
    if (d->started && !d->finished && d->holdFrame >= 0.0) return &d->cameraParams;
  return nullptr;
}

}  // namespace hv::game
