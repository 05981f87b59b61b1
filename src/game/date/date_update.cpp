// One tick of the running date: its clocks, the eased scene values, the
// timed effects, the phases and, while running, the player's input and the
// script's waits.
//
// Order matters and is fixed: everything before the phase step runs in every
// phase; the input is read only while the phase is Running, so the intro and
// the ending's fade take no leave hold and no toggles. The random draws
// (blinks, twitches, flicker) come from the date's own generator in the
// order the tick takes them, so a date replays the same from its seed.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/date/nerith_date.h"

namespace hv::game {

namespace {

// Exponential easing: the share exp(-rate x dt) of the distance remains.
float Approach(float current, float target, float rate, float dt) {
  return target + (current - target) * std::exp(-rate * dt);
}
glm::vec3 Approach(const glm::vec3& current, const glm::vec3& target, float rate, float dt) {
  return target + (current - target) * std::exp(-rate * dt);
}

constexpr float kHeadRate = 4.0f;  // V0..V3
constexpr float kFaceRate = 6.0f;  // V4..V6
constexpr float kZoomRate = 1.5f;  // V7
constexpr float kTintRate = 2.0f;
constexpr float kLightRate = 2.2f;

constexpr float kBlinkSeconds = 0.15f;
constexpr float kSceneShowsAt = 1.4f;
constexpr float kIntroSeconds = 3.2f;
constexpr float kEndingSceneSeconds = 0.8f;
constexpr float kEndingSeconds = 1.6f;

constexpr float kStickEdge = 0.6f;
constexpr float kLeaveHoldSeconds = 2.0f;
constexpr float kMouseMoved = 0.5f;  // layout units
constexpr float kScareFadeAfter = 2.4f;
constexpr float kScareFade = 0.6f;

constexpr float kTypeRate = 42.0f;  // characters per second
constexpr float kSkipTypeRate = 600.0f;
constexpr float kSkipMovesOn = 0.05f;
constexpr float kAutoPerCharacter = 0.035f;
constexpr float kAutoBase = 1.1f;
constexpr float kSceneTitleInput = 1.8f;   // input or skip moves on below this
constexpr float kEndingTitleInput = 3.0f;  // input ends the title below this

// Inside, edges included; a rectangle without area holds nothing.
bool Inside(const glm::vec4& rect, glm::vec2 point) {
  if (!(rect.z > rect.x) || !(rect.w > rect.y)) return false;
  return point.x >= rect.x && point.x <= rect.z && point.y >= rect.y && point.y <= rect.w;
}

// One axis of the stick: an edge in the tick the axis goes past 0.6.
struct StickEdge {
  bool positive = false;
  bool negative = false;
};
StickEdge AxisEdge(float value, bool& held) {
  StickEdge edge;
  if (std::fabs(value) > kStickEdge) {
    if (!held) {
      edge.positive = value > 0.0f;
      edge.negative = value <= 0.0f;
    }
    held = true;
  } else {
    held = false;
  }
  return edge;
}

}  // namespace

bool NerithDateTraceFromEnvironment() {
  // Set counts as on, even when empty.
  static const bool on = std::getenv("HV_NERITH_DATE_TRACE") != nullptr;
  return on;
}

void NerithDate::NextStep() {
  wait = NerithDateWait::None;
  Advance();
}

void NerithDate::CompleteLine() { typed = static_cast<float>(lineLength); }

void NerithDate::Update(float dt, const InputState& input) {
  // 1. Clocks.
  totalTime += dt;
  prompts = input.prompts;
  phaseTime += dt;

  // 2. The backdrop, asked for again each tick until it loads (not once
  // the date has finished and dropped it). Its file is read once per name:
  // while the UI decodes it (or cannot), only the UI is asked again, as
  // copying a large picture out of the pack every tick would stall.
  if (backdropPicture.image == 0 && phase != NerithDatePhase::Finished) {
    if (!backdropPicture.read) {
      backdropPicture = LoadPicture("bg_" + backdrop);
    } else {
      AskPictureAgain(backdropPicture);
    }
  }
  // The other pictures, read once each, likewise until the UI has them.
  for (NerithDatePicture* picture : {&tablePicture, &logoPicture, &polaroidFrame, &glitchBackdrop}) {
    AskPictureAgain(*picture);
  }

  // 3. Expression and tint.
  for (std::size_t i = 0; i < pose.size(); ++i) {
    const float rate = i < 4 ? kHeadRate : i < 7 ? kFaceRate : kZoomRate;
    pose[i] = Approach(pose[i], poseTarget[i], rate, dt);
  }
  tint = Approach(tint, tintTarget, kTintRate, dt);

  // 4. Blinks; rarer while she stares.
  blinkTimer = std::max(0.0f, blinkTimer - dt);
  if (totalTime >= nextBlink) {
    blinkTimer = kBlinkSeconds;
    const bool staring = expression == "stare" || expression == "creepy";
    const float low = staring ? 8.0f : 2.5f, high = staring ? 12.0f : 5.5f;
    nextBlink = totalTime + std::generate_canonical<float, 24>(random) * (high - low) + low;
  }

  // 5. Twitches on their own, only while the date runs.
  if (twitchMode != 0 && phase == NerithDatePhase::Running && totalTime >= nextTwitch) {
    const bool often = twitchMode == 2;
    const float u = std::generate_canonical<float, 24>(random);
    nextTwitch = often ? totalTime + u * 5.0f + 4.0f : totalTime + u * 30.0f + 30.0f;
    if (twitchTimer <= 0.0f) SetTwitch(often ? 0.5f : 0.35f, often ? 0.9f : 0.55f);
  }

  // 6. Flicker: one or two frames at a 60 Hz rate.
  if (flicker && totalTime >= nextFlicker) {
    nextFlicker = totalTime + std::generate_canonical<float, 24>(random) * 3.0f + 2.0f;
    flickerEnd = totalTime + ((random() & 1u) != 0 ? 0.034f : 0.017f);
  }

  // 7., 8. Lights and camera.
  for (std::size_t i = 0; i < lights.size(); ++i) lights[i] = Approach(lights[i], lightsTarget[i], kLightRate, dt);
  lightLevel = Approach(lightLevel, lightLevelTarget, kLightRate, dt);
  cameraPoint = Approach(cameraPoint, cameraPointTarget, cameraRate, dt);
  cameraFov = Approach(cameraFov, cameraFovTarget, cameraRate, dt);

  // 9. Effect timers.
  twitchTimer = std::max(0.0f, twitchTimer - dt);
  shakeTimer = std::max(0.0f, shakeTimer - dt);
  flashTimer = std::max(0.0f, flashTimer - dt);

  // 10. Music.
  UpdateMusic();

  // 11. Phases.
  if (phase == NerithDatePhase::Intro) {
    sceneShown = phaseTime >= kSceneShowsAt;
    if (phaseTime >= kIntroSeconds) {
      phase = NerithDatePhase::Running;
      phaseTime = 0.0f;
    }
  } else if (phase == NerithDatePhase::Ending) {
    sceneShown = phaseTime < kEndingSceneSeconds;
    if (phaseTime >= kEndingSceneSeconds) StopMusic(0.0f);
    if (phaseTime >= kEndingSeconds) {
      phase = NerithDatePhase::Finished;
      backdropPicture = NerithDatePicture{};
      LogInfo("nerith date: finished ({})", endingName.empty() ? std::string("no ending") : endingName);
    }
  }

  // 12., 13. The ghost, the selfie and its notice.
  AnimateGhost(dt);
  SelfieTick(dt);
  noticeTimer = std::max(0.0f, noticeTimer - dt);

  // 14. The rest reads the player and runs the script.
  if (phase != NerithDatePhase::Running) return;

  // 15. The pointer in layout units while the layout is known.
  pointerInUse = pointerEnabled && input.pointer_set != 0 && uiScale > 0.0f;
  if (pointerInUse) pointer = (glm::vec2(input.pointer[0], input.pointer[1]) - uiOrigin) / uiScale;

  // 16. Stick edges (y positive is up, x positive right).
  const StickEdge vertical = AxisEdge(input.move[1], stickVertical);
  const StickEdge horizontal = AxisEdge(input.move[0], stickHorizontal);

  // 17. Holding circle leaves.
  if ((input.raw & raw_button::kCircle) != 0) {
    leaveHold += dt;
  } else {
    leaveHold = 0.0f;
  }
  if (leaveHold >= kLeaveHoldSeconds) {
    leaveHold = 0.0f;
    Leave();
    return;
  }

  // 18. Confirm, click and the mouse's move.
  const std::uint32_t pressed = input.raw_pressed;
  bool click = input.left_click != 0;
  const bool confirm = (pressed & raw_button::kCross) != 0 && !click;
  const bool mouseMoved = pointerInUse && glm::distance(pointer, previousPointer) > kMouseMoved;
  previousPointer = pointer;
  const bool up = (pressed & raw_button::kUp) != 0 || vertical.positive;
  const bool down = (pressed & raw_button::kDown) != 0 || vertical.negative;

  // 19. The selfie takes the whole input.
  if (wait == NerithDateWait::Selfie) {
    SelfieEvents events;
    events.up = up;
    events.down = down;
    events.left = (pressed & raw_button::kLeft) != 0 || horizontal.negative;
    events.right = (pressed & raw_button::kRight) != 0 || horizontal.positive;
    events.confirm = confirm;
    events.click = click;
    events.mouseMoved = mouseMoved;
    SelfieControl(dt, input, events);
    return;
  }

  // 20., 21. Auto and skip; a click on their buttons is used up.
  if ((pressed & raw_button::kTriangle) != 0 || input.auto_pressed != 0 ||
      (click && pointerInUse && Inside(autoRect, pointer))) {
    if (click && pointerInUse && Inside(autoRect, pointer)) click = false;
    autoOn = !autoOn;
    skip = false;
    LogInfo("nerith date: auto {}", autoOn ? "on" : "off");
  }
  if ((pressed & raw_button::kSquare) != 0 || input.skip_pressed != 0 ||
      (click && pointerInUse && Inside(skipRect, pointer))) {
    if (click && pointerInUse && Inside(skipRect, pointer)) click = false;
    skip = !skip;
    autoOn = false;
    LogInfo("nerith date: skip {}", skip ? "on" : "off");
  }

  // 22. A block on the script; the kill demo's scare fades once it has run.
  if (blockTime > 0.0f) {
    blockTime -= dt;
    if (killDemoTimer >= 0.0f) {
      killDemoTimer += dt;
      if (killDemoTimer > kScareFadeAfter && audio_ != nullptr && killDemoId != 0) {
        audio_->StopPlaying(killDemoId, kScareFade);
        killDemoId = 0;
      }
    }
    if (blockTime > 0.0f) return;
    blockTime = 0.0f;
    killDemoTimer = -1.0f;
    wait = NerithDateWait::None;
    if (pendingStep >= 0) {
      const auto step = static_cast<DateStep>(std::exchange(pendingStep, -1));
      EnterStep(step);
    }
  }

  // 23. Nothing to wait on: the script runs.
  if (wait == NerithDateWait::None) Advance();

  // 24. The wait's own input and timers.
  const bool goOn = confirm || click;
  switch (wait) {
    case NerithDateWait::Line: {
      const auto length = static_cast<float>(lineLength);
      typed = std::min(typed + (skip ? kSkipTypeRate : kTypeRate) * dt, length);
      const bool typedOut = typed >= length;
      if (typedOut) typedOutTime += dt;
      if (goOn) {
        if (trace) LogInfo("nerith date trace: {} by {}", lineKey, confirm ? "cross" : "click");
        if (typedOut) {
          NextStep();
        } else {
          CompleteLine();
        }
      } else if (typedOut && skip && typedOutTime > kSkipMovesOn) {
        if (trace) LogInfo("nerith date trace: {} by skip", lineKey);
        NextStep();
      } else if (typedOut && autoOn && typedOutTime > length * kAutoPerCharacter + kAutoBase) {
        if (trace) LogInfo("nerith date trace: {} by auto", lineKey);
        NextStep();
      }
      break;
    }
    case NerithDateWait::Choice: {
      skip = false;
      const DateChoice* choice = runner != nullptr ? runner->CurrentChoice() : nullptr;
      if (choice == nullptr || choice->options.empty()) break;
      const auto n = static_cast<std::int32_t>(choice->options.size());
      cursor = ((cursor % n) + n) % n;
      if (up) cursor = (cursor + n - 1) % n;
      if (down) cursor = (cursor + 1) % n;
      std::int32_t hovered = -1;
      if (pointerInUse) {
        const auto rects = std::min(static_cast<std::int32_t>(choiceRects.size()), n);
        for (std::int32_t i = 0; i < rects; ++i) {
          if (Inside(choiceRects[static_cast<std::size_t>(i)], pointer)) hovered = i;
        }
        if (mouseMoved && hovered >= 0) cursor = hovered;
      }
      if (click && hovered >= 0) {
        Choose(hovered);
      } else if (confirm) {
        Choose(cursor);
      }
      break;
    }
    case NerithDateWait::Pause:
      waitTime -= dt;
      if (waitTime <= 0.0f) NextStep();
      break;
    case NerithDateWait::SceneTitle:
      waitTime -= dt;
      if (waitTime <= 0.0f || ((goOn || skip) && waitTime < kSceneTitleInput)) NextStep();
      break;
    case NerithDateWait::EndingTitle:
      waitTime -= dt;
      if ((waitTime <= 0.0f && (skip || !IsMusicRunningOut())) || (goOn && waitTime < kEndingTitleInput)) {
        BeginEnding();
      }
      break;
    case NerithDateWait::None:
    case NerithDateWait::Blocked:
    case NerithDateWait::Selfie:
      break;
  }
}

}  // namespace hv::game
