/*
 * Builds the house the player leaves on the street and answers the street walk about it: what to
 * collide with, which stage draws to leave out, what to draw and where the player starts. Build
 * must run first, as it fills the meshes and sets `built`; without that flag the collision, draw,
 * light and door motion methods do nothing. SetDoorClosing sets the door's state, Update lowers
 * `doorOpen`, and AddDrawItems turns that value into an angle about the hinge. FitDoorModel brings
 * a loaded door to the same hinge the made door uses, so both swing alike.
 */
#include "game/session/street_house.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/stages/street_footprints.h"
#include "game/survival/street/street_house_meshes.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {


// The height equals the doorway floor's y of 0.16, and a door 0.81 m wide reaches from here to x
// -0.195, inside the doorway's -1.19 to -0.01.
constexpr glm::vec3 kHinge{-1.005f, 0.16f, 21.47f};
constexpr glm::vec3 kDoorSoundAt{-0.6f, 1.0f, 21.5f};
constexpr float kDoorSwing = 1.6f;     // radians when fully open
// From fully open the door needs 1 / 1.2, about 0.83 s, to shut.
constexpr float kDoorCloseRate = 1.2f;  // openings per second
constexpr std::uint64_t kPorchLightKey = 0x484F555345000010ull;

// Swaps two corners when the normal points away from `side`, so callers may give corners in either
// winding. Just the sign of the dot product counts, so `side` need not be a unit vector.
GeomTriangle Triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& side) {
  GeomTriangle t;
  t.a = a;
  t.b = b;
  t.c = c;
  if (glm::dot(glm::cross(b - a, c - a), side) < 0.0f) std::swap(t.b, t.c);
  return t;
}

void AppendFloor(std::vector<GeomTriangle>& out, float ax, float az, float bx, float bz, float y) {
  const glm::vec3 p0{ax, y, az}, p1{bx, y, az}, p2{bx, y, bz}, p3{ax, y, bz};
  const glm::vec3 up{0.0f, 1.0f, 0.0f};
  out.push_back(Triangle(p0, p1, p2, up));
  out.push_back(Triangle(p0, p2, p3, up));
}

float Smoothstep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

}  // namespace

// The foot at y -3 lies far below the ground at -0.02, so no gap opens under a wall.
void AppendStreetWall(std::vector<GeomTriangle>& out, float ax, float az, float bx, float bz, const glm::vec3& side,
                      float top) {
  const glm::vec3 p0{ax, -3.0f, az}, p1{bx, -3.0f, bz}, p2{bx, top, bz}, p3{ax, top, az};
  const glm::vec3 flat{side.x, 0.0f, side.z};
  out.push_back(Triangle(p0, p1, p2, flat));
  out.push_back(Triangle(p0, p2, p3, flat));
}

