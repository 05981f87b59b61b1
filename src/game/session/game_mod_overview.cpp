// The inspector that helps mod authors place things with a level file, and
// the capture pose that lets an input script reproduce a view.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "game/stages/stage_content.h"
#include "render/models/model_cache.h"

namespace hv::game {
namespace {

// Turns a camera into log lines without changing game state. LogModInspect casts the view ray
// against the bounding boxes of the models in active stages, keeps the nearest hit, then uses that
// hit's stage and point to name the model and list nearby lights. LogCapturePose reads the camera,
// player, floor, step and running demos and prints them as values and route commands. Both print
// the camera's or the model's data from a single moment, with angles turned from radians into
// degrees by this factor.
constexpr float kDegrees = 57.29578f;

// The part after the last "|", or the whole name.
std::string ShortName(const std::string& name) {
  const std::size_t bar = name.rfind('|');
  return bar == std::string::npos ? name : name.substr(bar + 1);
}

// Where the ray enters the box (slab test); none when it misses.
bool EntryDistance(const glm::vec3& o, const glm::vec3& d, const glm::vec3& min, const glm::vec3& max, float& out) {
  // The ray is inside the box between the largest entry and the smallest exit over the axes. Along
  // x with o 0, d 2 and a box from 4 to 6, t0 is 2 and t1 is 3; a negative d gives them in
  // reverse, hence the swap. The result is negative when the origin is inside the box or the box
  // lies behind it, so the caller must check the sign.
  float enter = -std::numeric_limits<float>::infinity();
  float exit = std::numeric_limits<float>::infinity();
  for (int axis = 0; axis < 3; ++axis) {
    // A ray parallel to these two faces would divide by almost zero; it can only hit if its origin
    // already lies between them.
    if (std::abs(d[axis]) < 1e-9f) {
      if (o[axis] < min[axis] || o[axis] > max[axis]) return false;
      continue;
    }
    float t0 = (min[axis] - o[axis]) / d[axis];
    float t1 = (max[axis] - o[axis]) / d[axis];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    exit = std::min(exit, t1);
  }
  if (enter > exit) return false;
  out = enter;
  return true;
}

}  // namespace

void Game::LogModInspect(const Camera& camera) const {
  const glm::vec3 o = camera.position;
  const glm::vec3 d = camera.Forward();
  float nearest = 1e30f;
  const Stage* hitStage = nullptr;
  const Stage::ModelInstance* hit = nullptr;
  stages->ForEachStage(
      [&](Stage& stage) {
        if (!stage.active) return;
        for (const Stage::ModelInstance& instance : stage.models) {
          if (instance.model == nullptr) continue;
          if (instance.entity != nullptr) {
            const EntitySwitchRecord* record = stage.FindEntitySwitches(instance.entity);
            if (record != nullptr && !record->visible) continue;
          }
          const glm::mat4 inverse = glm::inverse(stage.placement * instance.transform);
          // The ray goes into the model's own space, where the box is axis-aligned. The direction
          // takes w 0 so that translation leaves it alone, and it is not normalised again: the
          // distance stays a multiple of the world direction, so hits on models of different scale
          // can be compared.
          const glm::vec3 lo(inverse * glm::vec4(o, 1.0f));
          const glm::vec3 ld(inverse * glm::vec4(d, 0.0f));
          float distance = 0.0f;
          if (!EntryDistance(lo, ld, instance.model->boundsMin, instance.model->boundsMax, distance)) continue;
          // Boxes around or behind the camera drop out here, so a large model that encloses the
          // camera does not win over the things inside it.
          if (distance <= 0.0f || distance >= nearest) continue;
          nearest = distance;
          hitStage = &stage;
          hit = &instance;
        }
      },
      false);

  LogInfo("mods inspector: ---- (F8) ----");
  if (const Stage* current = stages->FindStage("current")) {
    const glm::vec3 at(glm::inverse(current->placement) * glm::vec4(player->body.position, 1.0f));
    LogInfo("mods inspector: you stand in stage {} at [{:.2f}, {:.2f}, {:.2f}] (stage space, for level.json \"at\"), "
            "floor {}",
            current->path, at.x, at.y, at.z, floors->CurrentFloorName());
  }
  if (hit == nullptr) {
    LogInfo("mods inspector: no model in front of the camera");
    return;
  }
  std::string fullName = "(a mod's added model)";
  std::string modelFile;
  if (hit->content != nullptr && hit->entity != nullptr && hit->content->dataSet) {
    fullName = hit->content->dataSet->EntityName(*hit->entity);
    modelFile = hit->content->dataSet->GetString(*hit->entity, "modelFile", 0);
  }
  LogInfo("mods inspector: looking at model \"{}\" ({:.1f} m away) in stage {}", ShortName(fullName), nearest,
          hitStage->path);
  // Column 3 is the translation in the stage's space; the stage's placement is not applied.
  const glm::vec3 placed(hit->transform[3]);
  LogInfo("mods inspector:   full name {}, model file {}, at [{:.2f}, {:.2f}, {:.2f}]", fullName,
          modelFile.empty() ? "-" : modelFile, placed.x, placed.y, placed.z);

  // This point lies on the model's bounding box, not on its mesh, so the light distances are
  // measured from the box.
  const glm::vec3 p = o + d * nearest;
  std::vector<std::pair<float, std::string>> lights;
  for (const std::unique_ptr<StageContent>& content : hitStage->contents) {
    if (!content) continue;
    for (const StageContent::Light& light : content->lights) {
      const glm::vec3 w(hitStage->placement * glm::vec4(glm::vec3(light.transform[3]), 1.0f));
      lights.emplace_back(glm::length(p - w), ShortName(light.name) + " (" + light.className + ")");
    }
  }
  std::sort(lights.begin(), lights.end());
  for (std::size_t i = 0; i < std::min<std::size_t>(4, lights.size()); ++i)
    LogInfo("mods inspector:   light \"{}\" {:.1f} m from that point", lights[i].second, lights[i].first);
}

void Game::LogCapturePose(const Camera& camera) const {
  const glm::vec3 c = camera.position;
  const glm::vec3 f = camera.Forward();
  const glm::vec3 u = camera.Up();
  const glm::vec3 feet = player->body.position;
  LogInfo("capture pose: floor {} loop {} step {}, camera ({:.3f} {:.3f} {:.3f}) yaw {:.2f} pitch {:.2f}, feet ({:.3f} "
          "{:.3f} {:.3f})",
          floors->CurrentFloorName(), floors->loop, steps->currentStep, c.x, c.y, c.z, camera.yaw * kDegrees,
          camera.pitch * kDegrees, feet.x, feet.y, feet.z);
  LogInfo("capture route: goto {:.3f} {:.3f} 240 0.1", feet.x, feet.z);
  // A point three units along the view: a camera at (1, 2, 3) facing +z gives (1, 2, 6).
  const glm::vec3 look = c + 3.0f * f;
  LogInfo("capture route: lookat {:.3f} {:.3f} {:.3f} 60", look.x, look.y, look.z);
  // Nine significant digits are enough to read a float back exactly.
  LogInfo("capture camera: scamera {:.9g} {:.9g} {:.9g} {:.9g} {:.9g} {:.9g} {:.9g} {:.9g} {:.9g} {:.9g} (roll {:.4f}, "
          "frame {})",
          c.x, c.y, c.z, f.x, f.y, f.z, camera.fieldOfView * kDegrees, u.x, u.y, u.z, camera.roll * kDegrees,
          tickCount);
  std::string running;
  for (const auto& demo : demos->demos) {
    if (!demo->started || demo->finished) continue;
    running += fmt::format("{}{} {:.0f}", running.empty() ? "" : ", ", demo->name, demos->CurrentFrame(demo->name));
  }
  LogInfo("capture state: handy light {} colour ({:.2f} {:.2f} {:.2f}), third person {}, demos [{}]",
          flashlightOn ? "on" : "off", fade.handyColour[0], fade.handyColour[1], fade.handyColour[2],
          third.on ? "on" : "off", running);
}

}  // namespace hv::game
