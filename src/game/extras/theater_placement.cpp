// The theater's placement and cameras: where the level data plays a cutscene
// and where its viewer stands, the model view with its orbit camera and
// museum lights, the free camera at the ghost, the follow camera, and what
// the frame loop takes each frame.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "game/extras/archive_theater.h"
#include "game/scripts/game_objects.h"
#include "game/stages/stage.h"
#include "render/models/model_cache.h"

namespace hv::game {
namespace {

// The trap pass of FindPlacementOnce compares an element's class name with this one; elements of
// other classes are passed over even if they hold a matching demo id.
constexpr std::string_view kDemoElement = "QorvTrapExecRelativeStageDemoPlayCallbackDataElement";
constexpr std::string_view kControllerScript = "QorvGameControllerMessageScript";
constexpr float kPi = 3.14159265358979f;
constexpr float kModelViewFov = 0.6981317f;  // 40 degrees
constexpr float kOrbitPitch = -0.12f;
constexpr float kSmallModel = 0.6f;  // m; lower models stand on a plinth's height
constexpr float kSmallLift = 0.85f;
constexpr std::uint64_t kMuseumTag = 0x4D555345554D0000ull;  // "MUSEUM" and the light's index

// A camera at `from` looking at `target` (yaw and pitch from the unit
// direction, roll 0); a camera on its target keeps its direction.
void LookAt(Camera& camera, const glm::vec3& from, const glm::vec3& target) {
  // The position is set before the length test, so a camera that stands on its target still moves
  // there and only its angles stay as they were.
  camera.position = from;
  const glm::vec3 d = target - from;
  const float length = glm::length(d);
  if (!(length > 0.0f)) return;
  const glm::vec3 u = d / length;
  // Yaw 0 looks along -Z, hence both signs: a target along +X gives atan2(-1, 0), a quarter turn
  // to the negative side.
  camera.yaw = std::atan2(-u.x, -u.z);
  // Rounding can push a unit vector's y slightly past 1, where asin returns NaN; the clamp
  // prevents that.
  camera.pitch = std::asin(std::clamp(u.y, -1.0f, 1.0f));
  camera.roll = 0.0f;
}

// The point pulled back along the line to `start` onto the sphere of `radius`.
glm::vec3 Leash(const glm::vec3& at, const glm::vec3& start, float radius) {
  const glm::vec3 away = at - start;
  const float distance = glm::length(away);
  // Points inside the sphere come back unchanged. Past this test the distance is above the radius,
  // so the division below cannot hit zero: at 5 m with a radius of 2 m the offset is scaled by
  // 0.4.
  if (!(distance > radius)) return at;
  return start + away * (radius / distance);
}

glm::mat4 TurnY(float h) { return glm::rotate(glm::mat4(1.0f), h, glm::vec3(0.0f, 1.0f, 0.0f)); }

// The frame's lighting for the model view: three point lights around the
// target scaled by the model's size, seen from the camera; a fixed exposure
// and no lens effects.
void BuildMuseumLights(SceneLighting& lighting, const Camera& camera, const glm::vec3& target, float size,
                       float exposure) {
  // Starts from default lighting, so lights and settings the caller passed in do not carry over
  // into the model view.
  lighting = SceneLighting{};
  // The size floor keeps r at 0.2 m or more, so a tiny model still gets lights at a usable
  // distance.
  const float r = 4.0f * std::max(0.05f, size);
  const glm::vec3 f = camera.Forward();
  const glm::vec3 u = camera.Up();
  const glm::vec3 right = glm::normalize(glm::cross(f, u));
  // The directions are built from the camera's own axes, so the lights travel with the camera and
  // the side being viewed stays lit. They are not unit length; the loop normalises them.
  const struct {
    glm::vec3 direction;
    float intensity;
  } lights[] = {
      {-f - 0.65f * right + 0.8f * u, 0.65f},  // key
      {-f + 0.9f * right + 0.15f * u, 0.3f},   // fill
      {f + 0.8f * u, 0.25f},                   // back
  };
  for (std::uint64_t i = 0; i < 3; ++i) {
    SceneLight& light = lighting.lights.emplace_back();
    light.name = "Museum";
    // The tag's low bits are zero, so OR-ing in the index gives three distinct tags that are the
    // same every frame.
    light.tag = kMuseumTag | i;
    light.position = target + r * glm::normalize(lights[i].direction);
    // Each light sits r away from the target, so the r squared factor cancels inverse-square
    // falloff: small and large models receive the same light.
    light.colour = glm::vec3(lights[i].intensity * r * r);
    light.sourceSize = 0.15f * r;
    light.innerRange = 0.1f * r;
    light.outerRange = 4.0f * r;
  }
  lighting.fixedExposure = 1;
  lighting.fixedEv = exposure;
  lighting.depthOfField = 0;
  lighting.motionBlur = 0;
  lighting.distortion = 0;
  lighting.blur = 0;
}

}  // namespace

// Starts each search with an empty list of visited names. On failure `placement` and `viewer` keep
// the caller's values; on success `viewer` may still be untouched, so callers preset it to
// something they can recognise.
bool ArchiveTheater::FindPlacement(const std::string& name, glm::mat4& placement, glm::vec3* viewer) {
  std::vector<std::string> searching;
  return FindPlacementOnce(name, placement, viewer, searching);
}

// Searches in two passes: trap elements first, then message scripts if no trap plays the cutscene.
// The second pass may call this method again for the preceding cutscene to obtain a viewer
// position. `entry_` must be set, since its floor decides between several trap elements.
bool ArchiveTheater::FindPlacementOnce(const std::string& name, glm::mat4& placement, glm::vec3* viewer,
                                       std::vector<std::string>& searching) {
  if (session_ == nullptr) return false;
  // Stops endless recursion when scripts name each other as next, such as a leading to b and b
  // back to a.
  if (std::find(searching.begin(), searching.end(), name) != searching.end()) return false;
  searching.push_back(name);
  const std::string_view floor = entry_->floor;

  // The traps' demo elements: the first whose floor matches wins; one off
  // its floor is kept only until a matching one comes.
  bool found = false;
  // Set once a floor match is found. ForEachStage has no way to stop early, so the callback tests
  // this flag to skip the remaining stages.
  bool done = false;
  session_->ForEachStage([&](Stage& stage) {
    for (const auto& content : stage.contents) {
      const zelk2::DataSetFile* set = content->dataSet.get();
      if (done || set == nullptr) continue;
      for (const StageContent::Trap& trap : content->traps) {
        for (const StageContent::TrapCondition& condition : trap.conditions) {
          for (const StageContent::EntityRef& element : condition.execCallbackData) {
            // Leaves the callback for this whole stage, not just the innermost loop.
            if (done) return;
            if (element.entity == nullptr || element.className != kDemoElement) continue;
            const zelk2::Entity& e = *element.entity;
            if (set->GetString(e, "demoId", 0) != name) continue;
            // An element that does not ask for a floor order matches on any floor. One that asks
            // but has no floor names matches none and can only serve as the fallback.
            bool floorMatch = true;
            if (set->GetBool(e, "orderFloorDemo", 0, false)) {
              floorMatch = false;
              const zelk2::Property* names = e.FindStaticProperty("floorNameArray");
              const std::size_t count = names != nullptr ? names->Count() : 0;
              for (std::size_t i = 0; i < count && !floorMatch; ++i)
                floorMatch = set->GetString(e, "floorNameArray", i) == floor;
            }
            // With elements in the order off-floor A, off-floor B, matching C, A is stored, B is
            // skipped here, and C overwrites A and ends the search.
            if (found && !floorMatch) continue;
            // WorldTransform is relative to the data set, so the stage's own placement goes in
            // front. The trap's transform is the default; a resolved centre link below replaces
            // it.
            glm::mat4 m = trap.entity != nullptr ? stage.placement * set->WorldTransform(*trap.entity) : glm::mat4(1.0f);
            if (set->GetBool(e, "orderDemoCenter", 0, false)) {
              if (const zelk2::Entity* centre = set->GetEntityRef(e, "demoCenterLink", 0))
                m = stage.placement * set->WorldTransform(*centre);
            }
            placement = m;
            // Column 3 of the first box's matrix is its translation, which puts the viewer at the
            // box's origin in world space.
            if (viewer != nullptr && !trap.boxes.empty()) *viewer = glm::vec3(stage.placement * trap.boxes[0][3]);
            found = true;
            done = floorMatch;
          }
        }
      }
    }
  });
  if (found) return true;

  // The message scripts: the one that plays it, or the one that plays it
  // next (whose own cutscene's trap then gives the viewer).
  std::string previous;
  session_->ForEachStage([&](Stage& stage) {
    for (const auto& content : stage.contents) {
      const zelk2::DataSetFile* set = content->dataSet.get();
      if (found || set == nullptr) continue;
      for (const StageContent::MessageScript& script : content->messageScripts) {
        if (found || script.entity == nullptr) continue;
        const zelk2::Entity& e = *script.entity;
        const bool asNext = set->GetString(e, "demoIdNext", 0) == name;
        // A script naming the cutscene as its next one counts whatever its class; one that plays
        // it directly must also be of the controller class.
        if (!asNext && (script.demoId != name || script.className != kControllerScript)) continue;
        const zelk2::Entity* centre = set->GetEntityRef(e, "demoCenterLink", 0);
        // The link may sit on the script itself or on its parameters entity; the script's own link
        // has priority.
        if (centre == nullptr) {
          if (const zelk2::Entity* parameters = set->GetEntityRef(e, "parameters", 0))
            centre = set->GetEntityRef(*parameters, "demoCenterLink", 0);
        }
        // A script without a centre gives no position, so the search goes on to later scripts.
        if (centre == nullptr) continue;
        placement = stage.placement * set->WorldTransform(*centre);
        if (asNext) previous = script.demoId;
        found = true;
      }
    }
  });
  // Example: a script plays a and then b. A search for b takes its placement from the script's
  // centre and the viewer from a's trap. The scratch matrix keeps a's placement from overwriting
  // b's.
  if (found && viewer != nullptr && !previous.empty() && previous != name) {
    glm::mat4 scratch(1.0f);
    FindPlacementOnce(previous, scratch, viewer, searching);
  }
  return found;
}

// Needs a session and an entry, as both are used unchecked. A Kill entry plays at the player's own
// position and heading; the other kinds are looked up in the level data and stay at the origin if
// nothing is found.
void ArchiveTheater::PlaceDemo() {
  const std::string name(entry_->asset);
  session_->ClearReplaySwitches();
  if (kind_ == TheaterKind::Kill) {
    const float h = session_->PlayerHeading();
    // Quaternion for a turn of h about Y, in w, x, y, z order with half angles: h = pi gives (0,
    // 0, 1, 0), a half turn.
    const glm::quat turn(std::cos(h / 2.0f), 0.0f, std::sin(h / 2.0f), 0.0f);
    session_->SetDemoTransform(name, turn, session_->PlayerPosition());
  } else {
    if (kind_ == TheaterKind::Room && !session_->IsStageActive("next")) session_->QueueStageActivation("next");
    if (entry_->variant == "lit") session_->SwitchFlashlightOn();
    glm::mat4 m(1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN marks "no viewer found"; zero would not do, because the origin is a valid place to
    // stand.
    glm::vec3 viewer(nan, nan, nan);
    const bool askViewer = kind_ != TheaterKind::Room;
    follow_ = kind_ == TheaterKind::Demo;
    if (FindPlacement(name, m, askViewer ? &viewer : nullptr)) {
      const glm::vec3 at(m[3]);
      // quat_cast expects a pure rotation, so placements in the level data must carry no scale.
      session_->SetDemoTransform(name, glm::quat_cast(glm::mat3(m)), at);
      LogInfo("theater: {} placed at ({:.2f} {:.2f} {:.2f})", name, at.x, at.y, at.z);
      if (askViewer && !std::isnan(viewer.x)) {
        const glm::vec3 feet = session_->PlayerPosition();
        // Only x and z come from the trap box; the height stays at the player's feet so the warp
        // does not lift or sink the player.
        const glm::vec3 stand(viewer.x, feet.y, viewer.z);
        const float dx = at.x - stand.x, dz = at.z - stand.z;
        // atan2(dx, dz) fits the heading convention (sin h, 0, cos h): a cutscene straight along
        // +X gives pi/2. Within 0.2 m the direction means little, so the current heading is kept.
        const float heading = std::hypot(dx, dz) > 0.2f ? std::atan2(dx, dz) : session_->PlayerHeading();
        session_->WarpPlayer(stand, heading);
        LogInfo("theater: viewer at ({:.2f} {:.2f} {:.2f})", stand.x, stand.y, stand.z);
      }
    } else {
      LogWarn("theater: {} has no placement in the level data, playing at origin", name);
    }
  }
  session_->PlayDemo(name, 0);
  SetPlaying();
}

// Applied right to left: the model is centred about its own origin, turned to the heading, then
// moved to its place. Another order would swing an off-centre model around the wrong point.
glm::mat4 ArchiveTheater::SlotTransform() const {
  return glm::translate(glm::mat4(1.0f), placement_) * TurnY(heading_) * centring_;
}

void ArchiveTheater::PlaceModel() {
  session_->ClearReplaySwitches();
  modelView_ = true;
  heading_ = session_->PlayerHeading();
  // One metre in front of the player, along the body heading.
  placement_ = session_->PlayerPosition() + glm::vec3(std::sin(heading_), 0.0f, std::cos(heading_));
  const glm::mat4 t = glm::translate(glm::mat4(1.0f), placement_) * TurnY(heading_);
  const std::string asset(entry_->asset);
  // The index found here also selects the gimmick's slot in `records`, so the table and the
  // records must keep the same order. -1 means a plain model, loaded through the model cache.
  gimmickIndex_ = -1;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kTheaterGimmicks)); ++i)
    if (asset == kTheaterGimmicks[i]) gimmickIndex_ = i;
  gimmickMode_ = gimmickIndex_ >= 0;

  glm::vec3 lo(0.0f), hi(1.0f);
  // Moves the bounds so the model stands on y = 0, centred in x and z: lo (-1, -0.5, 0) and hi (1,
  // 1.5, 2) shift by (0, 0.5, -1) to lo (-1, 0, -1) and hi (1, 2, 1).
  const auto bottomCentre = [&] {
    const glm::vec3 shift(-(lo.x + hi.x) / 2.0f, -lo.y, -(lo.z + hi.z) / 2.0f);
    centring_ = glm::translate(glm::mat4(1.0f), shift);
    lo += shift;
    hi += shift;
  };
  GimmickRecord* slot = nullptr;
  if (!gimmickMode_) {
    const ModelEntry* model = parts_.Model(asset);
    if (model != nullptr) {
      lo = model->boundsMin;
      hi = model->boundsMax;
      const float height = hi.y - lo.y;
      bottomCentre();
      DrawItem& item = ownDraws_.emplace_back();
      item.mesh = model->mesh.get();
      item.world = t * centring_;
      viewedModel_ = model;
      LogInfo("theater: model {} at ({:.2f} {:.2f} {:.2f}), {:.2f} m high", asset, placement_.x, placement_.y,
              placement_.z, height);
    } else {
      LogWarn("theater: model {} not found", asset);
    }
  } else if (GameObjects* objects = session_->Gimmicks()) {
    slot = &objects->records[static_cast<std::size_t>(gimmickIndex_)];
    if (slot->model != nullptr) {
      lo = slot->model->boundsMin;
      hi = slot->model->boundsMax;
    }
    if (asset != "Ocho") bottomCentre();
    slot->world = t * centring_;
    slot->enabled = slot->shown = slot->placed = slot->active = true;
    slot->views = 0;  // seen by the camera view
    slot->hiddenMeshes = slot->baseHiddenMeshes;
    if (asset == "Ocho") session_->SetGhostRoot(slot->world);
    PlayGimmickMotion(*objects, gimmickIndex_, entry_->variant, false);
    viewedModel_ = slot->model;
    LogInfo("theater: gimmick {} in motion {} at ({:.2f} {:.2f} {:.2f})", slot->name, entry_->variant, placement_.x,
            placement_.y, placement_.z);
  }

  // The minimum extent keeps flat or empty bounds from giving a zero size.
  const float ex = std::max(0.02f, hi.x - lo.x);
  const float ey = std::max(0.02f, hi.y - lo.y);
  const float ez = std::max(0.02f, hi.z - lo.z);
  const float j = std::max({ex, ey, ez});
  float base = lo.y;
  if (ey < kSmallModel) {
    const glm::mat4 lift = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, kSmallLift, 0.0f));
    // Lifting after the turn here and before it in `centring_` below gives the same result, since
    // a vertical shift commutes with a turn about Y.
    for (DrawItem& item : ownDraws_) item.world = lift * item.world;
    if (gimmickMode_) {
      // The lift must go into `centring_` as well, because UpdateModelView rebuilds the slot's
      // transform from it and would otherwise drop the model back down.
      centring_ = lift * centring_;
      if (slot != nullptr) {
        slot->world = t * centring_;
        if (asset == "Ocho") session_->SetGhostRoot(slot->world);
      }
    }
    base += kSmallLift;
  }
  orbitTarget_ = glm::vec3(placement_.x, placement_.y + std::max(0.0f, base) + ey / 2.0f, placement_.z);
  lightTarget_ = orbitTarget_;
  lightSize_ = j / 2.0f;
  // A 1 m model is viewed from 1.95 m; from about 3.1 m upwards the distance stays at 6 m.
  orbitDistance_ = std::clamp(1.9f * j + 0.05f, 0.1f, 6.0f);
  session_->SetManualExposure(options_.exposure);

  // Wraps the heading into -pi..pi without changing its direction.
  orbitYaw_ = std::atan2(std::sin(heading_), std::cos(heading_));
  if (entry_->id == "radio") orbitYaw_ += kPi / 2.0f;  // the radio is seen from its side
  orbitPitch_ = kOrbitPitch;
  const float cp = std::cos(orbitPitch_);
  // Steps back from the target against the view direction, so the yaw and pitch set below look
  // straight at it. The negative pitch puts the camera slightly above the target.
  modelCamera_.position =
      orbitTarget_ + orbitDistance_ * glm::vec3(cp * std::sin(orbitYaw_), -std::sin(orbitPitch_), cp * std::cos(orbitYaw_));
  modelCamera_.yaw = orbitYaw_;
  modelCamera_.pitch = orbitPitch_;
  modelCamera_.roll = 0.0f;
  modelCamera_.fieldOfView = kModelViewFov;
  modelCameraStart_ = modelCamera_.position;
  phase_ = TheaterPhase::ModelView;
}

