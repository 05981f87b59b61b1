// The demo event dispatcher and the event functors: camera parameters,
// fades, blur, grain, banding, the handy light, sounds, messages, subtitles,
// the taking and release of the player, nested demos, UI commands and the
// values recorded for the renderer. Effects, lights and actors reach their
// own steps of the player from here.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/demo/demo_stream.h"
#include "game/cutscenes/demo_effects.h"
#include "game/cutscenes/demo_light_commands.h"
#include "game/cutscenes/demo_player.h"

namespace hv::game {

namespace {

constexpr std::uint64_t kMask48 = 0xffffffffffffull;
// Both flags are bits of the value NodeFlags returns, the upper half of the node's descriptor.
constexpr std::uint16_t kFlagSkippable = 2;
constexpr std::uint16_t kFlagRelative = 8;

// Functor kinds.
constexpr std::uint64_t kFadeIn = 0xfa384e14ab0eull;
constexpr std::uint64_t kFadeOut = 0xdcb1edce2762ull;
constexpr std::uint64_t kSetFadeColor = 0x2210363b6ed3ull;
constexpr std::uint64_t kFullScreenBlur = 0x5200186357d4ull;
constexpr std::uint64_t kBlurValue1 = 0xc47b4c2312d7ull;
constexpr std::uint64_t kBlurValue2 = 0x80f81ac653dcull;
constexpr std::uint64_t kGrainAmount = 0x92ee88a8cdddull;
constexpr std::uint64_t kBandingOn = 0x7985ab60c5d8ull;
constexpr std::uint64_t kBandingOff = 0x31ced6821bffull;
constexpr std::uint64_t kColorScale = 0x1b110a64f883ull;
constexpr std::uint64_t kHandyLightOn = 0x36a45bc5da0bull;
constexpr std::uint64_t kHandyLightOff = 0x7a30ce028ad6ull;
constexpr std::uint64_t kHandyLightLumen = 0x94e41e1ee297ull;
constexpr std::uint64_t kSoundKinds[] = {0x1ca12dc9f6c4ull, 0x436c48773668ull, 0xd0044b945dc2ull};
constexpr std::uint64_t kSoundByEventName = 0x222ada450a7dull;
constexpr std::uint64_t kTakePlayer = 0x9fe662692727ull;
constexpr std::uint64_t kReleasePlayer = 0x7cbf30bccfc2ull;
constexpr std::uint64_t kPlayerMesh = 0xbfa41f9e6521ull;
constexpr std::uint64_t kSubtitle = 0x4d4d2a467cb6ull;
constexpr std::uint64_t kNestedDemo = 0xd4ba82456d41ull;
constexpr std::uint64_t kPhysicsOff = 0x116e2d91cdaeull;
constexpr std::uint64_t kUiText = 0xecec4d259e21ull;
// The effect kinds and the effect id key are defined in demo_effects.cpp as well. RunFunctor
// routes by these copies and RunEffectFunctor acts on its own, so a change must be made in both
// places.
constexpr std::uint64_t kEffectKill = 0x62b47a5b81ecull;
constexpr std::uint64_t kEffectMove = 0x0f4338f4bc1bull;

// Parameter keys.
constexpr std::uint32_t kBlurValue1Key = 0x6e577f36;
constexpr std::uint32_t kBlurValue2Key = 0x7eb7d23a;
constexpr std::uint32_t kGrainKey = 0x88a8cddd;
constexpr std::uint32_t kSoundIdKey = 0xe715467f;
constexpr std::uint32_t kPlayerMeshKey = 0x5366b1f9;
constexpr std::uint32_t kPlayerMeshVisibleKey = 0x517dbd2a;
constexpr std::uint32_t kSubtitleKey = 0xb03cd7c0;
constexpr std::uint32_t kNestedDemoKey = 0xab55d7a3;
// The same key value serves two kinds of functor: the physics functor reads an actor from it and
// the UI functors a graph. The kind decides what the number means.
constexpr std::uint32_t kActorKey = 0x0c8d2f3d;
constexpr std::uint32_t kUiGraphKey = 0x0c8d2f3d;
constexpr std::uint32_t kUiFileKey = 0xebd4ebe2;
constexpr std::uint32_t kUiTextKey = 0xe5b44417;
constexpr std::uint32_t kEffectIdKey = 0xef98a387;

// A sound id that names no sound: the FNV-1a basis of an empty name.
constexpr std::uint32_t kEmptySoundId = 0x811c9dc5;

// The names hashed at run time, once per process.
struct RuntimeKinds {
  std::uint64_t uiCreate = HashName48("DemoUiFunctor_Create");
  std::uint64_t uiStart = HashName48("DemoUiFunctor_Start");
  std::uint64_t effectConnect = HashName48("EffectConnectToNullFunctor");
  std::uint64_t lightConstraint = HashName48("DemoConstraintFunctor_ConstrainObject");
};
// These kinds are known only at run time, so they cannot be case labels and are compared one by
// one wherever they are needed.
const RuntimeKinds& Kinds() {
  static const RuntimeKinds kinds;
  return kinds;
}

// Parameter keys known by name, hashed once.
struct NamedKeys {
  std::uint32_t fadeTime = HashName32("fadeTime");
  std::uint32_t color = HashName32("color");
  std::uint32_t enable = HashName32("enable");
  std::uint32_t colorScale = HashName32("colorScale");
  std::uint32_t startSlope = HashName32("startSlope");
  std::uint32_t endSlope = HashName32("endSlope");
  std::uint32_t eventName = HashName32("eventName");
  std::uint32_t message = HashName32("message");
};
const NamedKeys& Keys() {
  static const NamedKeys keys;
  return keys;
}

// One camera-parameter functor: its parameters and slots (one, or six for
// the added exposure compensations) and its flag bit.
struct CameraParamFunctor {
  std::uint64_t kind = 0;
  // This bit is added to cameraParams.flags when one of the functor's parameters is written.
  std::uint32_t bit = 0;
  // The key at position i writes slot firstSlot + i.
  std::size_t firstSlot = 0;
  std::vector<std::uint32_t> keys;
};
const std::vector<CameraParamFunctor>& CameraParamFunctors() {
  static const std::vector<CameraParamFunctor> table = [] {
    const auto k = [](std::string_view name) { return HashName32(name); };
    // The entries cover slots 1 to 19 without overlap: the six-key entry takes 13 to 18, just
    // below the focal length at 19. A new entry needs free slots and a bit of its own.
    return std::vector<CameraParamFunctor>{
        {0x7d2cda51f34aull, 0x1, 1, {0x90c1d608}},
        {0x132a74bfdab0ull, 0x2, 2, {k("aperture")}},
        {0xda7cc51b6e8cull, 0x4, 19, {k("focalLength")}},
        {0x56faacf8f8a1ull, 0x8, 3, {k("shutterSpeed")}},
        {0xf3f47f2c0016ull, 0x10, 4, {k("exposureCompensation")}},
        {0x27d0da57a8b3ull, 0x20, 5, {k("minExposure")}},
        {0x26b0ab0bab22ull, 0x40, 6, {k("maxExposure")}},
        {0x0f01431d2840ull, 0x80, 7, {k("bloomSize")}},
        {0xd0e6da362cc8ull, 0x100, 11, {0xa68f1769}},
        {0xfd5cf0af8b5cull, 0x200, 12, {0xa919f25a}},
        {0x8b724706cdabull, 0x400, 10, {k("keyValue")}},
        {0x01b49013bffaull, 0x800, 8, {k("bloomWeight")}},
        {0x289062f11223ull, 0x1000, 9, {k("bloomBrightnessExtraction")}},
        {0x9b8d9550e838ull, 0x2000, 13,
         {k("addExpComp0"), k("addExpComp1"), k("addExpComp2"), 0x0a82d753, 0x2d2ae594, 0x7012bef6}},
    };
  }();
  return table;
}

bool Contains(const std::uint64_t* first, const std::uint64_t* last, std::uint64_t kind) {
  return std::find(first, last, kind) != last;
}

// The flags lie in bits 16 to 31 of the descriptor: 0x00020005 gives 2, which marks the node as
// skippable.
std::uint16_t NodeFlags(const DemoEvent& node) { return static_cast<std::uint16_t>(node.descriptor >> 16); }

// The held column: kinds that stay silent while their demo is held as scenery.
bool SilentWhileHeld(std::uint64_t kind) {
  // Kinds not named here still run in a held demo, among them the camera parameters, grain, colour
  // scale, lights and effects.
  const RuntimeKinds& k = Kinds();
  switch (kind) {
    case kFadeIn:
    case kFadeOut:
    case kSetFadeColor:
    case kFullScreenBlur:
    case kHandyLightOn:
    case kHandyLightOff:
    case kHandyLightLumen:
    case kSoundByEventName:
    case kMessageFunctor:
    case kTakePlayer:
    case kReleasePlayer:
    case kPlayerMesh:
    case kSubtitle:
    case kUiText: return true;
    default: break;
  }
  return Contains(std::begin(kSoundKinds), std::end(kSoundKinds), kind) || kind == k.uiCreate ||
         kind == k.uiStart;
}

// A colour component as a fade channel; NaN counts as 0.
int FadeChannel(float v) {
  // NaN has to be caught here, because it fails both range comparisons and its conversion to int
  // is undefined.
  if (std::isnan(v) || v < 0.0f) return 0;
  if (v > 1.0f) return 255;
  // Adding a half before the cut rounds to the nearest step: 0.5 becomes 127.5, then 128.
  return static_cast<int>(v * 255.0f + 0.5f);
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

}  // namespace

void WriteCameraParam(const CameraParamWrite& c, std::uint32_t key, std::size_t slot, std::uint32_t bit) {
  float& value = c.demo.cameraParams[slot];
  // The value is copied because the reference above is written through below, while the old value
  // is still needed as default and as starting point.
  const float current = value;
  const DemoEventParam* p = c.node.FindParam(key);
  if (p != nullptr && (NodeFlags(c.node) & kFlagRelative) != 0 && p->interpolated) {
    // The starting value is stored per node and parameter, so two functors driving the same slot
    // keep separate ones. The node's address is part of the key, so the node must stay where it is
    // while the entry is in use.
    const auto [it, created] = c.demo.rangedStartValues.try_emplace({&c.node, key}, current);
    // A first call overwrites the stored start, so a functor that is run again begins from the
    // value of that moment and not from its earlier run.
    if (c.start) it->second = current;
    const float from = it->second;
    const float target = c.node.GetFloat(key, current, true);
    // The blend runs from the stored start, not from the last written value, so the number of
    // calls does not matter. From 2 to a target of 6, t = 0.25 gives 3 and t = 1 gives 6.
    value = from + (target - from) * c.t;
  } else {
    value = FunctorFloat(c.node, key, current, c.t);
  }
  // The bit is set even when the node lacks the parameter, in which case the current value serves
  // as the default.
  c.demo.cameraParams.flags |= bit;
}

// ---- Events ---------------------------------------------------------------------

void DemoPlayer::RunEvent(RunningDemo& demo, const DemoEvent& node) {
  switch (node.type) {
    case kEventExecCommand: {
      if ((NodeFlags(node) & kFlagSkippable) != 0) {
        // A skippable functor is only noted here and not run. The list keeps a pointer to the
        // node, so the node must outlive the entry.
        demo.skippableFunctors.push_back(&node);
        return;
      }
      // A functor runs over its range when its first section ends after it starts.
      if (node.sections.empty() || node.sections[0].end <= node.sections[0].start) {
        // A functor without a lasting range runs a single time, with t = 1, so interpolated
        // parameters land directly on their end value.
        RunFunctor(demo, node, 1.0f, true);
        return;
      }
      const std::int32_t s = node.sections[0].start;
      const std::int32_t e = node.sections[0].end;
      // A ranged functor gets its first call at once, with t = 0 and start set. It is then queued
      // with its range for the calls that follow.
      RunFunctor(demo, node, 0.0f, true);
      demo.rangedFunctors.push_back({&node, s, e});
      return;
    }
    case kEventCreateCamera: demo.cameraEnabled = true; return;
    case kEventDeleteCamera: DeleteCamera(demo); return;
    case kEventCreateModel:
    case kEventDeleteModel:
    case kEventVisibleModel:
    case kEventVisibleMesh: RunActorEvent(demo, node); return;
    case kEventCreateLocator: {
      // The first string is the hash of the locator's name. A node without strings gives id 0.
      const std::uint64_t id = node.strings.empty() ? 0 : node.strings[0] & kMask48;
      std::string name;
      // The name table is asked first and the demo's locator tracks after it. If neither knows the
      // hash, no locator is added.
      if (const auto it = demoNames.find(id); it != demoNames.end()) name = it->second;
      if (name.empty() && demo.stream != nullptr) {
        for (const DemoTrack& track : demo.stream->file.tracks)
          if (track.kind == kTrackLocatorMove && HashName48(track.name) == id) name = track.name;
      }
      if (!name.empty()) demo.locatorNames.insert(std::move(name));
      return;
    }
    case kEventDeleteLocator: {
      const std::uint64_t id = node.strings.empty() ? 0 : node.strings[0] & kMask48;
      // Deletion compares hashes, so it needs no name lookup and does nothing when the locator is
      // not there.
      std::erase_if(demo.locatorNames, [id](const std::string& name) { return HashName48(name) == id; });
      return;
    }
    default: return;  // "DemoStart", "DemoEnd", "ClipEnd" and names of no meaning here
  }
}

// ---- Functors -------------------------------------------------------------------

void DemoPlayer::RunFunctor(RunningDemo& demo, const DemoEvent& node, float t, bool start) {
  const std::uint64_t kind = node.functorCode;
  // A hold frame of 0 or more marks a demo held as scenery. The test stands ahead of the dispatch
  // below, so a silent kind is neither run nor recorded.
  if (demo.holdFrame >= 0.0 && SilentWhileHeld(kind)) return;

  for (const CameraParamFunctor& f : CameraParamFunctors()) {
    if (f.kind != kind) continue;
    const CameraParamWrite context{demo, node, t, start};
    // The keys of one functor fill consecutive slots and share one flag bit, so the flag cannot
    // tell which of the six compensations was written.
    for (std::size_t i = 0; i < f.keys.size(); ++i) WriteCameraParam(context, f.keys[i], f.firstSlot + i, f.bit);
    return;
  }
  // Both helpers return true when the kind belongs to them, even if this call changed nothing.
  // That ends the dispatch and keeps the kind out of RecordFunctor.
  if (RunScreenFunctor(demo, node, t, start)) return;
  if (RunPlayerFunctor(demo, node, start)) return;

  const RuntimeKinds& k = Kinds();
  const std::int32_t frame = EventStartFrame(node);
  if (kind == kNestedDemo) {
    if (start) PlayNestedDemo(demo, node);
    return;
  }
  if (kind == kPhysicsOff) {
    if (start) {
      // A node without sections is logged with end -1.
      const std::int32_t end = node.sections.empty() ? -1 : node.sections[0].end;
      LogInfo("demo: {} physics of {:#x} off from frame {} to {}", demo.name, node.GetU64(kActorKey, 0) & kMask48,
              frame, end);
    }
    return;
  }
  if (kind == k.uiCreate || kind == kUiText || kind == k.uiStart) {
    if (start) QueueUiCommand(demo, node);
    return;
  }
  if (kind == kEffectKill || kind == kEffectMove || kind == k.effectConnect || IsEffectKind(kind)) {
    // Create, kill and move act at their start; an attachment follows every call.
    if (start || kind == k.effectConnect) RunEffectFunctor(demo, node, t, start);
    return;
  }
  if (kind == k.lightConstraint) {
    // Light constraints and light commands run on each call, not just the first, which lets a
    // ranged command blend its values.
    RunLightConstraint(demo, node, t);
    return;
  }
  if (IsDemoLightCommand(kind)) {
    RunLightCommand(demo, node, t);
    return;
  }
  // A kind that nothing above has claimed ends here and is recorded by its code.
  RecordFunctor(demo, node, t, start);
}

bool DemoPlayer::RunScreenFunctor(RunningDemo& demo, const DemoEvent& node, float t, bool start) {
  const std::uint64_t kind = node.functorCode;
  const std::int32_t frame = EventStartFrame(node);
  // The targets are pointers into the screen settings and may be null, so each case tests its own
  // before using it.
  const DemoScreenTargets& screen = hooks.screen;
  switch (kind) {
    case kFadeIn:
    case kFadeOut: {
      // A fade is handed over once with its whole duration. Later calls of a ranged node must not
      // start it again.
      if (!start) return true;
      const float seconds = node.GetFloat(Keys().fadeTime, 1.0f);
      const bool in = kind == kFadeIn;
      LogInfo("demo: {} fade {} {:.2f} s at frame {}", demo.name, in ? "in" : "out", seconds, frame);
      if (in && hooks.fadeIn) hooks.fadeIn(seconds);
      if (!in && hooks.fadeOut) hooks.fadeOut(seconds);
      return true;
    }
    case kSetFadeColor: {
      // There is no start test here, so the colour can change over a range. Opaque black is the
      // default when the node carries no colour.
      const glm::vec4 c = FunctorVector(node, Keys().color, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), t);
      if (hooks.setFadeColor)
        hooks.setFadeColor(FadeChannel(c.r), FadeChannel(c.g), FadeChannel(c.b), FadeChannel(c.a));
      return true;
    }
    case kFullScreenBlur: {
      if (!start) return true;
      const bool on = node.GetBool(Keys().enable, false);
      if (screen.fullScreenBlur != nullptr) *screen.fullScreenBlur = on;
      LogInfo("demo: {} full screen blur {}", demo.name, OnOff(on));
      return true;
    }
    case kBlurValue1:
    case kBlurValue2:
    case kGrainAmount: {
      float* target = kind == kBlurValue1   ? screen.blurValue1
                      : kind == kBlurValue2 ? screen.blurValue2
                                            : screen.grainAmount;
      if (target == nullptr) return true;
      const std::uint32_t key = kind == kBlurValue1 ? kBlurValue1Key : kind == kBlurValue2 ? kBlurValue2Key : kGrainKey;
      // The target's current value is the default, so the null test above must come first.
      float value = FunctorFloat(node, key, *target, t);
      // A NaN parameter keeps the current value: NaN in the screen's grain
      // would blacken every pixel until the next floor.
      if (std::isnan(value)) return true;
      // Only the grain is held between 0 and 1; the two blur values pass as they are.
      if (kind == kGrainAmount) value = std::clamp(value, 0.0f, 1.0f);
      *target = value;
      return true;
    }
    case kBandingOn:
    case kBandingOff: {
      if (!start) return true;
      const bool on = kind == kBandingOn;
      if (screen.bandingOn != nullptr) *screen.bandingOn = on;
      LogInfo("demo: {} colour banding canceller {} at frame {}", demo.name, OnOff(on), frame);
      return true;
    }
    case kColorScale:
      // The flag makes ColorGradeDemo consider this demo even if it has recorded no functor
      // values.
      demo.colorGradeSet = true;
      demo.colorScale = FunctorVector(node, Keys().colorScale, demo.colorScale, t);
      demo.startSlope = FunctorFloat(node, Keys().startSlope, demo.startSlope, t);
      demo.endSlope = FunctorFloat(node, Keys().endSlope, demo.endSlope, t);
      return true;
    case kHandyLightOn:
    case kHandyLightOff:
    case kHandyLightLumen: {
      if (!start) return true;
      // The current state is read first so that the log line shows both the switch and the lumen,
      // although a call changes only one of them.
      bool on = screen.handyLightOn != nullptr && *screen.handyLightOn;
      float lumen = screen.handyLumen != nullptr ? *screen.handyLumen : 0.0f;
      if (kind == kHandyLightLumen) {
        // The lumen is found by type and not by key: the first float parameter counts. A node
        // without one writes the current value back.
        const auto first = std::find_if(node.params.begin(), node.params.end(),
                                        [](const DemoEventParam& p) { return p.paramType == kParamFloat; });
        if (first != node.params.end()) {
          const float value = FunctorFloat(node, first->code, lumen, t);
          if (!std::isnan(value)) lumen = value;  // NaN keeps the current lumen
        }
        if (screen.handyLumen != nullptr) *screen.handyLumen = lumen;
      } else {
        on = kind == kHandyLightOn;
        if (screen.handyLightOn != nullptr) *screen.handyLightOn = on;
      }
      LogInfo("demo: {} handy light {} (lumen {}) at frame {}", demo.name, OnOff(on), lumen, frame);
      return true;
    }
    default: return false;
  }
}

bool DemoPlayer::RunPlayerFunctor(RunningDemo& demo, const DemoEvent& node, bool start) {
  const std::uint64_t kind = node.functorCode;
  const std::int32_t frame = EventStartFrame(node);
  const bool sound = kind == kSoundByEventName || Contains(std::begin(kSoundKinds), std::end(kSoundKinds), kind);
  if (!sound && kind != kMessageFunctor && kind != kTakePlayer && kind != kReleasePlayer && kind != kPlayerMesh &&
      kind != kSubtitle)
    return false;
  // The kind is already known to belong here, so repeated calls return true. Returning false would
  // send them on through the dispatch to RecordFunctor.
  if (!start) return true;
  if (sound) {
    const std::uint32_t key = kind == kSoundByEventName ? Keys().eventName : kSoundIdKey;
    // The id is stored as a signed integer. The cast keeps its bits, so a stored -1 becomes
    // 0xffffffff.
    const auto id = static_cast<std::uint32_t>(node.GetInt(key, 0));
    if (id == 0 || id == kEmptySoundId) return true;
    LogInfo("demo: {} sound {:#x} at frame {}{}", demo.name, id, frame,
            node.length >= 0 ? fmt::format(" (length {})", node.length) : std::string());
    if (hooks.playSoundId) hooks.playSoundId(id);
  } else if (kind == kMessageFunctor) {
    const std::string name = NameOfHash(node.GetU64(Keys().message, 0) & kMask48);
    static constexpr std::string_view kOwnMessages[] = {"Play", "PlayEnd", "Finish", "Interrupt", "Skip", "Start"};
    // These names are swallowed and not posted when a functor sends them. The comparison is exact,
    // so "FinishMotion" is not caught by "Finish".
    if (std::find(std::begin(kOwnMessages), std::end(kOwnMessages), name) != std::end(kOwnMessages)) return true;
    if (name == "FinishMotion") demo.finishMotionPosted = true;
    PostMessage(demo, name);
  } else if (kind == kTakePlayer) {
    TakePlayer(demo);
  } else if (kind == kReleasePlayer) {
    ReleasePlayer(demo, "release functor", static_cast<double>(frame));
  } else if (kind == kPlayerMesh) {
    SetPlayerMeshVisible(demo, node.GetU64(kPlayerMeshKey, 0) & kMask48, node.GetBool(kPlayerMeshVisibleKey, true),
                         true);
  } else {
    const auto id = static_cast<std::uint32_t>(node.GetU64(kSubtitleKey, 0));
    LogInfo("demo: {} subtitle {:#x} at frame {}", demo.name, id, frame);
    demo.captionId = id;
    // The caption's start is kept in seconds, so the frame is divided by the demo frame rate.
    demo.captionStart = static_cast<double>(frame) / kDemoFrameRate;
    if (hooks.showCaption) hooks.showCaption(id);
  }
  return true;
}

void DemoPlayer::TakePlayer(RunningDemo& demo) {
  // The player is taken only by a demo that names a player character, and only once: a demo that
  // already holds the player, or has released it, changes nothing here.
  if (demo.playerCharacterId.empty() || demo.holdsPlayer || demo.playerReleased) return;
  demo.holdsPlayer = true;
  glm::vec3 position(0.0f);
  float yaw = 0.0f;
  // From here on the function only measures for the log line. Without the hook, position and yaw
  // stay zero.
  if (hooks.playerPlacement) hooks.playerPlacement(position, yaw);
  const glm::quat& q = demo.placement.rotation;
  // The world position is brought into demo space by removing the placement's offset first and its
  // rotation second. With an unrotated placement at (10, 0, 0), a player at (12, 0, 1) has its
  // feet at (2, 0, 1).
  const glm::vec3 feet = glm::inverse(q) * (position - demo.placement.position);
  // The remainder brings the difference into half a turn either way, so 350 degrees is logged as
  // -10. The last factor turns radians into degrees.
  const float relative =
      static_cast<float>(std::remainder(static_cast<double>(yaw - YawPitchOf(q).x), 2.0 * std::numbers::pi)) * 57.29578f;
  glm::vec3 posePosition(0.0f);
  glm::quat poseRotation(1.0f, 0.0f, 0.0f, 0.0f);
  // The frame -1 asks PlayerPose for the demo's current frame. A jump of -1 in the log means that
  // no pose was found; a real distance cannot be negative.
  const float jump =
      PlayerPose(demo, posePosition, poseRotation, -1.0) ? glm::distance(position, posePosition) : -1.0f;
  LogInfo("demo: {} takes the player ({}) at frame {:.1f}: feet in demo space ({:.4f} {:.4f} {:.4f}) zelk yaw "
          "{:.2f}, jump to the root {:.4f} m",
          demo.name, demo.playerCharacterId, demo.frame, feet.x, feet.y, feet.z, relative, jump);
}

void DemoPlayer::PlayNestedDemo(RunningDemo& demo, const DemoEvent& node) {
  const std::uint64_t id = node.GetU64(kNestedDemoKey, 0) & kMask48;
  const std::int32_t frame = EventStartFrame(node);
  // The node holds only a hash, so the known demos are searched by hashing each name, and the
  // first match ends the search.
  for (const auto& [name, info] : index) {
    if (HashName48(name) != id) continue;
    LogInfo("demo: {} plays {} at frame {}", demo.name, name, frame);
    // The demo is not started here. It is queued together with the name of the demo that asked for
    // it and the frame at which it did.
    queuedPlays.push_back({name, demo.name, static_cast<double>(frame)});
    return;
  }
  LogWarn("demo: {} plays unknown demo {:#x} at frame {}", demo.name, id, frame);
}

void DemoPlayer::QueueUiCommand(RunningDemo& demo, const DemoEvent& node) {
  const RuntimeKinds& k = Kinds();
  DemoUiCommand c;
  c.demoName = demo.name;
  c.kind = node.functorCode;
  c.graphId = node.GetU64(kUiGraphKey, 0);
  c.fileId = node.GetU64(kUiFileKey, 0);
  // The path is empty when the file id cannot be resolved. The command keeps the raw id as well,
  // and the log shows that instead.
  c.filePath = FileParamPath(demo, c.fileId);
  c.textId = node.GetU64(kUiTextKey, 0);
  c.frame = EventStartFrame(node);
  const char* what = c.kind == k.uiCreate ? "create" : c.kind == kUiText ? "text" : "start";
  LogInfo("demo: {} UI {} at frame {} graph {:#x} file {} text {:#x}", demo.name, what, c.frame, c.graphId,
          c.filePath.empty() ? fmt::format("{:#x}", c.fileId) : c.filePath, c.textId);
  uiCommands.push_back(std::move(c));
  // The list is capped by dropping from the front, so the oldest commands go first and the newest
  // one stays, as long as the limit is not 0.
  if (uiCommands.size() > kMaxDemoUiCommands)
    uiCommands.erase(uiCommands.begin(), uiCommands.end() - static_cast<std::ptrdiff_t>(kMaxDemoUiCommands));
}

void DemoPlayer::RecordFunctor(RunningDemo& demo, const DemoEvent& node, float t, bool start) {
  if (node.FindParam(kEffectIdKey) != nullptr) {
    // A functor that names a running effect overrides that effect's parameters and is not
    // recorded. If no such effect is found, its values are recorded like those of other functors.
    if (DemoEffect* effect = FindDemoEffect(demo, node.GetU64(kEffectIdKey, 0))) {
      ApplyEffectOverrides(demo, *effect, node, t);
      return;
    }
  }
  std::vector<float>& values = demo.functorValues[node.functorCode];
  // The vector is emptied on each call, so it holds the values of the latest one. Two nodes of the
  // same kind share the entry, and the later call wins.
  values.clear();
  for (const DemoEventParam& p : node.params) {
    switch (p.paramType) {
      case kParamInt:
      case kParamBool: values.push_back(static_cast<float>(node.GetInt(p.code, 0))); break;
      case kParamFloat: values.push_back(FunctorFloat(node, p.code, 0.0f, t)); break;
      case kParamVec3:
      case kParamVec4:
      case kParamVec4c: {
        const glm::vec4 v = FunctorVector(node, p.code, glm::vec4(0.0f), t);
        // A vec3 takes four places just like a vec4. A float followed by a vec3 therefore gives
        // five values, with the next parameter at index 5.
        values.insert(values.end(), {v.x, v.y, v.z, v.w});
        break;
      }
      default: break;  // ids and rotations are not recorded
    }
  }
  // The insert succeeds only the first time a kind is seen in this demo, so each recorded kind is
  // logged once. The start test comes first, so later calls of a range do not touch the set.
  if (start && demo.functorKeys.insert(node.functorCode).second)
    LogInfo("demo: {} functor {:#x} at frame {} ({} params) recorded", demo.name, node.functorCode,
            EventStartFrame(node), node.params.size());
}

// ---- Lookups ----------------------------------------------------------------------

const RunningDemo* DemoPlayer::ColorGradeDemo() const {
  // The search runs from the back, so among several unfinished demos the one last in the list
  // wins.
  for (auto it = demos.rbegin(); it != demos.rend(); ++it) {
    const RunningDemo& d = **it;
    if (!d.finished && (d.colorGradeSet || !d.functorValues.empty())) return &d;
  }
  return nullptr;
}

std::string DemoPlayer::FileParamPath(const RunningDemo& demo, std::uint64_t id) const {
  // Only the low 48 bits are compared, so callers may pass the id as it was read.
  const std::uint64_t key = id & kMask48;
  if (demo.info != nullptr) {
    // The demo's own file parameters take precedence over the shared name table. In that table the
    // known name itself serves as the path.
    for (const auto& [name, path] : demo.info->fileParams)
      if (HashName48(name) == key) return path;
  }
  if (const auto it = demoNames.find(key); it != demoNames.end()) return it->second;
  return {};
}

bool DemoPlayer::PlayerPose(const RunningDemo& demo, glm::vec3& position, glm::quat& rotation, double frame) const {
  // On each failing return the output arguments are left untouched, so the caller's starting
  // values remain.
  if (demo.stream == nullptr || demo.playerCharacterId.empty()) return false;
  const std::int32_t track = demo.stream->file.FindTrack(kTrackMotionMove, demo.playerCharacterId);
  if (track < 0) return false;
  glm::vec4 r(0.0f, 0.0f, 0.0f, 1.0f);
  glm::vec3 p(0.0f);
  // A negative frame stands for the demo's current frame.
  if (!demo.stream->SampleTrackPose(track, frame < 0.0 ? demo.frame : frame, r, p)) return false;
  const glm::quat& q = demo.placement.rotation;
  // The sampled pose lies in demo space: the placement's rotation is applied first and its offset
  // added after it, the reverse of the step in TakePlayer.
  position = q * p + demo.placement.position;
  const glm::quat world = q * glm::quat(r.w, r.x, r.y, r.z);
  const float length = glm::length(world);
  // The product is scaled back to unit length. A zero quaternion cannot be scaled, so the identity
  // is returned in its place to avoid a division by zero.
  rotation = length > 0.0f ? world / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return true;
}

}  // namespace hv::game