// Turns the model first, measures the turned box, then moves and scales it. Example: a door with z
// from 0 to 0.9 gets the quarter turn, which maps z to -x and gives x from -0.9 to 0; the half
// turn then makes that 0 to 0.9, and the width scale is 0.81 / 0.9 = 0.9.
DoorFit FitDoorModel(const glm::vec3& boundsMin, const glm::vec3& boundsMax) {
  const glm::vec3 size = boundsMax - boundsMin;
  glm::mat4 turn(1.0f);
  float width = size.x;
  if (size.z > size.x) {
    // A quarter turn about +y that lays the model's z extent along x (rows
    // (cos 90, 0, -1), (0, 1, 0), (1, 0, cos 90) with cos 90 as a float).
    const float c = -4.371139e-8f;
    turn[0][0] = c;
    turn[2][0] = -1.0f;
    turn[0][2] = 1.0f;
    turn[2][2] = c;
    width = size.z;
  }
  DoorFit fit;
  fit.widthScale = 0.81f / std::max(width, 0.1f);
  fit.heightScale = size.y > 1.8f && size.y < 2.4f ? 1.0f : 2.01f / size.y;

  // A turn can exchange a box's smallest and largest sides, so all eight corners are turned and
  // measured again; the bits of `i` pick the x, y and z side.
  const auto turnedBounds = [&](glm::vec3& lo, glm::vec3& hi) {
    lo = glm::vec3(INFINITY);
    hi = glm::vec3(-INFINITY);
    for (int i = 0; i < 8; ++i) {
      const glm::vec3 corner{(i & 1) ? boundsMax.x : boundsMin.x, (i & 2) ? boundsMax.y : boundsMin.y,
                             (i & 4) ? boundsMax.z : boundsMin.z};
      const glm::vec3 p = glm::vec3(turn * glm::vec4(corner, 1.0f));
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
  };
  glm::vec3 lo, hi;
  turnedBounds(lo, hi);
  if (std::abs(lo.x) > std::abs(hi.x)) {
    // The door lies on the negative x side: a further half turn puts the
    // hinge edge at the smallest x.
    glm::mat4 half(1.0f);
    half[0][0] = -1.0f;
    half[2][2] = -1.0f;
    turn = half * turn;
    turnedBounds(lo, hi);
  }
  const glm::mat4 scale = glm::scale(glm::mat4(1.0f), glm::vec3(fit.widthScale, fit.heightScale, 1.0f));
  const glm::mat4 move = glm::translate(glm::mat4(1.0f), glm::vec3(-lo.x, -lo.y, -(lo.z + hi.z) * 0.5f));
  // Applied from right to left: scaling comes after the move, so the hinge edge at x = 0 and the
  // sill at y = 0 stay where they are.
  fit.transform = scale * move * turn;
  return fit;
}

StreetHouse::StreetHouse(Game& game) : game_(game) {
  builder = [this](int storeys, StreetHouseMeshes& out) {
    return game_.models != nullptr && BuildStreetHouseMeshes(*game_.models, storeys, out);
  };
}
StreetHouse::~StreetHouse() {
  // The meshes it made hold GPU buffers that only the scene renderer gives back.
  if (game_.models == nullptr) return;
  SceneRenderer& scene = game_.models->scene();
  // The loaded door is not in this list, because it belongs to the model cache and is held through
  // `doorHold`.
  for (std::unique_ptr<GpuMesh>* mesh : {&meshes.doorway, &meshes.facade, &meshes.madeDoor, &meshes.backdrop})
    if (*mesh != nullptr) scene.ReleaseMesh(**mesh);
}

bool StreetHouse::Build() {
  if (buildTried) return built;
  // Set before the attempt, so a failed build is not tried again.
  buildTried = true;
  // The made door is required even if a loaded model replaces it later. The backdrop is not:
  // AddDrawItems skips a missing mesh.
  built = builder && builder(16, meshes) && meshes.facade != nullptr && meshes.madeDoor != nullptr &&
          meshes.doorway != nullptr;
  if (!built) LogWarn("street: the house could not be built");

  // The hallway's front door takes the made door's place when the data has it.
  std::optional<std::vector<std::uint8_t>> file = game_.vfs.Read(kDoorModelPath);
  // The door may lie in a package that is not loaded yet, so the hallway's package is loaded and
  // the read repeated once. The bytes just show that the file exists; the model itself comes from
  // the cache by path.
  if (!file) {
    game_.vfs.LoadPackage(kHallwayPackage);
    file = game_.vfs.Read(kDoorModelPath);
  }
  const ModelEntry* entry = file && game_.models != nullptr ? game_.models->Get(kDoorModelPath) : nullptr;
  if (entry != nullptr && built) {
    const DoorFit fit = FitDoorModel(entry->boundsMin, entry->boundsMax);
    doorTransform = fit.transform;
    doorModel = doorHold.Take(*game_.models, kDoorModelPath, entry);
    // The mesh's parts are named by their materials; the last "wood..." wins.
    if (entry->mesh != nullptr) {
      for (const SubMesh& sub : entry->mesh->submeshes) {
        // The same number indexes both arrays, so it must be inside both.
        if (sub.material >= entry->materials.size() || sub.material >= entry->materialIndices.size()) continue;
        const std::string_view name = entry->materials[sub.material].name;
        if (name.size() > 3 && name.starts_with("wood"))
          woodMaterial = static_cast<std::int32_t>(entry->materialIndices[sub.material]);
      }
    }
    LogInfo("street: the house's door is Halvane's (bounds ({:.3f} {:.3f} {:.3f}) to ({:.3f} {:.3f} {:.3f}), scaled "
            "{:.3f} x {:.3f})",
            entry->boundsMin.x, entry->boundsMin.y, entry->boundsMin.z, entry->boundsMax.x, entry->boundsMax.y,
            entry->boundsMax.z, fit.widthScale, fit.heightScale);
  }
  return built;
}

std::vector<GeomTriangle> StreetHouse::BuildCollision() const {
  std::vector<GeomTriangle> out;
  if (!built) return out;
  // The front along z = 23.1, the doorway recessed to z = 21.62.
  AppendStreetWall(out, -19.5f, 23.1f, -1.19f, 23.1f, {0, 0, 1}, 6.0f);
  // The next three walls form the recess: 1.18 m wide and 1.48 m deep, each facing into the
  // opening.
  AppendStreetWall(out, -1.19f, 23.1f, -1.19f, 21.62f, {1, 0, 0}, 6.0f);
  AppendStreetWall(out, -1.19f, 21.62f, -0.01f, 21.62f, {0, 0, 1}, 6.0f);
  AppendStreetWall(out, -0.01f, 21.62f, -0.01f, 23.1f, {-1, 0, 0}, 6.0f);
  AppendStreetWall(out, -0.01f, 23.1f, 13.5f, 23.1f, {0, 0, 1}, 6.0f);
  // Starts at z 21.5, a little behind the recess's back wall at 21.62, so floor and wall leave no
  // gap.
  AppendFloor(out, -1.19f, 21.5f, -0.01f, 22.54f, 0.16f);
  for (const StreetWall& w : StreetWalls()) AppendStreetWall(out, w.x0, w.z0, w.x1, w.z1, {w.nx, 0, w.nz}, 3.2f);
  for (const BlockedArea& f : BlockedAreas()) {
    // `b` is the axis `a` after a quarter turn in the ground plane; in these two-part vectors the
    // y component holds world z.
    const glm::vec2 c{f.centreX, f.centreZ}, a{f.axisX, f.axisZ}, b{-f.axisZ, f.axisX};
    const std::array<glm::vec2, 4> corners{c - f.halfWidth * a + f.alongLow * b, c + f.halfWidth * a + f.alongLow * b,
                                           c + f.halfWidth * a + f.alongHigh * b,
                                           c - f.halfWidth * a + f.alongHigh * b};
    // The footprint need not be centred on `c`: with alongLow -1 and alongHigh 3 the middle lies 1
    // m along `b`. Using `c` itself could turn a wall inward when both limits have the same sign.
    const glm::vec2 middle = c + (f.alongLow + f.alongHigh) * 0.5f * b;
    for (int i = 0; i < 4; ++i) {
      const glm::vec2 p = corners[i], q = corners[(i + 1) % 4];
      // From the middle to the edge's midpoint, which is outward for this rectangle.
      const glm::vec2 out2 = (p + q) * 0.5f - middle;
      AppendStreetWall(out, p.x, p.y, q.x, q.y, {out2.x, 0, out2.y}, 2.6f);
    }
  }
  AppendFloor(out, -21.0f, 20.0f, 15.0f, 192.0f, -0.02f);
  return out;
}

// Tests the origin of the draw, not its extent, and ignores height. An unbuilt house hides
// nothing, so the stage's own draws stay.
bool StreetHouse::Hides(const glm::mat4& world) const {
  const float x = world[3].x, z = world[3].z;
  return built && -20.7f < x && x < 14.5f && 12.0f < z && z < 21.48f;
}

void StreetHouse::AddDrawItems(std::vector<DrawItem>& out) const {
  if (!built) return;
  const auto add = [&](const GpuMesh* mesh, std::uint64_t part, const glm::mat4& world, std::int32_t material,
                       std::uint64_t instance) {
    if (mesh == nullptr) return;
    DrawItem item;
    item.mesh = mesh;
    item.world = world;
    item.materialOverride = material;
    item.modelKey = kDrawKey + part;
    // Storeys share one mesh and part number, so their index here tells them apart.
    item.secondKey = instance;
    out.push_back(item);
  };
  const glm::mat4 identity(1.0f);
  add(meshes.towerBase, 3, identity, -1, 0);
  for (std::int32_t i = 0; i < meshes.storeyCount; ++i)
    add(meshes.towerStorey, 4, glm::translate(identity, {0.0f, static_cast<float>(i) * meshes.storeyHeight, 0.0f}),
        -1, static_cast<std::uint64_t>(i));
  // The top is lifted as far as the last storey, not one further: with 16 storeys of 3 m both
  // stand at 45 m, so the top's mesh must carry its own height within the storey.
  add(meshes.towerTop, 5,
      glm::translate(identity, {0.0f, static_cast<float>(meshes.storeyCount - 1) * meshes.storeyHeight, 0.0f}), -1, 0);
  // With the loaded door in place, the surround takes that door's wood so that the two match;
  // otherwise it keeps -1.
  add(meshes.doorway.get(), 6, identity, doorModel != nullptr && woodMaterial >= 0 ? woodMaterial : -1, 0);
  add(meshes.facade.get(), 0, identity, -1, 0);
  const SurvivalNight* night = game_.night.get();
  if (!(night != nullptr && night->active && night->backdropHidden)) add(meshes.backdrop.get(), 1, identity, -1, 0);
  // Turns about the mesh's own origin, then moves to the hinge, so a door mesh must have its hinge
  // edge at x = 0. A positive angle carries the free edge towards -z, into the house; half open
  // gives 0.8 radians.
  const glm::mat4 swing = glm::rotate(glm::translate(identity, kHinge), Smoothstep(doorOpen) * kDoorSwing,
                                      glm::vec3(0.0f, 1.0f, 0.0f));
  if (doorModel != nullptr)
    add(doorModel->mesh.get(), 2, swing * doorTransform, -1, 0);
  else
    add(meshes.madeDoor.get(), 2, swing, -1, 0);
}

// Level 0.5 gives the colour (240, 172.8, 100.8). At level 0 the light is still added, but black.
void StreetHouse::AddPorchLight(std::vector<SceneLight>& lights, float level) const {
  if (!built) return;
  SceneLight light;
  light.tag = kPorchLightKey;
  light.position = {-0.6f, 2.62f, 22.63f};
  light.direction = {0.0f, -1.0f, 0.0f};
  light.colour = glm::vec3(1.0f, 0.72f, 0.42f) * 480.0f * std::clamp(level, 0.0f, 1.0f);
  light.sourceSize = 0.0f;
  light.innerRange = 0.0f;
  light.outerRange = 7.0f;
  light.dimmer = 0.12f;
  light.coneCosine = -1.0f;
  lights.push_back(light);
}

// `closing` stays set after the door has shut, because StartPoint reads it too; call this before
// asking for the start point.
void StreetHouse::SetDoorClosing(bool closingNow) {
  closing = closingNow;
  doorOpen = closingNow ? 1.0f : 0.0f;
  closeSoundPending = closingNow;
  LogInfo("street: the house's door {}", closingNow ? "closing behind the player" : "shut");
}

// A player who has just left stands in the recess, slightly above its floor at 0.16; otherwise the
// start is out on the street, in line with the door.
glm::vec3 StreetHouse::StartPoint() const {
  return closing ? glm::vec3(-0.6f, 0.2f, 22.25f) : glm::vec3(-0.6f, 0.05f, 27.0f);
}

void StreetHouse::Update(float seconds) {
  if (!built) return;
  // A running night may hold the door; a negative answer leaves it to close
  // on its own.
  if (const SurvivalNight* night = game_.night.get()) {
    // Zero counts as an answer too and keeps the door shut. Dropping the pending sound means that
    // a door the night lets go of later closes silently.
    if (const float opening = night->tasks.HouseDoorOpening(); opening >= 0.0f) {
      doorOpen = opening;
      closeSoundPending = false;
      return;
    }
  }
  if (!(doorOpen > 0.0f)) return;
  // The clamp ends at exactly 0, which makes the equality test below reliable; the pending flag
  // then lets the sound play once.
  doorOpen = std::max(0.0f, doorOpen - kDoorCloseRate * seconds);
  if (doorOpen == 0.0f && closeSoundPending) {
    closeSoundPending = false;
    game_.PlaySound("Play_sfx_door_close_01", kDoorSoundAt);
    LogInfo("street: the house's door shut behind the player");
  }
}

}  // namespace hv::game
