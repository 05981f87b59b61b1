// The ghost date's way in: the rush count over consecutive f160 loops, the
// wedding portrait found in the loaded stages, the zoom watch that requests
// the date after 10 s of zoom on the open portrait, the portrait glint's rise
// and fade, and the saves held while a date runs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "game/audio_interface/game_audio.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/stages/stage_content.h"
#include "input/state/input_state.h"
#include "render/scene/camera.h"

namespace hv::game {

namespace {

constexpr int kRushesToOpen = 3;
constexpr std::string_view kPortraitSuffix = "qorvsb_hous001_ches001_0000";
constexpr float kZoomToStart = 10.0f;
constexpr float kRange = 3.5f, kArmedRange = 4.0f;
constexpr float kMargin = 0.6f, kArmedMargin = 0.8f;
constexpr float kOutOfViewLimit = 0.3f;
constexpr float kNoRayWithin = 0.1f;
constexpr float kRayShortfall = 0.08f;
constexpr float kHeartbeatStopFade = 0.3f;

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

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
  if (n > old || (count >= kRushesToOpen && !nerithGlintLit)) RaiseNerithRushHint(n);
}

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
    if (glm::dot(z, eye - position) < 0.0f) z = -z;
    *facing = z;
  }
  return found;
}

bool Game::NerithPortraitInView(const glm::vec3& point, float margin) const {
  const Camera camera = player->MakeCamera();
  const glm::vec3 f = glm::normalize(glm::vec3(-std::sin(camera.yaw) * std::cos(camera.pitch), std::sin(camera.pitch),
                                               -std::cos(camera.yaw) * std::cos(camera.pitch)));
  const glm::vec3 v = point - camera.position;
  const float depth = glm::dot(v, f);
  if (!(depth > 0.0f && depth < camera.farPlane)) return false;
  // The half-height of the view at the zoom limit 1.35, whatever zoom is in force.
  const float t = std::tan(camera.fieldOfView * 0.5f) * player->zoom / 1.35f;
  const glm::vec3 up = camera.Up();
  const glm::vec3 right = glm::normalize(glm::cross(f, up));
  return std::abs(glm::dot(v, right)) / (depth * t * 16.0f / 9.0f) < margin &&
         std::abs(glm::dot(v, up)) / (depth * t) < margin;
}

void Game::ResetNerithZoom() {
  nerithPortraitZoomTime = 0.0f;
  nerithZoomArmed = false;
  nerithOutOfViewTime = 0.0f;
}

bool Game::UpdateNerithPortraitZoom(float dt) {
  if (GamePlusTier() < 4 || nerithRushCount < kRushesToOpen || date != nullptr || !floors->IsCurrentFloor("f160")) {
    ResetNerithZoom();
    return false;
  }
  const bool zoomInput = (tickInput.held & game_button::kZoom) != 0 && (player->padLocks.Mask('A') & 1) == 0;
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
  if (!running) EndDateSaves();
}

void Game::RaiseNerithRushHint(int rush) {
  if (GamePlusTier() < 4 || rush <= 0) return;
  if (rush >= kRushesToOpen && !nerithGlintLit) {
    LogInfo("nerith date: hint glint lit on the portrait (rush {}/{})", rush, kRushesToOpen);
    nerithGlintLit = true;
  }
  nerithPendingSound = std::min(rush, kRushesToOpen);
  nerithPendingWait = 0.0f;
}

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
  if (!sad) nerithPendingSound = 0;
}

}  // namespace hv::game
