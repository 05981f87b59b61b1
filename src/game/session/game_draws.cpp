// What the game hands scene building each frame (its draw items) and the
// floor material under a point (footsteps, animation sounds, the script call
// "Surface"). The list ends with the Game+ arm's changes.
#include <algorithm>
#include <array>
#include <cmath>

#include "game/session/game.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

namespace {

// The street's floor where no floor triangle answers.
constexpr std::uint32_t kStreetDefaultSurface = 1596339718u;  // 0x5f263606
// Bones of a skinned script model's palette: enough for any bone index a
// vertex can name.
constexpr std::uint32_t kScriptModelBones = 256;

}  // namespace

void Game::CollectDraws(std::vector<DrawItem>& out) {
  if (stages) {
    // The stage draws change only with the stage manager's switch revision
    // (stages loaded, placed, switched, extra models added or removed).
    if (stageDrawGeneration != stages->switchRevision) {
      stageDrawCache.clear();
      stages->CollectModelDraws(stageDrawCache);
      stageDrawGeneration = stages->switchRevision;
    }
    // On the street the house stands where parts of the stage would show through it.
    const StreetHouse* house = streetMode ? streetHouse.get() : nullptr;
    for (const DrawItem& item : stageDrawCache)
      if (house == nullptr || !house->Hides(item.world)) out.push_back(item);
  }
  objects->CollectDraws(out);
  if (streetMode && streetHouse) streetHouse->AddDrawItems(out);
  // The free camera moves between ticks: the chest light follows it each frame.
  if (night != nullptr && night->active && freeCamera) night->ChestLight(0.0f);
  if (night != nullptr) {
    Camera view;
    night->AddNightDraws(out, ViewCamera(view, true));
  }
  // The cutscenes' actors; the player's body comes after them.
  demos->CollectDraws(out);
  CollectIntercomDraws(out);
  AddMirrorBody(out);
  // A skinned script model stands in its bind pose: every skin matrix is the
  // identity in the model's space, so in the world (where the renderer
  // skins) each one is the model's world matrix. A palette is written again,
  // under a new stamp, only when its model's world matrix changed.
  if (scriptModelPalettes.size() < scriptModels.size()) scriptModelPalettes.resize(scriptModels.size());
  for (std::size_t i = 0; i < scriptModels.size(); ++i) {
    const auto& [mesh, world] = scriptModels[i];
    DrawItem item;
    item.mesh = mesh;
    item.world = world;
    if (mesh != nullptr && mesh->skinned) {
      ScriptModelPalette& palette = scriptModelPalettes[i];
      if (palette.bones.size() != kScriptModelBones || palette.stamp == 0 || palette.world != world) {
        palette.bones.assign(kScriptModelBones, world);
        palette.world = world;
        palette.stamp = NewBoneStamp();
      }
      item.bones = palette.bones.data();
      item.boneCount = kScriptModelBones;
      item.boneStamp = palette.stamp;
    }
    out.push_back(item);
  }
  // From Game+ tier 2 on, every posed Nerith grows the creature's arm.
  if (models != nullptr && GamePlusTier() >= 2 && gamePlus.arm.Prepare(*models)) gamePlus.arm.AddDraws(out);
}

std::uint32_t Game::SurfaceAt(const glm::vec3& p) const {
  const float low = p.y - 0.6f;
  const float high = p.y + 0.4f;

  // The highest triangle covering the point in x-z; equal heights keep the earlier.
  float best = low;
  std::int32_t material = 0;
  for (const MaterialTriangle& t : materialSurfaces) {
    const float area = (t.p2.z - t.p0.z) * (t.p1.x - t.p0.x) - (t.p2.x - t.p0.x) * (t.p1.z - t.p0.z);
    if (std::abs(area) < 1e-8f) continue;
    const float w1 = ((t.p2.z - t.p0.z) * (p.x - t.p0.x) - (t.p2.x - t.p0.x) * (p.z - t.p0.z)) / area;
    const float w2 = ((p.z - t.p0.z) * (t.p1.x - t.p0.x) - (p.x - t.p0.x) * (t.p1.z - t.p0.z)) / area;
    const float w0 = 1.0f - w1 - w2;
    if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
    const float h = w0 * t.p0.y + w1 * t.p1.y + w2 * t.p2.y;
    if (h > best && h < high) {
      best = h;
      material = t.material;
    }
  }
  if (material != 0) return static_cast<std::uint32_t>(material);

  // The nearest edge within 0.15 m, the higher one among equally near edges.
  float bestDistance = 0.15f;
  bool found = false;
  float foundHeight = 0.0f;
  for (const MaterialTriangle& t : materialSurfaces) {
    const glm::vec3* corners[3] = {&t.p0, &t.p1, &t.p2};
    for (int e = 0; e < 3; ++e) {
      const glm::vec3& a = *corners[e];
      const glm::vec3& b = *corners[(e + 1) % 3];
      const float ex = b.x - a.x;
      const float ez = b.z - a.z;
      const float lengthSquared = ex * ex + ez * ez;
      float s = 0.0f;
      if (lengthSquared > 1e-10f) s = std::clamp(((p.x - a.x) * ex + (p.z - a.z) * ez) / lengthSquared, 0.0f, 1.0f);
      const float dx = p.x - (a.x + s * ex);
      const float dz = p.z - (a.z + s * ez);
      const float d = std::sqrt(dx * dx + dz * dz);
      const float h = a.y + s * (b.y - a.y);
      if (d > bestDistance + 0.0001f || !(h > low && h < high)) continue;
      if (d < bestDistance - 0.0001f || !found || h > foundHeight) {
        material = t.material;
        bestDistance = std::min(bestDistance, d);
        foundHeight = h;
        found = true;
      }
    }
  }
  if (material != 0) return static_cast<std::uint32_t>(material);
  return streetMode ? kStreetDefaultSurface : 0u;
}

}  // namespace hv::game