void ArchiveTheater::UpdateModelView() {
  if (!gimmickMode_) return;
  GameObjects* objects = session_->Gimmicks();
  if (objects == nullptr) return;
  GimmickRecord& slot = objects->records[static_cast<std::size_t>(gimmickIndex_)];
  const float length = session_->GimmickMotionLength(slot.motionKey);
  // Loops the motion by starting it again once its time reaches the length. An unknown length of 0
  // never restarts it.
  if (length > 0.0f && length <= slot.motionTime) PlayGimmickMotion(*objects, gimmickIndex_, entry_->variant, false);
  slot.world = SlotTransform();
  if (gimmickIndex_ == 1) session_->SetGhostRoot(slot.world);
}

// Can be called repeatedly: until a shown ghost model exists it returns with nothing changed, and
// once the camera is on it only hands the current one to the session again.
void ArchiveTheater::StartFreeCamera() {
  if (freeCameraOn_) {
    session_->SetFixedCamera(freeCamera_);
    return;
  }
  const std::vector<TheaterDemoModel> models = session_->DemoModels(entry_->asset);
  const TheaterDemoModel* ghost = nullptr;
  for (const TheaterDemoModel& model : models) {
    if (model.shown && model.name.find("och0") != std::string::npos) {
      ghost = &model;
      break;
    }
  }
  if (ghost == nullptr) return;
  // Without a waist bone the aim is 1 m above the model's origin.
  const glm::vec3 target = ghost->waist ? *ghost->waist : glm::vec3(ghost->world[3]) + glm::vec3(0.0f, 1.0f, 0.0f);
  glm::vec3 offset(entry_->cameraOffset[0], entry_->cameraOffset[1], entry_->cameraOffset[2]);
  // An offset shorter than 0.1 m counts as not given; the camera then stands 2.6 m out, 0.6 rad
  // round from the ghost's level z axis, and 0.25 m higher.
  if (glm::length(offset) < 0.1f) {
    glm::vec3 z(ghost->world[2].x, 0.0f, ghost->world[2].z);
    const float length = glm::length(z);
    z = length > 0.001f ? z / length : glm::vec3(0.0f, 0.0f, 1.0f);
    const glm::quat turn(0.9553365f, 0.0f, 0.29552022f, 0.0f);  // 0.6 rad about y
    offset = 2.6f * (turn * z) + glm::vec3(0.0f, 0.25f, 0.0f);
  }
  // Copying the current camera keeps its field of view; LookAt replaces only position and angles.
  freeCamera_ = session_->CurrentCamera();
  LookAt(freeCamera_, target + offset, target);
  freeCameraStart_ = freeCamera_.position;
  freeCameraOn_ = true;
  session_->SetFreeCameraInput(true);
  session_->SetFixedCamera(freeCamera_);
  const glm::vec3& at = freeCamera_.position;
  LogInfo("theater: {} free camera at ({:.2f} {:.2f} {:.2f}) looking at Nerith ({:.2f} {:.2f} {:.2f}), demo frame {:.0f}",
          entry_->id, at.x, at.y, at.z, target.x, target.y, target.z, session_->DemoFrame(entry_->asset));
}

