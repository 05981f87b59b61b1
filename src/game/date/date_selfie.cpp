// The date's selfie: the pose panel's choices, taking the photo with its
// shutter and flash, the 2.6 s it develops, the polaroid's capture request
// and the frame loop's answer, and the notice that names the saved file.
//
//   Posing -> Developing (the photo) -> Saving (capture asked) -> Done
//
// The stage never goes back to Closed within a date: the selfie camera, the
// player's body and the polaroid view stay until the date ends.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "game/date/date_synth.h"
#include "game/date/date_wave.h"
#include "game/date/nerith_date.h"

namespace hv::game {

namespace {

// Rate per second at which the shown pose closes in on the chosen one; after 0.1 s about 30 % of
// the gap is left.
constexpr float kShownRate = 12.0f;
constexpr float kPlayerClockRate = 59.94f;  // the base motion counts frames
// DrawSelfieView's white sheet has faded out at 2.4 s (0.3 s delay, 2.1 s fade), so the picture is
// clear before the capture is asked for.
constexpr float kDevelopSeconds = 2.6f;
// Bounds the wait for PolaroidSaved, so the date goes on even when no answer comes.
constexpr float kSaveLimitSeconds = 1.5f;
constexpr float kNoticeSeconds = 6.0f;
constexpr float kShutterGain = 0.8f;
constexpr float kFlashSeconds = 0.5f;
// The row below the four choices; its rectangle is the fifth entry of selfieRowRects.
constexpr int kTakeRow = 4;
// The polaroid's square in layout units.
constexpr glm::vec2 kPolaroidTopLeft{350.392334f, 4.432556f};
constexpr glm::vec2 kPolaroidBottomRight{926.392334f, 580.432556f};

// The rectangle holds left, top, right and bottom, not a size, and its edges count as inside.
bool Contains(const glm::vec4& rect, glm::vec2 point) {
  return point.x >= rect.x && point.x <= rect.z && point.y >= rect.y && point.y <= rect.w;
}

}  // namespace

std::string_view SelfieExpressionWord(int value) {
  switch (std::clamp(value, -2, 2)) {
    case -2: return "grumpy";
    case -1: return "frown";
    case 0: return "neutral";
    case 1: return "smile";
    default: return "big grin";
  }
}

bool NerithDate::SelfieIs(SelfieStage stage) const { return selfieStage == static_cast<std::int32_t>(stage); }

void NerithDate::OpenSelfie() {
  selfieStage = static_cast<std::int32_t>(SelfieStage::Posing);
  selfieRunning = true;
  wait = NerithDateWait::Selfie;
  selfieFocus = 0;
  developTimer = 0.0f;
  autoOn = false;
  skip = false;
  // The shown values start at the choices, so the panel does not open with the pose gliding.
  for (std::size_t i = 0; i < 4; ++i) selfieShown[i] = static_cast<float>(selfie[i]);
  // Made on the first opening and kept, so taking the photo only has to play it.
  if (shutterWave.empty()) shutterWave = WriteWave(SynthShutter(kShutterGain));
  LogInfo("nerith date: selfie panel up ({})",
          playerModel != nullptr ? "with the player's model" : "no player model, her alone");
}

void NerithDate::StepSelfieChoice(int row, int by) {
  // Left and right also arrive here with the focus on the take button, row 4, and do nothing
  // there.
  if (row < 0 || row > 3) return;
  // The four values are Nerith's expression, Nerith's tilt, the player's expression and the
  // player's tilt, each from -2 to 2.
  int& value = selfie[static_cast<std::size_t>(row)];
  const int next = std::clamp(value + by, -2, 2);
  if (next == value) return;
  value = next;
  LogInfo("nerith date: selfie {} {} {:+d}", row < 2 ? "Nerith" : "you", row % 2 == 0 ? "expression" : "tilt", next);
}

void NerithDate::SelfieTick(float) { PosePlayer(); }

void NerithDate::SelfieControl(float dt, const InputState& input, const SelfieEvents& events) {
  const bool posing = SelfieIs(SelfieStage::Posing);
  // The exponential makes the glide independent of the frame rate: two half steps multiply to the
  // same factor as a whole one.
  const float keep = std::exp(-kShownRate * dt);
  for (std::size_t i = 0; i < 4; ++i) {
    const float choice = static_cast<float>(selfie[i]);
    // With choice 1, shown 0 and dt 1/60, `keep` is about 0.82 and the shown value becomes about
    // 0.18. Outside Posing it snaps to the choice.
    selfieShown[i] = posing ? choice + (selfieShown[i] - choice) * keep : choice;
  }

  if (posing) {
    if (!selfiePoseOverride) playerClock += kPlayerClockRate * dt;
    // DrawSelfiePanel fills the rectangles, so the pointer counts only once the panel has been
    // drawn.
    const bool pointing = pointerInUse && selfieHitsReady;
    // Only a moving mouse takes the focus; one resting on a row would otherwise undo every key
    // press.
    if (pointing && events.mouseMoved) {
      for (int row = 4; row >= 0; --row) {
        if (Contains(selfieRowRects[static_cast<std::size_t>(row)], pointer)) {
          selfieFocus = row;
          break;
        }
      }
    }
    // The focus stops at both ends. It moves before left and right are handled, so those act on
    // the newly focused row.
    if (events.up) selfieFocus = std::max(selfieFocus - 1, 0);
    if (events.down) selfieFocus = std::min(selfieFocus + 1, kTakeRow);
    if (events.left) StepSelfieChoice(selfieFocus, -1);
    if (events.right) StepSelfieChoice(selfieFocus, 1);
    bool take = false;
    if (events.click && pointing) {
      for (int row = 0; row < 4; ++row) {
        const auto r = static_cast<std::size_t>(row);
        const int by = Contains(selfieMinusRects[r], pointer) ? -1 : (Contains(selfiePlusRects[r], pointer) ? 1 : 0);
        if (by == 0) continue;
        StepSelfieChoice(row, by);
        selfieFocus = row;
        break;
      }
      if (Contains(selfieRowRects[kTakeRow], pointer)) take = true;
    }
    if ((input.raw_pressed & raw_button::kSquare) != 0 || input.skip_pressed != 0) take = true;
    // Confirm on a choice row steps down, so from row 0 four presses reach the take button and a
    // fifth takes the photo.
    if (events.confirm) {
      if (selfieFocus == kTakeRow) {
        take = true;
      } else {
        selfieFocus = std::min(selfieFocus + 1, kTakeRow);
      }
    }
    const SelfieLookValues look = SelfieLook();
    poseTarget = look.pose;
    tintTarget = look.tint;
    // Runs after the targets are set, because TakeSelfie replaces them with the photo's look.
    if (take) TakeSelfie();
    return;
  }

  if (SelfieIs(SelfieStage::Closed)) return;
  developTimer += dt;
  if (SelfieIs(SelfieStage::Developing) && developTimer >= kDevelopSeconds) {
    selfieStage = static_cast<std::int32_t>(SelfieStage::Saving);
    saveTimer = 0.0f;
    // Without this no capture is requested, and Saving then ends by its time limit unless an
    // answer arrives anyway.
    if (pointerEnabled && screenSize.x > 0.0f && screenSize.y > 0.0f) {
      // Layout units to fractions of the screen. At 1280 x 720 with scale 1 and no origin, the
      // left edge is 350.39 / 1280 = 0.274 and the rectangle is 0.45 wide and 0.8 high. The clamp
      // cuts off whatever lies outside the screen.
      const glm::vec2 a = glm::clamp((uiOrigin + kPolaroidTopLeft * uiScale) / screenSize, 0.0f, 1.0f);
      const glm::vec2 b = glm::clamp((uiOrigin + kPolaroidBottomRight * uiScale) / screenSize, 0.0f, 1.0f);
      polaroidRect = {a.x, a.y, b.x - a.x, b.y - a.y};
      captureRequest = true;
    }
    LogInfo("nerith date: selfie developed, saving the polaroid");
  } else if (SelfieIs(SelfieStage::Saving)) {
    saveTimer += dt;
    if (saveTimer >= kSaveLimitSeconds) {
      LogWarn("nerith date: the polaroid was not saved (no frame took it)");
      selfieStage = static_cast<std::int32_t>(SelfieStage::Done);
      captureRequest = false;
    }
  }
  // Not part of the chain above, so a timeout continues the script in the same tick. The wait is
  // cleared first, which makes this happen once per selfie and lets a wait set inside Advance
  // survive.
  if (SelfieIs(SelfieStage::Done) && wait == NerithDateWait::Selfie) {
    wait = NerithDateWait::None;
    Advance();
  }
}

void NerithDate::SetSelfie(int a, int b, int c, int d, bool take) {
  // Values are accepted only while posing, so a photo already taken cannot change.
  if (!SelfieIs(SelfieStage::Posing)) return;
  selfie = {std::clamp(a, -2, 2), std::clamp(b, -2, 2), std::clamp(c, -2, 2), std::clamp(d, -2, 2)};
  for (std::size_t i = 0; i < 4; ++i) selfieShown[i] = static_cast<float>(selfie[i]);
  if (take) TakeSelfie();
}

void NerithDate::TakeSelfie() {
  if (!SelfieIs(SelfieStage::Posing)) return;
  // Ends any glide before the look is computed, so the photo has the chosen values and not a pose
  // halfway to them.
  for (std::size_t i = 0; i < 4; ++i) selfieShown[i] = static_cast<float>(selfie[i]);
  selfieStage = static_cast<std::int32_t>(SelfieStage::Developing);
  developTimer = 0.0f;
  selfiePoseOverride = true;
  selfiePoseTime = totalTime;
  const SelfieLookValues look = SelfieLook();
  selfiePose = look.pose;
  selfieTint = look.tint;
  // Pose and target become equal, as do the tints, leaving nothing to ease while the photo
  // develops.
  pose = look.pose;
  poseTarget = look.pose;
  tint = look.tint;
  tintTarget = look.tint;
  blinkTimer = 0.0f;
  twitchTimer = 0.0f;
  flashTimer = kFlashSeconds;
  flashColor = glm::vec3(1.0f);
  photo = true;
  if (audio_ != nullptr && !shutterWave.empty()) audio_->PlayWav(shutterWave, nullptr);
  ++selfiesTaken;
  if (runner != nullptr) {
    // Only the expressions reach the script; the tilts do not. The keys must match the variable
    // names that Test looks up.
    runner->selfieValues["selfie:nerith"] = selfie[0];
    runner->selfieValues["selfie:you"] = selfie[2];
  }
  LogInfo("nerith date: photo (selfie: Nerith {} tilt {:+d}, you {} tilt {:+d})", SelfieExpressionWord(selfie[0]),
          selfie[1], SelfieExpressionWord(selfie[2]), selfie[3]);
}

void NerithDate::PolaroidSaved(const std::string& fileName, bool ok) {
  // An answer that comes after the time limit is ignored, since the stage is Done by then.
  if (!SelfieIs(SelfieStage::Saving)) return;
  if (ok) {
    std::string text = texts.Text("ui_photo_saved");
    const std::size_t at = text.find("{file}");
    // 6 is the length of "{file}". Only the first one is replaced, and a text without it is shown
    // as it is.
    if (text.size() > 5 && at != std::string::npos) text.replace(at, 6, fileName);
    noticeText = std::move(text);
    LogInfo("nerith date: polaroid saved as {}", fileName);
  } else {
    noticeText = texts.Text("ui_photo_failed");
    LogWarn("nerith date: the polaroid could not be saved ({})", fileName);
  }
  noticeTimer = kNoticeSeconds;
  // Advance is left to the next SelfieControl call, so the script does not move on inside the
  // frame loop's answer.
  selfieStage = static_cast<std::int32_t>(SelfieStage::Done);
  captureRequest = false;
}

}  // namespace hv::game
