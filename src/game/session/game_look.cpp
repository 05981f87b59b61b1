// The game's floor look, captions, view services, speedrun hooks and the
// reflection-trap pass.
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "game/session/game.h"

namespace hv::game {

namespace {

// Sets up the per-floor screen look, keeps caption and subtitle state, and answers small questions
// for the rest of the game, such as whether a point is in view. Most of the look and caption
// methods just write into the shared fade state. The speedrun methods pass the current floor and
// loop on to the speedrun object, and RunReflectionTraps tests a point against the trap entities
// of the active stages.
constexpr std::string_view kReflectionTrapClass = "QorvSpotLightReflectionTrap";

// The limits are inclusive: 5 is red, 6 to 10 green, 11 to 15 blue, 16 to 20 yellow, and from 21
// on the light stays white.
ScreenLook::Rgb HandyColourOfRoll(int roll) {
  if (roll <= 5) return {1.0f, 0.0f, 0.0f};
  if (roll <= 10) return {0.0f, 1.0f, 0.0f};
  if (roll <= 15) return {0.0f, 0.0f, 1.0f};
  if (roll <= 20) return {1.0f, 1.0f, 0.0f};
  return {1.0f, 1.0f, 1.0f};
}

}  // namespace

// Writes its fields for whatever floor is current, so nothing of the previous floor's look carries
// over. The floor must already have been switched when this runs.
void Game::SetupFloorHandyLight() {
  fade.blurOn = false;
  fade.mazeOn = floors->IsCurrentFloor("f110");
  fade.handyColour = {1.0f, 1.0f, 1.0f};
  fade.handyColourSet = false;
  if (floors->IsCurrentFloor("f160")) {
    // A positive handyLightRoll fixes the result and draws no random number.
    const int roll = handyLightRoll > 0 ? handyLightRoll : NextRandom(101, 1);
    fade.handyColour = HandyColourOfRoll(roll);
    fade.handyColourSet = true;
    LogInfo("floor: f160 handy light roll {} -> ({} {} {})", roll, fade.handyColour[0], fade.handyColour[1],
            fade.handyColour[2]);
  }
  const bool ending = floors->IsCurrentFloor("ending");
  fade.grainAmount = ending ? 0.0f : 1.0f;
  fade.endingLook = ending ? std::array<float, 2>{3.0f, 0.05f} : std::array<float, 2>{2.0f, 0.0f};
  fade.endingSwitches = {ending, ending};
  fade.bandingOn = false;
  fade.distortionOn = !ending;
}

// Showing the same id again restarts its time from zero.
std::uint32_t Game::ShowCaption(std::uint32_t id) {
  LogInfo("caption: {:#x}", id);
  fade.captionId = id;
  fade.captionTime = 0.0f;
  return id;
}

void Game::ClearCaptions() {
  ClearCaptionState();
  speechQueue.clear();
  fade.captionId = 0;
  fade.captionTime = 0.0f;
  speechClearPending = true;
}

void Game::SetSubtitleVisible(std::string_view name, bool visible) {
  LogInfo("subtitle: {} visible {}", name, visible);
  fade.subtitleName = name;
  fade.subtitleVisible = visible;
}

bool Game::IsSoundPlaying(PlayingId playing) const { return audio_ != nullptr && playing != 0 && audio_->IsPlaying(playing); }

// Projects the point onto a 16:9 view, with 1 as the screen's edge. At a 90 degree field of view,
// a point 10 m ahead and 8.9 m to the right gives x of about 0.5. Walls in between are not
// considered.
bool Game::IsInView(const glm::vec3& point, float limit) const {
  const Camera camera = player->MakeCamera();
  const glm::vec3 f = camera.Forward();
  const glm::vec3 u = camera.Up();
  const glm::vec3 d = point - camera.position;
  const float t = glm::dot(d, f);
  // Points behind the camera leave here, before the division by half, which would be zero or
  // negative for them.
  if (t <= 0.0f || t >= camera.farPlane) return false;
  const glm::vec3 r = glm::normalize(glm::cross(f, u));
  const float half = t * std::tan(camera.fieldOfView * 0.5f);
  const float y = glm::dot(d, u) / half;
  const float x = glm::dot(d, r) / (half * 16.0f / 9.0f);
  return -limit < x && x < limit && -limit < y && y < limit;
}

void Game::SetMirrorViewportBit(int bit, bool on) {
  // The bit number wraps at 32, which keeps the shift defined: 33 addresses bit 1.
  const std::uint32_t mask = 1u << (static_cast<unsigned>(bit) % 32u);
  const std::uint32_t before = mirrorViewportBits;
  mirrorViewportBits = on ? before | mask : before & ~mask;
  if (mirrorViewportBits != before) {
    LogInfo("mirror: viewport bits {:#x} ({} {})", mirrorViewportBits, bit == 1 ? "High" : "Low", on ? "on" : "off");
  }
}

// The stage "next" is preferred over "current"; when neither is there the old origin stays.
void Game::TakeLoopOrigin() {
  const Stage* stage = stages->FindStage("next");
  if (stage == nullptr) stage = stages->FindStage("current");
  if (stage != nullptr) floors->loopOrigin = stage->placement;
}

void Game::StartSpeedrun() {
  if (speedrun.mode == SpeedrunMode::Off || speedrun.runState == SpeedrunRunState::Running || savesSuspended ||
      entryPending) {
    return;
  }
  bool marked = false;
  for (bool mark : puzzles->cleared) marked = marked || mark;
  // A run counts as from the start on f000 with no puzzle cleared and a loop count below 2.
  const bool fromStart = floors->IsCurrentFloor("f000") && !marked && floors->loop < 2;
  speedrun.StartRun(floors->CurrentFloorName(), fromStart);
}

void Game::SplitSpeedrun(std::string_view floor, int loop) { speedrun.Split(floor, loop); }

void Game::FinishSpeedrun() { speedrun.Finish(floors->CurrentFloorName(), floors->loop); }

// The variable is read on the first call and kept, so later changes to the environment have no
// effect.
float Game::ReflectTrapExtent() {
  static const float extent = [] {
    const char* text = std::getenv("HV_REFLECT_TRAP_EXTENT");
    if (text == nullptr) return 1.0f;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    // No digits leave end at the start of the text. strtof also accepts "inf" and "nan", hence the
    // finite test.
    if (end == text || !std::isfinite(value)) {
      LogWarn("game: HV_REFLECT_TRAP_EXTENT \"{}\" is not a number; the extent stays 1", text);
      return 1.0f;
    }
    return value;
  }();
  return extent;
}

bool Game::ReflectLogEnabled() {
  // Being set is enough, so even a value of "0" turns the log on.
  static const bool enabled = std::getenv("HV_REFLECT_LOG") != nullptr;
  return enabled;
}

// The flags are raised and never lowered here, so the caller must clear them first. An extent of
// zero, below zero or NaN tests nothing.
void Game::RunReflectionTraps(const glm::vec3& point, float extent, bool& kind0, bool& otherKind) {
  if (!(extent > 0.0f)) return;
  stages->ForEachStage(
      [&](Stage& stage) {
        if (!stage.active || stage.contents.empty()) return;
        for (const auto& content : stage.contents) {
          if (content->dataSet == nullptr) continue;
          const zelk2::DataSetFile& set = *content->dataSet;
          for (const zelk2::Entity& entity : set.entities) {
            if (entity.className != kReflectionTrapClass) continue;
            const glm::mat4 world = stage.placement * set.WorldTransform(entity);
            // In the trap's own space its scale is divided out: with a scale of 3 and an extent of
            // 1 the box reaches 3 m from the centre along each of its axes.
            const glm::vec3 local = glm::vec3(glm::inverse(world) * glm::vec4(point, 1.0f));
            const bool inside =
                std::abs(local.x) <= extent && std::abs(local.y) <= extent && std::abs(local.z) <= extent;
            const int kind = set.GetInt(entity, "trapKind", 0, 0);
            if (reflectLog) {
              LogInfo("reflect trap {} kind {} centre ({:.3f} {:.3f} {:.3f}) local ({:.2f} {:.2f} {:.2f}){}",
                      set.GetString(entity, "name", 0), kind, world[3].x, world[3].y, world[3].z, local.x, local.y,
                      local.z, inside ? " inside" : "");
            }
            if (inside) (kind == 0 ? kind0 : otherKind) = true;
          }
        }
      },
      false);
}

}  // namespace hv::game