void ArchiveTheater::FollowDemo(float dt) {
  glm::vec3 sum(0.0f);
  int count = 0;
  for (const TheaterDemoModel& model : session_->DemoModels(entry_->asset)) {
    if (!model.shown) continue;
    sum += glm::vec3(model.world[3]);
    ++count;
  }
  if (count > 0) {
    const glm::vec3 average = sum / static_cast<float>(count);
    if (!followTargetSet_) {
      followTarget_ = average;
      followTargetSet_ = true;
    } else {
      // Closes part of the gap each tick, 5% at 1/60 s. The cap of 1 makes a long tick land on the
      // average instead of overshooting it.
      followTarget_ += (average - followTarget_) * std::min(3.0f * dt, 1.0f);
    }
  } else if (!followTargetSet_) {
    // Aims at the placement until a model is shown. The flag stays false, so the first real
    // average is taken at once instead of eased into.
    if (const auto at = session_->DemoPlacement(entry_->asset)) followTarget_ = *at;
  }
  // Tested after the target update, so the target is current when the cutscene lets go of the
  // camera.
  if (session_->DemoDrivesCamera()) {
    session_->FixedCameraOff();
    return;
  }
  Camera eye = session_->EyeCamera();
  if (glm::length(followTarget_ - eye.position) > 0.1f) LookAt(eye, eye.position, followTarget_);
  session_->SetFixedCamera(eye);
}

