// The script's stage directions: each cue becomes targets and timers of the
// scene (the backdrop, the wanted music, the ghost's face, the light, the
// camera and the one-shot effects). The tick eases toward the targets and
// runs the timers down (date_update.cpp). Names match byte for byte.
#include <algorithm>
#include <array>
#include <random>
#include <string_view>

#include "core/log.h"
#include "game/date/nerith_date.h"

namespace hv::game {

namespace {

// Lean of the spine, head pitch, roll and yaw (degrees), smile, mouth,
// eyelids, camera zoom; then the ghost's tint.
struct ExpressionRow {
  std::string_view name;
  std::array<float, 8> pose;
  glm::vec3 tint;
};

// "smile", "blush" and "stare" hold the same numbers as "happy", "shy" and "creepy", so a change
// to one of a pair must be made to both. "twitch" has no row because ApplyCue handles it apart.
constexpr std::array<ExpressionRow, 11> kExpressions{{
    {"neutral", {1.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.1f, 1.0f}, {1.0f, 1.0f, 1.0f}},
    {"happy", {3.0f, -3.0f, 4.0f, 0.0f, 1.0f, 0.35f, 0.3f, 1.0f}, {1.06f, 1.0f, 0.92f}},
    {"shy", {5.0f, 9.0f, -7.0f, 8.0f, 0.55f, 0.0f, 0.5f, 1.05f}, {1.08f, 0.84f, 0.9f}},
    {"sad", {1.0f, 12.0f, 4.0f, -4.0f, -0.8f, 0.1f, 0.45f, 1.0f}, {0.84f, 0.88f, 1.05f}},
    {"angry", {-3.0f, 6.0f, 0.0f, 0.0f, -1.0f, 0.2f, 0.4f, 1.08f}, {1.12f, 0.68f, 0.62f}},
    {"creepy", {8.0f, -2.0f, 7.0f, 0.0f, 0.65f, 0.0f, -0.6f, 1.12f}, {0.85f, 0.85f, 0.95f}},
    {"smile", {3.0f, -3.0f, 4.0f, 0.0f, 1.0f, 0.35f, 0.3f, 1.0f}, {1.06f, 1.0f, 0.92f}},
    {"blush", {5.0f, 9.0f, -7.0f, 8.0f, 0.55f, 0.0f, 0.5f, 1.05f}, {1.08f, 0.84f, 0.9f}},
    {"stare", {8.0f, -2.0f, 7.0f, 0.0f, 0.65f, 0.0f, -0.6f, 1.12f}, {0.85f, 0.85f, 0.95f}},
    {"tilt", {1.0f, 2.0f, 16.0f, 0.0f, 0.2f, 0.0f, 0.15f, 1.0f}, {1.0f, 1.0f, 1.0f}},
    {"lean", {11.0f, -3.0f, 3.0f, 0.0f, 0.4f, 0.0f, 0.2f, 1.04f}, {1.0f, 1.0f, 1.0f}},
}};

// The three point lights, the backdrop's tint, and the darkening.
struct LightPreset {
  std::string_view name;
  // Indices 0 to 2 are the point lights; index 3 is the tint, which DrawScene also puts on the
  // foreground table.
  std::array<glm::vec3, 4> colours;
  // DrawScene scales the table's tint by 1 - 0.85 x level: once "dark" has eased in at 0.8, 32 %
  // of the tint is left.
  float level;
};

constexpr glm::vec3 kWhite{1.0f, 1.0f, 1.0f};

constexpr std::array<LightPreset, 6> kLights{{
    {"blush", {{{1.0f, 0.62f, 0.7f}, {1.0f, 0.5f, 0.75f}, {1.0f, 0.55f, 0.5f}, {1.0f, 0.9f, 0.94f}}}, 0.0f},
    {"angry", {{{1.0f, 0.28f, 0.22f}, {0.5f, 0.15f, 0.2f}, {1.0f, 0.15f, 0.1f}, {1.0f, 0.55f, 0.5f}}}, 0.15f},
    {"warm", {{{1.0f, 0.74f, 0.52f}, {1.0f, 0.72f, 0.7f}, {1.0f, 0.6f, 0.3f}, {1.0f, 1.0f, 1.0f}}}, 0.0f},
    {"glitch", {{{0.6f, 0.9f, 1.0f}, {1.0f, 0.3f, 0.9f}, {0.3f, 1.0f, 0.8f}, {0.8f, 0.85f, 1.0f}}}, 0.25f},
    {"dark", {{{0.25f, 0.06f, 0.06f}, {0.05f, 0.02f, 0.04f}, {0.7f, 0.08f, 0.05f}, {0.5f, 0.3f, 0.3f}}}, 0.8f},
    {"dusk", {{{0.85f, 0.55f, 0.48f}, {0.6f, 0.45f, 0.95f}, {0.95f, 0.45f, 0.3f}, {0.8f, 0.72f, 0.88f}}}, 0.1f},
}};

constexpr float kCameraRate = 2.5f;

struct CameraPreset {
  std::string_view name;
  glm::vec3 point;
  float fov;  // degrees
  float rate;
};

constexpr std::array<CameraPreset, 5> kCameras{{
    {"close", {0.0f, 0.43f, 0.0f}, 20.0f, kCameraRate},
    {"normal", {0.0f, 0.27f, 0.0f}, 30.0f, kCameraRate},
    {"far", {0.0f, 0.27f, 0.0f}, 32.0f, kCameraRate},
    {"face", {0.0f, 0.57f, 0.0f}, 11.0f, kCameraRate},
    {"rush", {0.0f, 0.59f, 0.0f}, 5.0f, 14.0f},
}};

// Returns a pointer into the constant table itself, so it stays valid, or null when no row's name
// matches exactly. Of two rows with one name the first would win.
template <typename Row, std::size_t N>
const Row* Find(const std::array<Row, N>& rows, std::string_view name) {
  const auto it = std::find_if(rows.begin(), rows.end(), [name](const Row& row) { return row.name == name; });
  return it != rows.end() ? &*it : nullptr;
}

constexpr glm::vec3 kHeartFlash{1.0f, 0.7f, 0.82f};
constexpr glm::vec3 kScareFlash{0.9f, 0.05f, 0.05f};
// Same order as ExpressionRow::pose: lean 14, head pitch -6, mouth 1, eyelids -1, zoom 1.
constexpr std::array<float, 8> kScarePose{14.0f, -6.0f, 0.0f, 0.0f, -0.3f, 1.0f, -1.0f, 1.0f};
constexpr glm::vec3 kScareTint{1.2f, 0.4f, 0.4f};
constexpr std::array<glm::vec3, 4> kScareLights{
    {{1.0f, 0.1f, 0.08f}, {0.3f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.6f, 0.1f, 0.1f}}};
constexpr float kScareLightLevel = 0.5f;

}  // namespace

void NerithDate::ApplyCue(const DateCue& cue) {
  const std::string_view name = cue.name;
  switch (cue.kind) {
    case DateCommandKind::Backdrop:
      // A repeated cue must stop here, or the reset below would drop a picture that is already
      // loaded.
      if (name == backdrop) return;
      backdrop = cue.name;
      backdropPicture = NerithDatePicture{};  // the tick loads "bg_" + name
      LogInfo("nerith date: backdrop {}", name);
      return;
    case DateCommandKind::Music:
      if (name == "stop") {
        wantedMusic.clear();
      } else {
        wantedMusic = cue.name;
      }
      return;
    case DateCommandKind::Expression:
      // Stored before the lookup, so it also takes "twitch" and unknown names; in both cases the
      // pose and tint targets stay those of the expression before.
      expression = cue.name;
      if (const ExpressionRow* row = Find(kExpressions, name)) {
        poseTarget = row->pose;
        tintTarget = row->tint;
      } else if (name == "twitch") {
        SetTwitch(0.4f, 0.6f);
      } else {
        LogWarn("nerith date: unknown expression {}", name);
      }
      return;
    case DateCommandKind::Light:
      lightName = cue.name;
      if (const LightPreset* preset = Find(kLights, name)) {
        lightsTarget = preset->colours;
        lightLevelTarget = preset->level;
      } else {
        LogWarn("nerith date: unknown light {}", name);
        // Unlike an unknown expression or camera, an unknown light does not keep the old targets:
        // it goes to plain white with no darkening.
        lightsTarget = {kWhite, kWhite, kWhite, kWhite};
        lightLevelTarget = 0.0f;
      }
      return;
    case DateCommandKind::Camera:
      // Reset first so that the 14 of "rush" does not outlive it; an unknown name keeps the old
      // point and field of view but still returns to the normal rate.
      cameraRate = kCameraRate;
      if (const CameraPreset* preset = Find(kCameras, name)) {
        cameraPointTarget = preset->point;
        cameraFovTarget = preset->fov;
        cameraRate = preset->rate;
      } else {
        LogWarn("nerith date: unknown camera {}", name);
      }
      return;
    case DateCommandKind::Effect:
      ApplyEffect(name);
      return;
    default:
      return;
  }
}

// Effects overwrite timers and targets directly, so repeating a cue restarts its timer instead of
// adding to it. An unknown name only logs.
void NerithDate::ApplyEffect(std::string_view name) {
  const auto draw = [this] { return std::generate_canonical<float, 24>(random); };
  if (name == "flash") {
    // DrawScene's flash alpha is timer / 0.3, capped at 1: from 0.35 the flash is opaque until 0.3
    // is left, then fades.
    flashTimer = 0.35f;
    flashColor = kWhite;
  } else if (name == "heart") {
    flashTimer = 0.6f;
    flashColor = kHeartFlash;
  } else if (name == "shake") {
    shakeTimer = 0.6f;
  } else if (name == "glitch" || name == "tear") {
    // Begun from none: the moment whose picture the softened tears hold.
    if (glitch <= 0.0f && tear <= 0.0f) glitchStart = totalTime;
    glitch = 1.0f;
    // A tear always brings the glitch with it, while "glitch" leaves the tear value as it was.
    if (name == "tear") tear = 1.0f;
  } else if (name == "noglitch") {
    // A running tear goes on: its lines follow the larger of the two values, but the text box's
    // shake needs the glitch and stops.
    glitch = 0.0f;
  } else if (name == "notear") {
    glitch = 0.0f;
    tear = 0.0f;
  } else if (name == "twitch") {
    SetTwitch(0.4f, 0.6f);
  } else if (name == "twitch_violent") {
    SetTwitch(1.1f, 2.0f);
    // Extends a block but never shortens one: 0.4 left becomes 1.1, 2.6 left stays 2.6.
    blockTime = std::max(blockTime, 1.1f);
    scare = true;
    // One looping sound for every violent twitch of the date.
    if (audio_ != nullptr && thirdLoopId == 0) thirdLoopId = audio_->PostEventId(kViolentTwitchEvent, nullptr);
    LogInfo("nerith date: violent twitch");
  } else if (name == "twitch_rare" || name == "twitch_often" || name == "twitch_off") {
    twitchMode = name == "twitch_rare" ? 1 : name == "twitch_often" ? 2 : 0;
    const float u = draw();
    // Rare falls 20 to 45 seconds ahead, the other modes 2 to 5; a draw of 0.5 gives 32.5 or 3.5.
    // "twitch_off" takes the short range too, with mode 0.
    nextTwitch = twitchMode == 1 ? totalTime + u * 25.0f + 20.0f : totalTime + u * 3.0f + 2.0f;
  } else if (name == "flicker_on" || name == "flicker_off") {
    flicker = name == "flicker_on";
    // Read once; the tick asks the UI again while it has no image for it.
    if (flicker && !glitchBackdrop.read) glitchBackdrop = LoadPicture("bg_cafe_glitch");
    nextFlicker = totalTime + 1.5f;
  } else if (name == "photo") {
    flashTimer = 0.5f;
    flashColor = kWhite;
    photo = true;
    blockTime = 0.7f;
    LogInfo("nerith date: photo");
  } else if (name == "darken") {
    scare = true;
    // Only the tint changes; the three point lights keep their targets until a light cue replaces
    // all four.
    lightsTarget[3] = glm::vec3(0.6f, 0.35f, 0.35f);
    lightLevelTarget = 0.92f;
    blockTime = 1.2f;
  } else if (name == "scare") {
    // Going through ApplyCue sets the fast rate along with the target. The pose below is set
    // directly, so the expression's name stays the earlier one.
    ApplyCue({DateCommandKind::Camera, "rush"});
    poseTarget = kScarePose;
    tintTarget = kScareTint;
    SetTwitch(1.2f, 1.6f);
    shakeTimer = 1.6f;
    flashTimer = 0.45f;
    flashColor = kScareFlash;
    // The light snaps: no easing into the scare.
    lightsTarget = lights = kScareLights;
    lightLevelTarget = lightLevel = kScareLightLevel;
    PlayKillDemoSound();
    killDemoTimer = 0.0f;
    blockTime = 2.6f;
    LogInfo("nerith date: scare");
  } else {
    LogWarn("nerith date: unknown effect {}", name);
  }
}

}  // namespace hv::game
