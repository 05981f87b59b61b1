#include "game/blend/draw_blend.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "core/math/transform_blend.h"

namespace hv {

bool ParseViewAttachDisabled(const char* value) { return value != nullptr && value[0] == '0'; }

bool ViewAttachDisabled() {
  static const bool disabled = ParseViewAttachDisabled(std::getenv("HV_VIEW_ATTACH"));
  return disabled;
}

void AttachToView(std::vector<DrawItem>& list, const Camera& camera, bool attach) {
  if (!attach) return;
  const glm::mat4 view = camera.ViewMatrix();
  for (DrawItem& d : list)
    if (d.viewAttached == 1) d.world = view * d.world;
}

void DetachFromView(std::vector<DrawItem>& list, const Camera& camera, bool attach) {
  if (!attach) return;
  const glm::mat4 back = glm::inverse(camera.ViewMatrix());
  for (DrawItem& d : list)
    if (d.viewAttached == 1) d.world = back * d.world;
}

void TurnBodyAttached(std::vector<DrawItem>& list, const glm::mat4& pose, std::vector<glm::mat4>& bones) {
  bones.clear();
  std::size_t total = 0;
  for (const DrawItem& d : list)
    if (d.bodyAttached == 1 && d.bones != nullptr) total += d.boneCount;
  bones.reserve(total);
  for (DrawItem& d : list) {
    if (d.bodyAttached != 1) continue;
    d.world = pose * d.world;
    if (d.bones == nullptr || d.boneCount == 0) continue;
    const std::size_t first = bones.size();
    for (std::uint32_t b = 0; b < d.boneCount; ++b) bones.push_back(pose * d.bones[b]);
    d.bones = bones.data() + first;
    d.boneStamp = 0;
  }
}

void BlendDrawList(const game::TickBlend& snapshot, std::vector<DrawItem>& list, float t, std::vector<glm::mat4>& bones) {
  bones.clear();
  if (t >= 1.0f || snapshot.keyIndex.empty()) return;
  // Room for every bone of the list, made before the first blended bone is
  // stored, so that no pointer handed out moves.
  bool reserved = false;
  auto reserve = [&] {
    std::size_t total = 0;
    for (const DrawItem& d : list)
      if (d.bones != nullptr) total += d.boneCount;
    bones.reserve(total);
    reserved = true;
  };
  // While the list repeats the snapshot's keys in the snapshot's order, each
  // draw's key is the one captured at the same place, so its match is known
  // without hashing. From the first difference on, the keys are counted as
  // usual (the counter first takes the draws before it).
  const std::vector<DrawItem>& before = snapshot.draws;
  bool inOrder = snapshot.matchOf.size() == before.size();
  if (!inOrder) snapshot.keyCounter.Reset(list.size());
  for (std::size_t at = 0; at < list.size(); ++at) {
    DrawItem& item = list[at];
    std::uint32_t match = 0;
    if (inOrder) {
      if (at < before.size() && item.modelKey == before[at].modelKey && item.secondKey == before[at].secondKey) {
        if (item.modelKey == 0) continue;
        match = snapshot.matchOf[at];
      } else {
        inOrder = false;
        snapshot.keyCounter.Reset(list.size());
        for (std::size_t j = 0; j < at; ++j)
          if (list[j].modelKey != 0) snapshot.keyCounter.Next(list[j].modelKey, list[j].secondKey);
      }
    }
    if (!inOrder) {
      if (item.modelKey == 0) continue;
      const std::uint32_t* found = snapshot.keyIndex.Find(snapshot.keyCounter.Next(item.modelKey, item.secondKey));
      if (found == nullptr) continue;
      match = *found;
    }
    if (match >= before.size()) continue;
    const DrawItem& previous = before[match];
    const glm::mat4 current = item.world;
    if (previous.world != current) {
      const glm::vec3 step = glm::vec3(current[3]) - glm::vec3(previous.world[3]);
      if (glm::dot(step, step) > 1.0f) continue;  // it jumped
      BlendTransforms(item.world, previous.world, current, t);
    }
    if (item.bones == nullptr || item.boneCount == 0 || previous.bones == nullptr ||
        previous.boneCount != item.boneCount)
      continue;
    // The same stamp names the same matrices (the snapshot's copy kept the
    // stamp): no need to read them.
    if (item.boneStamp != 0 && item.boneStamp == previous.boneStamp) continue;
    if (std::memcmp(previous.bones, item.bones, sizeof(glm::mat4) * item.boneCount) == 0) continue;
    if (!reserved) reserve();
    const std::size_t first = bones.size();
    const glm::mat4* now = item.bones;
    // The palettes are in the world (the renderer skins there, not under the
    // draw's matrix), so whether or not the draw moved they blend as they
    // stand, column by column.
    for (std::uint32_t i = 0; i < item.boneCount; ++i) bones.push_back(LerpColumns(previous.bones[i], now[i], t));
    item.bones = bones.data() + first;
  }
}

}  // namespace hv