// The free camera has priority over the model view, and that over the session's camera. Without
// any of them `out` is left unchanged.
void ArchiveTheater::ViewCamera(Camera& out) const {
  if (freeCameraOn_) {
    out = freeCamera_;
  } else if (modelView_) {
    out = modelCamera_;
  } else if (session_ != nullptr) {
    out = session_->CurrentCamera();
  }
}

void ArchiveTheater::CollectDraws(std::vector<DrawItem>& out) {
  if (session_ == nullptr) return;
  if (!modelView_) {
    session_->CollectDraws(out);
  } else if (!gimmickMode_) {
    out.insert(out.end(), ownDraws_.begin(), ownDraws_.end());
  } else {
    std::vector<DrawItem> gimmicks;
    session_->CollectGimmickDraws(gimmicks);
    const GpuMesh* viewed = viewedModel_ != nullptr ? viewedModel_->mesh.get() : nullptr;
    // Keeps only draws that share the viewed model's mesh, so other gimmicks stay out of the model
    // view.
    for (const DrawItem& item : gimmicks)
      if (viewed != nullptr && item.mesh == viewed) out.push_back(item);
  }
}

void ArchiveTheater::ApplyModelLighting(SceneLighting& lighting) const {
  if (modelView_) {
    Camera camera;
    ViewCamera(camera);
    BuildMuseumLights(lighting, camera, lightTarget_, lightSize_, options_.exposure);
  }
  if (freeCameraOn_) {
    lighting.depthOfField = 0;
    lighting.motionBlur = 0;
  }
}

void ArchiveTheater::MoveCamera(float dt, const FreeCameraInput& input) {
  if (phase_ == TheaterPhase::Playing && freeCameraOn_) {
    MoveFreeCamera(freeCamera_, input, dt, options_.invertHorizontal, options_.invertVertical, 1.0f);
    // The leash is measured from where the camera started, so many small moves cannot add up to
    // more than its radius.
    freeCamera_.position = Leash(freeCamera_.position, freeCameraStart_, kFreeCameraLeash);
    if (session_ != nullptr) session_->SetFixedCamera(freeCamera_);
  } else if (phase_ == TheaterPhase::ModelView && modelView_) {
    MoveFreeCamera(modelCamera_, input, dt, options_.invertHorizontal, options_.invertVertical, 1.0f);
    modelCamera_.position = Leash(modelCamera_.position, modelCameraStart_, kModelCameraLeash);
  }
}

}  // namespace hv::game
