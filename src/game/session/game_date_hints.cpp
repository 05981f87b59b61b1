// The ghost date's way in: the rush count over consecutive f160 loops, the
// wedding portrait found in the loaded stages, the zoom watch that requests
// the date after 10 s of zoom on the open portrait, the saves held while a
// date runs, and the hints that announce it: a sting of the date's music
// after each rush, the room light turning pinker, the glint on the open
// portrait, the heartbeat and pink edges while zooming, the sad note when the
// glint fades.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "core/math/light_color.h"
#include "formats/entity/zelk2.h"
#include "game/audio_interface/game_audio.h"
#include "game/date/date_music.h"
#include "game/date/date_synth.h"
#include "game/date/date_wave.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/stages/stage_content.h"
#include "input/state/input_state.h"
#include "render/scene/camera.h"

namespace hv::game {

namespace {

// The sting lengths, the tint steps and the level clamp in NerithTintColour all stop at three
// rushes, so a larger count needs those to grow with it.
constexpr int kRushesToOpen = 3;
constexpr std::string_view kPortraitSuffix = "qorvsb_hous001_ches001_0000";
constexpr float kZoomToStart = 10.0f;
// Here and for the margins below, the first value starts a hold and the wider one keeps it, so a
// portrait at the edge of range or view does not flip between held and lost.
constexpr float kRange = 3.5f, kArmedRange = 4.0f;
constexpr float kMargin = 0.6f, kArmedMargin = 0.8f;
constexpr float kOutOfViewLimit = 0.3f;
constexpr float kNoRayWithin = 0.1f;
constexpr float kRayShortfall = 0.08f;
constexpr float kHeartbeatStopFade = 0.3f;

// The hints.
constexpr float kQuietBeforeSound = 0.8f;
constexpr float kGlintRiseSeconds = 1.5f;
constexpr float kGlintFallRate = 0.5f;  // per second
constexpr float kFirstBeatWithin = 0.35f;
constexpr float kBeatPulseFall = 0.3f;
constexpr float kPinkEdgeLevel = 0.62f;
constexpr float kPinkEdgeFall = 0.7f;
constexpr float kHeartbeatReleaseFade = 0.4f;
constexpr float kHeartbeatRestartFade = 0.05f;
constexpr float kStingLengths[3] = {1.05f, 1.79f, 2.17f};
constexpr float kStingRelease = 0.45f;
constexpr std::uint32_t kHintCaptions[3] = {0xF47A89AE, 0xE1E78C4D, 0xC84124F3};  // sting, heartbeat, sad note
constexpr std::size_t kHeartbeatSound = 3, kSadNoteSound = 4;

float Luminance(const glm::vec3& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// Expects s already clamped to 0..1. The curve is flat at both ends: 0.25 gives 0.156, 0.5 gives
// 0.5.
float SmoothStep01(float s) { return s * s * (3.0f - 2.0f * s); }

// The environment is read on the first call and the result kept for the rest of the run; the same
// holds for the pink, the trace switch and the portrait offset.
const std::array<float, 4>& HintSteps() {
  static const std::array<float, 4> steps = Game::ParseNerithHintSteps(std::getenv("HV_NERITH_HINT_STEPS"));
  return steps;
}

const glm::vec3& HintPink() {
  static const glm::vec3 pink = Game::ParseNerithHintPink(std::getenv("HV_NERITH_HINT_PINK"));
  return pink;
}

bool HintTrace() {
  static const bool on = std::getenv("HV_NERITH_HINT_TRACE") != nullptr;
  return on;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// The offset is in the portrait entity's own space. Text such as "0.1,1.2" changes x and y and
// keeps z at -23.557, since sscanf stops at the first field it cannot read.
glm::vec3 Game::ParseNerithPortraitOffset(const char* text) {
  glm::vec3 v(0.0755f, 1.113f, -23.557f);
  // Fields that do not scan keep their defaults.
  if (text != nullptr) (void)std::sscanf(text, "%f,%f,%f", &v.x, &v.y, &v.z);
  return v;
}

glm::vec3 Game::NerithPortraitOffset() {
  static const glm::vec3 offset = ParseNerithPortraitOffset(std::getenv("HV_NERITH_DATE_PORTRAIT"));
  return offset;
}

// Counts one rush per f160 loop: nerithRushCounted blocks the rest until NerithRushFloorChange
// clears it. With the count already at 3, a rush relights a glint that has faded, and does nothing
// more than log while it is lit.
void Game::NoteNerithRush(std::string_view what) {
  if (GamePlusTier() < 4 || !floors->IsCurrentFloor("f160")) return;
  if (nerithRushCounted) {
    LogInfo("nerith date: {} in the same f160 loop, rush count stays {}/{}", what, nerithRushCount, kRushesToOpen);
    return;
  }
  nerithRushCounted = true;
  if (nerithRushCount < kRushesToOpen) {
    ++nerithRushCount;
    LogInfo("nerith date: rush {}/{} ({} on f160 loop {})", nerithRushCount, kRushesToOpen, what, floors->loop);
  } else {
    LogInfo("nerith date: {} on f160, rush count stays {}/{} (the portrait is open)", what, nerithRushCount,
            kRushesToOpen);
    if (nerithGlintLit) return;
  }
  RaiseNerithRushHint(nerithRushCount);
}

// Going from f160 to f160 keeps the count and opens the new loop for counting, though a lit glint
// still fades with its sad note. Any other destination clears the count, so two rushes followed by
// another floor start again from 0.
void Game::NerithRushFloorChange(std::string_view from, std::string_view to) {
  nerithRushCounted = false;
  nerithPortraitZoomTime = 0.0f;
  if (from == "f160") FadeNerithGlint(fmt::format("NextFloor {} -> {}", from, to), true);
  if (to == "f160") return;
  if (nerithRushCount > 0) {
    LogInfo("nerith date: rush count cleared ({} entered)", to);
    nerithRushCount = 0;
  }
}

void Game::SetNerithRushes(int count) {
  const int n = std::clamp(count, 0, kRushesToOpen);
  if (GamePlusTier() < 4) {
    LogWarn("nerith date: snerithrushes {} ignored below tier 4", n);
    return;
  }
  const int old = nerithRushCount;
  nerithRushCount = n;
  LogInfo("nerith date: rush count set to {}/{} (input script)", n, kRushesToOpen);
  // Lowering the count raises no hint. Asking for 3 when the count is already 3 still relights a
  // faded glint.
  if (n > old || (count >= kRushesToOpen && !nerithGlintLit)) RaiseNerithRushHint(n);
}

// Searches the active stages for entities whose name ends in kPortraitSuffix and takes the one
// whose offset point is nearest the eye. Returns false without a player, stages or a match, and
// then leaves both outputs as they were.
bool Game::NerithPortraitPosition(glm::vec3& position, glm::vec3* facing) const {
  if (!stages || !player) return false;
  const glm::vec3 eye = player->MakeCamera().position;
  const glm::vec3 offset = NerithPortraitOffset();
  float best = 1e30f;
  bool found = false;
  glm::mat4 chosen(1.0f);
  stages->ForEachStage(
      [&](Stage& stage) {
        if (!stage.active) return;
        for (const std::unique_ptr<StageContent>& content : stage.contents) {
          if (!content || !content->dataSet) continue;
          const zelk2::DataSetFile& set = *content->dataSet;
          for (const zelk2::Entity& entity : set.entities) {
            if (!EndsWith(set.EntityName(entity), kPortraitSuffix)) continue;
            const glm::mat4 world = stage.placement * set.WorldTransform(entity);
            const glm::vec3 point(world * glm::vec4(offset, 1.0f));
            const float distance = glm::distance(eye, point);
            if (distance < best) {
              best = distance;
              position = point;
              chosen = world;
              found = true;
            }
          }
        }
      },
      true);
  if (found && facing != nullptr) {
    glm::vec3 z(chosen[2]);
    const float length = glm::length(z);
    z = length > 0.0f ? z / length : glm::vec3(0.0f);
    // The entity's z axis may point into the wall, so it is turned to the side the eye is on.
    if (glm::dot(z, eye - position) < 0.0f) z = -z;
    *facing = z;
  }
  return found;
}

// True when the point lies within `margin` of the view's half-width and half-height: 0.6 accepts
// the middle 60 % each way. Needs a player; the zoom watch calls it only after
// NerithPortraitPosition has succeeded, which requires one.
bool Game::NerithPortraitInView(const glm::vec3& point, float margin) const {
  const Camera camera = player->MakeCamera();
  const glm::vec3 f = glm::normalize(glm::vec3(-std::sin(camera.yaw) * std::cos(camera.pitch), std::sin(camera.pitch),
                                               -std::cos(camera.yaw) * std::cos(camera.pitch)));
  const glm::vec3 v = point - camera.position;
  const float depth = glm::dot(v, f);
  // Points behind the eye must go first, because the divisions by depth below would mirror them
  // into view.
  if (!(depth > 0.0f && depth < camera.farPlane)) return false;
  // The half-height of the view at the zoom limit 1.35, whatever zoom is in force.
  const float t = std::tan(camera.fieldOfView * 0.5f) * player->zoom / 1.35f;
  const glm::vec3 up = camera.Up();
  const glm::vec3 right = glm::normalize(glm::cross(f, up));
  // The width is judged for a 16:9 picture whatever the window's shape.
  return std::abs(glm::dot(v, right)) / (depth * t * 16.0f / 9.0f) < margin &&
         std::abs(glm::dot(v, up)) / (depth * t) < margin;
}

// The latch is left alone, since it has to outlast the reset made when the date starts.
void Game::ResetNerithZoom() {
  nerithPortraitZoomTime = 0.0f;
  nerithZoomArmed = false;
  nerithOutOfViewTime = 0.0f;
}

// Runs the hold as a small state machine: idle, armed once the portrait is seen under zoom, then
// the date after 10 s. Returns true while a hold is in progress, including the call that requests
// the date.
bool Game::UpdateNerithPortraitZoom(float dt) {
  if (GamePlusTier() < 4 || nerithRushCount < kRushesToOpen || date != nullptr || !floors->IsCurrentFloor("f160")) {
    ResetNerithZoom();
    return false;
  }
  const bool zoomInput = (tickInput.held & game_button::kZoom) != 0 && (player->padLocks.Mask('A') & 1) == 0;
  // After a date has started, the zoom must be let go once before a new hold can begin; otherwise
  // a button still held when the date ends would start counting at once.
  if (nerithZoomLatch) {
    if (zoomInput) return false;
    nerithZoomLatch = false;
  }
  const bool zooming = !puzzles->actionArmed && player->previousStep.standing != 0 && zoomInput;
  glm::vec3 portrait(0.0f);
  if (!zooming || !NerithPortraitPosition(portrait, nullptr)) {
    if (nerithZoomArmed) LogInfo("nerith date: portrait zoom released after {:.1f} s", nerithPortraitZoomTime);
    ResetNerithZoom();
    return false;
  }

  const glm::vec3 eye = player->MakeCamera().position;
  const float d = glm::distance(eye, portrait);
  bool seen = d < (nerithZoomArmed ? kArmedRange : kRange);
  if (seen) {
    seen = NerithPortraitInView(portrait, nerithZoomArmed ? kArmedMargin : kMargin);
    // The ray stops 0.08 short of the portrait so that the surface it hangs on does not count as
    // an obstacle. Within 0.1 no ray is cast, which keeps the divisor and the ray length above
    // zero.
    if (seen && d > kNoRayWithin) {
      RayHit hit;
      seen = !walkCollision.Raycast(eye, (portrait - eye) / d, d - kRayShortfall, hit, false);
    }
  }
  if (seen) {
    nerithOutOfViewTime = 0.0f;
  } else {
    if (!nerithZoomArmed) {
      ResetNerithZoom();
      return false;
    }
    // An armed hold survives losing sight of the portrait for less than 0.3 s, and the zoom time
    // keeps growing meanwhile: 0.2 s behind an obstacle costs nothing. Seeing it again sets this
    // timer back to 0.
    nerithOutOfViewTime += dt;
    if (nerithOutOfViewTime >= kOutOfViewLimit) {
      LogInfo("nerith date: portrait left the view after {:.1f} s", nerithPortraitZoomTime);
      ResetNerithZoom();
      return false;
    }
  }
  if (!nerithZoomArmed) {
    nerithZoomArmed = true;
    LogInfo("nerith date: portrait zoom armed (the wedding photo at {:.2f} {:.2f} {:.2f})", portrait.x, portrait.y,
            portrait.z);
  }

  nerithPortraitZoomTime += dt;
  if (nerithPortraitZoomTime >= kZoomToStart) {
    // The heartbeat and pink edge are cleared here as well, so the next UpdateNerithHints finds no
    // beats to fade out and does not stop the sound a second time.
    ResetNerithZoom();
    nerithZoomLatch = true;
    FadeNerithGlint("the date started", false);
    if (nerithHeartbeatId != 0 && audio_ != nullptr) audio_->StopPlaying(nerithHeartbeatId, kHeartbeatStopFade);
    nerithHeartbeatId = 0;
    nerithHeartbeats = 0;
    nerithPinkEdge = 0.0f;
    RequestNerithDate("the portrait zoom");
    LogInfo("nerith date: portrait held {:.0f} s, the date starts", kZoomToStart);
  }
  return true;
}

void Game::SetDateRunning(bool running) {
  if (running == dateRunning) return;
  dateRunning = running;
  // Reached only on the change from running to not running, because repeated calls with the same
  // value return above.
  if (!running) EndDateSaves();
}

// Queues the sting instead of playing it; UpdateNerithHints plays it once the hallway is quiet.
// nerithPendingSound holds 1 to 3 for a sting, -1 for the sad note and 0 for nothing, so a newer
// hint replaces a waiting one.
void Game::RaiseNerithRushHint(int rush) {
  if (GamePlusTier() < 4 || rush <= 0) return;
  if (rush >= kRushesToOpen && !nerithGlintLit) {
    LogInfo("nerith date: hint glint lit on the portrait (rush {}/{})", rush, kRushesToOpen);
    nerithGlintLit = true;
  }
  nerithPendingSound = std::min(rush, kRushesToOpen);
  nerithPendingWait = 0.0f;
}

// Only clears the lit flag; UpdateNerithHints lowers the glow over the next ticks. The sad note is
// queued only if the glint was lit, and it replaces any waiting sting.
void Game::FadeNerithGlint(std::string_view reason, bool sad) {
  if (nerithGlintLit) {
    LogInfo("nerith date: hint glint and tint fade ({}){}", reason, sad ? ", a sad note follows" : "");
    nerithGlintLit = false;
    if (sad) {
      nerithPendingSound = -1;
      nerithPendingWait = 0.0f;
      return;
    }
  }
  // Without a sad note, a waiting sting is dropped too, so it cannot sound after the date. A sad
  // fade of an unlit glint leaves the queue alone: leaving f160 after one rush still lets its
  // sting play.
  if (!sad) nerithPendingSound = 0;
}

// Fills levels 1 to 3 in order and stops at the first text that is not a number; level 0 stays 0.
// "0.2,0.5" gives 0, 0.2, 0.5, 0.88.
std::array<float, 4> Game::ParseNerithHintSteps(const char* text) {
  std::array<float, 4> steps{0.0f, 0.15173602f, 0.45997757f, 0.88f};
  if (text == nullptr) return steps;
  const char* p = text;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    steps[i] = static_cast<float>(v);
    if (*end != ',') break;
    p = end + 1;
  }
  return steps;
}

glm::vec3 Game::ParseNerithHintPink(const char* text) {
  glm::vec3 pink(1.0f, 0.42f, 0.7f);
  if (text != nullptr) (void)std::sscanf(text, "%f,%f,%f", &pink.r, &pink.g, &pink.b);
  return pink;
}

glm::vec3 Game::NerithTintColour(int level, const glm::vec3& room, const std::array<float, 4>& steps,
                                 const glm::vec3& pink) {
  const int l = std::clamp(level, 0, 3);
  if (l == 0) return glm::vec3(1.0f);
  const float e = steps[static_cast<std::size_t>(l)];
  // Blends white toward the pink by the level's step. Level 3 with the defaults gives m = (1,
  // 0.49, 0.736); in a white room its luminance is 0.616, so g is 1.62 and the tint (1.62, 0.80,
  // 1.20).
  const glm::vec3 m = (1.0f - e) + e * pink;
  // Scaled so that the tinted light keeps the untinted one's luminance.
  const float g = Luminance(room) / std::max(0.0001f, Luminance(room * m));
  return g * m;
}

void Game::UpdateNerithHints(float dt) {
  const int tier = GamePlusTier();
  // 1-2. The room light's tint follows the rush count.
  const int level = tier < 4 ? 0 : (nerithRushCount < kRushesToOpen ? nerithRushCount : (nerithGlintLit ? 3 : 0));
  // Levels 1 and 2 follow the count; at 3 the tint lasts only while the glint is lit, then drops
  // to 0. The colour is worked out only when the level changes.
  if (level != nerithTintLevel) {
    glm::vec3 colour(1.0f);
    if (level > 0) {
      const ParameterTables& p = playerParameters;
      Rgb room{};
      ColorFromTemperature(room, p.temperature, 0.0f, 1.0f, Rgb{p.colorR, p.colorG, p.colorB});
      colour = NerithTintColour(level, glm::vec3(room[0], room[1], room[2]), HintSteps(), HintPink());
    }
    LogInfo("nerith date: hint light tint {} -> {} ({:.3f} {:.3f} {:.3f})", nerithTintLevel, level, colour.r,
            colour.g, colour.b);
    nerithTintLevel = level;
    nerithTintColour = colour;
  }
  // 3. A room light the game colours itself keeps its colour.
  const Rgb& own = fade.handyColour;
  // Only exact white counts as the game not colouring the light itself.
  const bool aside = level >= 1 && !(own[0] == 1.0f && own[1] == 1.0f && own[2] == 1.0f);
  if (aside != nerithTintAside) {
    if (aside)
      LogInfo("nerith date: hint light tint steps aside for the game's own colour ({} {} {})", own[0], own[1], own[2]);
    else
      LogInfo("nerith date: hint light tint back (the game's light is white)");
    nerithTintAside = aside;
  }

  // 4. The glint rises while the open portrait waits on f160.
  const bool onF160 = floors != nullptr && floors->IsCurrentFloor("f160");
  // The glow rises from 0 to 1 in 1.5 s and takes 2 s to fall back, so it outlives nerithGlintLit.
  if (tier >= 4 && nerithGlintLit && onF160 && date == nullptr)
    nerithGlintLevel = std::min(1.0f, nerithGlintLevel + dt / kGlintRiseSeconds);
  else
    nerithGlintLevel = std::max(0.0f, nerithGlintLevel - kGlintFallRate * dt);
  nerithGlintTime += dt;
  if (nerithGlintLevel > 0.0f) {
    glm::vec3 position(0.0f), facing(0.0f, 0.0f, 1.0f);
    // Looked up on each tick of the glow, since the nearest portrait can change as the player
    // moves or stages switch. When none is found the old position stays, but the glint is hidden.
    nerithGlintVisible = NerithPortraitPosition(position, &facing);
    if (nerithGlintVisible) {
      nerithGlintPosition = position;
      nerithGlintFacing = facing;
    }
  } else {
    nerithGlintVisible = false;
  }

  // 5. A queued sting or sad note waits for 0.8 s of a quiet hallway.
  if (nerithPendingSound != 0) {
    const bool dash = ocho.state == OchoLogic::kDash;
    const bool demoPlayer = demos != nullptr && demos->DemoHoldingPlayer() != nullptr;
    const bool demoCamera = demos != nullptr && demos->CameraDemo() != nullptr;
    const int step = steps != nullptr ? steps->currentStep : 0;
    const bool quiet = !dash && !demoPlayer && !demoCamera && step == 15 && !soundHeld && date == nullptr;
    // The quiet must be unbroken: a dash, a demo, a held sound, another step or a date puts the
    // wait back to 0.
    nerithPendingWait = quiet ? nerithPendingWait + dt : 0.0f;
    if (HintTrace() && tickCount % 60 == 0)
      LogInfo("nerith date: hint {} waits: ocho {} demo player {} camera {} step {} paused {}", nerithPendingSound,
              ocho.state, demoPlayer ? 1 : 0, demoCamera ? 1 : 0, step, soundHeld ? 1 : 0);
    if (nerithPendingWait >= kQuietBeforeSound) {
      // The queue is emptied before playing so the hint sounds once.
      const int sound = std::exchange(nerithPendingSound, 0);
      nerithPendingWait = 0.0f;
      if (sound < 0)
        PlayNerithHint(2, 0);
      else
        PlayNerithHint(0, sound);
    }
  }

  // 6-8. The heartbeat quickens and the edges turn pink while the zoom holds.
  nerithBeatPulse = std::max(0.0f, nerithBeatPulse - dt / kBeatPulseFall);
  if (nerithZoomArmed) {
    nerithHeartbeatTimer -= dt;
    // The timer rests at 0 while no zoom is armed, so the first beat falls on the first armed
    // tick; this cap keeps any longer leftover wait to 0.35 s.
    if (nerithHeartbeats == 0) nerithHeartbeatTimer = std::min(nerithHeartbeatTimer, kFirstBeatWithin);
    if (nerithHeartbeatTimer <= 0.0f) {
      ++nerithHeartbeats;
      PlayNerithHint(1, nerithHeartbeats);
      const float z = std::clamp(nerithPortraitZoomTime / kZoomToStart, 0.0f, 1.0f);
      // The gap between beats shrinks from 1.05 s at the start to 0.75 s halfway and 0.45 s at the
      // end. Adding to the timer, rather than setting it, carries over the overshoot and keeps the
      // rhythm even.
      nerithHeartbeatTimer += 1.05f - 0.6f * SmoothStep01(z);
      nerithBeatPulse = 1.0f;
    }
    const float held = std::clamp(nerithPortraitZoomTime / kZoomToStart, 0.0f, 1.0f);
    // At 5 s of zoom the edge is 0.62 * 0.5^1.3 = 0.25, and 0.29 right on a beat; near 10 s it
    // reaches 0.62, or 0.71 on a beat.
    nerithPinkEdge = (1.0f + 0.15f * nerithBeatPulse) * kPinkEdgeLevel * std::pow(held, 1.3f);
  } else {
    if (nerithHeartbeats > 0) {
      if (nerithHeartbeatId != 0 && audio_ != nullptr) audio_->StopPlaying(nerithHeartbeatId, kHeartbeatReleaseFade);
      LogInfo("nerith date: hint heartbeat and pink edges fade ({} beats)", nerithHeartbeats);
    }
    nerithHeartbeatId = 0;
    nerithHeartbeatTimer = 0.0f;
    nerithHeartbeats = 0;
    // A running date removes the edge at once; otherwise a released one at 0.62 fades out in 0.7
    // s.
    nerithPinkEdge = date != nullptr ? 0.0f : std::max(0.0f, nerithPinkEdge - dt * kPinkEdgeLevel / kPinkEdgeFall);
  }
}

// Returns false before writing any output when the glint is too faint or has no portrait.
bool Game::NerithHintGlint(glm::vec3& position, glm::vec3& facing, float& intensity) const {
  if (nerithGlintLevel <= 0.001f || !nerithGlintVisible) return false;
  position = nerithGlintPosition;
  facing = nerithGlintFacing;
  // Brighter where the hand light's cone falls on the portrait.
  float a = 0.0f;
  if (player != nullptr && player->handyLightEnabled != 0) {
    glm::vec3 from = player->MakeCamera().position;
    glm::vec3 direction = handyAim.valid ? handyAim.point - from : player->MakeCamera().Forward();
    if (handyAim.explicitOn) {
      from = handyAim.explicitOrigin;
      direction = handyAim.explicitDirection;
    }
    const glm::vec3 to = position - from;
    const float distance = glm::length(to);
    const float length = glm::length(direction);
    const float range = playerParameters.outerRange;
    // The limits reject a missing aim direction and a light right at the portrait, so neither
    // division below can be by zero.
    if (length > 0.5f && distance >= 0.01f && distance <= range) {
      const float h = glm::dot(direction / length, to / distance);
      const float lo = std::cos(glm::radians(playerParameters.umbraAngle) * 0.5f);
      const float hi = std::cos(glm::radians(playerParameters.penumbraAngle) * 0.5f);
      // The share rises from 0 at half the umbra angle to 1 at half the penumbra angle. The 0.001
      // floor covers the two angles being equal.
      a = SmoothStep01(std::clamp((h - lo) / std::max(0.001f, hi - lo), 0.0f, 1.0f));
    }
  }
  // At full glow the strength runs from 0.3 outside the cone to 1 inside it, and a slow shimmer of
  // about 2.4 s takes it down to 70 % of that.
  intensity = (0.3f + 0.7f * a) * nerithGlintLevel * (0.85f + 0.15f * static_cast<float>(std::sin(nerithGlintTime * 2.6f)));
  return intensity > 0.0f;
}

AccentLightPose Game::NerithHintGlintPose() const {
  AccentLightPose pose;
  pose.lit = NerithHintGlint(pose.position, pose.direction, pose.strength);
  return pose;
}

void Game::BuildNerithHintSounds() {
  if (nerithHintSoundsBuilt) return;
  // Set before the decoding, so music that fails to decode is not tried again on every hint.
  nerithHintSoundsBuilt = true;
  for (std::size_t k = 0; k < 3; ++k) nerithHintSounds[k].clear();
  NerithDatePcm music;
  // The music is decoded once, at the longest sting's length, and all three stings are cut from
  // it. If that fails their buffers stay empty, while the two synthesized sounds are still made.
  const bool decoded = nerithHintPack != nullptr ? DecodeDateMusic(*nerithHintPack, "music", music, kStingLengths[2])
                                                 : DecodeDateMusic("music", music, kStingLengths[2]);
  if (decoded) {
    for (std::size_t k = 0; k < 3; ++k) {
      const float gain = 0.28f + 0.105f * static_cast<float>(k);
      nerithHintSounds[k] = WriteWave(ClipDateSound(music, kStingLengths[k], gain, kStingRelease));
    }
  }
  nerithHintSounds[kHeartbeatSound] = WriteWave(SynthHeartbeat(0.55f));
  nerithHintSounds[kSadNoteSound] = WriteWave(SynthSadNote(0.4f));
}

// Kind 0 is a sting, 1 a heartbeat, 2 the sad note. The number picks the sting; the clamp keeps
// the index valid for kinds that pass something else.
void Game::PlayNerithHint(int kind, int number) {
  BuildNerithHintSounds();
  const int sting = std::clamp(number, 1, kRushesToOpen);
  const std::size_t file =
      kind == 0 ? static_cast<std::size_t>(sting - 1) : (kind == 1 ? kHeartbeatSound : kSadNoteSound);
  // The previous beat is faded out first, so quickening beats do not pile up.
  if (kind == 1 && nerithHeartbeatId != 0 && audio_ != nullptr)
    audio_->StopPlaying(nerithHeartbeatId, kHeartbeatRestartFade);
  const std::vector<std::uint8_t>& bytes = nerithHintSounds[file];
  // Id 0 means nothing is playing, either because there is no audio or because the buffer is
  // empty. The caption below is posted even then.
  const PlayingId id = audio_ != nullptr && !bytes.empty() ? audio_->PlayWav(bytes, nullptr) : 0;
  if (kind == 0) {
    LogInfo("nerith date: hint sting {}/{} (the date's first notes, playing id {})", sting, kRushesToOpen, id);
  } else if (kind == 1) {
    nerithHeartbeatId = id;
    LogInfo("nerith date: hint heartbeat {} at {:.1f} s of the zoom (playing id {})", nerithHeartbeats,
            nerithPortraitZoomTime, id);
  } else {
    LogInfo("nerith date: hint sad note (playing id {})", id);
  }
  soundCaptions.Post(kHintCaptions[kind == 0 ? 0 : (kind == 1 ? 1 : 2)], SoundPlace{});
}

}  // namespace hv::game
